/*
 * Drives the duplicate-handling window end to end: each test writes files under a temporary
 * folder, runs a duplicate search in a fresh MainWindow, opens the window and then checks
 * controls, messages, ticks, files on disk and stored settings. Message boxes and folder pickers
 * go through FakeSeams, which answers from `seams.answers` and `seams.folderAnswer` and records
 * every message it was shown. The fixture helpers must be called in order: Run first (it creates
 * the window), then Open, then WaitForPlan after anything that starts a processing job.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <map>
#include <set>

#include "app/main_window.h"
#include "fileops/deletion_record.h"
#include "settings/filter_settings.h"
#include "tests/fake_seams.h"
#include "tests/search_wait.h"
#include "tests/test_support.h"

namespace corvale::app {
namespace {

using platform::MessageResult;

// Each test gets its own temporary folder as working directory, its own records and fake seams,
// and a MainWindow that only Run creates.
class DuplicatesWindowTest : public ::testing::Test {
 protected:
  // Only `.bin` files are searched, and the search is put into duplicate mode, so the rows listed
  // are the duplicate groups.
  void SetUp() override {
    test::ListSuffixes(records.filter, "bin");
    records.filter.showDuplicates = true;
  }
  // A duplicate run over dir/t, to its summary.
  MainWindow& Run(const std::map<std::string, std::string>& files,
                  const std::string& folder = "t") {
    // Files are written before the window is built, so the search sees all of them.
    for (const auto& [name, content] : files) test::WriteFile(dir / (folder + "/" + name), content);
    // The old window is destroyed before the new one is built, so no two MainWindows share
    // `records` and `seams` at the same time.
    window.reset();
    window = std::make_unique<MainWindow>(records, seams);
    window->show();
    window->编辑框1->setText(QString::fromStdString(dir / folder));
    test::SearchAndWait(*window);
    QElapsedTimer timer;
    timer.start();
    // The wait ends when 超级按钮1 is enabled again or after 30 s, whichever comes first, with events
    // handled in 20 ms slices; a timeout is not an error here, and later assertions show it.
    while (!window->超级按钮1->isEnabled() && timer.elapsed() < 30000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Messages from the search itself are dropped, so each test sees only the messages its own
    // actions produce.
    seams.messages.clear();
    return *window;
  }
  DuplicatesWindow* Open() {
    // A left release on the picture, as the user clicks it.
    QTest::mouseClick(window->图片框8, Qt::LeftButton, {}, QPoint(26, 26));
    // The window is found among MainWindow's children; a hidden one left over from an earlier
    // close is skipped, and nullptr means nothing opened.
    for (auto* opened : window->findChildren<DuplicatesWindow*>()) {
      if (opened->isVisible()) return opened;
    }
    return nullptr;
  }
  // ASSERT inside a void helper ends only this helper on failure, not the calling test.
  void WaitForPlan() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Files().PlanRunning(); }, 30000));
  }
  // Tick state is read from the shared records list by file name; the first row with that name
  // wins.
  bool Ticked(const char* name) {
    for (const auto& row : records.list) {
      if (row.Name() == name) return row.checked;
    }
    ADD_FAILURE() << name << " is not listed";
    return false;
  }
  void Click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }

  test::TempDir dir;
  // Declared after `dir`, so the working directory changes only once the folder exists and is
  // restored before the folder is removed.
  test::ScopedCwd cwd{dir.Path()};
  AppRecords records;
  test::FakeSeams seams;
  // Declared last, so it is destroyed first, while the records and seams it uses still exist.
  std::unique_ptr<MainWindow> window;
};

TEST_F(DuplicatesWindowTest, OpensFromThePictureOrCtrlDOnceAndPlacesItsControls) {
  Run({});
  DuplicatesWindow* opened = Open();
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(opened->isVisible());
  EXPECT_EQ(opened->size(), QSize(564, 430));
  EXPECT_TRUE(opened->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(opened->geometry().center(), window->geometry().center());
  window->activateWindow();
  QTest::keyClick(window.get(), Qt::Key_D, Qt::ControlModifier);
  // Ctrl+D must not add a second window: exactly one DuplicatesWindow child may be visible.
  int shown = 0;
  for (auto* one : window->findChildren<DuplicatesWindow*>()) shown += one->isVisible();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(Open(), opened);  // a second opening raises the open one
  const struct {
    QWidget* control;
    QRect place;
    const char* caption;
  } cases[] = {
      {opened->图片框1, {0, 0, 564, 48}, nullptr},
      {opened->透明标签1, {215, 4, 149, 40}, "重复文件处理"},
      {opened->图片框3, {461, 8, 20, 14}, nullptr},
      {opened->图片框2, {539, 0, 24, 24}, nullptr},
      {opened->分组框1, {17, 60, 525, 100}, "1.每组保留哪一个："},
      {opened->透明标签2, {29, 25, 71, 32}, "保留规则："},
      {opened->保留规则, {104, 30, 180, 23}, nullptr},
      {opened->透明标签3, {29, 61, 84, 32}, "受保护目录："},
      {opened->受保护目录, {114, 64, 300, 24}, nullptr},
      {opened->超级按钮3, {422, 63, 50, 26}, "浏览"},
      {opened->分组框2, {17, 165, 525, 100}, "2.多余的副本："},
      {opened->处理方式1, {29, 25, 160, 24}, "删除到回收站"},
      {opened->处理方式2, {29, 60, 160, 24}, "彻底删除"},
      {opened->分组框3, {17, 270, 525, 100}, "3.预览："},
      {opened->透明标签4, {29, 22, 480, 70}, ""},
      {opened->超级按钮1, {141, 382, 130, 28}, "预览并勾选"},
      {opened->超级按钮2, {287, 382, 130, 28}, "开始处理"},
  };
  // Controls inside a group box are placed relative to it, because `geometry()` is relative to the
  // parent widget; a null caption skips the text check, while an empty one requires empty text.
  for (const auto& c : cases) {
    EXPECT_EQ(c.control->geometry(), c.place) << c.control->objectName().toStdString();
    if (!c.caption) continue;
    QString caption;
    // Only the cast that matches the control's type succeeds, so exactly one of these three reads
    // its caption.
    if (auto* b = qobject_cast<QAbstractButton*>(c.control)) caption = b->text();
    if (auto* l = qobject_cast<QLabel*>(c.control)) caption = l->text();
    if (auto* g = qobject_cast<QGroupBox*>(c.control)) caption = g->title();
    EXPECT_EQ(caption, QString::fromUtf8(c.caption)) << c.control->objectName().toStdString();
  }
  EXPECT_EQ(opened->保留规则->count(), 6);
  EXPECT_EQ(opened->保留规则->currentText(), QString::fromUtf8("列表中最靠前的"));
  EXPECT_TRUE(opened->处理方式1->isChecked());
  // Without a finished duplicate run both buttons say so and change nothing. Enter presses the
  // focused button.
  opened->超级按钮1->setFocus();
  // One message comes from Enter on 超级按钮1 and one from the click on 超级按钮2, hence two identical
  // texts.
  QTest::keyClick(opened->超级按钮1, Qt::Key_Return);
  Click(opened->超级按钮2);
  EXPECT_EQ(seams.MessageTexts(),
            (std::vector<std::string>{"列表中没有重复文件，请先查找重复文件。",
                                      "列表中没有重复文件，请先查找重复文件。"}));
  // Escape closes it.
  QPointer<DuplicatesWindow> gone(opened);
  opened->activateWindow();
  opened->超级按钮1->setFocus();
  QTest::keyClick(opened->超级按钮1, Qt::Key_Escape);
  // The QPointer turns null if Escape deletes the window, so the check passes whether it is closed
  // or deleted.
  EXPECT_TRUE(!gone || !gone->isVisible());
}

TEST_F(DuplicatesWindowTest, PreviewTicksExactlyTheFurtherCopiesAndStartRemovesThem) {
  // One group of three 4-byte files, one pair of 8-byte files and a single file that forms no
  // group.
  auto& w = Run({{"keep/a1.bin", "aaaa"},
                 {"a2.bin", "aaaa"},
                 {"sub/a3.bin", "aaaa"},
                 {"b1.bin", "bbbbbbbb"},
                 {"b2.bin", "bbbbbbbb"},
                 {"c.bin", "c"}});
  DuplicatesWindow* d = Open();
  ASSERT_NE(d, nullptr);
  // The folder picker answers with `t/keep`, so a1.bin becomes the protected copy.
  seams.folderAnswer = dir / "t/keep";
  Click(d->超级按钮3);
  EXPECT_EQ(seams.folderTitles.back(), "请选择受保护的目录:");
  EXPECT_EQ(d->受保护目录->text().toStdString(), dir / "t/keep");
  d->保留规则->setFocus();
  for (int i = 0; i < 4; ++i) QTest::keyClick(d->保留规则, Qt::Key_Down);  // to 路径最短的
  ASSERT_EQ(d->保留规则->currentText(), QString::fromUtf8("路径最短的"));
  Click(d->处理方式2);  // 彻底删除
  ASSERT_TRUE(d->处理方式2->isChecked());
  // Shortest path would keep t/a2.bin, but the protected folder wins, so a1 stays; 4 + 4 + 8 = 16
  // B from a2, a3 and b2 across 2 groups.
  Click(d->超级按钮1);
  EXPECT_EQ(d->透明标签4->text().toStdString(),
            "共2组重复文件，将处理3个文件，可释放16 B。\n其中1组的保留文件位于受保护目录中。");
  for (const char* name : {"a2.bin", "a3.bin", "b2.bin"}) EXPECT_TRUE(Ticked(name)) << name;
  for (const char* name : {"a1.bin", "b1.bin", "c.bin"}) EXPECT_FALSE(Ticked(name)) << name;
  // The user unticks one further copy and ticks a kept one: the kept one still stays.
  for (std::size_t r = 0; r < records.list.Size(); ++r) {
    if (records.list[r].Name() == "a3.bin") records.list.SetChecked(r, false);
    if (records.list[r].Name() == "a1.bin") records.list.SetChecked(r, true);
  }
  // One Ok answers the confirmation that 超级按钮2 asks for.
  seams.answers = {MessageResult::Ok};
  Click(d->超级按钮2);
  WaitForPlan();
  ASSERT_EQ(seams.messages.size(), 2u);
  // Only 2 files count: a2 and b2 are still ticked, a3 was unticked, and ticked a1 is left out as
  // its group's kept copy.
  EXPECT_EQ(seams.messages[0].text, "确定要处理2个重复文件吗？每组至少保留一个文件。");
  EXPECT_EQ(seams.messages[0].caption, "重复文件处理");
  EXPECT_EQ(seams.messages[0].icon, platform::MessageIcon::Question);
  // 4 + 8 = 12 B from a2.bin and b2.bin.
  EXPECT_EQ(seams.messages[1].text, "处理完成，共处理2个文件，释放12 B。");
  EXPECT_TRUE(platform::PathExists(dir / "t/keep/a1.bin"));
  EXPECT_FALSE(platform::PathExists(dir / "t/a2.bin"));
  EXPECT_TRUE(platform::PathExists(dir / "t/sub/a3.bin"));
  EXPECT_TRUE(platform::PathExists(dir / "t/b1.bin"));
  EXPECT_FALSE(platform::PathExists(dir / "t/b2.bin"));
  EXPECT_FALSE(Ticked("a2.bin"));  // processed rows are unticked and stay
  EXPECT_EQ(records.list.Size(), 6u);
  // The choices are kept, also for the next window.
  EXPECT_EQ(settings::ReadSetting("重复文件处理", "保留规则"), "路径最短的");
  EXPECT_EQ(settings::ReadSetting("重复文件处理", "受保护目录"), dir / "t/keep");
  EXPECT_EQ(settings::ReadSetting("重复文件处理", "处理方式"), "彻底删除");
  // Nothing ticked: nothing to do.
  records.list.SetAllChecked(false);
  // Dropped so only the message from the next click is compared.
  seams.messages.clear();
  Click(d->超级按钮2);
  EXPECT_EQ(seams.MessageTexts(), std::vector<std::string>{"没有要处理的文件。"});
  d->close();
  // A fresh window reads the stored choices back.
  d = Open();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->保留规则->currentText(), QString::fromUtf8("路径最短的"));
  EXPECT_TRUE(d->处理方式2->isChecked());
  (void)w;
}

TEST_F(DuplicatesWindowTest, ACollisionPairSurvivesTheWindowAndTheOneClickDeletion) {
  // Two different contents that share one MD5.
  const auto [a, b] = test::Md5CollisionPair();
  for (const bool byWindow : {true, false}) {
    SCOPED_TRACE(byWindow ? "the window" : "the one-click deletion");
    // Each pass uses its own folder, so the second run does not find what the first left behind.
    const std::string folder = byWindow ? "w" : "o";
    Run({{"collision-a.bin", a},
         {"collision-b.bin", b},
         {"twin-a.bin", "twin"},
         {"twin-b.bin", "twin"}},
        folder);
    // One MD5: the run shows the collision pair as a group beside the true pair.
    std::set<std::int32_t> marks;
    for (const auto& row : records.list) marks.insert(row.mark);
    // Exactly two groups: the MD5 collision pair and the true pair.
    ASSERT_EQ(marks.size(), 2u);
    seams.answers = {MessageResult::Ok};
    if (byWindow) {
      DuplicatesWindow* d = Open();
      Click(d->处理方式2);
      Click(d->超级按钮2);
    } else {
      // The one-click deletion on the main window, the second way to process the same groups.
      Click(window->超级按钮10);
    }
    WaitForPlan();
    // Both collision files keep their own bytes, because their contents are compared before
    // anything is removed.
    EXPECT_EQ(test::ReadWholeFile(dir / (folder + "/collision-a.bin")), a);
    EXPECT_EQ(test::ReadWholeFile(dir / (folder + "/collision-b.bin")), b);
    // The true pair lost one copy.
    EXPECT_NE(platform::PathExists(dir / (folder + "/twin-a.bin")),
              platform::PathExists(dir / (folder + "/twin-b.bin")));
    ASSERT_EQ(seams.messages.size(), 2u);
    // The freed 4 B is "twin"; the collision copy is the one reported as differing and left alone.
    EXPECT_EQ(seams.messages[1].text,
              byWindow
                  ? "处理完成，共处理1个文件，释放4 B；1个文件已改变、内容不同或无法处理，未处理。"
                  : "已删除1个文件，1个文件已改变或无法删除，未删除。");
  }
}

TEST_F(DuplicatesWindowTest, HardLinksAskTwiceAndSayWhyAFileStayed) {
  // Two 4-byte copies of "aaaa" and two 6-byte copies of "bbbbbb".
  Run({{"a1.bin", "aaaa"}, {"a2.bin", "aaaa"}, {"b1.bin", "bbbbbb"}, {"b2.bin", "bbbbbb"}});
  for (const char* name : {"b1.bin", "b2.bin"}) {
    const std::string path = dir / (std::string("t/") + name);
    // `name[1]` is the digit, so b1.bin gets 0644 and b2.bin 0600.
    chmod(path.c_str(), name[1] == '1' ? 0644 : 0600);  // the b pair differs in mode
  }
  DuplicatesWindow* d = Open();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->处理方式3->geometry(), QRect(200, 25, 300, 24));
  EXPECT_EQ(d->处理方式4->geometry(), QRect(200, 60, 300, 24));
  EXPECT_EQ(d->处理方式3->text(), QString::fromUtf8("共享数据块（不删除文件，需 Btrfs/XFS）"));
  Click(d->处理方式4);
  ASSERT_TRUE(d->处理方式4->isChecked());
  seams.answers = {MessageResult::Ok};
  Click(d->超级按钮2);
  WaitForPlan();
  ASSERT_EQ(seams.messages.size(), 2u);
  // Choosing hard links adds a second line to the confirmation, warning that linked files share
  // their content.
  EXPECT_EQ(seams.messages[0].text,
            "确定要处理2个重复文件吗？每组至少保留一个文件。\n"
            "硬链接的文件共用同一份内容：修改其中一个，其他的也会改变。");
  EXPECT_TRUE(seams.messages[1].text.starts_with("处理完成，共处理1个文件，释放"));
  EXPECT_TRUE(seams.messages[1].text.ends_with(
      "；1个文件已改变、内容不同或无法处理，未处理。其中1个文件属主或权限不同。"))
      << seams.messages[1].text;
  // The a pair now shares one inode, while the b pair keeps two because its modes differ.
  EXPECT_EQ(platform::StatPath(dir / "t/a1.bin")->inode,
            platform::StatPath(dir / "t/a2.bin")->inode);
  EXPECT_NE(platform::StatPath(dir / "t/b1.bin")->inode,
            platform::StatPath(dir / "t/b2.bin")->inode);
  d->close();
  // The setting stores the caption text of 处理方式4.
  EXPECT_EQ(settings::ReadSetting("重复文件处理", "处理方式"), "替换为硬链接（同一分区）");
}

TEST_F(DuplicatesWindowTest, ClosingTheMainWindowMidPlanLosesNothing) {
  // 1,500 pairs, each copy in a different folder, so the job runs long enough to be cut off.
  std::map<std::string, std::string> files;
  for (int i = 0; i < 1500; ++i) {
    const std::string content = "pair " + std::to_string(i);
    files["a/" + std::to_string(i) + ".bin"] = content;
    files["b/" + std::to_string(i) + ".bin"] = content;
  }
  Run(files);
  seams.answers = {MessageResult::Ok};
  Click(window->超级按钮10);
  window.reset();  // the job stops between two files and is waited for
  // Every pair keeps a copy, and every copy that went has its line in the record.
  std::size_t gone = 0;
  for (int i = 0; i < 1500; ++i) {
    const bool a = platform::PathExists(dir / ("t/a/" + std::to_string(i) + ".bin"));
    const bool b = platform::PathExists(dir / ("t/b/" + std::to_string(i) + ".bin"));
    ASSERT_TRUE(a || b) << i;
    // Each missing file counts once; a pair can lose at most one copy, as checked above.
    gone += !a + !b;
  }
  const std::string record = test::ReadWholeFile(fileops::DeletionRecordPath());
  // The deletion record holds one line per removed file, so its newline count equals the number of
  // files gone.
  EXPECT_EQ(std::size_t(std::count(record.begin(), record.end(), '\n')), gone);
  EXPECT_LT(gone, 1500u);  // stopped before the end
}

}  // namespace
}  // namespace corvale::app
