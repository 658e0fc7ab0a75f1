/*
 * Runs searches through MainWindow inside a temporary folder that is also the working directory,
 * with FakeSeams recording every message box instead of showing it. Each test writes files, puts a
 * folder into 编辑框1, runs test::SearchAndWait and then reads the rows' cell texts, the status-bar
 * panes, label 透明标签7, the recorded messages and the state of button 超级按钮1. The fixture's SetUp
 * makes "mp3" the listed suffix. The cases cover the found files, the refusals that leave earlier
 * rows in place, stopping the walk when the window closes, odd filesystem entries and overlong
 * paths. A last test applies the audio preset from the settings window and then searches.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "app/main_window.h"
#include "tests/fake_seams.h"
#include "tests/search_wait.h"
#include "tests/test_support.h"

namespace corvale::app {
namespace {

// fromStdString reads the bytes as UTF-8.
QString Qs(const std::string& text) { return QString::fromStdString(text); }

class SearchTest : public ::testing::Test {
 protected:
  // Every fixture test starts with mp3 as its only suffix, unless the test changes the filter.
  void SetUp() override { test::ListSuffixes(records.filter, "mp3"); }
  std::vector<std::string> Column(MainWindow& w, int column) {
    std::vector<std::string> texts;
    // Texts come straight from the rows through CellText, not from the view's model.
    for (const auto& row : w.List()) texts.push_back(resultlist::CellText(row, column));
    return texts;
  }

  test::TempDir dir;
  test::ScopedCwd cwd{dir.Path()};
  test::ScopedTz tz{"UTC"};
  AppRecords records;
  test::FakeSeams seams;
};

TEST_F(SearchTest, ASearchOfTheRootListsNothingOfTheKernelsViews) {
  test::WriteFile(dir / "mine.txt", "x");
  // Widening the suffixes makes sure the temp file "mine.txt" is among the hits.
  test::ListSuffixes(records.filter, "txt,md,gz");
  MainWindow w(records, seams);
  w.编辑框1->setText("/");
  test::SearchAndWait(w);
  const std::vector<std::string> paths = Column(w, resultlist::kPathColumn);
  EXPECT_NE(std::find(paths.begin(), paths.end(), dir / "mine.txt"), paths.end());
  for (const std::string& path : paths) {
    for (const char* view : {"/proc/", "/sys/", "/dev/"}) {
      ASSERT_FALSE(path.starts_with(view)) << path;
    }
  }
}

TEST_F(SearchTest, ClosingTheWindowStopsTheWalkHalfWay) {
  // 400 folders of 25 files make 10000 matches, so a finished walk would list all 10000.
  for (int a = 0; a < 400; ++a) {
    for (int f = 0; f < 25; ++f) {
      test::WriteFile(dir / ("t/" + std::to_string(a) + "/" + std::to_string(f) + ".mp3"), "x");
    }
  }
  auto w = std::make_unique<MainWindow>(records, seams);
  w->show();
  w->编辑框1->setText(Qs(dir / "t"));
  // Run returns while the walk is still going, which Walking confirms.
  w->Search().Run();
  EXPECT_TRUE(w->Search().Walking());
  w->close();
  test::WaitForWalk(w->Search());
  EXPECT_FALSE(w->Search().Walking());
  EXPECT_TRUE(seams.messages.empty());  // no report to a window that is gone
  // Fewer than all 10000 rows shows the walk stopped early.
  EXPECT_LT(records.list.Size(), 10000u);
  w.reset();  // and the walkers are gone with it
}

TEST_F(SearchTest, RefusalsKeepTheEarlierRows) {
  test::WriteFile(dir / "t/a.mp3", "x");
  MainWindow w(records, seams);
  w.编辑框1->setText(Qs(dir / "t"));
  test::SearchAndWait(w);
  // This first search leaves one row for the refusals below to keep.
  ASSERT_EQ(w.List().Size(), 1u);

  struct Case {
    std::string folder;
    std::string suffix;
    std::string message;
  } cases[] = {
      {"", "mp3", "请添加查找目录！"},
      {dir / "t", "如需添加类型用,(半角逗号)隔开。",
       "请在左上角\"筛选设置\"图标进行设置，然后点击\"应用并关闭\"按钮。"},
      {dir / "t", "", "请先点击左上方的筛选设置，进行设置！"},
  };
  for (const auto& c : cases) {
    seams.messages.clear();
    w.编辑框1->setText(Qs(c.folder));
    records.filter.suffixText = c.suffix;
    test::SearchAndWait(w);
    EXPECT_EQ(seams.MessageTexts(), std::vector<std::string>{c.message});
    EXPECT_EQ(seams.messages[0].icon, platform::MessageIcon::Information);
    EXPECT_EQ(w.List().Size(), 1u) << c.message;
    // A refused search leaves no panes at all, even though the earlier search left one.
    EXPECT_EQ(w.状态条1->PaneCount(), 0);
    EXPECT_TRUE(w.超级按钮1->isEnabled());
  }
}

TEST_F(SearchTest, ListsMatchingFilesInWalkOrderAllTicked) {
  const std::string root = dir / "t";
  // skip.txt is left out. The three mp3 files are numbered 1 to 3 in the order the walk met them.
  test::WriteFile(root + "/a.mp3", "12345");
  test::WriteFile(root + "/skip.txt", "");
  test::WriteFile(root + "/sub/b.mp3", std::string(1332, 'x'));
  test::WriteFile(root + "/sub/deeper/c.mp3", "");
  for (const char* f : {"/a.mp3", "/sub/b.mp3", "/sub/deeper/c.mp3"}) {
    test::SetModifiedTime(root + f, 1700000000);
  }
  MainWindow w(records, seams);
  w.编辑框1->setText(Qs(root));
  test::SearchAndWait(w);

  EXPECT_EQ(Column(w, 1), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(Column(w, 2), (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3"}));
  EXPECT_EQ(Column(w, 3), (std::vector<std::string>{root + "/a.mp3", root + "/sub/b.mp3",
                                                    root + "/sub/deeper/c.mp3"}));
  // 5 bytes show as "5 B", 1332 as "1.30 KB", and an empty file as "0".
  EXPECT_EQ(Column(w, 4), (std::vector<std::string>{"5 B", "1.30 KB", "0"}));
  // Timestamp 1700000000 in UTC shows as 2023-11-14 22:13:20.
  EXPECT_EQ(Column(w, 6), std::vector<std::string>(3, "2023-11-14 22:13:20"));
  EXPECT_EQ(Column(w, 7), std::vector<std::string>(3, ""));
  for (const auto& row : w.List()) {
    EXPECT_TRUE(row.checked);
    // The created time depends on when the file was written, so only its 19-character length is
    // checked.
    EXPECT_EQ(resultlist::CellText(row, 5).size(), 19u);
  }
  EXPECT_EQ(w.List()[1].byteSize, 1332);
  EXPECT_TRUE(w.选择框1->isChecked());
  // After a successful search the status bar holds one pane of width 300 with the completion text.
  ASSERT_EQ(w.状态条1->PaneCount(), 1);
  EXPECT_EQ(w.状态条1->PaneText(0), QString::fromUtf8("  查找完成，共找到3项文件。"));
  EXPECT_EQ(w.状态条1->PaneWidth(0), 300);
  EXPECT_EQ(w.透明标签7->text(), QString::fromUtf8("共找到3项文件。"));
  EXPECT_EQ(seams.MessageTexts(), std::vector<std::string>{"查找完成，共找到3项文件。"});
  EXPECT_TRUE(w.超级按钮1->isEnabled());
  EXPECT_EQ(w.超级按钮1->text(), QString::fromUtf8("查找文件"));
  EXPECT_EQ(w.超级列表框1->model()->rowCount(), 3);
}

TEST_F(SearchTest, NothingFoundKeepsTheStartPaneAndTheCount) {
  test::WriteFile(dir / "t/a.txt", "");
  test::WriteFile(dir / "t/b.txt", "");
  MainWindow w(records, seams);
  w.选择框1->setChecked(false);
  w.编辑框1->setText(Qs(dir / "t"));
  test::SearchAndWait(w);
  // When nothing matches, the start pane (width 100) stays, and a second pane counts the two
  // entries examined.
  ASSERT_EQ(w.状态条1->PaneCount(), 2);
  EXPECT_EQ(w.状态条1->PaneText(0), QString::fromUtf8(" 开始查找："));
  EXPECT_EQ(w.状态条1->PaneWidth(0), 100);
  EXPECT_EQ(w.状态条1->PaneText(1), "2");
  EXPECT_EQ(w.透明标签7->text(), QString::fromUtf8("共找到0项文件。"));
  EXPECT_EQ(seams.MessageTexts(), std::vector<std::string>{"查找完成，共找到0项文件。"});
  // An unticked 选择框1 is not ticked again by a search that found nothing.
  EXPECT_FALSE(w.选择框1->isChecked());

  seams.messages.clear();
  w.编辑框1->setText(Qs(dir / "does-not-exist"));
  test::SearchAndWait(w);
  EXPECT_EQ(w.状态条1->PaneText(1), "");  // no entry examined at all
  EXPECT_EQ(seams.MessageTexts(), std::vector<std::string>{"查找完成，共找到0项文件。"});
}

TEST_F(SearchTest, ButtonIsDisabledWhileTheWalkRuns) {
  // 40 folders give the walk enough steps to pump events while it runs.
  for (int i = 0; i < 40; ++i) test::WriteFile(dir / ("t/d" + std::to_string(i) + "/f.mp3"), "");
  MainWindow w(records, seams);
  w.编辑框1->setText(Qs(dir / "t"));
  bool sawBusy = false;
  // Runs from the event pump inside the walk.
  QMetaObject::invokeMethod(
      &w,
      [&] {
        // This lambda is queued, so it runs while the walk pumps events. It sees the button
        // disabled and showing its busy text.
        sawBusy = !w.超级按钮1->isEnabled() && w.超级按钮1->text() == QString::fromUtf8("正在查找");
      },
      Qt::QueuedConnection);
  test::SearchAndWait(w);
  EXPECT_TRUE(sawBusy);
  EXPECT_EQ(w.List().Size(), 40u);
}

TEST_F(SearchTest, OddEntriesDoNotStopTheSearch) {
  const std::string root = dir / "t";
  test::WriteFile(root + "/ok.mp3", "");
  // The odd entries are a name that is not valid UTF-8, a FIFO, a dangling symlink and a symlink
  // back to the root.
  test::WriteFile(root + "/bad\xff\xfe.mp3", "");
  ASSERT_EQ(mkfifo((root + "/pipe.mp3").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/nonexistent", (root + "/dangling.mp3").c_str()), 0);
  ASSERT_EQ(symlink(root.c_str(), (root + "/loop").c_str()), 0);
  std::string deep = root;
  while (deep.size() < 3900) deep += "/" + std::string(200, 'd');
  test::WriteFile(deep + "/deep.mp3", "");
  MainWindow w(records, seams);
  w.编辑框1->setText(Qs(root));
  test::SearchAndWait(w);
  auto names = Column(w, 2);
  // Sorted, because this test checks which files are listed, not their order.
  std::sort(names.begin(), names.end());
  // Only the regular files appear, and the looping link does not list ok.mp3 twice.
  EXPECT_EQ(names, (std::vector<std::string>{"bad\xff\xfe.mp3", "deep.mp3", "ok.mp3"}));
  EXPECT_EQ(seams.MessageTexts(), std::vector<std::string>{"查找完成，共找到3项文件。"});
  // The view shows a replacement character; the row keeps the raw bytes.
  const auto* model = w.超级列表框1->model();
  for (int r = 0; r < model->rowCount(); ++r) {
    // The row is found by its raw bytes, and its model text must hold U+FFFD.
    if (w.List()[std::size_t(r)].Name() == "bad\xff\xfe.mp3") {
      EXPECT_TRUE(model->index(r, 2).data().toString().contains(QChar(0xFFFD)));
    }
  }
}

TEST_F(SearchTest, FilesBeyondTheLongestPathAreCountedNotListed) {
  const std::string root = dir / "t";
  test::WriteFile(root + "/near.mp3", "");
  test::MakeDeepFile(root, 500, "folder0123", "far.mp3");  // 5,500 bytes of folders
  MainWindow w(records, seams);
  w.编辑框1->setText(Qs(root));
  test::SearchAndWait(w);
  // far.mp3 lies beyond 4096 bytes of path. It is left out of the list and counted only in the
  // message, while the label counts the listed files alone.
  EXPECT_EQ(Column(w, 2), std::vector<std::string>{"near.mp3"});
  EXPECT_EQ(
      seams.MessageTexts(),
      std::vector<std::string>{"查找完成，共找到1项文件。另有1项文件的路径达到或超过4096字节，"
                               "无法操作，未列出。"});
  EXPECT_EQ(w.透明标签7->text(), QString::fromUtf8("共找到1项文件。"));
  // The deep tree is removed with a shell rm -rf before the fixture's TempDir is destroyed.
  std::system(("rm -rf '" + root + "'").c_str());
}

}  // namespace
}  // namespace corvale::app

namespace corvale::app {
namespace {

TEST(SettingsToSearch, AudioPresetAppliedFromTheMainWindowListsExactlyTheAudioFiles) {
  test::TempDir dir;
  test::ScopedCwd cwd{dir.Path()};
  AppRecords records;
  test::FakeSeams seams;
  // d.MP3, e.txt and f.mp4 must not match the audio preset, so the match is case-sensitive.
  for (const char* f : {"t/a.mp3", "t/b.flac", "t/sub/c.wav", "t/d.MP3", "t/e.txt", "t/f.mp4"}) {
    test::WriteFile(dir / f, "x");
  }
  MainWindow w(records, seams);
  w.编辑框1->setText(QString::fromStdString(dir / "t"));
  test::SearchAndWait(w);  // before the settings window was ever opened
  // Without the fixture's SetUp the suffix list starts empty, so this first search is refused.
  EXPECT_EQ(seams.MessageTexts(), std::vector<std::string>{"请先点击左上方的筛选设置，进行设置！"});

  auto* settingsWindow = w.OpenSettingsWindow(false);
  ASSERT_NE(settingsWindow, nullptr);
  seams.messages.clear();
  test::SearchAndWait(w);  // opened but left at the placeholders
  EXPECT_EQ(
      seams.MessageTexts(),
      std::vector<std::string>{"请在左上角\"筛选设置\"图标进行设置，然后点击\"应用并关闭\"按钮。"});

  const int audio = settingsWindow->文件类型->findText(QString::fromUtf8("音频文件"));
  settingsWindow->文件类型->setCurrentIndex(audio);
  // setCurrentIndex does not emit activated, so the test emits the signal itself, the way a user's
  // choice would.
  emit settingsWindow->文件类型->activated(audio);
  // Clicking 超级按钮2 applies the chosen preset to the filter that the next search uses.
  settingsWindow->超级按钮2->click();
  seams.messages.clear();
  test::SearchAndWait(w);
  std::vector<std::string> names;
  for (const auto& row : w.List()) names.emplace_back(row.Name());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.mp3", "b.flac", "c.wav"}));
  EXPECT_EQ(seams.MessageTexts(), std::vector<std::string>{"查找完成，共找到3项文件。"});
}

}  // namespace
}  // namespace corvale::app
