// Clicks on the title strips as the window system delivers them: which surfaces move a window,
// and which are buttons that act and never move it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/main_window.h"
#include "tests/fake_seams.h"
#include "tests/test_support.h"

namespace corvale::app {
namespace {

// Counts every window-move request across a test; SetUp resets it, and each case expects it
// unchanged.
int moveRequests = 0;
void CountMove(QWindow*) { ++moveRequests; }

class TitleStripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installs CountMove as the window's mover, so a drag records a request instead of moving
    // anything.
    records.windowMover = CountMove;
    moveRequests = 0;
    // Port 1 on the loopback address refuses connections, so the 图片框5 case expects the
    // network-error message.
    records.endpoints = {"http://127.0.0.1:1/update", "http://127.0.0.1:1/info"};  // refused
  }
  // Deletes any TutorialWindow still open, such as the one the 图片框6 case opens, so it does not
  // outlive its test.
  void TearDown() override {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() == "TutorialWindow") delete top;
    }
  }
  // A left click where the user would aim: the middle of the widget, delivered through its window.
  static void Click(QWidget* widget, Qt::MouseButton button = Qt::LeftButton,
                    QPoint at = QPoint()) {
    // A default QPoint makes QTest click the widget's centre.
    QTest::mouseClick(widget, button, {}, at);
  }

  test::TempDir dir;
  test::ScopedCwd cwd{dir.Path()};
  AppRecords records;
  test::FakeSeams seams;
};

TEST_F(TitleStripTest, ButtonPicturesActAndNeverMoveTheWindow) {
  MainWindow w(records, seams);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  const auto openTutorial = [] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() == "TutorialWindow" && top->isVisible()) return true;
    }
    return false;
  };
  bool modalShown = false;
  // Each case gives the widget's object name, an optional step run before the click, and a check
  // run after it.
  const struct {
    const char* name;
    std::function<void()> before;
    std::function<bool()> acted;
  } cases[] = {
      {"图片框4",
       {},
       [&] {
         // Deleted after the check so the next case starts without a settings window.
         auto* settings = w.findChild<settings::SettingsWindow*>();
         const bool shown = settings && settings->isVisible();
         delete settings;
         return shown;
       }},
      {"透明标签1",
       [&] {
         // The zero-delay timer fires inside the modal's own event loop once the click opens it.
         // Closing the modal lets Click return.
         QTimer::singleShot(0, [&] {
           if (QWidget* modal = QApplication::activeModalWidget()) {
             modalShown = modal->objectName() == "SettingsWindow";
             modal->close();
           }
         });
       },
       [&] { return modalShown; }},
      {"图片框6", {}, openTutorial},
      {"图片框5",
       {},
       // The answer comes back from the request's thread.
       [&] {
         // The network answer arrives asynchronously, so this polls for up to 5000 ms rather than
         // checking once.
         return QTest::qWaitFor(
             [&] { return seams.MessageTexts() == std::vector<std::string>{"网络连接出错！"}; },
             5000);
       }},
      {"透明标签11", {}, [&] { return seams.messages.empty(); }},
      {"透明标签2", {}, [&] { return seams.messages.empty(); }},
      {"图片框3", {}, [&] { return w.windowTitle() == "Corvale1.3"; }},
  };
  for (const auto& c : cases) {
    // Cleared so each case's check sees only the messages its own click produced.
    seams.messages.clear();
    if (c.before) c.before();
    Click(w.findChild<QWidget*>(QString::fromUtf8(c.name)));
    EXPECT_TRUE(c.acted()) << c.name;
    EXPECT_EQ(moveRequests, 0) << c.name;
    // Restores the normal window state, so a button that changes it does not affect the next case.
    w.showNormal();
  }
  // The click on 图片框2 must emit closed exactly once and still request no move.
  QSignalSpy closed(&w, &MainWindow::closed);
  Click(w.图片框2);
  EXPECT_EQ(closed.count(), 1);
  EXPECT_EQ(moveRequests, 0);
}

TEST_F(TitleStripTest, OnlyDragSurfacesMoveAndOnlyWhileTheButtonIsDown) {
  MainWindow w(records, seams);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  for (QWidget* surface : {static_cast<QWidget*>(w.图片框1), static_cast<QWidget*>(w.图片框7),
                           static_cast<QWidget*>(w.透明标签5), static_cast<QWidget*>(w.透明标签6),
                           static_cast<QWidget*>(w.状态条1), static_cast<QWidget*>(&w)}) {
    moveRequests = 0;
    // The window's own background: a place between the list and the groups.
    const QPoint at = surface == &w ? QPoint(700, 515) : QPoint();
    // The press alone must request one move. The release and the right click that follow must add
    // none.
    QTest::mousePress(surface, Qt::LeftButton, {}, at);
    EXPECT_EQ(moveRequests, 1) << surface->objectName().toStdString();
    QTest::mouseRelease(surface, Qt::LeftButton, {}, at);
    Click(surface, Qt::RightButton, at);
    EXPECT_EQ(moveRequests, 1) << surface->objectName().toStdString();
  }
  // A press that reaches the strip after its button went up (a modal box came in between).
  moveRequests = 0;
  // Sent directly rather than through QTest, with the left button set in both fields. The strip
  // must still request no move.
  QMouseEvent stale(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton,
                    Qt::LeftButton, {});
  QApplication::sendEvent(w.图片框1, &stale);
  EXPECT_EQ(moveRequests, 0);
}

TEST_F(TitleStripTest, TutorialWindowClosesByItsPictureAndMovesByItsStrip) {
  MainWindow w(records, seams);
  // A QPointer goes null once the tutorial window is deleted. That is how the last check tells
  // deletion from hiding.
  QPointer<online::TutorialWindow> tutorial = w.OpenTutorialWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(tutorial));
  QTest::mousePress(tutorial->图片框1, Qt::LeftButton, {}, QPoint(200, 20));
  QTest::mouseRelease(tutorial->图片框1, Qt::LeftButton, {}, QPoint(200, 20));
  EXPECT_EQ(moveRequests, 1);
  Click(tutorial->图片框2);
  EXPECT_EQ(moveRequests, 1);
  // Flushes deferred deletions so a window closed with deleteLater is really gone before the
  // check.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(tutorial.isNull());
}

}  // namespace
}  // namespace corvale::app
