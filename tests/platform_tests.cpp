/*
 * Tests the INI reader and writer, and the file-system helpers, against real files in temporary
 * folders. The INI cases cover section and key matching, where new entries go, and the value and
 * file size limits. They also cover replacement through a temporary file, refusing to rewrite what
 * could not be read whole, special files, links and two processes writing at once. The file-system
 * cases cover extensions, short size text, local time text, existence and size checks, and birth
 * times read from an ext4 image.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "tests/test_support.h"

namespace corvale::platform {
namespace {

using test::ReadWholeFile;
using test::TempDir;
using test::WriteFile;

TEST(IniFile, ReadsEntriesByTheWindowsRules) {
  TempDir dir;
  const std::string ini = dir / "a.ini";
  WriteFile(ini,
            "; comment\r\n"
            "[  Paths ]\r\n"
            "  Search Dir  =  /home/u/music  \r\n"
            "noequals\n"
            "[全局_筛大小 ]\n"
            " 全局_筛大小 =真\n"
            "[Paths]\n"
            "Search Dir=second section is never read\n"
            "[empty]\n");
  // Sections and keys match after trimming blanks and ignoring ASCII case. The first [Paths]
  // section wins, and a missing section or key yields an empty string.
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"Paths", "Search Dir", "/home/u/music"},
      {" paths ", "SEARCH DIR", "/home/u/music"},  // blanks and ASCII case do not matter
      {"全局_筛大小", "全局_筛大小", "真"},
      {"全局_筛大小 ", "全局_筛大小 ", "真"},
      {"Paths", "missing", ""},
      {"missing", "Search Dir", ""},
      {"empty", "x", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadProfileString(ini, c.section, c.key), c.expected) << c.section << "/" << c.key;
  }
  // A missing file reads as empty rather than failing.
  EXPECT_EQ(ReadProfileString(dir / "none.ini", "Paths", "Search Dir"), "");
}

TEST(IniFile, WritesInPlaceAtSectionEndAndAtFileEnd) {
  TempDir dir;
  const std::string ini = dir / "a.ini";
  WriteFile(ini, "[one]\na=1\nb=2\n\n[two]\nc=3\n");
  // Expected result: A replaces a in place; new goes after b, before the blank line that ends
  // [one]; [three] is appended at the file's end. Section and key names are written trimmed.
  EXPECT_TRUE(WriteProfileString(ini, "one", " A ", "10"));   // in place, name trimmed
  EXPECT_TRUE(WriteProfileString(ini, "ONE", "new", "x"));    // end of its section
  EXPECT_TRUE(WriteProfileString(ini, "three ", "d ", "4"));  // new section at file end
  EXPECT_EQ(ReadWholeFile(ini), "[one]\nA=10\nb=2\nnew=x\n\n[two]\nc=3\n[three]\nd=4\n");

  const std::string fresh = dir / "fresh.ini";
  // A file that does not exist yet is created holding the one section.
  EXPECT_TRUE(WriteProfileString(fresh, "载入目录", "载入目录", "/数据/音乐"));
  EXPECT_EQ(ReadProfileString(fresh, "载入目录", "载入目录"), "/数据/音乐");
}

TEST(IniFile, CutsLongValuesAtTheBufferSize) {
  TempDir dir;
  const std::string ini = dir / "a.ini";
  const std::string longValue(kProfileValueLimit + 100, 'x');
  ASSERT_TRUE(WriteProfileString(ini, "s", "k", longValue));
  // The value is written 100 bytes over the limit, but reading returns exactly kProfileValueLimit
  // bytes.
  EXPECT_EQ(ReadProfileString(ini, "s", "k"), std::string(kProfileValueLimit, 'x'));
}

TEST(IniFile, FailedWriteLeavesNothingBehind) {
  TempDir dir;
  // One write fails at the rename onto a folder and one for a missing parent folder; afterwards
  // the only entry in the folder is that a.ini folder.
  test::MakeDirs(dir / "a.ini");  // a folder where the file should be: the rename must fail
  EXPECT_FALSE(WriteProfileString(dir / "a.ini", "s", "k", "new"));
  EXPECT_FALSE(WriteProfileString(dir / "missing/a.ini", "s", "k", "new"));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++entries;
  EXPECT_EQ(entries, 1u);  // no temporary file left
}

TEST(IniFile, ValuesComeBackAsTheyWereWritten) {
  TempDir dir;
  const std::string ini = dir / "a.ini";
  // Leading and trailing blanks, inner and outer quotes, and the empty string all come back
  // unchanged.
  for (const char* value : {"/data/out ", " lead", "\"quoted\"", "a \"b\" c", "", "plain"}) {
    ASSERT_TRUE(WriteProfileString(ini, "s", "k", value)) << value;
    EXPECT_EQ(ReadProfileString(ini, "s", "k"), value);
  }
  WriteFile(ini, "[s]\nk=  \"  spaced  \"  \n");  // Windows reads a quoted value without quotes
  EXPECT_EQ(ReadProfileString(ini, "s", "k"), "  spaced  ");
}

TEST(IniFile, NeverDestroysWhatItCannotRewriteWhole) {
  TempDir dir;
  const std::string ini = dir / "a.ini";
  const std::string original = "[s]\nk=old\n[other]\nx=1\n";
  WriteFile(ini, original);
  // A value with a line break would split its line and corrupt the file.
  EXPECT_FALSE(WriteProfileString(ini, "s", "k", "two\nlines"));
  EXPECT_FALSE(WriteProfileString(ini, "s", "k", "cr\r"));
  EXPECT_EQ(ReadWholeFile(ini), original);
  // A read-only file stays as it is.
  chmod(ini.c_str(), 0444);
  EXPECT_FALSE(WriteProfileString(ini, "s", "k", "new"));
  EXPECT_EQ(ReadWholeFile(ini), original);
  chmod(ini.c_str(), 0644);
  // A file that exists but cannot be read would be replaced by the one entry. Root reads every
  // file: then a child that has given up root tries, in a folder it may write to.
  chmod(ini.c_str(), 0622);
  // The folder is opened to everyone so the child can create its temporary file there after
  // changing user.
  chmod(dir.Path().c_str(), 0777);
  const pid_t child = fork();
  if (child == 0) {
    // The child drops root when it has it, since root would read the file anyway. Exit status 2
    // means dropping failed; 1 means the write went through.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    _exit(WriteProfileString(ini, "s", "k", "new") ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the unreadable file was written";
  chmod(ini.c_str(), 0644);
  EXPECT_EQ(ReadWholeFile(ini), original);
}

TEST(IniFile, SpecialOrHugeFilesReadAsEmptyOrCutWithoutWaiting) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo.ini").c_str(), 0600), 0);  // no writer: a plain open would block
  ASSERT_EQ(symlink("/dev/zero", (dir / "zero.ini").c_str()), 0);  // endless
  // Neither a FIFO with no writer nor an endless device is read or rewritten: reads return empty
  // without blocking, and writes fail.
  for (const char* name : {"fifo.ini", "zero.ini"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadProfileString(dir / name, "s", "k"), "");
    EXPECT_FALSE(WriteProfileString(dir / name, "s", "k", "v"));
  }
  // Beyond the first mebibyte nothing is read, and a file that cannot be read whole is not
  // rewritten.
  const std::string big = dir / "big.ini";
  // [t] starts after kProfileFileLimit bytes of comment, so only [s] is read, and the partly read
  // file is not rewritten.
  WriteFile(big, "[s]\nk=early\n" + std::string(kProfileFileLimit, ';') + "\n[t]\nk=late\n");
  EXPECT_EQ(ReadProfileString(big, "s", "k"), "early");
  EXPECT_EQ(ReadProfileString(big, "t", "k"), "");
  EXPECT_FALSE(WriteProfileString(big, "s", "k", "v"));
  const std::string sparse = dir / "sparse.ini";
  // The comma expression writes an empty file and then yields its path. Truncating it to 2 GiB
  // makes a sparse file beyond the limit, which reads as empty.
  ASSERT_EQ(truncate((WriteFile(sparse, ""), sparse).c_str(), 2LL << 30), 0);
  EXPECT_EQ(ReadProfileString(sparse, "s", "k"), "");
}

TEST(IniFile, WritesThroughALinkAndTakesOverAStaleTemporaryFile) {
  TempDir dir;
  WriteFile(dir / "real/a.ini", "[s]\nk=old\n");
  test::MakeDirs(dir / "here");
  ASSERT_EQ(symlink((dir / "real/a.ini").c_str(), (dir / "here/a.ini").c_str()), 0);
  WriteFile(dir / "real/.a.ini.tmp", "left by a write that was killed");
  // The write follows the link to the real file and leaves the link in place. The stale .a.ini.tmp
  // beside the real file is taken over, and nothing but a.ini remains.
  EXPECT_TRUE(WriteProfileString(dir / "here/a.ini", "s", "k", "new"));
  struct stat st {};
  ASSERT_EQ(lstat((dir / "here/a.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));  // still a link
  EXPECT_EQ(ReadWholeFile(dir / "real/a.ini"), "[s]\nk=new\n");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir / "real")) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"a.ini"});
  ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "dangling.ini").c_str()), 0);
  // A link to nothing makes the write fail instead of creating the target.
  EXPECT_FALSE(WriteProfileString(dir / "dangling.ini", "s", "k", "v"));
}

TEST(IniFile, WritersInTwoProcessesLoseNoEntry) {
  TempDir dir;
  const std::string ini = dir / "a.ini";
  // Each process writes 200 keys to its own section of the same file. Every key must be read back
  // afterwards, so neither writer may replace the file with a copy that lacks the other's entries.
  // The child's exit status counts its failed writes.
  const pid_t child = fork();
  if (child == 0) {
    int failed = 0;
    for (int i = 0; i < 200; ++i) {
      failed += !WriteProfileString(ini, "child", "k" + std::to_string(i), "c");
    }
    _exit(failed);
  }
  for (int i = 0; i < 200; ++i) WriteProfileString(ini, "parent", "k" + std::to_string(i), "p");
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(ReadProfileString(ini, "child", "k" + std::to_string(i)), "c") << i;
    EXPECT_EQ(ReadProfileString(ini, "parent", "k" + std::to_string(i)), "p") << i;
  }
}

// The extension runs from the last dot of the final path component. A blank after that dot, as in
// "a. b", or a dot only in a folder name gives none; a leading dot counts.
TEST(FileSystem, ExtensionRule) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"archive.tar.gz", ".gz"},
      {"README", ""},
      {".config", ".config"},
      {"a.", "."},
      {"a. b", ""},
      {"/x.d/file", ""},
      {"/x.d/f.mp3", ".mp3"},
      {"Song.MP3", ".MP3"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PathFindExtension(c.path), c.expected) << c.path;
}

TEST(FileSystem, ShortSizeNotation) {
  struct Case {
    long long size;
    const char* expected;
  } cases[] = {
      {0, "0"},
      {1, "1 B"},
      {1023, "1023 B"},
      {1024, "1.00 KB"},
      {1331, "1.29 KB"},
      {1332, "1.30 KB"},
      {23449, "22.8 KB"},
      {23450, "22.9 KB"},
      {1047552, "1023 KB"},
      {1048575, "1023 KB"},
      {1048576, "1.00 MB"},
      {10 * 1048576LL, "10.0 MB"},
      {4294967296LL, "4.00 GB"},
      {1LL << 50, "1.00 PB"},
      {1LL << 62, "4.00 EB"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatByteSize(c.size), c.expected) << c.size;
}

TEST(FileSystem, LocalTimeTextsFollowTheTimeZone) {
  const timespec t{1700000000, 0};  // 2023-11-14 22:13:20 UTC
  {
    test::ScopedTz tz("UTC");
    EXPECT_EQ(LocalTimeText(t), "2023-11-14 22:13:20");
  }
  {
    // The same instant reads eight hours later in Asia/Shanghai.
    test::ScopedTz tz("Asia/Shanghai");
    EXPECT_EQ(LocalTimeText(t), "2023-11-15 06:13:20");
  }
  test::ScopedTz tz("UTC");
  const timespec midnight{1699920000, 0};  // 2023-11-14 00:00:00 UTC
  EXPECT_EQ(LocalTimeText(midnight), "2023-11-14 00:00:00");
}

TEST(FileSystem, SizeAndExistence) {
  TempDir dir;
  WriteFile(dir / "five", "12345");
  EXPECT_TRUE(PathExists(dir / "five"));
  EXPECT_TRUE(PathExists(dir.Path()));
  EXPECT_FALSE(PathExists(dir / "none"));
  EXPECT_FALSE(PathExists(""));
  ASSERT_TRUE(StatPath(dir / "five"));
  EXPECT_EQ(StatPath(dir / "five")->size, 5);
}

// Image tools leave a birth time of 0 with the birth-time bit set: none is known, and the
// status-change time stands in, as where a file system records no birth time.
TEST(FileSystem, ABirthTimeOfZeroIsNone) {
  TempDir dir;
  // Without the tools or rights to make and mount the image, the test is skipped.
  test::MountedImage ext4(dir / "ext4.img", dir / "mnt", "mkfs.ext4 -q -F", 16);
  if (!ext4.Problem().empty()) GTEST_SKIP() << ext4.Problem();
  WriteFile(dir / "mnt/born.txt", "a");
  WriteFile(dir / "mnt/unborn.txt", "b");
  ext4.Unmount();
  // With the image unmounted, debugfs zeroes both birth-time fields of one file; the image is then
  // mounted again.
  ASSERT_TRUE(test::Shell("debugfs -w -R 'set_inode_field /unborn.txt crtime 0' " + ext4.Image() +
                          " >/dev/null 2>&1 && debugfs -w -R 'set_inode_field /unborn.txt "
                          "crtime_extra 0' " +
                          ext4.Image() + " >/dev/null 2>&1"));
  ASSERT_TRUE(ext4.Mount());
  const auto born = StatPath(dir / "mnt/born.txt");
  const auto unborn = StatPath(dir / "mnt/unborn.txt");
  ASSERT_TRUE(born && unborn);
  EXPECT_TRUE(born->hasBirthTime);
  EXPECT_GT(born->created.tv_sec, 0);
  EXPECT_FALSE(unborn->hasBirthTime);
  EXPECT_EQ(unborn->BornNs(), 0);
  EXPECT_EQ(FileStat::Nanoseconds(unborn->created), unborn->ChangedNs());
}

}  // namespace
}  // namespace corvale::platform
