// The commands built without the window: a fake view records what they show, so a test can
// reach cases that the window's controls make hard to set up.
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/duplicate_run.h"
#include "app/file_commands.h"
#include "app/search_command.h"
#include "duplicates/md5_digest.h"
#include "export/list_export.h"
#include "platform/file_system.h"
#include "resultlist/sort.h"
#include "tests/fake_seams.h"
#include "tests/search_wait.h"
#include "tests/test_support.h"

namespace corvale::app {
namespace {

// Every view of the main window as plain fields; `onProgress` and `onClosingAsked` let a test
// act in the middle of a command.
class FakeViews : public StatusView, public SearchView, public EditView {
 public:
  void ClearStatus() override { panes.clear(); }
  void AddStatusPane(const std::string& text, int, bool) override { panes.push_back(text); }
  void RemoveStatusPane(int index) override { panes.erase(panes.begin() + index); }
  void SetStatusText(int index, const std::string& text) override {
    if (index < int(panes.size())) panes[std::size_t(index)] = text;
  }
  void SetStatusPaneWidth(int, int) override {}
  int StatusPaneCount() const override { return int(panes.size()); }
  void ShowProgressPanes(const std::string& caption, int) override { panes = {caption, ""}; }
  void SetProgress(int value, int maximum) override {
    progress = {value, maximum};
    if (onProgress) onProgress(value);
  }
  void HideProgress() override {}
  std::string SearchFolder() const override { return searchFolder; }
  bool SearchMethodChosen() const override { return true; }
  void ShowSearching(bool on) override { searching = on; }
  void ShowSummary(const std::string& text) override { summary = text; }
  void ShowAllTicked(bool ticked) override { allTicked = ticked; }
  bool Closing() const override {
    if (onClosingAsked) onClosingAsked();
    return false;
  }
  std::string TargetFolder() const override { return targetFolder; }
  void ShowButton(CommandButton button, const std::string& caption, bool enabled) override {
    buttons.push_back({button, caption, enabled});
  }
  std::optional<std::size_t> CurrentRow() const override { return currentRow; }
  bool DeletesToTrash() const override { return toTrash; }

  std::vector<std::string> panes;
  std::pair<int, int> progress;
  std::function<void(int)> onProgress;
  std::function<void()> onClosingAsked;
  std::string searchFolder, targetFolder, summary;
  bool searching = false, allTicked = false;
  struct Shown {
    CommandButton button;
    std::string caption;
    bool enabled;
    bool operator==(const Shown&) const = default;
  };
  std::vector<Shown> buttons;
  std::optional<std::size_t> currentRow;
  bool toTrash = false;
};

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override { test::ListSuffixes(records.filter, "txt"); }

  test::TempDir dir;
  test::ScopedCwd cwd{dir.Path()};
  AppRecords records;
  test::FakeSeams seams;
  FakeViews views;
  DuplicateRun duplicates{records, views, views};
  SearchCommand search{records, seams, views, views, duplicates};
  FileCommands files{records, seams, views, views};
};

TEST_F(CommandTest, ASearchWhoseFolderVanishesMidWalkListsWhatItSawAndReports) {
  for (const char* name : {"a/1.txt", "a/2.txt", "b/3.txt", "c/4.txt"}) {
    test::WriteFile(dir / "root/" + name, "x");
  }
  views.searchFolder = dir / "root";
  // The command asks whether the window closes as rows come: the first time, the tree goes away,
  // perhaps while the walkers still read it.
  views.onClosingAsked = [&] {
    views.onClosingAsked = {};
    std::filesystem::remove_all(dir / "root");
  };
  search.Run();
  test::WaitForWalk(search);
  ASSERT_EQ(seams.messages.size(), 1u);
  const std::size_t listed = records.list.Size();
  EXPECT_LE(listed, 4u);  // the walkers may have read the tree before it went
  EXPECT_EQ(seams.MessageTexts()[0], "查找完成，共找到" + std::to_string(listed) + "项文件。");
  EXPECT_EQ(views.summary, "共找到" + std::to_string(listed) + "项文件。");
  EXPECT_FALSE(views.searching);
}

TEST_F(CommandTest, ADuplicateRunWhoseCandidateVanishedBeforeItWasReadLeavesItOut) {
  for (const char* name : {"1.txt", "2.txt", "3.txt"}) test::WriteFile(dir / name, "same");
  for (const char* name : {"1.txt", "2.txt", "3.txt"}) test::AddListedRow(records.list, dir / name);
  std::remove((dir / "2.txt").c_str());  // listed, then gone before the run reads it
  std::string summary;
  duplicates.Start([&](const std::string& s) { summary = s; });
  EXPECT_TRUE(duplicates.Active());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !summary.empty(); }, 10000));
  EXPECT_FALSE(duplicates.Active());
  EXPECT_EQ(summary, "共找到3项文件。其中发现重复文件：1组。");
  EXPECT_EQ(views.panes.at(0), "任务完成！");
  EXPECT_EQ(views.progress, std::make_pair(6, 6));  // three candidates, three steps of grouping
  for (const auto& row : records.list) {
    EXPECT_EQ(row.InGroup(), row.Name() != "2.txt") << row.Name();
  }
}

TEST_F(CommandTest, ACopyWhoseTargetVanishesMidRunCountsOnlyWhatArrived) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) test::WriteFile(dir / "src/" + name, name);
  views.searchFolder = dir / "src";
  search.Run();
  test::WaitForWalk(search);
  ASSERT_EQ(records.list.Size(), 3u);
  seams.messages.clear();
  views.targetFolder = dir / "out";
  test::MakeDirs(views.targetFolder);
  views.onProgress = [&](int done) {
    if (done == 1) std::filesystem::remove_all(dir / "out");
  };
  files.CopyCheckedToTarget();
  EXPECT_EQ(seams.MessageTexts(),
            std::vector<std::string>{"复制任务完成，共完成复制对象：1个。其中有重名的：0个。"});
  EXPECT_EQ(views.buttons,
            (std::vector<FakeViews::Shown>{{CommandButton::Copy, "复制中……", false},
                                           {CommandButton::Copy, "复制到目标文件夹", true}}));
  EXPECT_EQ(views.panes.at(0), "复制完成。");
  // A row the selection still names after the list shrank is no current row.
  views.currentRow = 7;
  files.CopyFileName();
  EXPECT_EQ(seams.MessageTexts().back(), "选中项内容为空，无法执行复制文件名命令！");
}

TEST_F(CommandTest, AHeaderSortWhileTheWalkListsLeavesEveryDigestWithItsFile) {
  // Each folder holds a file of two bytes and one of three: the first two-byte file waits for
  // its twin while the list is reversed under it after the first folder, as a header click on
  // "序号" would.
  const std::pair<const char*, const char*> files[] = {{"a/1.txt", "p1"},  {"b/1.txt", "p1"},
                                                       {"c/1.txt", "q2"},  {"a/2.txt", "aaa"},
                                                       {"b/2.txt", "bbb"}, {"c/2.txt", "ccc"}};
  for (const auto& [name, content] : files) test::WriteFile(dir / "root/" + name, content);
  records.filter.showDuplicates = true;
  views.searchFolder = dir / "root";
  views.onClosingAsked = [&] {
    views.onClosingAsked = {};
    resultlist::SortResultList(records.list, resultlist::kNumberColumn, false);
  };
  search.Run();
  test::WaitForWalk(search);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !seams.messages.empty(); }, 10000));
  EXPECT_EQ(seams.MessageTexts()[0], "查找完成，共找到6项文件。其中发现重复文件：1组。");
  for (const auto& row : records.list) {
    const std::string content = test::ReadWholeFile(std::string(row.Path()));
    EXPECT_EQ(row.InGroup(), content == "p1") << row.Path();
    if (row.hasDigest) {
      EXPECT_EQ(resultlist::DigestText(row.digest), duplicates::Md5Text(content)) << row.Path();
    }
  }
}

TEST_F(CommandTest, ARunWhoseDigestsAreTakenWhileTheListIsSortedReportsOnce) {
  // Files of one size reach the workers in two runs while the walk goes on; once the last is
  // listed the walk waits until all are digested, so most reports are taken only when the run
  // sorts the list.
  const int files = int(2 * DuplicateRun::kHandOverRun);
  for (int i = 0; i < files; ++i) {
    test::WriteFile(dir / ("root/" + std::to_string(i % 2) + "/" + std::to_string(i) + ".txt"),
                    i % 2 ? "ab" : "cd");
  }
  records.filter.showDuplicates = true;
  views.searchFolder = dir / "root";
  bool waited = false;
  views.onClosingAsked = [&] {
    if (waited || records.list.Size() < std::size_t(files)) return;
    waited = true;
    for (int wait = 0; wait < 2000 && !records.pool.Idle(); ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  search.Run();
  test::WaitForWalk(search);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !seams.messages.empty(); }, 10000));
  QTest::qWait(100);  // time for a second report, if one came
  EXPECT_EQ(seams.MessageTexts(),
            std::vector<std::string>{"查找完成，共找到" + std::to_string(files) +
                                     "项文件。其中发现重复文件：2组。"});
}

TEST_F(CommandTest, ARunWithTheCacheWarmGivesTheSameWorkbook) {
  for (int i = 0; i < 1000; ++i) {
    // 500 pairs of twins, each pair of its own size and content.
    test::WriteFile(dir / ("tree/" + std::to_string(i % 7) + "/" + std::to_string(i) + ".txt"),
                    std::string(std::size_t(1 + i / 2), char('a' + (i / 2) % 26)));
  }
  records.filter.showDuplicates = true;
  views.searchFolder = dir / "tree";
  std::string workbooks[2];
  for (std::string& workbook : workbooks) {
    seams.messages.clear();
    search.Run();
    test::WaitForWalk(search);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seams.messages.empty(); }, 30000));
    EXPECT_EQ(seams.MessageTexts()[0], "查找完成，共找到1000项文件。其中发现重复文件：500组。");
    const std::string file = dir / ("list" + std::to_string(&workbook - workbooks) + ".xls");
    ASSERT_TRUE(exporter::WriteListToWorkbook(file, records.list));
    workbook = test::ReadWholeFile(file);
  }
  EXPECT_TRUE(platform::PathExists(dir / ".cache/corvale/digests.sqlite"));
  EXPECT_EQ(workbooks[0], workbooks[1]);
}

}  // namespace
}  // namespace corvale::app
