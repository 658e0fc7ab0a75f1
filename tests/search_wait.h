// Searches as the button does and lets the walk end: the walk runs on threads of its own and
// its rows reach the list through the event loop.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include "app/main_window.h"

namespace corvale::test {

inline void WaitForWalk(const app::SearchCommand& search) {
  QElapsedTimer timer;
  timer.start();
  while (search.Walking() && timer.elapsed() < 60000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

inline void SearchAndWait(app::MainWindow& window) {
  window.Search().Run();
  WaitForWalk(window.Search());
}

}  // namespace corvale::test
