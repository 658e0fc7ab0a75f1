// bench netsearch: a search over a share that answers every look in a millisecond: a tree of
// 20,000 files in 2,000 folders passed through a FUSE file system of the benchmark's own
// (slow_share; its server side takes up to 64 requests at once, as a share's does), beside find
// and fd on the same mount. As root; `skipped` where FUSE is missing.
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "bench/bench_window.h"

using namespace corvale;

int main(int argc, char** argv) {
  const std::string share = SLOW_SHARE;
  if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0) {
    std::printf("bench netsearch: skipped (FUSE needs root and /dev/fuse here)\n");
    return 0;
  }
  QApplication application(argc, argv);
  const std::string root = bench::MakeTree("corvale-bench-netsearch", 20000, 2000);
  const std::string mnt = root + "-mnt";
  std::filesystem::create_directories(mnt);
  if (std::system(("'" + share + "' '" + root + "' '" + mnt + "' -o ro,max_threads=64").c_str()) !=
      0) {
    std::printf("bench netsearch: skipped (the FUSE file system did not mount)\n");
    return 0;
  }
  double corvale = 1e9, find = 1e9, fd = 1e9;
  std::size_t rows = 0;
  {
    bench::SearchWindow bench(mnt, "dat");
    for (int round = 0; round < 2; ++round) {
      corvale = std::min(corvale, bench::RunSearchToSummary(bench.window));
    }
    rows = bench.records.list.Size();
  }
  // find looks at one file at a time: a minute, once is enough.
  find = bench::TimeCommand("find '" + mnt + "' -type f -printf '%s %T@ %p\\n'");
  for (int round = 0; round < 2; ++round) {
    fd = std::min(fd, bench::TimeCommand("fdfind -u -t f . '" + mnt + "'"));
  }
  std::system(("fusermount3 -u '" + mnt + "'").c_str());
  std::printf(
      "bench netsearch: files=%zu corvale_s=%.2f find_s=%.2f ratio_find=%.2f fd_s=%.2f "
      "ratio_fd=%.2f\n",
      rows, corvale, find, corvale / find, fd, corvale / fd);
  return rows == 20000 ? 0 : 1;
}
