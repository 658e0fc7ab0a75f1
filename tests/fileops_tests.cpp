#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "fileops/deletion_record.h"
#include "fileops/transfer.h"
#include "platform/file_ops.h"
#include "platform/file_system.h"
#include "tests/listed_file.h"
#include "tests/test_support.h"

namespace corvale::fileops {
namespace {

using platform::TransferResult;

TEST(ClashNames, StemAndMarker) {
  const struct {
    const char* name;
    int attempt;
    const char* expected;
  } cases[] = {
      {"a.txt", 1, "/t/a（有重名的——Corvale）.txt"},
      {"archive.tar.gz", 1, "/t/archive.tar（有重名的——Corvale）.gz"},
      {"README", 1, "/t/README（有重名的——Corvale）"},
      {".config", 1, "/t/（有重名的——Corvale）.config"},
      {"a.txt", 2, "/t/a（有重名的——Corvale）2.txt"},
      {"a.txt", 13, "/t/a（有重名的——Corvale）13.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(ClashName("/t", c.name, c.attempt), c.expected);
  // A long name gives up the end of its stem, whole characters only, to stay within 255 bytes.
  const std::string longStem =
      std::string(200, 'a') + "长长长长长长长长长长长长长长长";  // 245 bytes
  const std::string clash = ClashName("/t", longStem + ".txt", 12);
  EXPECT_EQ(clash, "/t/" + std::string(200, 'a') + "长长长长长长" + "（有重名的——Corvale）12.txt");
  EXPECT_LE(clash.size() - 3, kMaxNameBytes);
  EXPECT_EQ(CutToWholeCharacters("a长", 3), "a");
  EXPECT_EQ(CutToWholeCharacters("a\xe9"
                                 "b",
                                 2),
            "a\xe9");  // an invalid byte counts as one
  EXPECT_EQ(FileStem("/x/archive.tar.gz"), "archive.tar");
  EXPECT_EQ(FileStem("/x/dir/"), "");
}

TEST(Transfer, CopyNeverReplacesAndNumbersFurtherClashes) {
  test::TempDir dir;
  test::WriteFile(dir / "src/a.txt", "new");
  chmod((dir / "src/a.txt").c_str(), 0640);
  test::SetModifiedTime(dir / "src/a.txt", 1600000000);
  test::WriteFile(dir / "out/a.txt", "old");
  test::WriteFile(dir / "out/a（有重名的——Corvale）.txt", "older clash copy");
  const std::string out = dir / "out";

  auto first = TransferToTarget(dir / "src/a.txt", "a.txt", out, false);
  EXPECT_TRUE(first.done);
  EXPECT_TRUE(first.clashed);
  EXPECT_EQ(first.destination, out + "/a（有重名的——Corvale）2.txt");
  auto second = TransferToTarget(dir / "src/a.txt", "a.txt", out, false);
  EXPECT_EQ(second.destination, out + "/a（有重名的——Corvale）3.txt");
  EXPECT_EQ(test::ReadWholeFile(out + "/a.txt"), "old");
  EXPECT_EQ(test::ReadWholeFile(out + "/a（有重名的——Corvale）.txt"), "older clash copy");
  EXPECT_EQ(test::ReadWholeFile(second.destination), "new");
  const auto facts = platform::StatPath(second.destination);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->modified.tv_sec, 1600000000);
  struct stat st {};
  stat(second.destination.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  auto fresh = TransferToTarget(dir / "src/a.txt", "a.txt", dir / "empty-target", false);
  EXPECT_FALSE(fresh.done);  // the folder does not exist: nothing arrives, nothing is claimed
  test::MakeDirs(dir / "empty-target");
  fresh = TransferToTarget(dir / "src/a.txt", "a.txt", dir / "empty-target", false);
  EXPECT_TRUE(fresh.done);
  EXPECT_FALSE(fresh.clashed);
  EXPECT_EQ(fresh.destination, dir / "empty-target/a.txt");

  // A folder of the same name is a clash too.
  test::MakeDirs(dir / "dirclash/a.txt");
  auto folderClash = TransferToTarget(dir / "src/a.txt", "a.txt", dir / "dirclash", false);
  EXPECT_TRUE(folderClash.clashed);
  EXPECT_TRUE(folderClash.done);
  auto missing = TransferToTarget(dir / "src/none.txt", "none.txt", out, false);
  EXPECT_FALSE(missing.done);
}

TEST(Transfer, MoveNeverReplaces) {
  test::TempDir dir;
  test::WriteFile(dir / "src/a.txt", "moved");
  test::WriteFile(dir / "out/a.txt", "stays");
  auto outcome = TransferToTarget(dir / "src/a.txt", "a.txt", dir / "out", true);
  EXPECT_TRUE(outcome.done);
  EXPECT_TRUE(outcome.clashed);
  EXPECT_FALSE(platform::PathExists(dir / "src/a.txt"));
  EXPECT_EQ(test::ReadWholeFile(dir / "out/a.txt"), "stays");
  EXPECT_EQ(test::ReadWholeFile(outcome.destination), "moved");
  test::WriteFile(dir / "x", "x");
  test::WriteFile(dir / "y", "y");
  EXPECT_EQ(platform::MoveFileNoReplace(dir / "x", dir / "y"), TransferResult::DestinationExists);
  EXPECT_EQ(platform::CopyFileNoReplace(dir / "x", dir / "y"), TransferResult::DestinationExists);
  EXPECT_EQ(test::ReadWholeFile(dir / "y"), "y");
}

// A fresh folder in /dev/shm when that is another file system than dir's, else "".
std::string FolderOnAnotherFileSystem(const test::TempDir& dir) {
  struct stat here {
  }, shm{};
  if (stat("/dev/shm", &shm) != 0 || stat(dir.Path().c_str(), &here) != 0 ||
      here.st_dev == shm.st_dev) {
    return {};
  }
  std::string folder = "/dev/shm/corvale-test-XXXXXX";
  return mkdtemp(folder.data()) ? folder : std::string();
}

TEST(Transfer, MoveAcrossFileSystems) {
  test::TempDir dir;
  const std::string target = FolderOnAnotherFileSystem(dir);
  if (target.empty()) GTEST_SKIP() << "no second file system: /dev/shm is missing or the same";
  test::WriteFile(dir / "a.bin", std::string(3 << 20, 'q'));
  auto outcome = TransferToTarget(dir / "a.bin", "a.bin", target, true);
  EXPECT_TRUE(outcome.done);
  EXPECT_FALSE(platform::PathExists(dir / "a.bin"));
  EXPECT_EQ(test::ReadWholeFile(target + "/a.bin"), std::string(3 << 20, 'q'));
  std::filesystem::remove_all(target);
}

// Durability calls that fail at the n-th call (counted from 1), as a network file system reports
// a write that never arrived.
int gCallsLeft = 0;
int FailingAtCount(int) {
  if (--gCallsLeft == 0) {
    errno = EIO;
    return -1;
  }
  return 0;
}
int SyncFailing(int fd) { return FailingAtCount(fd); }
int CloseFailing(int fd) {
  close(fd);  // the descriptor goes either way, as close(2) does
  return FailingAtCount(fd);
}

TEST(Transfer, AMoveAcrossFileSystemsKeepsTheSourceUnlessItsCopyIsDurable) {
  test::TempDir dir;
  const std::string target = FolderOnAnotherFileSystem(dir);
  if (target.empty()) GTEST_SKIP() << "no second file system: /dev/shm is missing or the same";
  const std::string content(1 << 20, 'm');
  const struct {
    const char* what;
    platform::DurabilityCalls calls;
    int failingCall;  // counted over both calls: sync of the copy, close, sync of the folder
  } cases[] = {
      {"the copy's fdatasync fails", {SyncFailing, ::close}, 1},
      {"the copy's close fails", {::fdatasync, CloseFailing}, 1},
      {"the folder's sync fails", {SyncFailing, ::close}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteFile(dir / "a.bin", content);
    gCallsLeft = c.failingCall;
    EXPECT_EQ(platform::MoveFileNoReplace(dir / "a.bin", target + "/a.bin", c.calls),
              TransferResult::Failed);
    EXPECT_EQ(test::ReadWholeFile(dir / "a.bin"), content);
    EXPECT_TRUE(std::filesystem::is_empty(target));  // no copy, whole or partial, stays
  }
  EXPECT_EQ(platform::MoveFileNoReplace(dir / "a.bin", target + "/a.bin"), TransferResult::Done);
  EXPECT_FALSE(platform::PathExists(dir / "a.bin"));
  EXPECT_EQ(test::ReadWholeFile(target + "/a.bin"), content);
  std::filesystem::remove_all(target);
}

TEST(Transfer, StaleTemporaryCopiesGoButOneInUseStays) {
  test::TempDir dir;
  test::WriteFile(dir / ".corvale-copy-kiLLed", "half");
  test::WriteFile(dir / ".corvale-copy-in-use", "busy");
  test::WriteFile(dir / "corvale-copy-nOTours", "mine");
  test::WriteFile(dir / ".corvale-copy-of-my-notes", "mine");  // no name the program makes
  const int held = open((dir / ".corvale-copy-in-use").c_str(), O_RDONLY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  platform::RemoveStaleCopies(dir.Path());
  EXPECT_FALSE(platform::PathExists(dir / ".corvale-copy-kiLLed"));
  EXPECT_TRUE(platform::PathExists(dir / ".corvale-copy-in-use"));
  EXPECT_TRUE(platform::PathExists(dir / "corvale-copy-nOTours"));
  EXPECT_TRUE(platform::PathExists(dir / ".corvale-copy-of-my-notes"));
  close(held);
}

TEST(Delete, RefusesFoldersAndReadOnlyFiles) {
  test::TempDir dir;
  test::WriteFile(dir / "plain", "");
  test::WriteFile(dir / "readonly", "");
  chmod((dir / "readonly").c_str(), 0444);
  test::MakeDirs(dir / "folder");
  test::WriteFile(dir / "target", "");
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
  EXPECT_TRUE(platform::DeleteFileStrict(dir / "plain"));
  EXPECT_FALSE(platform::DeleteFileStrict(dir / "readonly"));
  EXPECT_FALSE(platform::DeleteFileStrict(dir / "folder"));
  EXPECT_FALSE(platform::DeleteFileStrict(dir / "gone"));
  EXPECT_TRUE(platform::DeleteFileStrict(dir / "link"));
  EXPECT_TRUE(platform::PathExists(dir / "target"));  // the link went, not its file
  EXPECT_TRUE(platform::PathExists(dir / "readonly"));
  EXPECT_TRUE(platform::PathExists(dir / "folder"));
}

resultlist::ResultList ListWithMarks(const std::vector<std::int32_t>& marks) {
  resultlist::ResultList list;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    test::AddRow(list, "/row" + std::to_string(i + 1)).mark = marks[i];
  }
  return list;
}

TEST(OneClickDeletion, KeepsTheFirstOfEachRun) {
  using resultlist::kCandidateMark;
  using resultlist::kNoDuplicateMark;
  using resultlist::kNoMark;
  using V = std::vector<std::string>;
  const struct {
    std::vector<std::int32_t> marks;
    V victims;
  } cases[] = {
      {{1, 1, kNoDuplicateMark, 1, 2, 2}, {"/row2", "/row4", "/row6"}},
      {{1, 2, 1}, {}},
      {{kNoMark, kNoMark, kNoMark}, {}},
      {{kCandidateMark, kCandidateMark}, {}},  // a run still in progress deletes nothing
      {{1, kCandidateMark, 1}, {"/row3"}},
  };
  for (const auto& c : cases) {
    V victims;
    for (const auto& v : CollectDuplicateVictims(ListWithMarks(c.marks))) {
      victims.push_back(v.victim.path);
    }
    EXPECT_EQ(victims, c.victims);
  }
}

// Puts a new file (new inode) of the given content in path's place with path's old modification
// time, as cp -p, unpacking an archive or restoring a backup do.
void ReplaceKeepingTheTime(const std::string& path, const std::string& content) {
  const auto old = platform::StatPath(path);
  test::WriteFile(path + ".new", content);
  const timespec times[2] = {old->modified, old->modified};
  utimensat(AT_FDCWD, (path + ".new").c_str(), times, 0);
  ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
}

TEST(OneClickDeletion, OnlyWhileBothFilesAreTheOnesTheRunDigested) {
  test::TempDir dir;
  test::WriteFile(dir / "keep", "same");
  test::WriteFile(dir / "copy", "same");
  ASSERT_EQ(link((dir / "keep").c_str(), (dir / "hardlink").c_str()), 0);
  const DuplicateVictim ok{test::ListedNow(dir / "copy"), test::ListedNow(dir / "keep")};
  EXPECT_TRUE(SafeToDelete(ok));
  EXPECT_FALSE(SafeToDelete({test::ListedNow(dir / "hardlink"), test::ListedNow(dir / "keep")}));

  // Replaced by another file of the same size and time: another inode.
  ReplaceKeepingTheTime(dir / "copy", "diff");
  EXPECT_EQ(platform::StatPath(dir / "copy")->ModifiedNs(), ok.victim.modifiedNs);
  EXPECT_FALSE(SafeToDelete(ok));
  const DuplicateVictim relisted{test::ListedNow(dir / "copy"), test::ListedNow(dir / "keep")};
  ReplaceKeepingTheTime(dir / "keep", "kept");  // now the kept copy is another file
  EXPECT_FALSE(SafeToDelete(relisted));

  const DuplicateVictim again{test::ListedNow(dir / "copy"), test::ListedNow(dir / "keep")};
  test::WriteFile(dir / "keep", "edited!");  // the kept file changed since the search
  EXPECT_FALSE(SafeToDelete(again));
  std::remove((dir / "keep").c_str());
  EXPECT_FALSE(SafeToDelete(again));
}

TEST(DeletionRecord, FieldsStayOneLineAndComeBackByteForByte) {
  const struct {
    std::string bytes;
    std::string field;
  } cases[] = {
      {"/a/普通.txt", "/a/普通.txt"},
      {"back\\slash", "back\\\\slash"},
      {"tab\tand\nline", "tab\\tand\\nline"},
      {"bell\x07"
       "del\x7f",
       "bell\\x07del\\x7f"},
      {std::string("caf\xe9") + "\xe4\xb8", "caf\\xe9\\xe4\\xb8"},  // not UTF-8, a cut character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeField(c.bytes), c.field);
    EXPECT_EQ(UnescapeField(c.field), c.bytes);
  }
  EXPECT_EQ(UnescapeField("dangling\\"), std::nullopt);
  EXPECT_EQ(UnescapeField("\\xZZ"), std::nullopt);
}

TEST(DeletionRecord, RotatesAtTenMebibytesKeepingOneOldFile) {
  test::TempDir dir;
  test::ScopedCwd cwd(dir.Path());
  const std::string record = DeletionRecordPath();
  EXPECT_EQ(record, dir / ".local/state/corvale/deletions.log");
  RecordDeletion({"删除文件", kWayForGood, 1, "", "/a", ""});
  struct stat st {};
  ASSERT_EQ(stat(platform::FolderOfPath(record).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  test::WriteFile(record, std::string(10 << 20, 'o'));
  RecordDeletion({"删除文件", kWayTrash, 2, "", "/b", ""});
  EXPECT_EQ(test::ReadWholeFile(record + ".1").size(), std::size_t(10 << 20));
  const std::string line = test::ReadWholeFile(record);
  EXPECT_EQ(line.substr(19), "\t删除文件\t回收站\t2\t-\t/b\t-\n");
}

// A folder on ext4, which hands a freed inode number to the next file made in the same folder:
// as root a loop-mounted image made here, where no other process takes the number first; else
// the test's own folder when it is on ext4.
class Ext4Folder {
 public:
  Ext4Folder() {
    const std::string image = dir_ / "ext4.img", mountPoint = dir_ / "mnt";
    test::MakeDirs(mountPoint);
    if (geteuid() == 0 &&
        std::system(("(truncate -s 8M " + image + " && mkfs.ext4 -q " + image +
                     " && mount -o loop " + image + " " + mountPoint + ") >/dev/null 2>&1")
                        .c_str()) == 0) {
      path_ = mountPoint;
      mounted_ = true;
      return;
    }
    struct statfs fs {};
    if (statfs(dir_.Path().c_str(), &fs) == 0 && fs.f_type == EXT4_SUPER_MAGIC) path_ = dir_.Path();
  }
  ~Ext4Folder() {
    if (mounted_) std::system(("umount " + path_).c_str());
  }
  // Empty when no ext4 folder could be had.
  const std::string& Path() const { return path_; }

 private:
  test::TempDir dir_;
  std::string path_;
  bool mounted_ = false;
};

// rm, write anew, touch -r: a new file with the old size and times, most often with the old
// inode number on ext4. Waits first so the kernel's coarse clock has moved on since the listing.
void RemoveAndRewrite(const std::string& path, const std::string& content) {
  const auto old = platform::StatPath(path);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ASSERT_EQ(std::remove(path.c_str()), 0);
  test::WriteFile(path, content);
  const timespec times[2] = {old->modified, old->modified};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(OneClickDeletion, ARewrittenFileThatGotItsInodeNumberBackKeepsTheVictim) {
  Ext4Folder ext4;
  if (ext4.Path().empty())
    GTEST_SKIP() << "no ext4 folder: the temporary folder is not on ext4 "
                    "and a loop mount needs root";
  const std::string kept = ext4.Path() + "/Ka.dat", victim = ext4.Path() + "/Kb.dat";
  const std::string same(4000, 's'), other(4000, 'o');
  for (const bool rewriteKept : {true, false}) {
    SCOPED_TRACE(rewriteKept ? "the kept file rewritten" : "the victim rewritten");
    const std::string& rewritten = rewriteKept ? kept : victim;
    // Another process making files meanwhile may take the freed number: try again then.
    bool reused = false;
    for (int attempt = 0; attempt < 5 && !reused; ++attempt) {
      test::WriteFile(kept, same);
      test::WriteFile(victim, same);
      const DuplicateVictim listed{test::ListedNow(victim), test::ListedNow(kept)};
      RemoveAndRewrite(rewritten, other);
      const ListedFile& before = rewriteKept ? listed.kept : listed.victim;
      const auto now = platform::StatPath(rewritten);
      reused = now->inode == before.inode;
      if (!reused) continue;
      EXPECT_EQ(now->size, before.size);
      EXPECT_EQ(now->ModifiedNs(), before.modifiedNs);
      EXPECT_FALSE(SafeToDelete(listed));
    }
    if (!reused) GTEST_SKIP() << "ext4 never gave the rewritten file its old inode number";
  }
}

}  // namespace
}  // namespace corvale::fileops
