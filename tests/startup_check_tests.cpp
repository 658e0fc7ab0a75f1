// The update check at start-up: the window first, the check's message when its answer arrives.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include "app/main_window.h"
#include "app/termination.h"
#include "settings/filter_settings.h"
#include "tests/fake_seams.h"
#include "tests/test_support.h"

namespace corvale::app {
namespace {

// An update service on 127.0.0.1 that answers "0" (a newer version exists) after a delay.
class SlowService : public ::testing::Test {
 protected:
  // Each request holds its answer for delay, or until TearDown sets stopping, and then answers
  // "0". wait_for with a predicate returns early on stopping and ignores spurious wakeups. Tests
  // set delay before the request is made.
  void SetUp() override {
    server.Post("/update", [this](const httplib::Request&, httplib::Response& response) {
      std::unique_lock lock(mutex);
      released.wait_for(lock, delay, [this] { return stopping; });
      response.set_content("0", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Both endpoints point at this server, but only /update is served.
    records.endpoints = {"http://127.0.0.1:" + std::to_string(port) + "/update",
                         "http://127.0.0.1:" + std::to_string(port) + "/info"};
  }
  void TearDown() override {
    {
      std::lock_guard lock(mutex);
      stopping = true;  // an answer still held back goes now, so the server can stop
    }
    released.notify_all();
    // stop ends listen_after_bind, which lets join return.
    server.stop();
    thread.join();
  }

  // With the default of 800 ms, the first test expects the message no sooner than 700 ms.
  std::chrono::milliseconds delay{800};
  std::mutex mutex;
  std::condition_variable released;
  bool stopping = false;
  httplib::Server server;
  std::thread thread;
  test::TempDir dir;
  test::ScopedCwd cwd{dir.Path()};
  AppRecords records;
  test::FakeSeams seams;
};

TEST_F(SlowService, TheWindowComesFirstAndTheMessageFollowsTheAnswer) {
  // The single preset answer replies to the update message when it is shown.
  seams.answers = {platform::MessageResult::Cancel};
  MainWindow w(records, seams);
  w.show();
  QElapsedTimer clock;
  clock.start();
  w.StartUpdateCheck();
  // StartUpdateCheck returns long before the 800 ms answer.
  EXPECT_LT(clock.elapsed(), 300);  // nothing waits on the network
  EXPECT_TRUE(seams.messages.empty());
  // Runs the event loop, for at most 10 s, until the answer's message has been recorded.
  while (seams.messages.empty() && clock.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  EXPECT_GE(clock.elapsed(), 700);
  EXPECT_EQ(seams.MessageTexts(), std::vector<std::string>{"有新版本，请更新软件！"});
}

TEST_F(SlowService, ACheckStillRunningWhenTheWindowClosesIsAbandoned) {
  delay = std::chrono::milliseconds(3000);
  QElapsedTimer clock;
  clock.start();
  {
    MainWindow w(records, seams);
    w.show();
    w.StartUpdateCheck();
    QCoreApplication::processEvents();
  }
  // The window is destroyed well before the 3 s answer, and its destruction does not wait for the
  // request. The events processed afterwards bring no message.
  EXPECT_LT(clock.elapsed(), 2500);
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(seams.messages.empty());
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // A bool adds 1 only for paint events. Returning false lets every event through to the widget.
    count += event->type() == QEvent::Paint;
    return false;
  }
};

TEST_F(SlowService, WhileTheUserAsksTheWindowPaintsOpensSettingsAndClosesAtOnce) {
  delay = std::chrono::milliseconds(5000);
  // The same sequence runs twice: once closed by close(), once by a raised SIGTERM that
  // CloseOnTermination turns into a close.
  for (const bool bySignal : {false, true}) {
    SCOPED_TRACE(bySignal ? "SIGTERM" : "close");
    QElapsedTimer clock;
    {
      MainWindow w(records, seams);
      w.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
      new CloseOnTermination(&w);
      PaintCounter paints(&w);
      clock.start();
      // 图片框5 is clicked while the server holds its answer for 5 s.
      QTest::mouseClick(w.图片框5, Qt::LeftButton);
      EXPECT_LT(clock.elapsed(), 300);  // the click does not wait for the answer
      w.update();
      EXPECT_TRUE(QTest::qWaitFor([&] { return paints.count > 0; }, 1000));
      QTest::mouseClick(w.图片框4, Qt::LeftButton);
      // 图片框4 opened a SettingsWindow as a child of the main window while the request was pending.
      auto* settingsWindow = w.findChild<settings::SettingsWindow*>();
      ASSERT_TRUE(settingsWindow && settingsWindow->isVisible());
      settingsWindow->close();
      w.编辑框1->clear();
      QTest::keyClicks(w.编辑框1, "/typed/while/asking");
      QSignalSpy closed(&w, &MainWindow::closed);
      clock.restart();
      if (bySignal) {
        raise(SIGTERM);
        ASSERT_TRUE(closed.wait(1000));
      } else {
        w.close();
      }
    }
    EXPECT_LT(clock.elapsed(), 1000);  // closed, and the request abandoned
    // Closing saved the text typed into 编辑框1 under 载入目录. The line below clears it so the second
    // pass starts the same way.
    EXPECT_EQ(settings::ReadSetting("载入目录", "载入目录"), "/typed/while/asking");
    EXPECT_TRUE(seams.messages.empty());
    settings::WriteSetting("载入目录", "载入目录", "");
  }
}

TEST_F(SlowService, AnUnconfiguredBuildChecksNothingAtStartUp) {
  // With endpoints not configured, about 1 s of event processing produces no message.
  records.endpoints.configured = false;
  MainWindow w(records, seams);
  w.StartUpdateCheck();
  for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(seams.messages.empty());
}

}  // namespace
}  // namespace corvale::app
