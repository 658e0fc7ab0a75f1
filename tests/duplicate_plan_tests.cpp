#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "fileops/deletion_record.h"
#include "fileops/duplicate_plan.h"
#include "platform/file_system.h"
#include "tests/test_support.h"

namespace corvale::fileops {
namespace {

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
  const struct {
    KeepRule rule;
    std::size_t kept;
  } cases[] = {
      {KeepRule::kFirstInList, 0},    {KeepRule::kOldestModified, 1},  // tie 1 and 2: the first
      {KeepRule::kNewestModified, 3}, {KeepRule::kOldestCreated, 3},
      {KeepRule::kShortestPath, 2},  // 15 bytes, as the last: the first of the two
      {KeepRule::kShortestName, 1},  // six bytes, two of them no UTF-8
  };
  for (const auto& c : cases) {
    const KeepChoice choice = ChooseKept(group, c.rule, "");
    EXPECT_EQ(choice.kept, std::vector<std::size_t>{c.kept}) << int(c.rule);
    EXPECT_FALSE(choice.byProtectedFolder);
  }
  // Without any birth time, the oldest creation time is a tie: the first stays.
  const DuplicateGroup unborn{1, {Member("/a/1", 1, 0, 1), Member("/a/2", 1, 0, 2)}};
  EXPECT_EQ(ChooseKept(unborn, KeepRule::kOldestCreated, "").kept, std::vector<std::size_t>{0});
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
  ASSERT_EQ(symlink((dir / "keep").c_str(), (dir / "link-to-keep").c_str()), 0);
  const auto group = [&](std::initializer_list<const char*> files) {
    DuplicateGroup g{1, {}};
    std::uint64_t id = 0;
    for (const char* f : files) g.members.push_back(Member(dir / f, 1, 0, ++id));
    return g;
  };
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
  for (const auto& c : cases) {
    const KeepChoice choice = ChooseKept(c.group, KeepRule::kFirstInList, c.folder);
    EXPECT_EQ(choice.kept, c.kept) << c.what;
    EXPECT_EQ(choice.byProtectedFolder, c.byProtected) << c.what;
  }
  EXPECT_EQ(ResolveFolder(dir / "link-to-keep"), ResolveFolder(dir / "keep"));
  EXPECT_TRUE(LiesIn("/a/b", "/"));
  EXPECT_FALSE(LiesIn("/a", "/a"));
}

TEST(DuplicatePlan, EveryFurtherCopyAgainstTheCopyThatStays) {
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
  const auto listed = [](const std::string& path) {
    const auto facts = platform::StatPath(path);
    ListedFile f;
    f.path = path;
    if (!facts) return f;
    f.size = facts->size;
    f.modifiedNs = facts->ModifiedNs();
    f.changedNs = facts->ChangedNs();
    f.bornNs = facts->BornNs();
    f.device = facts->device;
    f.inode = facts->inode;
    return f;
  };
  return {listed(further), listed(kept), 7};
}

TEST(CarryOutStep, NothingThatDiffersByOneByteIsRemoved) {
  test::TempDir dir;
  test::ScopedCwd cwd(dir.Path());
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
  const std::atomic<bool> cancelled{false};
  DeletionRecorder recorder;
  EXPECT_EQ(CarryOutStep(StepFor(dir / "collision-b.bin", dir / "collision-a.bin"),
                         RemoveWay::kDelete, "重复文件处理", cancelled, recorder),
            StepOutcome::kChanged);
  EXPECT_EQ(CarryOutStep(StepFor(dir / "twin-b.bin", dir / "twin-a.bin"), RemoveWay::kDelete,
                         "重复文件处理", cancelled, recorder),
            StepOutcome::kDone);
  EXPECT_EQ(test::ReadWholeFile(dir / "collision-a.bin"), a);
  EXPECT_EQ(test::ReadWholeFile(dir / "collision-b.bin"), b);
  EXPECT_TRUE(platform::PathExists(dir / "twin-a.bin"));
  EXPECT_FALSE(platform::PathExists(dir / "twin-b.bin"));
}

TEST(CarryOutStep, AFileChangedAfterThePlanIsLeftAlone) {
  test::TempDir dir;
  test::ScopedCwd cwd(dir.Path());
  const std::atomic<bool> cancelled{false};
  DeletionRecorder recorder;
  const struct {
    const char* what;
    bool changeKept;
    std::function<void(const std::string&)> change;
  } cases[] = {
      {"further copy rewritten in place, same size", false,
       [](const std::string& p) {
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
    EXPECT_EQ(CarryOutStep(step, RemoveWay::kDelete, "重复文件处理", cancelled, recorder),
              StepOutcome::kChanged)
        << c.what;
    EXPECT_TRUE(platform::PathExists(dir / "further.bin")) << c.what;
    unlink((dir / "further.bin").c_str());
  }
}

TEST(CarryOutStep, TrashAndDeletionForGoodEachWriteTheirLine) {
  test::TempDir dir;
  test::ScopedCwd cwd(dir.Path());
  const std::atomic<bool> cancelled{false};
  DeletionRecorder recorder;
  for (const RemoveWay way : {RemoveWay::kTrash, RemoveWay::kDelete}) {
    test::WriteFile(dir / "k.bin", "AAAA");
    test::WriteFile(dir / "f.bin", "AAAA");
    ASSERT_EQ(CarryOutStep(StepFor(dir / "f.bin", dir / "k.bin"), way, "重复文件处理", cancelled,
                           recorder),
              StepOutcome::kDone);
  }
  const std::string record = test::ReadWholeFile(DeletionRecordPath());
  EXPECT_NE(record.find("\t重复文件处理\t回收站\t4\t-\t" + dir / "f.bin\t" + dir / "k.bin\n"),
            std::string::npos)
      << record;
  EXPECT_NE(record.find("\t重复文件处理\t彻底删除\t4\t-\t" + dir / "f.bin\t" + dir / "k.bin\n"),
            std::string::npos)
      << record;
}

}  // namespace
}  // namespace corvale::fileops
