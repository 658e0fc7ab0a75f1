/*
 * Tests the search layer against real folders made in a TempDir. The text helpers and FileFilter
 * decide which names and sizes are listed. WalkFolder is a sequential depth-first walk with rules
 * for links, special files, kernel views, repeated folders and very deep trees. ParallelWalk is
 * checked row for row against a sequential reference built from WalkFolder and FileFilter. Its
 * output is drained by polling Take until it reports finished. Tests that mount file systems skip
 * unless run as root.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "platform/file_system.h"
#include "search/file_facts.h"
#include "search/file_filter.h"
#include "search/parallel_walk.h"
#include "search/walk.h"
#include "tests/hung_share.h"
#include "tests/test_support.h"

namespace corvale::search {
namespace {

using settings::FilterSettings;

TEST(FilterText, FindTextAndLastDot) {
  // FindText gives a 1-based byte position and -1 when absent. "预告" is two 3-byte UTF-8
  // characters, so "样片" starts at byte 7. In "song.mp3", "mp" starts at byte 6. The match is
  // case-sensitive, and an empty needle counts as absent.
  EXPECT_EQ(FindText("预告样片.mp4", "样片"), 7);
  EXPECT_EQ(FindText("yangpian.mp4", "样片"), -1);
  EXPECT_EQ(FindText("song.mp3", "Mp"), -1);
  EXPECT_EQ(FindText("song.mp3", "mp"), 6);
  EXPECT_EQ(FindText("", "a"), -1);
  EXPECT_EQ(FindText("a", ""), -1);
  // TextAfterLastDot drops the dot itself and gives "" when there is no dot or the dot is last.
  EXPECT_EQ(TextAfterLastDot(".tar.gz"), "gz");
  EXPECT_EQ(TextAfterLastDot("."), "");
  EXPECT_EQ(TextAfterLastDot("none"), "");
}

TEST(FilterText, SplitAtComma) {
  using V = std::vector<std::string>;
  // Spaces are kept and inner or leading empty entries stay, but a trailing comma adds no empty
  // last entry, and empty input gives no entries at all.
  EXPECT_EQ(SplitAtComma(""), V{});
  EXPECT_EQ(SplitAtComma("mp3"), V{"mp3"});
  EXPECT_EQ(SplitAtComma("mp3, avi"), (V{"mp3", " avi"}));
  EXPECT_EQ(SplitAtComma("mp3,,avi"), (V{"mp3", "", "avi"}));
  EXPECT_EQ(SplitAtComma(",mp3"), (V{"", "mp3"}));
  EXPECT_EQ(SplitAtComma("mp3,"), V{"mp3"});
  EXPECT_EQ(SplitAtComma("预览视频,样片"), (V{"预览视频", "样片"}));
}

// Builds FilterSettings from the texts the controls show; the defaults leave size and name
// filtering at the "不筛选" text.
FilterSettings Settings(std::string suffix, std::string sizeSwitch = "不筛选",
                        std::string compare = "", std::int32_t value = 0, std::string unit = "",
                        std::string nameSwitch = "不筛选", std::string keywords = "") {
  FilterSettings s;
  s.suffixText = std::move(suffix);
  s.sizeFilterText = std::move(sizeSwitch);
  s.sizeCompareText = std::move(compare);
  s.sizeValue = value;
  s.sizeUnitText = std::move(unit);
  s.nameFilterText = std::move(nameSwitch);
  s.keywordText = std::move(keywords);
  return s;
}

TEST(FileFilter, DecidesBySuffixSizeAndName) {
  // The size comparison names what is skipped. With "大于" 10 MB, exactly 10*1048576 bytes is listed
  // and one byte more is not. With "小于" 1 KB, 1023 is skipped and 1024 listed. The unit is matched
  // without case, an unknown unit gives a limit of 0, and limits are 64-bit: 4 GiB against 3 GB is
  // skipped.
  constexpr std::int64_t kMB = 1048576;
  // Suffixes compare case-sensitively after the last dot and are not trimmed; an empty entry
  // matches a name with no extension or a trailing dot. Keywords are searched in the whole name,
  // extension included. Include mode lists names holding any keyword, skip mode names holding
  // none; an empty list, an unknown mode or an unknown compare text lists nothing.
  struct Case {
    const char* what;
    FilterSettings settings;
    const char* name;
    std::int64_t size;
    bool listed;
  } cases[] = {
      {"suffix case counts", Settings("mp3"), "Song.MP3", 1, false},
      {"suffix matches", Settings("mp3"), "song.mp3", 1, true},
      {"last dot decides", Settings("mp3"), "a.b.mp3", 1, true},
      {"untrimmed entry", Settings("mp3, avi"), "film.avi", 1, false},
      {"empty entry: no extension", Settings("mp3,,avi"), "README", 1, true},
      {"empty entry: trailing dot", Settings(",mp3"), "odd.", 1, true},
      {"trailing comma adds nothing", Settings("mp3,"), "README", 1, false},
      {"no suffix list", Settings(""), "a.mp3", 1, false},
      {"greater: exactly the limit listed", Settings("mp3", "筛选", "大于", 10, "MB"), "a.mp3",
       10 * kMB, true},
      {"greater: one byte more skipped", Settings("mp3", "筛选", "大于", 10, "MB"), "a.mp3",
       10 * kMB + 1, false},
      {"less: 1023 skipped", Settings("mp3", "筛选", "小于", 1, "KB"), "a.mp3", 1023, false},
      {"less: 1024 listed", Settings("mp3", "筛选", "小于", 1, "KB"), "a.mp3", 1024, true},
      {"equal 0 B: empty skipped", Settings("mp3", "筛选", "等于", 0, "B"), "a.mp3", 0, false},
      {"equal 0 B: non-empty listed", Settings("mp3", "筛选", "等于", 0, "B"), "a.mp3", 1, true},
      {"unit case ignored", Settings("mp3", "筛选", "等于", 1, "mB"), "a.mp3", kMB, false},
      {"unknown unit: limit 0", Settings("mp3", "筛选", "大于", 5, "TB"), "a.mp3", 1, false},
      {"compare placeholder lists nothing", Settings("mp3", "筛选", "请选择", 5, "MB"), "a.mp3", 1,
       false},
      {"no wrap at 4 GiB", Settings("iso", "筛选", "大于", 3, "GB"), "a.iso", 4LL << 30, false},
      {"3 GiB below a 4 GB limit", Settings("iso", "筛选", "大于", 4, "GB"), "a.iso", 3LL << 30,
       true},
      {"empty size switch lists nothing", Settings("mp3", ""), "a.mp3", 1, false},
      {"include keyword", Settings("mp4", "不筛选", "", 0, "", "包含以下关键词", "样片"),
       "预告样片.mp4", 1, true},
      {"include keyword absent", Settings("mp4", "不筛选", "", 0, "", "包含以下关键词", "样片"),
       "yangpian.mp4", 1, false},
      {"include any of several",
       Settings("mp4", "不筛选", "", 0, "", "包含以下关键词", "预览,样片"), "样片.mp4", 1, true},
      {"skip none of several", Settings("mp4", "不筛选", "", 0, "", "跳过以下关键词", "预览,样片"),
       "样片x.mp4", 1, false},
      {"skip lists a name without keywords",
       Settings("mp4", "不筛选", "", 0, "", "跳过以下关键词", "预览,样片"), "film.mp4", 1, true},
      {"keyword searched in the extension",
       Settings("mp4", "不筛选", "", 0, "", "包含以下关键词", "mp4"), "film.mp4", 1, true},
      {"empty keyword list lists nothing",
       Settings("mp4", "不筛选", "", 0, "", "跳过以下关键词", ""), "film.mp4", 1, false},
      {"unknown name mode lists nothing", Settings("mp4", "不筛选", "", 0, "", "别的", "a"),
       "film.mp4", 1, false},
      {"size and name: other mode tests as skip",
       Settings("mp4", "筛选", "大于", 1, "KB", "别的", "a"), "data.mp4", 10, false},
      {"size and name both pass", Settings("mp4", "筛选", "大于", 1, "KB", "包含以下关键词", "fi"),
       "film.mp4", 10, true},
      {"size and name: size fails",
       Settings("mp4", "筛选", "大于", 1, "KB", "包含以下关键词", "fi"), "film.mp4", 2000, false},
  };
  for (const auto& c : cases) {
    // A fresh filter per case, so no state carries between rows; the message names the failing
    // case.
    FileFilter filter(c.settings);
    EXPECT_EQ(filter.Accepts(c.name, c.size), c.listed) << c.what;
  }
}

TEST(FileFilter, FollowsSuffixChangesBetweenEntries) {
  // The filter is expected to see edits made to the settings after it was built, so those settings
  // must outlive it.
  auto s = Settings("mp3,mp3");
  FileFilter filter(s);
  EXPECT_TRUE(filter.MatchesSuffix("a.mp3"));
  EXPECT_FALSE(filter.MatchesSuffix("a.wav"));
  s.suffixText = "wav";
  EXPECT_TRUE(filter.MatchesSuffix("a.wav"));
}

TEST(FileFacts, ExistenceAndExtension) {
  test::TempDir dir;
  test::WriteFile(dir / "k.bin", "x");
  // FileExists is true for folders as well as files.
  EXPECT_TRUE(FileExists(dir / "k.bin"));
  EXPECT_TRUE(FileExists(dir.Path()));
  EXPECT_FALSE(FileExists(dir / "missing"));
  // Unlike TextAfterLastDot, FileExtension keeps the dot.
  EXPECT_EQ(FileExtension("archive.tar.gz"), ".gz");
  EXPECT_EQ(FileExtension("README"), "");
}

// Paths below folder, in walk order.
std::vector<std::string> Walked(const std::string& folder, const WalkHooks& hooks = {}) {
  std::vector<std::string> paths;
  WalkFolder(
      folder, "", true,
      [&](std::string_view name, const std::string& in, int fd) {
        EXPECT_GE(fd, 0);
        EXPECT_EQ(name.data()[name.size()], '\0');  // callers hand the name to *at() calls
        // `in` is the folder's path with a trailing "/", so cutting folder.size() bytes leaves the
        // path below the root; this only lines up when the root is passed with its "/".
        paths.push_back(in.substr(folder.size()) + std::string(name));
      },
      hooks);
  return paths;
}

TEST(Walk, DepthFirstFilesBeforeSubfolders) {
  test::TempDir dir;
  test::WriteFile(dir / "t/top.txt", "");
  test::WriteFile(dir / "t/a/one.txt", "");
  test::WriteFile(dir / "t/a/deep/two.txt", "");
  test::WriteFile(dir / "t/b/three", "");
  test::MakeDirs(dir / "t/only-folders/x");
  // Only the four files are expected; folders such as a, b, deep and only-folders/x are not
  // entries here.
  auto walked = Walked(dir / "t/");
  // File-system order within a folder is not sorted; compare the structure, not the order.
  ASSERT_EQ(walked.size(), 4u);
  EXPECT_EQ(walked[0], "top.txt");
  const auto pos = [&](const char* p) {
    return std::find(walked.begin(), walked.end(), p) - walked.begin();
  };
  // A subfolder is walked completely before its siblings: two.txt comes right after one.txt, which
  // precedes the descent into deep.
  EXPECT_EQ(pos("a/deep/two.txt"), pos("a/one.txt") + 1);
  EXPECT_LT(pos("b/three"), 4);
  std::vector<std::string> noSlash;
  WalkFolder(dir / "t", "", true, [&](std::string_view name, const std::string& in, int) {
    // The walk reports dir/"t" with a "/" added, so three bytes past dir's path strips "/t/".
    noSlash.push_back(in.substr(dir.Path().size() + 3) + std::string(name));
  });
  EXPECT_EQ(noSlash, walked);  // a trailing "/" is added when missing
}

TEST(Walk, EntryRules) {
  test::TempDir dir;
  const std::string root = dir / "t/";
  test::WriteFile(root + "plain.txt", "");
  test::WriteFile(root + ".dotfile", "");
  test::WriteFile(root + ".hidden/inside.txt", "");
  test::WriteFile(dir / "outside/target.txt", "");
  ASSERT_EQ(mkfifo((root + "fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/nonexistent/target", (root + "dangling").c_str()), 0);
  ASSERT_EQ(symlink((dir / "outside/target.txt").c_str(), (root + "filelink").c_str()), 0);
  ASSERT_EQ(symlink(root.c_str(), (root + "cycle").c_str()), 0);  // link to an ancestor
  // Binding makes a socket file in the tree; it stays open until the walk is done.
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sockPath = root + "sock";
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sockPath.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Root can read a folder with mode 0, so the unreadable folder is only made for other users.
  if (geteuid() != 0) {
    test::WriteFile(root + "locked/secret.txt", "");
    chmod((root + "locked").c_str(), 0);
  }

  auto walked = Walked(root);
  close(sock);
  std::sort(walked.begin(), walked.end());
  // A hidden folder is an entry too; its "." and ".." are never handed over.
  EXPECT_EQ(walked, (std::vector<std::string>{".dotfile", ".hidden", ".hidden/inside.txt",
                                              "filelink", "plain.txt"}));
}

TEST(Walk, MissingFolderOrFileYieldsNothing) {
  test::TempDir dir;
  test::WriteFile(dir / "file.txt", "");
  // A missing path or a plain file as the root gives no entries rather than an error.
  EXPECT_TRUE(Walked(dir / "none").empty());
  EXPECT_TRUE(Walked(dir / "file.txt").empty());
}

TEST(Walk, SecondPathToAFolderIsWalkedOnce) {
  test::TempDir dir;
  test::WriteFile(dir / "t/real/a.txt", "");
  ASSERT_EQ(symlink((dir / "t/real").c_str(), (dir / "t/alias").c_str()), 0);
  // real and alias lead to the same folder; it is walked once, so one file comes back.
  EXPECT_EQ(Walked(dir / "t/").size(), 1u);
}

TEST(Walk, StaysOutOfTheKernelsViewsUnlessItStartsInOne) {
  test::TempDir dir;
  test::WriteFile(dir / "t/a.txt", "");
  for (const char* view : {"/proc", "/sys", "/dev"}) {
    // Links named to-proc, to-sys and to-dev point into the kernel's views and must not be
    // followed.
    ASSERT_EQ(symlink(view, (dir / ("t/to-" + std::string(view + 1))).c_str()), 0);
  }
  EXPECT_EQ(Walked(dir / "t/"), std::vector<std::string>{"a.txt"});
  // Started inside one, the walk lists what is there.
  const std::vector<std::string> fds = Walked("/proc/self/fdinfo/");
  // The test process has descriptor 0 open, so fdinfo holds "0".
  EXPECT_NE(std::find(fds.begin(), fds.end(), "0"), fds.end());
}

TEST(Walk, StaysOutOfAMountOfProc) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting proc into a folder needs root";
  test::TempDir dir;
  test::WriteFile(dir / "t/a.txt", "");
  test::MakeDirs(dir / "t/p");
  ASSERT_EQ(mount("/proc", (dir / "t/p").c_str(), nullptr, MS_BIND | MS_REC, nullptr), 0)
      << std::strerror(errno);
  const auto walked = Walked(dir / "t/");
  const auto listed = Walked(dir / "t/p/self/fdinfo/");
  // A detached unmount lets the mount go even if something still uses it.
  umount2((dir / "t/p").c_str(), MNT_DETACH);
  EXPECT_EQ(walked, std::vector<std::string>{"a.txt"});
  EXPECT_NE(std::find(listed.begin(), listed.end(), "0"), listed.end());
}

TEST(Walk, HooksRunAfterSubfoldersAndCanStop) {
  test::TempDir dir;
  for (const char* f : {"t/a/1", "t/b/2", "t/c/3"}) test::WriteFile(dir / f, "");
  int after = 0;
  // The first hook counts finished folders, the second is asked whether to stop. Stopping once one
  // folder is done leaves exactly one of the three files listed.
  WalkHooks hooks{[&] { ++after; }, [&] { return after == 1; }};
  EXPECT_EQ(Walked(dir / "t/", hooks).size(), 1u);
  EXPECT_EQ(after, 1);
}

}  // namespace
}  // namespace corvale::search

namespace corvale::search {
namespace {

// Nested folders "aaaaaaaa" below root, each level with a side folder "z" holding side.txt, made
// through *at() calls: the deepest paths are longer than the kernel takes whole.
void MakeDeepTree(const std::string& root, int levels) {
  // Each level is opened from the previous descriptor, which is then closed, so at most a few
  // descriptors are open and no full path is ever passed to the kernel. The loop ends early if an
  // open fails.
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level < levels && fd >= 0; ++level) {
    mkdirat(fd, "z", 0755);
    const int side = openat(fd, "z", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Creates an empty side.txt and closes it at once.
    close(openat(side, "side.txt", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    close(side);
    mkdirat(fd, "aaaaaaaa", 0755);
    const int next = openat(fd, "aaaaaaaa", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = next;
  }
  close(fd);
}

TEST(Walk, DepthNeedsNoDescriptorPerLevelAndReachesPastTheLongestPath) {
  test::TempDir dir;
  test::MakeDirs(dir / "t");
  // Every level still has its side folder to visit after the deep one; the deepest path is about
  // 10,000 bytes.
  MakeDeepTree(dir / "t", 1100);
  std::vector<std::string> expected;
  // At level L the file sits below L copies of "aaaaaaaa/", 9 bytes each, so level 1099 is about
  // 9,900 bytes deep.
  for (int level = 0; level < 1100; ++level) {
    std::string path;
    for (int i = 0; i < level; ++i) path += "aaaaaaaa/";
    expected.push_back(path + "z/side.txt");
  }
  std::vector<std::string> walked;
  {
    // With only 32 descriptors the 1100-level walk fails if it keeps one open per level; the limit
    // is confined to the walk.
    test::ScopedFileLimit limit(32);
    walked = Walked(dir / "t/");
  }
  // Removed here before TempDir's own cleanup runs.
  std::system(("rm -rf '" + dir / "t" + "'").c_str());
  std::sort(walked.begin(), walked.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(walked, expected);
}

}  // namespace
}  // namespace corvale::search

namespace corvale::search {
namespace {

struct Row {
  std::string path;
  std::int64_t size;
  // The defaulted comparison lets whole vectors of rows be compared in order.
  bool operator==(const Row&) const = default;
};

// The search's rows as the sequential walk lists them: the reference.
std::vector<Row> SequentialRows(const std::string& root, const FilterSettings& settings,
                                std::uint64_t& leftOut) {
  std::vector<Row> rows;
  FileFilter filter(settings);
  WalkFolder(root, "", true, [&](std::string_view name, const std::string& folder, int fd) {
    // The suffix is tested from the name alone before any stat. The stat is made relative to the
    // folder's descriptor, so it works below PATH_MAX depth.
    if (!filter.MatchesSuffix(name)) return;
    const auto facts = platform::StatAt(fd, name.data());
    if (!facts || !filter.PassesSizeAndName(name, facts->size)) return;
    // A row whose full path would reach PATH_MAX is counted instead of listed. leftOut is only
    // added to, so callers start it at 0.
    if (folder.size() + name.size() >= PATH_MAX) {
      ++leftOut;
      return;
    }
    rows.push_back({folder + std::string(name), facts->size});
  });
  return rows;
}

std::vector<Row> ParallelRows(const std::string& root, const FilterSettings& settings,
                              std::uint64_t& leftOut, std::uint64_t* scanned = nullptr) {
  std::vector<Row> rows;
  ParallelWalk walk(root, settings);
  for (;;) {
    // leftOut and scanned are assigned from each output, not summed, so the last output must carry
    // the whole walk's totals.
    const WalkOutput out = walk.Take(100);
    for (const FoundFolder& found : out.folders) {
      std::size_t at = 0;
      for (const auto& facts : found.facts) {
        // names holds one NUL-terminated name per facts entry, back to back and in the same order.
        // `at` steps past each name and its terminator.
        const std::string name(found.names.c_str() + at);
        rows.push_back({found.folder + name, facts.size});
        at += name.size() + 1;
      }
    }
    leftOut = out.leftOut;
    if (scanned) *scanned = out.scanned;
    if (out.finished) return rows;
    // Sleeps briefly when a poll brings nothing, instead of spinning.
    if (out.folders.empty()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

FilterSettings ListAll(const char* suffixes) {
  FilterSettings settings;
  test::ListSuffixes(settings, suffixes);
  return settings;
}

TEST(ParallelWalk, ListsWhatTheSequentialWalkListsRowForRow) {
  test::TempDir dir;
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
  } trees[] = {
      {"wide and deep",
       [](const std::string& root) {
         for (int a = 0; a < 20; ++a) {
           for (int b = 0; b < 10; ++b) {
             const std::string folder = root + "/w" + std::to_string(a) + "/x" + std::to_string(b);
             for (int f = 0; f < 5; ++f) {
               test::WriteFile(folder + "/f" + std::to_string(f) + ".txt", std::string(f, 'x'));
             }
             test::WriteFile(folder + "/skip.bin", "b");
           }
         }
         std::string deep = root + "/deep";
         for (int level = 0; level < 150; ++level) {
           deep += "/d";
           test::WriteFile(deep + "/n" + std::to_string(level) + ".txt", "n");
         }
       }},
      {"links, loops and second paths",
       [](const std::string& root) {
         test::WriteFile(root + "/real/sub/a.txt", "a");
         test::WriteFile(root + "/real/b.txt", "b");
         test::WriteFile(root + "/outside/c.txt", "c");
         symlink((root + "/real").c_str(), (root + "/alias").c_str());
         symlink((root + "/real").c_str(), (root + "/real/sub/loop").c_str());
         symlink((root + "/outside/c.txt").c_str(), (root + "/real/file-link.txt").c_str());
         symlink("/nonexistent", (root + "/dangling.txt").c_str());
         symlink("/proc", (root + "/proc-link").c_str());
       }},
      {"names that are not UTF-8 and an unreadable folder",
       [](const std::string& root) {
         test::WriteFile(root + "/caf\xe9/\xff\xfe.txt", "x");
         test::WriteFile(root + "/ok/\xc3\x28.txt", "y");
         test::WriteFile(root + "/locked/secret.txt", "s");
         chmod((root + "/locked").c_str(), 0);
       }},
      {"paths beyond PATH_MAX", [](const std::string& root) { MakeDeepTree(root, 500); }},
      {"more folders than the walk reads ahead",
       [](const std::string& root) {
         for (int a = 0; a < 80; ++a) {
           for (int b = 0; b < 80; ++b) {
             test::WriteFile(root + "/" + std::to_string(a) + "/" + std::to_string(b) + "/f.txt",
                             "f");
           }
         }
       }},
      {"a single empty folder", [](const std::string&) {}},
  };
  // Every tree is walked both ways with the same .txt filter. The rows must match in content and
  // order, and the left-out counts must be equal. The 500-level tree reaches past PATH_MAX (4096
  // on Linux), so there leftOut is non-zero.
  for (const auto& tree : trees) {
    SCOPED_TRACE(tree.what);
    const std::string root = dir / tree.what;
    test::MakeDirs(root);
    tree.make(root);
    const FilterSettings settings = ListAll("txt");
    std::uint64_t sequentialLeft = 0, parallelLeft = 0;
    const auto expected = SequentialRows(root, settings, sequentialLeft);
    EXPECT_EQ(ParallelRows(root, settings, parallelLeft), expected);
    EXPECT_EQ(parallelLeft, sequentialLeft);
    // Guards against a vacuous match: every tree but the empty one must list something.
    EXPECT_FALSE(expected.empty() && std::string(tree.what) != "a single empty folder");
    // Gives the locked folder back its access so rm can remove it; in other trees the path does
    // not exist and the call just fails.
    chmod((root + "/locked").c_str(), 0700);
    std::system(("rm -rf '" + root + "'").c_str());
  }
  std::uint64_t left = 0;
  // A missing root still finishes, with no rows.
  EXPECT_TRUE(ParallelRows(dir / "missing", ListAll("txt"), left).empty());
}

TEST(ParallelWalk, FoldersAddedAndRemovedDuringTheWalkGiveNoRowTwice) {
  test::TempDir dir;
  for (int a = 0; a < 200; ++a) {
    for (int f = 0; f < 20; ++f) {
      test::WriteFile(dir / ("t/" + std::to_string(a) + "/" + std::to_string(f) + ".txt"), "x");
    }
  }
  std::atomic<bool> done{false};
  // Keeps deleting, recreating and adding folders while five walks run; each walk must list no
  // path twice.
  std::thread changer([&] {
    for (int round = 0; !done; ++round) {
      const std::string folder = dir / ("t/" + std::to_string(round % 200));
      std::system(("rm -rf '" + folder + "'").c_str());
      test::WriteFile(folder + "/new.txt", "n");
      test::WriteFile(dir / ("t/added" + std::to_string(round) + "/a.txt"), "a");
    }
  });
  for (int walk = 0; walk < 5; ++walk) {
    std::uint64_t left = 0;
    const auto rows = ParallelRows(dir / "t", ListAll("txt"), left);
    std::set<std::string> seen;
    for (const Row& row : rows) EXPECT_TRUE(seen.insert(row.path).second) << row.path;
  }
  done = true;
  changer.join();
}

TEST(ParallelWalk, StopsWhenItGoesAndCountsWhatItSaw) {
  test::TempDir dir;
  for (int a = 0; a < 300; ++a) {
    for (int f = 0; f < 10; ++f) {
      test::WriteFile(dir / ("t/" + std::to_string(a) + "/" + std::to_string(f) + ".dat"), "x");
    }
  }
  std::uint64_t left = 0, scanned = 0;
  // 3000 .dat files and a .txt filter: nothing is listed, yet scanned counts all 3000 entries.
  EXPECT_EQ(ParallelRows(dir / "t", ListAll("txt"), left, &scanned).size(), 0u);
  EXPECT_EQ(scanned, 3000u);  // every file entry seen, none listed
  // Gone half-way: the walkers stop and are waited for.
  const auto start = std::chrono::steady_clock::now();
  {
    // Destroyed after a single Take, the walk must stop and wait for its walkers within 5 s.
    ParallelWalk walk(dir / "t", ListAll("dat"));
    walk.Take(10);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Big folders in memory take milliseconds to read without waiting for anything: more walkers
// than cores would only take the window's core. (A slow file system does add them: bench
// netsearch.)
TEST(ParallelWalk, BigFoldersInMemoryAddNoWalkers) {
  test::TempDir dir;
  for (int a = 0; a < 6; ++a) {
    for (int f = 0; f < 2000; ++f) {
      test::WriteFile(dir / ("t/" + std::to_string(a) + "/" + std::to_string(f) + ".dat"), "");
    }
  }
  ParallelWalk walk(dir / "t", ListAll("dat"));
  std::size_t rows = 0;
  // Drains until finished: 6 folders of 2000 empty files give 12000 rows.
  for (WalkOutput out; !out.finished;) {
    out = walk.Take(5000);
    for (const FoundFolder& found : out.folders) rows += found.facts.size();
  }
  EXPECT_EQ(rows, 12000u);
  // One more may join if the machine takes a walker's core for a while.
  EXPECT_LE(walk.Walkers(), int(std::max(1u, std::thread::hardware_concurrency())) + 1);
}

// A share that stops answering holds a walker inside a look at a file: the walk's end (a closed
// window, a new search) still comes within its wait, and the walker leaves once the share
// answers.
TEST(ParallelWalk, AWalkerHeldUpByAShareThatStoppedAnsweringDoesNotHoldUpItsEnd) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting the test's FUSE file system needs root";
  test::TempDir dir;
  const std::string mountPoint = dir / "share";
  ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
  std::optional<ParallelWalk> walk;
  {
    test::HungShare share(mountPoint);
    if (!share.Mounted()) GTEST_SKIP() << "no FUSE here (/dev/fuse)";
    walk.emplace(mountPoint, ListAll("dat"));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits up to 10 s for a walker to be held inside the stalled share.
    while (!test::HungShare::Holding() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(test::HungShare::Holding());
    // The share answers again after 5 s at the latest: a walk that waited for the walker would
    // end then, not hang the test.
    std::atomic<bool> ended{false};
    // Releases the share after about 5 s (500 polls of 10 ms), or sooner once the walk has ended.
    std::thread answer([&] {
      for (int i = 0; i < 500 && !ended; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      test::HungShare::Release();
    });
    const auto start = std::chrono::steady_clock::now();
    // Destroying the walk must return within 3 s without waiting for the held walker.
    walk.reset();
    ended = true;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // The release lets the held walker finish before the share is unmounted at the end of the
    // scope.
    answer.join();
  }  // the share goes; the walker left behind has ended with its answer
}

}  // namespace
}  // namespace corvale::search
