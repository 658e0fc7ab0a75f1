// Times the real "查找文件" path of an offscreen MainWindow over a generated tree, beside find(1)
// printing size, time and path of the same files, and prints the memory each listed row costs.
#include <QApplication>
#include <cstdio>
#include <thread>

#include "app/main_window.h"
#include "bench/bench_support.h"
#include "bench/bench_window.h"

using namespace corvale;

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  constexpr int kFiles = 200000;
  const std::string root = bench::MakeTree("corvale-bench-search", kFiles, 2000);
  bench::WarmUp(root);

  bench::SearchWindow bench(root, "dat");
  app::MainWindow& window = bench.window;
  app::AppRecords& records = bench.records;

  double best = 1e9;
  long rowBytes = 0;
  for (int round = 0; round < 3; ++round) {
    const long before = bench::ResidentBytes();
    best = std::min(best, bench::RunSearchToSummary(window));
    // Later rounds reuse the memory the first one freed: only the first shows what rows cost.
    if (round == 0) {
      rowBytes =
          (bench::ResidentBytes() - before) / long(std::max<std::size_t>(1, records.list.Size()));
    }
  }
  double findBest = 1e9;
  for (int round = 0; round < 3; ++round) {
    findBest = std::min(findBest,
                        bench::TimeCommand("find '" + root + "' -type f -printf '%s %T@ %p\\n'"));
  }
  // fd lists names only, on a thread per core.
  double fdBest = 1e9;
  for (int round = 0; round < 3; ++round) {
    fdBest = std::min(fdBest, bench::TimeCommand("fdfind -u -t f . '" + root + "'"));
  }
  const std::size_t rows = records.list.Size();
  std::printf(
      "bench search: files=%zu corvale_s=%.3f find_s=%.3f ratio=%.2f fd_s=%.3f ratio_fd=%.2f "
      "bytes_per_row=%ld walkers=%d\n",
      rows, best, findBest, best / findBest, fdBest, best / fdBest, rowBytes,
      std::max(1, int(std::thread::hardware_concurrency())));
  return rows == kFiles ? 0 : 1;
}
