// The windows on today's desktops: a dark theme, the keyboard alone, a screen reader, drag and
// drop.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDropEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QMimeData>
#include <QPointer>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <map>

#include "app/main_window.h"
#include "platform/file_system.h"
#include "platform/qt_ui_seams.h"
#include "settings/filter_settings.h"
#include "tests/fake_seams.h"
#include "tests/search_wait.h"
#include "tests/test_support.h"

namespace corvale::app {
namespace {

double Luminance(QRgb colour) {
  const auto channel = [](int value) {
    const double s = value / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) +
         0.0722 * channel(qBlue(colour));
}

// The WCAG contrast ratio of two colours.
double Contrast(QRgb a, QRgb b) {
  double la = Luminance(a), lb = Luminance(b);
  if (la < lb) std::swap(la, lb);
  return (la + 0.05) / (lb + 0.05);
}

// The contrast of the text in a part of a rendered window: its commonest colour is the
// background, the colour farthest from it the text.
double TextContrast(const QImage& image, QRect part) {
  part &= image.rect();
  std::map<QRgb, int> counts;
  for (int y = part.top(); y <= part.bottom(); ++y) {
    for (int x = part.left(); x <= part.right(); ++x) ++counts[image.pixel(x, y) | 0xff000000];
  }
  QRgb background = 0;
  int most = 0;
  for (const auto& [colour, count] : counts) {
    if (count > most) std::tie(background, most) = std::make_pair(colour, count);
  }
  double best = 1;
  for (const auto& [colour, count] : counts) best = std::max(best, Contrast(colour, background));
  return best;
}

// Where a control shows its text, in its window's coordinates, or nothing for a control
// without text.
std::optional<QRect> TextPart(QWidget* w) {
  const QRect place(w->mapTo(w->window(), QPoint(0, 0)), w->size());
  if (auto* label = qobject_cast<QLabel*>(w)) {
    if (label->text().isEmpty()) return std::nullopt;
    return place;
  }
  if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    if (button->text().isEmpty()) return std::nullopt;
    return place;
  }
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    if (edit->text().isEmpty() || qobject_cast<QComboBox*>(edit->parentWidget()))
      return std::nullopt;
    return place;
  }
  if (auto* combo = qobject_cast<QComboBox*>(w)) {
    if (combo->currentText().isEmpty()) return std::nullopt;
    return place;
  }
  if (qobject_cast<QGroupBox*>(w)) {
    return QRect(place.topLeft(), QSize(place.width(), 18));  // the title
  }
  if (auto* bar = dynamic_cast<StatusBar*>(w)) {
    if (bar->PaneCount() == 0) return std::nullopt;
    return place;
  }
  return std::nullopt;
}

// Every visible control with text in the window, with its contrast; each must reach 4.5:1.
void ExpectReadable(QWidget* window) {
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  const QImage image = window->grab().toImage();
  if (qEnvironmentVariableIsSet("CORVALE_SAVE_RENDERS")) {
    image.save(qEnvironmentVariable("CORVALE_SAVE_RENDERS") + "/" + window->objectName() + ".png");
  }
  int checked = 0;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(window) || w->window() != window) continue;
    const auto part = TextPart(w);
    if (!part) continue;
    ++checked;
    const QRect scaled(part->topLeft() * image.devicePixelRatio(),
                       part->size() * image.devicePixelRatio());
    EXPECT_GE(TextContrast(image, scaled), 4.5)
        << window->objectName().toStdString() << " / " << w->objectName().toStdString() << " "
        << w->metaObject()->className();
  }
  EXPECT_GT(checked, 0);
}

class DesktopTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::ScopedCwd cwd{dir.Path()};
  AppRecords records;
  test::FakeSeams seams;
};

// A dark desktop: its palette and a style sheet of its own, set before any window is built.
class DarkDesktop {
 public:
  DarkDesktop() : palette_(QApplication::palette()), sheet_(qApp->styleSheet()) {
    QPalette dark;
    for (auto [role, colour] : {std::pair{QPalette::Window, QColor(0x2b, 0x2b, 0x2b)},
                                {QPalette::WindowText, QColor(0xdd, 0xdd, 0xdd)},
                                {QPalette::Base, QColor(0x1e, 0x1e, 0x1e)},
                                {QPalette::Text, QColor(0xdd, 0xdd, 0xdd)},
                                {QPalette::Button, QColor(0x35, 0x35, 0x35)},
                                {QPalette::ButtonText, QColor(0xdd, 0xdd, 0xdd)},
                                {QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90)}}) {
      dark.setColor(role, colour);
    }
    QApplication::setPalette(dark);
    qApp->setStyleSheet(
        "QWidget { color: #dddddd; background-color: #2b2b2b; font-size: 16pt; }"
        "QLineEdit, QComboBox { background-color: #1e1e1e; color: #e0e0e0; }");
  }
  ~DarkDesktop() {
    qApp->setStyleSheet(sheet_);
    QApplication::setPalette(palette_);
  }

 private:
  QPalette palette_;
  QString sheet_;
};

TEST_F(DesktopTest, EveryWindowStaysReadableUnderADarkTheme) {
  DarkDesktop dark;
  test::ListSuffixes(records.filter, "txt");
  test::WriteFile(dir / "a.txt", "a");
  MainWindow w(records, seams);
  w.编辑框1->setText(QString::fromStdString(dir.Path()));
  test::SearchAndWait(w);
  ExpectReadable(&w);
  auto* settingsWindow = w.OpenSettingsWindow(false);
  ExpectReadable(settingsWindow);
  settingsWindow->close();
  auto* duplicatesWindow = w.OpenDuplicatesWindow();
  ExpectReadable(duplicatesWindow);
  duplicatesWindow->close();
  ExpectReadable(w.OpenTutorialWindow());
  auto box = platform::MakeMessageBox("查找完成，共找到1项文件。", platform::kDefaultCaption,
                                      platform::MessageIcon::Information,
                                      platform::MessageButtons::OkCancel);
  ExpectReadable(box.get());
  delete w.OpenTutorialWindow();
}

// Runs drive once a modal window is up and has the keyboard, from inside its own event loop. A
// modal window still open after five seconds is closed, so the test fails rather than hangs.
void WhenModal(std::function<void(QWidget*)> drive) {
  QTimer::singleShot(20, [drive] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && QApplication::activeWindow() == modal && QApplication::focusWidget()) {
      QTimer::singleShot(5000, modal, [modal] { modal->close(); });
      drive(modal);
    } else {
      if (modal) modal->activateWindow();
      WhenModal(drive);
    }
  });
}

void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
}

TEST_F(DesktopTest, AWholeSearchWithTheKeyboardAlone) {
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
    test::WriteFile(dir / (std::string("found/") + name), name);
  }
  test::WriteFile(dir / "found/e.dat", "e");
  settings::WriteSetting("载入目录", "载入目录", dir / "found");
  MainWindow w(records, seams);
  w.show();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  // Ctrl+, opens "筛选设置" as the label does; there the suffix is typed and Enter applies it.
  WhenModal([](QWidget*) {
    Key(Qt::Key_Tab);  // from 文件类型 to 文件后缀
    Key(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "txt");
    Key(Qt::Key_Return);
  });
  Key(Qt::Key_Comma, Qt::ControlModifier);
  EXPECT_EQ(records.filter.suffixText, "txt");
  // The window manager gives the focus back when the dialog goes; the offscreen platform has none.
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  Key(Qt::Key_F5);
  test::WaitForWalk(w.Search());
  EXPECT_EQ(seams.MessageTexts(), std::vector<std::string>{"查找完成，共找到4项文件。"});
  const std::string first(records.list[0].Name());
  const std::string last(records.list[3].Name());
  const auto selectedRows = [&] {
    std::vector<int> rows;
    for (const QModelIndex& index : w.超级列表框1->selectionModel()->selectedRows()) {
      rows.push_back(index.row());
    }
    return rows;
  };

  // In the list: Ctrl+C copies the row, Delete asks before deleting, Shift+F10 opens the menu.
  seams.messages.clear();
  w.超级列表框1->setFocus();
  Key(Qt::Key_Down);
  ASSERT_EQ(w.CurrentRow(), std::optional<std::size_t>(0));
  Key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(seams.clipboard.starts_with("1 " + first + " " + dir.Path())) << seams.clipboard;

  // Home and End go to the first and last row and select it, with or without Ctrl, from
  // wherever the current row and column are.
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int row;
  } moves[] = {{Qt::Key_End, Qt::NoModifier, 3},
               {Qt::Key_Home, Qt::NoModifier, 0},
               {Qt::Key_End, Qt::ControlModifier, 3},
               {Qt::Key_Home, Qt::ControlModifier, 0}};
  for (const auto& move : moves) {
    Key(Qt::Key_Down);
    Key(Qt::Key_Right);
    Key(move.key, move.modifiers);
    EXPECT_EQ(w.CurrentRow(), std::optional<std::size_t>(move.row)) << move.key;
    EXPECT_EQ(selectedRows(), std::vector<int>{move.row}) << move.key;
  }

  // After End, then Home, Delete and the row menu act on the first row.
  Key(Qt::Key_End);
  Key(Qt::Key_Home);
  seams.answers = {platform::MessageResult::Cancel};
  Key(Qt::Key_Delete);
  EXPECT_EQ(seams.MessageTexts(), std::vector<std::string>{"确定要删除文件：  " + first});
  EXPECT_TRUE(platform::PathExists(dir / ("found/" + first)));
  Key(Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_TRUE(w.编辑菜单->isVisible());
  // Down to the second item, "复制文件名", and Enter.
  QTest::keyClick(w.编辑菜单, Qt::Key_Down);
  QTest::keyClick(w.编辑菜单, Qt::Key_Down);
  QTest::keyClick(w.编辑菜单, Qt::Key_Return);
  EXPECT_EQ(seams.clipboard, first);
  EXPECT_FALSE(w.编辑菜单->isVisible());
  Key(Qt::Key_End);
  Key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(seams.clipboard.starts_with("4 " + last + " ")) << seams.clipboard;
  // F1 opens the tutorial, and Escape closes it.
  w.activateWindow();
  Key(Qt::Key_F1);
  QPointer<QWidget> tutorial;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName() == "TutorialWindow" && top->isVisible()) tutorial = top;
  }
  ASSERT_TRUE(tutorial);
  ASSERT_TRUE(QTest::qWaitForWindowActive(tutorial));
  Key(Qt::Key_Escape);
  EXPECT_FALSE(tutorial && tutorial->isVisible());
}

TEST_F(DesktopTest, ThePicturesAreNamedButtonsThatTakeTheFocusAndActOnKeys) {
  MainWindow w(records, seams);
  w.show();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  for (QWidget* control : w.findChildren<QWidget*>()) {
    if (control->focusPolicy() == Qt::NoFocus || !control->isVisibleTo(&w)) continue;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
    ASSERT_NE(face, nullptr);
    EXPECT_FALSE(face->text(QAccessible::Name).isEmpty()) << control->objectName().toStdString();
  }
  EXPECT_EQ(QAccessible::queryAccessibleInterface(w.编辑框1)->text(QAccessible::Name), "查找目录");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(w.超级列表框1)->text(QAccessible::Name),
            "查找结果");
  const struct {
    chrome::PictureBox* picture;
    const char* name;
  } pictures[] = {{w.图片框4, "筛选设置"}, {w.图片框6, "使用教程"}, {w.图片框5, "检查更新"},
                  {w.图片框8, "处理重复"}, {w.图片框3, "最小化"},   {w.图片框2, "关闭"}};
  for (const auto& p : pictures) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(p.picture);
    EXPECT_EQ(face->role(), QAccessible::Button) << p.name;
    EXPECT_EQ(face->text(QAccessible::Name), QString::fromUtf8(p.name));
    ASSERT_NE(face->actionInterface(), nullptr) << p.name;
    EXPECT_TRUE(
        face->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  }
  // Tab from the last control comes round to the pictures; Space on "最小化" minimises.
  w.图片框3->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(w.图片框3->hasFocus());
  Key(Qt::Key_Space);
  EXPECT_EQ(w.windowTitle(), "Corvale1.3");
  w.showNormal();
  QAccessible::queryAccessibleInterface(w.图片框4)->actionInterface()->doAction(
      QAccessibleActionInterface::pressAction());
  auto* settingsWindow = w.findChild<settings::SettingsWindow*>();
  ASSERT_TRUE(settingsWindow && settingsWindow->isVisible());
  delete settingsWindow;
}

TEST_F(DesktopTest, RowsDragOutAsFileUrlsAndFoldersDropOnTheFolderFields) {
  const std::string odd = dir / "caf\xe9";
  test::WriteFile(odd + "/a.txt", "a");
  test::WriteFile(dir / "b.txt", "b");
  test::AddRow(records.list, odd + "/a.txt");
  test::AddRow(records.list, dir / "b.txt");
  MainWindow w(records, seams);
  auto& model = w.Model();
  ASSERT_TRUE(model.flags(model.index(0, 2)) & Qt::ItemIsDragEnabled);
  std::unique_ptr<QMimeData> dragged(model.mimeData({model.index(0, 2), model.index(0, 3)}));
  ASSERT_TRUE(dragged->hasUrls());
  ASSERT_EQ(dragged->urls().size(), 1);  // one row, whatever the cells
  EXPECT_EQ(dragged->urls()[0], platform::FileUrl(odd + "/a.txt"));
  EXPECT_TRUE(model.mimeTypes().contains("text/uri-list"));

  // A file dropped on the target folder field gives its folder, with its bytes.
  QMimeData drop;
  drop.setUrls({platform::FileUrl(odd + "/a.txt")});
  const QPoint at = w.编辑框2->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &drop, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w.编辑框2, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent dropped(at, Qt::CopyAction, &drop, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w.编辑框2, &dropped);
  EXPECT_EQ(w.TargetFolder(), odd);
  // A folder dropped on the search folder field is that folder.
  drop.setUrls({platform::FileUrl(dir.Path())});
  QDragEnterEvent folderEnter(at, Qt::CopyAction, &drop, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w.编辑框1, &folderEnter);
  QDropEvent folderDrop(at, Qt::CopyAction, &drop, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w.编辑框1, &folderDrop);
  EXPECT_EQ(w.SearchFolder(), dir.Path());
}

}  // namespace
}  // namespace corvale::app
