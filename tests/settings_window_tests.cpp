/*
 * These tests drive a SettingsWindow through its widgets and check what it does to a
 * FilterSettings record, to the messages a FakeSeams records, and to the settings file. Each test
 * opens a window with Open() and acts as a user would, through Choose, setText, or real clicks and
 * keys. It then checks widget texts and enabled states, the record, and the file. The fixture's
 * ScopedCwd points the current directory and the XDG homes into the TempDir, so SettingsFilePath,
 * ReadSetting and WriteSetting only touch that tree. A closed window is destroyed through a posted
 * deferred delete, so tests call Settle before expecting the QPointer to be null.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QTest>

#include "chrome/window_parts.h"
#include "settings/settings_window.h"
#include "tests/fake_seams.h"
#include "tests/test_support.h"

namespace corvale::settings {
namespace {

// The source literals are UTF-8, so each Chinese text goes through this before it is compared with
// a widget's QString.
QString Qs(const char* text) { return QString::fromUtf8(text); }

// Runs the deletions that closing a window posted.
void Settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Picks an item of a drop-down as the user would.
void Choose(QComboBox* box, const char* item) {
  // findText returns -1 for an item the box lacks.
  const int index = box->findText(Qs(item));
  // An ASSERT inside a void helper only returns from Choose, not from the test. The streamed item
  // names the missing text in the failure.
  ASSERT_GE(index, 0) << item;
  box->setCurrentIndex(index);
  // setCurrentIndex only emits currentIndexChanged, and Qt sends activated only for a user's pick.
  // It is emitted by hand so the window's pick handlers run as they would for a real choice.
  emit box->activated(index);
}

class SettingsWindowTest : public ::testing::Test {
 protected:
  // Tests keep the result in a QPointer, which goes null once the window is destroyed. Each test
  // either closes and settles the window or deletes it itself.
  SettingsWindow* Open() { return new SettingsWindow(settings, seams, shadows, mover); }

  test::TempDir dir;
  // Declared after dir, so the folder exists before the current directory moves into it. Members
  // are destroyed in reverse order, so the old directory is restored before the TempDir removes
  // the tree.
  test::ScopedCwd cwd{dir.Path()};
  FilterSettings settings;
  test::FakeSeams seams;
  chrome::ShadowImages shadows;
  // A test may replace this before calling Open to count move requests instead of moving the
  // window.
  chrome::WindowMover mover = chrome::StartSystemMove;
};

TEST_F(SettingsWindowTest, FirstOpeningShowsPlaceholdersAndCapturesThem) {
  QPointer<SettingsWindow> w = Open();
  EXPECT_EQ(w->size(), QSize(564, 517));
  EXPECT_EQ(w->windowTitle(), Qs("查找文件设置"));
  EXPECT_EQ(w->文件类型->currentText(), Qs("请选择内容"));
  EXPECT_EQ(w->文件后缀->text(), Qs("如需添加类型用,(半角逗号)隔开。"));
  EXPECT_EQ(w->是否筛选大小->currentText(), Qs("不筛选"));
  EXPECT_EQ(w->限制大小类型->currentText(), Qs("请选择"));
  EXPECT_EQ(w->大小数值->text(), Qs("填写整数"));
  EXPECT_EQ(w->单位->currentText(), Qs("请选择单位"));
  EXPECT_EQ(w->是否限制名称->currentText(), Qs("不筛选"));
  EXPECT_EQ(w->限制名称->text(), Qs("关键词用英文逗号隔开。如：预览视频,样片"));
  EXPECT_FALSE(w->限制大小类型->isEnabled());
  EXPECT_FALSE(w->单位->isEnabled());
  EXPECT_FALSE(w->大小数值->isEnabled());
  EXPECT_FALSE(w->限制名称->isEnabled());
  EXPECT_FALSE(w->显示相同->isChecked());
  // Opening with no settings file copies the suffix placeholder into the record.
  EXPECT_EQ(settings.suffixText, "如需添加类型用,(半角逗号)隔开。");
  EXPECT_EQ(w->文件类型->geometry(), QRect(98, 30, 151, 23));
  EXPECT_EQ(w->超级按钮2->text(), Qs("应用并关闭"));
  EXPECT_EQ(w->超级按钮2->geometry(), QRect(141, 462, 130, 28));
  w->close();
  Settle();
  EXPECT_TRUE(w.isNull());  // closing destroys the window
  // ReadWholeFile yields an empty string for a missing file as well as an empty one. Either way,
  // opening and closing wrote nothing.
  EXPECT_FALSE(test::ReadWholeFile(SettingsFilePath()).size());
}

TEST_F(SettingsWindowTest, PresetsFillTheSuffixes) {
  QPointer<SettingsWindow> w = Open();
  struct Case {
    const char* item;
    const char* suffixes;
  } cases[] = {
      {"音频文件", "mp3,wav,wma,aac,flac"},
      {"视频文件", "mp4,mov,avi,mkv,flv,wmv,asf,rmvb"},
      {"可执行程序（.exe）", "exe"},
      {"自定义文件类型", "自定义文件类型用,隔开。（删除此文字）"},
  };
  // Each pick replaces the suffix text whole. The custom item puts a hint text there rather than
  // suffixes.
  for (const auto& c : cases) {
    Choose(w->文件类型, c.item);
    EXPECT_EQ(w->文件后缀->text(), Qs(c.suffixes)) << c.item;
  }
  delete w;
}

TEST_F(SettingsWindowTest, SizeSwitchRoundTripAndImmediateKindAndUnit) {
  QPointer<SettingsWindow> w = Open();
  Choose(w->是否筛选大小, "筛选");
  EXPECT_TRUE(w->限制大小类型->isEnabled());
  EXPECT_TRUE(w->大小数值->isEnabled());
  Choose(w->限制大小类型, "大于");
  Choose(w->单位, "GB");
  // The compare kind and the unit reach the record as soon as they are picked. The typed value
  // does not.
  EXPECT_EQ(settings.sizeCompareText, "大于");  // in effect before any apply
  EXPECT_EQ(settings.sizeUnitText, "GB");
  w->大小数值->setText("7");
  // Switching the size filter off puts the kind, unit and value back to their placeholders and
  // disables them. Switching it on again re-enables the unit but keeps its placeholder, so the old
  // "GB" is gone.
  Choose(w->是否筛选大小, "不筛选");
  EXPECT_FALSE(w->单位->isEnabled());
  EXPECT_EQ(w->限制大小类型->currentText(), Qs("请选择"));
  EXPECT_EQ(w->单位->currentText(), Qs("请选择单位"));
  EXPECT_EQ(w->大小数值->text(), Qs("填写整数"));
  Choose(w->是否筛选大小, "筛选");
  EXPECT_TRUE(w->单位->isEnabled());
  EXPECT_EQ(w->单位->currentText(), Qs("请选择单位"));

  Choose(w->是否限制名称, "包含以下关键词");
  EXPECT_TRUE(w->限制名称->isEnabled());
  Choose(w->是否限制名称, "不筛选");
  EXPECT_FALSE(w->限制名称->isEnabled());
  // The name filter works the same way: turning it off restores the keyword placeholder text.
  EXPECT_EQ(w->限制名称->text(), Qs("关键词用英文逗号隔开。如：预览视频,样片"));
  delete w;
}

TEST_F(SettingsWindowTest, ApplyRefusals) {
  struct Case {
    const char* suffix;
    const char* compare;
    const char* value;
    const char* unit;
    const char* message;
    bool saved;
  } cases[] = {
      {"", "大于", "1", "MB", "请选择或填写文件类型!", false},
      {"如需添加类型用,(半角逗号)隔开。", "大于", "1", "MB", "请选择或填写文件类型!", false},
      {"mp3", "请选择", "1", "MB", "您选择了筛选大小，但却未设置筛选大小参数，请选择下面参数！",
       true},
      {"mp3", "大于", "填写整数", "MB", "请填写筛选大小！", true},
      {"mp3", "大于", "1", "请选择单位", "请选择单位！", true},
  };
  // Each case makes one field bad and expects exactly one message with the window still open. A
  // suffix refusal saves nothing, so the record keeps the text captured at opening. A size refusal
  // still writes the file and the record. For example, case three ("mp3" with compare "请选择")
  // stores 限制大小 "1" and suffixText "mp3" and sets showDuplicates.
  for (const auto& c : cases) {
    // Removing the file and resetting the record makes every case a first opening, unaffected by
    // what an earlier case saved.
    std::remove(SettingsFilePath().c_str());
    settings = FilterSettings{};
    seams.messages.clear();
    QPointer<SettingsWindow> w = Open();
    const std::string captured = settings.suffixText;
    w->文件后缀->setText(Qs(c.suffix));
    Choose(w->是否筛选大小, "筛选");
    // setEditText sets the shown text without a pick, so the window only reads it at apply. This
    // also lets a case use a placeholder as the value.
    w->限制大小类型->setEditText(Qs(c.compare));
    w->大小数值->setText(Qs(c.value));
    w->单位->setEditText(Qs(c.unit));
    w->显示相同->setChecked(true);
    w->ApplySettings();
    EXPECT_EQ(seams.MessageTexts(), std::vector<std::string>{c.message});
    ASSERT_FALSE(w.isNull()) << c.message;  // the window stays open
    EXPECT_EQ(ReadSetting("限制大小", "限制大小"), c.saved ? c.value : "") << c.message;
    EXPECT_EQ(settings.suffixText, c.saved ? c.suffix : captured) << c.message;
    EXPECT_EQ(settings.showDuplicates, c.saved) << c.message;
    delete w;
  }
}

TEST_F(SettingsWindowTest, ApplyWritesTheFileAndClosesAndReopeningRestores) {
  QPointer<SettingsWindow> w = Open();
  Choose(w->文件类型, "音频文件");
  Choose(w->是否筛选大小, "筛选");
  Choose(w->限制大小类型, "大于");
  w->大小数值->setText("10");
  Choose(w->单位, "MB");
  w->显示相同->click();
  // Ticking 显示相同 shows one message at once. The size check below shows that the apply adds no
  // second one.
  EXPECT_EQ(seams.messages.at(0).caption, "显示重复文件：");
  w->超级按钮2->click();
  Settle();
  EXPECT_TRUE(w.isNull());
  EXPECT_EQ(seams.messages.size(), 1u);
  // Expected byte for byte, including the sections for the name filter and the globals the test
  // never touched.
  EXPECT_EQ(test::ReadWholeFile(SettingsFilePath()), test::kSampleSettingsFile);
  EXPECT_TRUE(settings.showDuplicates);
  EXPECT_EQ(settings.sizeValue, 10);

  QPointer<SettingsWindow> again = Open();
  EXPECT_EQ(again->文件类型->currentText(), Qs("音频文件"));
  EXPECT_EQ(again->文件后缀->text(), Qs("mp3,wav,wma,aac,flac"));
  EXPECT_EQ(again->限制大小类型->currentText(), Qs("大于"));
  EXPECT_EQ(again->大小数值->text(), "10");
  EXPECT_EQ(again->单位->currentText(), "MB");
  EXPECT_TRUE(again->单位->isEnabled());
  EXPECT_FALSE(again->显示相同->isChecked());
  EXPECT_TRUE(settings.showDuplicates);  // only an apply changes it
  again->文件后缀->setText("txt");
  // Opening loaded the file's suffixes into the record; the typed "txt" only counts after an
  // apply.
  again->close();  // closing without apply keeps what the opening loaded
  EXPECT_EQ(settings.suffixText, "mp3,wav,wma,aac,flac");
}

TEST_F(SettingsWindowTest, ResetLeavesEnabledStatesAndRecord) {
  QPointer<SettingsWindow> w = Open();
  Choose(w->是否筛选大小, "筛选");
  settings.suffixText = "kept";
  // 超级按钮1 puts the size switch back to its off item, but it leaves 大小数值 enabled and does not touch
  // the record.
  w->超级按钮1->click();
  EXPECT_EQ(w->是否筛选大小->currentText(), Qs("不筛选"));
  EXPECT_TRUE(w->大小数值->isEnabled());
  EXPECT_EQ(settings.suffixText, "kept");
  delete w;
}

TEST_F(SettingsWindowTest, OpeningAndApplyingUntouchedSavesExactlyWhatWasLoaded) {
  // Texts that differ from every preset and placeholder, and a unit in another letter case.
  const std::vector<std::pair<std::pair<const char*, const char*>, const char*>> entries = {
      {{"文件后缀", "文件后缀"}, "mp4"},  {{"选择类型", "选择类型"}, "视频文件"},
      {{"限制类型", "限制类型"}, "大于"}, {{"限制大小", "限制大小"}, "5"},
      {{"限制单位", "限制单位"}, "mb"},   {{"限制名称", "限制名称"}, "预告"},
      {{"是否", "筛大小"}, "筛选"},       {{"是否", "筛名称"}, "包含以下关键词"},
  };
  // Seeds the file before opening, so the window starts from these values and not from
  // placeholders.
  for (const auto& [at, value] : entries) WriteSetting(at.first, at.second, value);
  QPointer<SettingsWindow> w = Open();
  w->show();
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  // The user looks around with the Tab key, through every control, then applies.
  w->文件类型->setFocus();
  // Moving focus through the controls must not rewrite any loaded text, such as the lowercase
  // "mb".
  for (int i = 0; i < 16; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  // A real click on 超级按钮2 applies and closes. Each seeded entry must then read back unchanged.
  QTest::mouseClick(w->超级按钮2, Qt::LeftButton);
  Settle();
  EXPECT_TRUE(w.isNull());
  for (const auto& [at, value] : entries) {
    EXPECT_EQ(ReadSetting(at.first, at.second), value) << at.first << "/" << at.second;
  }
  EXPECT_EQ(settings.suffixText, "mp4");
}

TEST_F(SettingsWindowTest, PickingAPresetFromTheListStillAppliesIt) {
  // The stored suffixes "mp4" differ from the 视频文件 preset, so re-picking the preset shows up as a
  // change.
  WriteSetting("选择类型", "选择类型", "视频文件");
  WriteSetting("文件后缀", "文件后缀", "mp4");
  QPointer<SettingsWindow> w = Open();
  w->show();
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  // Opening the list and taking the shown item again is a pick.
  w->文件类型->setFocus();
  // Alt+Down opens the combo's popup. The assert below makes sure Return goes to the list view and
  // not to the window.
  QTest::keyClick(w->文件类型, Qt::Key_Down, Qt::AltModifier);
  ASSERT_NE(QApplication::activePopupWidget(), nullptr);
  QTest::keyClick(static_cast<QWidget*>(w->文件类型->view()), Qt::Key_Return);
  EXPECT_EQ(w->文件后缀->text(), Qs("mp4,mov,avi,mkv,flv,wmv,asf,rmvb"));
  delete w;
}

// CountMove is a plain function with no state of its own, so the count lives at namespace scope
// and the test zeroes it before opening.
int moveRequests = 0;
void CountMove(QWindow*) { ++moveRequests; }

TEST_F(SettingsWindowTest, ItsPicturesActAndOnlyTheStripAndBackgroundMoveIt) {
  mover = CountMove;
  moveRequests = 0;
  QPointer<SettingsWindow> w = Open();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  // 图片框3 minimizes the window without a move request.
  QTest::mouseClick(w->图片框3, Qt::LeftButton);
  EXPECT_TRUE(w->isMinimized());
  EXPECT_EQ(moveRequests, 0);
  w->showNormal();
  // A press on 图片框1 at (100, 20) and on the window's own background at (300, 445) each ask for one
  // move.
  for (const auto& [surface, at] : {std::pair<QWidget*, QPoint>{w->图片框1, {100, 20}},
                                    std::pair<QWidget*, QPoint>{w, {300, 445}}}) {
    QTest::mousePress(surface, Qt::LeftButton, {}, at);
    QTest::mouseRelease(surface, Qt::LeftButton, {}, at);
  }
  EXPECT_EQ(moveRequests, 2);
  // 图片框2 closes the window, which is why the QPointer is null after Settle, and it asks for no
  // move.
  QTest::mouseClick(w->图片框2, Qt::LeftButton);
  EXPECT_EQ(moveRequests, 2);
  Settle();
  EXPECT_TRUE(w.isNull());
}

}  // namespace
}  // namespace corvale::settings
