/*
 * Builds the main window against fake platform seams and checks its layout and how it persists the
 * two folder fields through the settings file on every way of closing. It also covers the title
 * after minimising, the folder pickers, the open-folder buttons and the tutorial window. The
 * fixture makes a new temporary folder the working folder for each test, and the first-start test
 * expects no saved folders there.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <csignal>

#include "app/main_window.h"
#include "app/termination.h"
#include "settings/filter_settings.h"
#include "tests/fake_seams.h"
#include "tests/test_support.h"

namespace corvale::app {
namespace {

QString Qs(const char* text) { return QString::fromUtf8(text); }

// Members are built in order: the temporary folder first, then the switch into it, so the window's
// settings reads and writes land inside it. On destruction the working folder is restored before
// the folder goes away.
class MainWindowTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::ScopedCwd cwd{dir.Path()};
  AppRecords records;
  test::FakeSeams seams;
};

TEST_F(MainWindowTest, LayoutPlacesControlsWithTheirCaptions) {
  MainWindow w(records, seams);
  EXPECT_EQ(w.geometry(), QRect(50, 50, 1146, 664));
  EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(w.windowTitle(), "Corvale");
  struct Case {
    const char* name;
    QRect place;
    const char* caption;
  } cases[] = {
      {"图片框1", {0, 0, 1152, 88}, nullptr},
      {"图片框4", {49, 7, 54, 54}, nullptr},
      {"透明标签1", {49, 60, 67, 24}, "筛选设置"},
      {"图片框8", {392, 9, 52, 52}, nullptr},
      {"透明标签8", {386, 61, 67, 24}, "处理重复"},
      {"透明标签5", {1008, -5, 61, 83}, "1.3"},
      {"图片框2", {1118, 2, 24, 24}, nullptr},
      {"超级列表框1", {3, 89, 1140, 415}, nullptr},
      {"选择框1", {11, 508, 62, 16}, "全选"},
      {"分组框2", {3, 527, 509, 112}, "设置目录："},
      {"编辑框1", {70, 25, 295, 26}, nullptr},
      {"超级按钮8", {431, 25, 70, 26}, "打开文件夹"},
      {"超级按钮2", {17, 25, 115, 26}, "剪切到目标文件夹"},
      {"超级按钮10", {248, 25, 115, 26}, "一键删除重复文件"},
      {"超级按钮1", {24, 25, 207, 66}, "查找文件"},
      {"状态条1", {0, 622, 1146, 20}, nullptr},
      {"进度条1", {241, 625, 899, 16}, nullptr},
  };
  // Each widget is found by its object name. The caption is read from whichever of button, label
  // or group box the widget turns out to be; a widget of none of these kinds leaves the caption
  // empty, so the comparison fails.
  for (const auto& c : cases) {
    auto* widget = w.findChild<QWidget*>(Qs(c.name));
    ASSERT_NE(widget, nullptr) << c.name;
    EXPECT_EQ(widget->geometry(), c.place) << c.name;
    if (!c.caption) continue;
    QString caption;
    if (auto* b = qobject_cast<QAbstractButton*>(widget)) caption = b->text();
    if (auto* l = qobject_cast<QLabel*>(widget)) caption = l->text();
    if (auto* g = qobject_cast<QGroupBox*>(widget)) caption = g->title();
    EXPECT_EQ(caption, Qs(c.caption)) << c.name;
  }
  EXPECT_FALSE(w.进度条1->isVisibleTo(&w));
  EXPECT_TRUE(w.单选框1->isChecked());
  EXPECT_TRUE(w.单选框1->isVisibleTo(&w));
  const auto* model = w.超级列表框1->model();
  ASSERT_EQ(model->columnCount(), 9);
  const char* titles[] = {"",         "序号",     "名称",         "路径", "大小",
                          "创建时间", "修改时间", "是否存在重复", "md5"};
  const int widths[] = {25, 40, 140, 420, 70, 135, 135, 130, 20};
  // Both arrays are indexed by column: for example, column 0 must have an empty title and width
  // 25, and column 3 must read 路径 and be 420 wide.
  for (int c = 0; c < 9; ++c) {
    EXPECT_EQ(model->headerData(c, Qt::Horizontal).toString(), Qs(titles[c]));
    EXPECT_EQ(w.超级列表框1->columnWidth(c), widths[c]);
  }
}

TEST_F(MainWindowTest, FirstStartWithoutSettingsFileLeavesFoldersEmpty) {
  MainWindow w(records, seams);
  EXPECT_EQ(w.编辑框1->text(), "");
  EXPECT_EQ(w.编辑框2->text(), "");
}

TEST_F(MainWindowTest, FoldersRoundTripThroughEitherWayOfClosing) {
  {
    MainWindow w(records, seams);
    w.编辑框1->setText(Qs("/数据/音乐"));
    w.编辑框2->setText(Qs("/out"));
    // Closing by the picture must write both fields before the window is destroyed at the end of
    // the block.
    w.CloseByPicture();
  }
  // Each field is stored under a section and a key of the same name.
  EXPECT_EQ(settings::ReadSetting("载入目录", "载入目录"), "/数据/音乐");
  EXPECT_EQ(settings::ReadSetting("保存目录", "保存目录"), "/out");
  {
    MainWindow w(records, seams);
    EXPECT_EQ(w.编辑框1->text(), Qs("/数据/音乐"));
    EXPECT_EQ(w.编辑框2->text(), Qs("/out"));
    w.编辑框1->setText(Qs("/other"));
    // The spy must exist before close() runs, or the single emission would not be counted.
    QSignalSpy closed(&w, &MainWindow::closed);
    w.show();
    w.close();  // window-manager close: the same writes
    EXPECT_EQ(closed.count(), 1);
  }
  EXPECT_EQ(settings::ReadSetting("载入目录", "载入目录"), "/other");
}

TEST_F(MainWindowTest, TerminationSignalsCloseTheWindowAndSaveTheFolders) {
  // Each signal gets a fresh window and a fresh CloseOnTermination. The folder is typed key by
  // key, and the saved value carries the signal number (for example /typed/15 for SIGTERM on
  // Linux), so a value left from the previous round cannot pass.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    MainWindow w(records, seams);
    w.show();
    new CloseOnTermination(&w);
    QSignalSpy closed(&w, &MainWindow::closed);
    w.编辑框1->clear();
    QTest::keyClicks(w.编辑框1, "/typed/" + QString::number(signal));
    raise(signal);
    // wait() runs the event loop, so the close caused by the signal can be delivered; the
    // five-second limit keeps a hang from stalling the suite.
    ASSERT_TRUE(closed.wait(5000)) << signal;
    EXPECT_EQ(settings::ReadSetting("载入目录", "载入目录"), "/typed/" + std::to_string(signal));
  }
}

TEST_F(MainWindowTest, MinimiseChangesTheTitleForGood) {
  MainWindow w(records, seams);
  w.show();
  w.Minimise();
  EXPECT_EQ(w.windowTitle(), "Corvale1.3");
  w.showNormal();
  EXPECT_EQ(w.windowTitle(), "Corvale1.3");
}

TEST_F(MainWindowTest, FolderPickersFillTheFieldsAndCancelKeepsThem) {
  MainWindow w(records, seams);
  w.编辑框1->setText(Qs("/kept"));
  w.编辑框2->setText(Qs("/kept2"));
  // An empty answer acts as cancelling both pickers. The fields keep their text, but both dialog
  // titles are still recorded in call order.
  seams.folderAnswer.reset();
  w.ChooseSearchFolder();
  w.ChooseTargetFolder();
  EXPECT_EQ(w.编辑框1->text(), "/kept");
  EXPECT_EQ(w.编辑框2->text(), "/kept2");
  EXPECT_EQ(seams.folderTitles,
            (std::vector<std::string>{"请选择要搜索的文件夹:", "请添加目标目录:"}));
  // This records the flag passed by the most recent picker call, which here is the target-folder
  // one.
  EXPECT_TRUE(seams.lastIncludeFiles);

  seams.folderAnswer = "/chosen/文件夹";
  w.ChooseSearchFolder();
  EXPECT_EQ(w.编辑框1->text(), Qs("/chosen/文件夹"));
  seams.folderAnswer = "/chosen/out ";
  w.ChooseTargetFolder();
  EXPECT_EQ(w.编辑框2->text(), Qs("/chosen/out "));  // a legal name, kept whole
  w.CloseByPicture();
  // The trailing blank also survives the write to the settings file and the read back.
  EXPECT_EQ(settings::ReadSetting("保存目录", "保存目录"), "/chosen/out ");
}

TEST_F(MainWindowTest, OpenFolderButtonsHandTheTextToTheShell) {
  MainWindow w(records, seams);
  w.编辑框1->setText(Qs("/a"));
  w.编辑框2->setText(Qs("/b"));
  // Clicking 超级按钮8 and then 超级按钮9 must pass the two fields to the shell in that order.
  w.超级按钮8->click();
  w.超级按钮9->click();
  EXPECT_EQ(seams.opened, (std::vector<std::string>{"/a", "/b"}));
}

}  // namespace
}  // namespace corvale::app

namespace corvale::app {
namespace {

TEST_F(MainWindowTest, TutorialWindowOpensOnceAndItsLinksAskTheService) {
  // Port 1 on loopback refuses connections, so neither tutorial link gets an answer.
  records.endpoints = {"http://127.0.0.1:1/update", "http://127.0.0.1:1/info"};  // refused
  MainWindow w(records, seams);
  auto* tutorial = w.OpenTutorialWindow();
  ASSERT_NE(tutorial, nullptr);
  EXPECT_EQ(w.OpenTutorialWindow(), tutorial);  // the open one comes to the front
  EXPECT_EQ(tutorial->size(), QSize(467, 282));
  EXPECT_TRUE(tutorial->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(tutorial->超级按钮3->text(), Qs("1.在线视频教程"));
  EXPECT_EQ(tutorial->超级按钮3->geometry(), QRect(152, 86, 184, 28));
  EXPECT_EQ(tutorial->超级按钮1->text(), Qs("3.下载文档教程"));
  emit tutorial->超级按钮3->pressed();  // no answer: nothing opened, nothing shown
  emit tutorial->超级按钮1->pressed();
  EXPECT_TRUE(seams.urls.empty());
  EXPECT_TRUE(seams.messages.empty());
}

}  // namespace
}  // namespace corvale::app
