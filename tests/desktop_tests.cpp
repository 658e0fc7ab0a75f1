// The windows on today's desktops: a dark theme, the keyboard alone, a screen reader, drag and
// drop.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDropEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QMimeData>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <map>

#include "app/main_window.h"
#include "platform/qt_ui_seams.h"
#include "settings/filter_settings.h"
#include "tests/fake_seams.h"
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
  w.Search().Run();
  ExpectReadable(&w);
  auto* settingsWindow = w.OpenSettingsWindow(false);
  ExpectReadable(settingsWindow);
  settingsWindow->close();
  ExpectReadable(w.OpenTutorialWindow());
  auto box = platform::MakeMessageBox("查找完成，共找到1项文件。", platform::kDefaultCaption,
                                      platform::MessageIcon::Information,
                                      platform::MessageButtons::OkCancel);
  ExpectReadable(box.get());
  delete w.OpenTutorialWindow();
}

}  // namespace
}  // namespace corvale::app
