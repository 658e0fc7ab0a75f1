/*
 * Tests the removal of duplicate copies: which member of a group stays, the plan that pairs every
 * further copy with the copy that stays, and the carrying out of one step by trash, deletion,
 * block sharing or hard link. Groups are built in memory from Member, while steps are built by
 * StepFor from files as they are on disk, so a change made between StepFor and CarryOutStep stands
 * for a file changed after the plan. StepTest gives every step of a test one cancel flag,
 * DeletionRecorder and PlanMemory, so what a step remembers, such as a file system that cannot
 * share blocks, carries over to later steps until Clear. The block-sharing and hard-link tests
 * mount btrfs, XFS and ext4 images and skip when an image reports a problem.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "fileops/deletion_record.h"
#include "fileops/duplicate_plan.h"
#include "platform/file_system.h"
#include "platform/space_back.h"
#include "tests/listed_file.h"
#include "tests/test_support.h"

namespace corvale::fileops {
namespace {

// Builds a member with the given path, times and row id; every member is 10 bytes, so a plan
// counts 10 bytes for each further copy.
GroupMember Member(std::string path, std::int64_t modifiedNs, std::int64_t bornNs,
                   std::uint64_t rowId) {
  GroupMember m;
  m.rowId = rowId;
  m.file.path = std::move(path);
  m.file.modifiedNs = modifiedNs;
  m.file.bornNs = bornNs;
  m.file.size = 10;
  return m;
}

TEST(KeepRule, ChoosesOneMemberAndTiesGoToTheFirstInTheList) {
  // Listed in this order; a birth time of 0 is none (counts as the newest); "\xff" is no UTF-8.
  const DuplicateGroup group{
      1,
      {Member("/data/long/folder/bbbbbbb.txt", 300, 0, 1),
       Member("/data/xyz/\xff\xfe.bin", 100, 50, 2), Member("/data/y/abc.txt", 100, 50, 3),
       Member("/d/abcdefgh.txt", 500, 20, 4)}};
  // Traced on the group above: the oldest modification time, 100, is held by members 1 and 2; the
  // newest, 500, by member 3; with member 0's birth time of 0 counted newest, the oldest birth
  // time, 20, is member 3's.
  const struct {
    KeepRule rule;
    std::size_t kept;
  } cases[] = {
      {KeepRule::kFirstInList, 0},    {KeepRule::kOldestModified, 1},  // tie 1 and 2: the first
      {KeepRule::kNewestModified, 3}, {KeepRule::kOldestCreated, 3},
      {KeepRule::kShortestPath, 2},  // 15 bytes, as the last: the first of the two
      {KeepRule::kShortestName, 1},  // six bytes, two of them no UTF-8
  };
  // With an empty protected folder, every rule keeps exactly one member and never gives the
  // protected folder as the reason.
  for (const auto& c : cases) {
    const KeepChoice choice = ChooseKept(group, c.rule, "");
    EXPECT_EQ(choice.kept, std::vector<std::size_t>{c.kept}) << int(c.rule);
    EXPECT_FALSE(choice.byProtectedFolder);
  }
  // Without any birth time, the oldest creation time is a tie: the first stays.
  const DuplicateGroup unborn{1, {Member("/a/1", 1, 0, 1), Member("/a/2", 1, 0, 2)}};
  EXPECT_EQ(ChooseKept(unborn, KeepRule::kOldestCreated, "").kept, std::vector<std::size_t>{0});
  // kKeepRuleTexts holds the rule texts in the enum's order, so the text at index i maps back to
  // KeepRule(i); a text not in the list falls back to kFirstInList.
  for (std::size_t i = 0; i < kKeepRuleTexts.size(); ++i) {
    EXPECT_EQ(KeepRuleOfText(kKeepRuleTexts[i]), KeepRule(i));
  }
  EXPECT_EQ(KeepRuleOfText("something else"), KeepRule::kFirstInList);
}

TEST(KeepRule, TheProtectedFolderKeepsEveryMemberInsideIt) {
  test::TempDir dir;
  for (const char* f : {"keep/a.txt", "keep/sub/b.txt", "keeper/c.txt", "other/d.txt"}) {
    test::WriteFile(dir / f, "same");
  }
  // link-to-keep is a symbolic link to keep, so a folder or member reached through it must count
  // as inside keep once resolved.
  ASSERT_EQ(symlink((dir / "keep").c_str(), (dir / "link-to-keep").c_str()), 0);
  const auto group = [&](std::initializer_list<const char*> files) {
    DuplicateGroup g{1, {}};
    std::uint64_t id = 0;
    // Ids start at 1 in the order the files are given, so the kept indexes below are positions in
    // that order.
    for (const char* f : files) g.members.push_back(Member(dir / f, 1, 0, ++id));
    return g;
  };
  // The second case shows that inside means below a whole path component: keeper shares the prefix
  // keep but is not inside it, so the plain rule keeps index 0.
  const struct {
    const char* what;
    DuplicateGroup group;
    std::string folder;
    std::vector<std::size_t> kept;
    bool byProtected;
  } cases[] = {
      {"one inside", group({"other/d.txt", "keep/a.txt"}), dir / "keep", {1}, true},
      {"a folder beside with a longer name is not inside",
       group({"keeper/c.txt", "other/d.txt"}),
       dir / "keep",
       {0},
       false},
      {"all inside stay whole",
       group({"keep/a.txt", "keep/sub/b.txt"}),
       dir / "keep",
       {0, 1},
       true},
      {"two inside, one outside",
       group({"keep/sub/b.txt", "other/d.txt", "keep/a.txt"}),
       dir / "keep",
       {0, 2},
       true},
      {"the folder given through a link",
       group({"other/d.txt", "keep/a.txt"}),
       ResolveFolder(dir / "link-to-keep"),
       {1},
       true},
      {"a member listed through the link",
       group({"other/d.txt", "link-to-keep/a.txt"}),
       ResolveFolder(dir / "keep"),
       {1},
       true},
  };
  // Every case uses kFirstInList, so with no member inside the folder the first stays, and with
  // members inside, those members are what stays.
  for (const auto& c : cases) {
    const KeepChoice choice = ChooseKept(c.group, KeepRule::kFirstInList, c.folder);
    EXPECT_EQ(choice.kept, c.kept) << c.what;
    EXPECT_EQ(choice.byProtectedFolder, c.byProtected) << c.what;
  }
  EXPECT_EQ(ResolveFolder(dir / "link-to-keep"), ResolveFolder(dir / "keep"));
  // A path under the root folder lies in it, but a folder does not lie in itself.
  EXPECT_TRUE(LiesIn("/a/b", "/"));
  EXPECT_FALSE(LiesIn("/a", "/a"));
}

TEST(DuplicatePlan, EveryFurtherCopyAgainstTheCopyThatStays) {
  // With kShortestPath, /a/1 and /a/3 tie at four bytes and /a/1, the first, stays, leaving rows 2
  // and 3; in the second group /b/1 stays and row 5 goes. Three steps of 10 bytes give the 30
  // checked below.
  const std::vector<DuplicateGroup> groups = {
      {1, {Member("/a/1", 1, 0, 1), Member("/a/22", 1, 0, 2), Member("/a/3", 1, 0, 3)}},
      {2, {Member("/b/1", 1, 0, 4), Member("/b/2", 1, 0, 5)}}};
  const DuplicatePlan plan = MakePlan(groups, KeepRule::kShortestPath, "");
  EXPECT_EQ(plan.groups, 2u);
  ASSERT_EQ(plan.steps.size(), 3u);
  EXPECT_EQ(plan.bytes, 30);
  EXPECT_EQ(plan.steps[0].rowId, 2u);
  EXPECT_EQ(plan.steps[0].kept.path, "/a/1");
  EXPECT_EQ(plan.steps[1].rowId, 3u);
  EXPECT_EQ(plan.steps[2].kept.path, "/b/1");
}

// A step for two files as they are now, as a run would have listed them.
DuplicateVictim StepFor(const std::string& further, const std::string& kept) {
  // The copy to remove comes first and the copy that stays second, each listed from its current
  // state on disk.
  return {test::ListedNow(further), test::ListedNow(kept), 7};
}

// A megabyte of bytes that no other file has, written without any sharing of blocks.
std::string UniqueMegabyte(int seed) {
  std::string bytes(1 << 20, '\0');
  // The state starts at the constant times seed+1, so seed 0 still starts from a non-zero state; a
  // zero state stays zero under shift-and-xor and would give a megabyte of zeros.
  std::uint64_t x = 0x9e3779b97f4a7c15ull * std::uint64_t(seed + 1);
  // Each 8-byte word is the state after three shift-and-xor steps, so one seed always gives the
  // same bytes and a test can compare a file with UniqueMegabyte(1) again.
  for (std::size_t i = 0; i < bytes.size(); i += 8) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    std::memcpy(bytes.data() + i, &x, 8);
  }
  return bytes;
}

// What block sharing must leave as it was: owner, group, mode, modification time to the nanosecond
// and the user.corvale attribute.
struct Facts {
  uid_t uid;
  gid_t gid;
  mode_t mode;
  timespec modified;
  std::string xattr;
  bool operator==(const Facts& o) const {
    return uid == o.uid && gid == o.gid && mode == o.mode && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && xattr == o.xattr;
  }
};
Facts FactsOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  char value[64] = {};
  // A missing attribute or a failed read gives n of zero or less and an empty value, so files
  // without the attribute compare equal on it.
  const ssize_t n = getxattr(path.c_str(), "user.corvale", value, sizeof value);
  return {st.st_uid, st.st_gid, st.st_mode, st.st_mtim, n > 0 ? std::string(value, n) : ""};
}

// One step carried out as a plan job does: its cancel flag, record and memory of the plan.
class StepTest : public ::testing::Test {
 protected:
  void SetUp() override { cwd = std::make_unique<test::ScopedCwd>(dir.Path()); }
  // kept.bin and further.bin, twins of a megabyte, on the mounted image, with an extended
  // attribute each.
  DuplicateVictim Twins(const std::string& root) {
    const std::string bytes = UniqueMegabyte(1);
    // Old copies are unlinked first, so each call makes new files with the current owner and
    // default mode instead of rewriting files that keep an earlier case's chmod, chown or shared
    // inode.
    for (const char* name : {"/kept.bin", "/further.bin"}) unlink((root + name).c_str());
    test::WriteFile(root + "/kept.bin", bytes);
    test::WriteFile(root + "/further.bin", bytes);
    for (const char* name : {"/kept.bin", "/further.bin"}) {
      // name + 1 skips the leading slash, so each file's attribute holds its own name, such as
      // kept.bin, and the two differ in FactsOf.
      setxattr((root + name).c_str(), "user.corvale", name + 1, std::strlen(name + 1), 0);
    }
    sync();
    return StepFor(root + "/further.bin", root + "/kept.bin");
  }
  // Every step of a test shares the fixture's cancel flag, which stays false, its recorder and its
  // memory.
  StepOutcome Carry(const DuplicateVictim& step, RemoveWay way) {
    return CarryOutStep(step, way, "重复文件处理", cancelled, recorder, memory);
  }

  test::TempDir dir;
  std::unique_ptr<test::ScopedCwd> cwd;
  const std::atomic<bool> cancelled{false};
  DeletionRecorder recorder;
  PlanMemory memory;
};

TEST_F(StepTest, NothingThatDiffersByOneByteIsRemoved) {
  const auto [a, b] = test::Md5CollisionPair();
  ASSERT_NE(a, b);
  const auto md5 = [](const std::string& bytes) {
    unsigned char digest[16];
    EVP_Q_digest(nullptr, "MD5", nullptr, bytes.data(), bytes.size(), digest, nullptr);
    return std::string(reinterpret_cast<char*>(digest), 16);
  };
  ASSERT_EQ(md5(a), md5(b));  // one MD5, different bytes
  test::WriteFile(dir / "collision-a.bin", a);
  test::WriteFile(dir / "collision-b.bin", b);
  test::WriteFile(dir / "twin-a.bin", a);
  test::WriteFile(dir / "twin-b.bin", a);
  // The pair with one MD5 comes back kChanged and untouched while the true twins are removed, so a
  // matching digest alone never lets a step remove a file.
  EXPECT_EQ(CarryOutStep(StepFor(dir / "collision-b.bin", dir / "collision-a.bin"),
                         RemoveWay::kDelete, "重复文件处理", cancelled, recorder, memory),
            StepOutcome::kChanged);
  EXPECT_EQ(CarryOutStep(StepFor(dir / "twin-b.bin", dir / "twin-a.bin"), RemoveWay::kDelete,
                         "重复文件处理", cancelled, recorder, memory),
            StepOutcome::kDone);
  EXPECT_EQ(test::ReadWholeFile(dir / "collision-a.bin"), a);
  EXPECT_EQ(test::ReadWholeFile(dir / "collision-b.bin"), b);
  EXPECT_TRUE(platform::PathExists(dir / "twin-a.bin"));
  EXPECT_FALSE(platform::PathExists(dir / "twin-b.bin"));
}

TEST_F(StepTest, AFileChangedAfterThePlanIsLeftAlone) {
  const struct {
    const char* what;
    bool changeKept;
    std::function<void(const std::string&)> change;
  } cases[] = {
      {"further copy rewritten in place, same size", false,
       [](const std::string& p) {
         // The pause lets the rewrite carry a later modification time than StepFor recorded, while
         // the size stays four bytes.
         std::this_thread::sleep_for(std::chrono::milliseconds(20));
         test::WriteFile(p, "BBBB");
       }},
      {"kept copy rewritten in place, same size", true,
       [](const std::string& p) {
         std::this_thread::sleep_for(std::chrono::milliseconds(20));
         test::WriteFile(p, "BBBB");
       }},
      {"kept copy removed", true, [](const std::string& p) { unlink(p.c_str()); }},
      {"further copy replaced by a link to the kept copy", false,
       [&](const std::string& p) {
         unlink(p.c_str());
         symlink((dir / "kept.bin").c_str(), p.c_str());
       }},
  };
  for (const auto& c : cases) {
    test::WriteFile(dir / "kept.bin", "AAAA");
    test::WriteFile(dir / "further.bin", "AAAA");
    const DuplicateVictim step = StepFor(dir / "further.bin", dir / "kept.bin");
    c.change(dir / (c.changeKept ? "kept.bin" : "further.bin"));
    EXPECT_EQ(CarryOutStep(step, RemoveWay::kDelete, "重复文件处理", cancelled, recorder, memory),
              StepOutcome::kChanged)
        << c.what;
    EXPECT_TRUE(platform::PathExists(dir / "further.bin")) << c.what;
    // Every case leaves further.bin in place, as a file or a link, so it is removed here and the
    // next case writes it anew.
    unlink((dir / "further.bin").c_str());
  }
}

TEST_F(StepTest, TrashAndDeletionForGoodEachWriteTheirLine) {
  for (const RemoveWay way : {RemoveWay::kTrash, RemoveWay::kDelete}) {
    test::WriteFile(dir / "k.bin", "AAAA");
    test::WriteFile(dir / "f.bin", "AAAA");
    ASSERT_EQ(CarryOutStep(StepFor(dir / "f.bin", dir / "k.bin"), way, "重复文件处理", cancelled,
                           recorder, memory),
              StepOutcome::kDone);
  }
  const std::string record = test::ReadWholeFile(DeletionRecordPath());
  // The line holds, tab-separated, the job name, the way (回收站 for the trash, 彻底删除 for deletion), 4
  // for the four-byte file, a dash, the removed path and the kept path.
  EXPECT_NE(record.find("\t重复文件处理\t回收站\t4\t-\t" + dir / "f.bin\t" + dir / "k.bin\n"),
            std::string::npos)
      << record;
  EXPECT_NE(record.find("\t重复文件处理\t彻底删除\t4\t-\t" + dir / "f.bin\t" + dir / "k.bin\n"),
            std::string::npos)
      << record;
}

TEST_F(StepTest, SharedBlocksGiveTheSpaceBackAndKeepBothFilesAsTheyWere) {
  const struct {
    const char* make;
    int mebibytes;
  } kinds[] = {{"mkfs.btrfs -q -f", 128}, {"mkfs.xfs -q -f -m reflink=1", 320}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.make);
    test::MountedImage image(dir / "fs.img", dir / "mnt", kind.make, kind.mebibytes);
    if (!image.Problem().empty()) GTEST_SKIP() << image.Problem();
    const DuplicateVictim step = Twins(dir / "mnt");
    const Facts kept = FactsOf(step.kept.path), further = FactsOf(step.victim.path);
    // cannot starts true so the check shows BytesToShare clears it where sharing works; the whole
    // megabyte counts as to be given back.
    bool cannot = true;
    EXPECT_EQ(BytesToShare(step, cannot), 1 << 20);
    EXPECT_FALSE(cannot);
    const std::int64_t before = platform::FreeBytesAfterSync(dir / "mnt");
    ASSERT_EQ(Carry(step, RemoveWay::kShareBlocks), StepOutcome::kDone);
    const std::int64_t freed = platform::FreeBytesAfterSync(dir / "mnt") - before;
    // (1 << 20) * 9 / 10 is 943718, so at least that many bytes must come back as free space.
    EXPECT_GE(freed, (1 << 20) * 9 / 10);
    EXPECT_EQ(test::ReadWholeFile(step.kept.path), UniqueMegabyte(1));
    EXPECT_EQ(test::ReadWholeFile(step.victim.path), UniqueMegabyte(1));
    EXPECT_TRUE(FactsOf(step.kept.path) == kept);
    EXPECT_TRUE(FactsOf(step.victim.path) == further);
    EXPECT_EQ(platform::StatPath(step.victim.path)->inode, step.victim.inode);  // still its own
    // filefrag -v marks shared extents, so grep finds shared only once the further copy's data is
    // shared.
    EXPECT_TRUE(test::Shell("filefrag -v '" + step.victim.path + "' | grep -q shared"));
    // Shared already: done again, nothing more to give back.
    EXPECT_EQ(BytesToShare(StepFor(step.victim.path, step.kept.path), cannot), 0);
    // One MD5, different bytes, both files as listed: the kernel's own comparison refuses.
    const auto [a, b] = test::Md5CollisionPair();
    test::WriteFile(dir / "mnt/collision-a.bin", a);
    test::WriteFile(dir / "mnt/collision-b.bin", b);
    EXPECT_EQ(Carry(StepFor(dir / "mnt/collision-b.bin", dir / "mnt/collision-a.bin"),
                    RemoveWay::kShareBlocks),
              StepOutcome::kChanged);
    EXPECT_EQ(test::ReadWholeFile(dir / "mnt/collision-b.bin"), b);
    // Unmounting and removing the image frees mnt and fs.img for the next kind.
    image.Unmount();
    unlink((dir / "fs.img").c_str());
  }
}

TEST_F(StepTest, WhatCannotShareOrLinkIsLeftAsItWas) {
  test::MountedImage ext4(dir / "ext4.img", dir / "mnt", "mkfs.ext4 -q -F", 16);
  if (!ext4.Problem().empty()) GTEST_SKIP() << ext4.Problem();
  // ext4 cannot share blocks: counted so, tried once for the file system.
  DuplicateVictim step = Twins(dir / "mnt");
  // cannot starts false so the check shows BytesToShare sets it on a file system that cannot
  // share.
  bool cannot = false;
  EXPECT_EQ(BytesToShare(step, cannot), 0);
  EXPECT_TRUE(cannot);
  EXPECT_EQ(Carry(step, RemoveWay::kShareBlocks), StepOutcome::kUnsupported);
  EXPECT_TRUE(memory.CannotShare(dev_t(step.victim.device)));
  // Changed after the preview (same size, other bytes): neither way touches it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::string other = UniqueMegabyte(1);
  // Flipping one bit at byte 5000 keeps the size at one megabyte but changes the content; the
  // pause above gives it a later modification time.
  other[5000] ^= 1;
  test::WriteFile(step.victim.path, other);
  // Clearing the memory keeps the share attempt below from being cut short by the device
  // remembered above, so the change is what stops it.
  memory.Clear();
  for (const RemoveWay way : {RemoveWay::kShareBlocks, RemoveWay::kHardLink}) {
    EXPECT_NE(Carry(step, way), StepOutcome::kDone);
    EXPECT_EQ(test::ReadWholeFile(step.victim.path), other);
  }
  // Another owner or mode: no hard link, which would give both names one of them.
  step = Twins(dir / "mnt");
  chmod(step.victim.path.c_str(), 0600);
  EXPECT_EQ(Carry(StepFor(step.victim.path, step.kept.path), RemoveWay::kHardLink),
            StepOutcome::kOwnerOrMode);
  // The mode returns to the kept copy's permission bits, & 07777 dropping the file-type bits, so
  // now only the owner, 65534, differs.
  chmod(step.victim.path.c_str(), FactsOf(step.kept.path).mode & 07777);
  chown(step.victim.path.c_str(), 65534, 65534);
  EXPECT_EQ(Carry(StepFor(step.victim.path, step.kept.path), RemoveWay::kHardLink),
            StepOutcome::kOwnerOrMode);
  // A failure between the link and the rename (the further copy is immutable): the hidden name
  // goes again and every file is as it was.
  step = Twins(dir / "mnt");
  ASSERT_TRUE(test::Shell("chattr +i '" + step.victim.path + "'"));
  step = StepFor(step.victim.path, step.kept.path);  // chattr changed the further copy's ctime
  EXPECT_EQ(Carry(step, RemoveWay::kHardLink), StepOutcome::kFailed);
  test::Shell("chattr -i '" + step.victim.path + "'");
  // After the failed link both names still reach their own inodes, and the loop below finds no
  // hidden .corvale-link- name left.
  EXPECT_EQ(platform::StatPath(step.victim.path)->inode, step.victim.inode);
  EXPECT_EQ(platform::StatPath(step.kept.path)->inode, step.kept.inode);
  for (const auto& entry : std::filesystem::directory_iterator(dir / "mnt")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".corvale-link-")) << entry.path();
  }
  // Linked: one file under both names, and the record says so.
  step = StepFor(step.victim.path, step.kept.path);
  ASSERT_EQ(Carry(step, RemoveWay::kHardLink), StepOutcome::kDone);
  // The further name now reaches the kept copy's inode with the same bytes, and the record's way
  // field reads 硬链接.
  EXPECT_EQ(platform::StatPath(step.victim.path)->inode, step.kept.inode);
  EXPECT_EQ(test::ReadWholeFile(step.victim.path), UniqueMegabyte(1));
  EXPECT_NE(test::ReadWholeFile(DeletionRecordPath()).find("\t重复文件处理\t硬链接\t"),
            std::string::npos);
}

TEST_F(StepTest, AnImmutableFurtherCopyIsCountedAndUntouched) {
  test::MountedImage btrfs(dir / "btrfs.img", dir / "mnt", "mkfs.btrfs -q -f", 128);
  if (!btrfs.Problem().empty()) GTEST_SKIP() << btrfs.Problem();
  DuplicateVictim step = Twins(dir / "mnt");
  ASSERT_TRUE(test::Shell("chattr +i '" + step.victim.path + "'"));
  step = StepFor(step.victim.path, step.kept.path);  // as listed after the chattr
  // Block sharing refuses an immutable further copy, and once the flag is lifted filefrag shows
  // none of its extents shared.
  EXPECT_EQ(Carry(step, RemoveWay::kShareBlocks), StepOutcome::kRefused);
  test::Shell("chattr -i '" + step.victim.path + "'");
  EXPECT_TRUE(test::Shell("! filefrag -v '" + step.victim.path + "' | grep -q shared"));
}

TEST_F(StepTest, AStaleHiddenLinkIsSweptButNeverTheLastNameOfAFile) {
  const DuplicateVictim step = Twins(dir.Path());
  // Left by a killed replacement: a second name of the kept copy. And a file of the user's that
  // only looks like one, whose only name it is.
  ASSERT_EQ(link(step.kept.path.c_str(), (dir / ".corvale-link-Ab12Cd").c_str()), 0);
  test::WriteFile(dir / ".corvale-link-Zz99Zz", "mine");
  ASSERT_EQ(Carry(StepFor(step.victim.path, step.kept.path), RemoveWay::kHardLink),
            StepOutcome::kDone);
  // After a hard-link step in this folder the stale second name is gone, while the file whose only
  // name it is keeps its content.
  EXPECT_FALSE(platform::PathExists(dir / ".corvale-link-Ab12Cd"));
  EXPECT_EQ(test::ReadWholeFile(dir / ".corvale-link-Zz99Zz"), "mine");
}

}  // namespace
}  // namespace corvale::fileops
