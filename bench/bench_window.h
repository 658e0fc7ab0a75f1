// What the benchmarks that drive the real commands share: a UiSeams that answers every message
// with OK and shows nothing, an offscreen MainWindow set up to search, and the process's memory.
#pragma once

#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/main_window.h"
#include "bench/bench_support.h"
#include "platform/ui_seams.h"

namespace corvale::bench {

class QuietSeams : public platform::UiSeams {
 public:
  platform::MessageResult ShowMessage(const std::string&, const std::string&, platform::MessageIcon,
                                      platform::MessageButtons) override {
    return platform::MessageResult::Ok;
  }
  std::optional<std::string> ChooseFolder(const std::string&, bool) override { return {}; }
  std::optional<std::string> ChooseSaveFile(const std::string&) override { return saveName; }
  void SetClipboardText(const std::string&) override {}
  void OpenPath(const std::string&) override {}
  void OpenUrl(const std::string&) override {}
  void ShowInFolder(const std::string&) override {}

  std::optional<std::string> saveName;
};

// An offscreen MainWindow whose search lists every file with one of the suffixes below folder.
struct SearchWindow {
  SearchWindow(const std::string& folder, const char* suffixes, bool showDuplicates = false) {
    records.filter.suffixText = suffixes;
    records.filter.sizeFilterText = "不筛选";
    records.filter.nameFilterText = "不筛选";
    records.filter.showDuplicates = showDuplicates;
    window.show();
    window.编辑框1->setText(QString::fromStdString(folder));
    // The window is drawn once before any timing starts, as it is long before a user clicks.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!(window.windowHandle() && window.windowHandle()->isExposed()) &&
           std::chrono::steady_clock::now() < until) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QCoreApplication::processEvents();
  }

  app::AppRecords records;
  QuietSeams seams;
  app::MainWindow window{records, seams};
};

// Clicks "查找文件" and returns the seconds until the search button is back: the search and, with
// "显示重复文件", the duplicate run. The event loop sleeps between digests as it does in the
// program; a processEvents loop would spin and take a core from the workers.
inline double RunSearchToSummary(app::MainWindow& window) {
  const auto start = std::chrono::steady_clock::now();
  window.Search().Run();
  QEventLoop loop;
  QTimer poll;
  poll.callOnTimeout([&] {
    if (window.超级按钮1->isEnabled()) loop.quit();
  });
  poll.start(5);
  loop.exec();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Lets the duplicate plan just started (a click on "开始处理") run to its report, in the event
// loop.
inline void WaitForPlan(app::MainWindow& window) {
  QEventLoop loop;
  QTimer poll;
  poll.callOnTimeout([&] {
    if (!window.Files().PlanRunning()) loop.quit();
  });
  poll.start(1);
  loop.exec();
}

// Points the digest cache into the benchmark's own folder, empty: the next window's first
// duplicate run reads every candidate, as a run on a new machine does.
inline void UseEmptyDigestCache() {
  const std::string home = (DiskTempFolder() / "corvale-bench-cache").string();
  std::filesystem::remove_all(home);
  setenv("XDG_CACHE_HOME", home.c_str(), 1);
}

// Resident memory of this process in bytes.
inline long ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * 4096;
}

}  // namespace corvale::bench
