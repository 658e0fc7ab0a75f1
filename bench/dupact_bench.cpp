// bench dupact: "开始处理" of the window "重复文件处理" removing, for good, every further copy of a
// fresh copy of the `bench dupscale` tree: identity checks, byte comparison, unlink and the
// deletion record, as the window does them. Beside the least that work can cost: each further
// copy and its kept copy read once and compared, on every core, and the further copy unlinked.
// stall_ms is the window thread's longest gap between two events while the work goes on.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "app/duplicates_window.h"
#include "bench/bench_support.h"
#include "bench/bench_window.h"
#include "fileops/duplicate_plan.h"

using namespace corvale;

namespace {

// A fresh copy of the tree, in the page cache as the original is.
std::string FreshCopy(const std::string& root, const char* name) {
  const std::string copy = (bench::DiskTempFolder() / name).string();
  std::filesystem::remove_all(copy);
  bench::TimeCommand("cp -a '" + root + "' '" + copy + "'");
  return copy;
}

bool SameBytes(const std::string& a, const std::string& b, std::vector<char>& x,
               std::vector<char>& y) {
  const int fa = open(a.c_str(), O_RDONLY | O_CLOEXEC);
  const int fb = open(b.c_str(), O_RDONLY | O_CLOEXEC);
  bool same = fa >= 0 && fb >= 0;
  while (same) {
    const ssize_t n = read(fa, x.data(), x.size());
    same = n >= 0 && read(fb, y.data(), std::size_t(n)) == n &&
           std::memcmp(x.data(), y.data(), std::size_t(n)) == 0;
    if (n <= 0) break;
  }
  if (fa >= 0) close(fa);
  if (fb >= 0) close(fb);
  return same;
}

// Seconds to compare every pair on every core and unlink each further copy.
double Limit(const std::vector<fileops::DuplicateVictim>& steps) {
  std::atomic<std::size_t> next{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t) {
    threads.emplace_back([&] {
      std::vector<char> x(1 << 20), y(1 << 20);
      for (std::size_t i; (i = next++) < steps.size();) {
        if (SameBytes(steps[i].victim.path, steps[i].kept.path, x, y)) {
          unlink(steps[i].victim.path.c_str());
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  return bench::Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  const rlimit desktop{1024, 1024};  // the usual limit of a desktop session
  setrlimit(RLIMIT_NOFILE, &desktop);
  QApplication application(argc, argv);
  const std::string root = bench::MakeScaleTree();
  bench::WarmUp(root);
  bench::UseEmptyDigestCache();
  setenv("XDG_STATE_HOME", (bench::DiskTempFolder() / "corvale-bench-state").c_str(), 1);

  // The least: the same plan's pairs, compared and unlinked on every core.
  const std::string limitCopy = FreshCopy(root, "corvale-bench-dupact-limit");
  double limit = 0;
  std::size_t planned = 0;
  {
    bench::SearchWindow bench(limitCopy, "dat", true);
    bench::RunSearchToSummary(bench.window);
    const auto plan = fileops::MakePlan(fileops::CollectGroups(bench.records.list),
                                        fileops::KeepRule::kFirstInList, "");
    planned = plan.steps.size();
    limit = Limit(plan.steps);
  }
  std::filesystem::remove_all(limitCopy);

  const std::string copy = FreshCopy(root, "corvale-bench-dupact");
  bench::SearchWindow bench(copy, "dat", true);
  bench::RunSearchToSummary(bench.window);
  QTest::keyClick(&bench.window, Qt::Key_D, Qt::ControlModifier);
  app::DuplicatesWindow* window = bench.window.findChild<app::DuplicatesWindow*>();
  if (!window) {
    std::printf("bench dupact: failed: no window\n");
    return 1;
  }
  window->处理方式2->setChecked(true);

  std::vector<std::chrono::steady_clock::time_point> beats;
  QTimer beat;
  beat.setTimerType(Qt::PreciseTimer);
  beat.setInterval(1);
  beat.callOnTimeout([&] { beats.push_back(std::chrono::steady_clock::now()); });
  const auto start = std::chrono::steady_clock::now();
  beats.push_back(start);
  beat.start();
  window->超级按钮2->click();
  bench::WaitForPlan(bench.window);
  const double act = bench::Seconds(start);
  beat.stop();
  beats.push_back(std::chrono::steady_clock::now());
  double stall = 0;
  for (std::size_t i = 1; i < beats.size(); ++i) {
    stall =
        std::max(stall, std::chrono::duration<double, std::milli>(beats[i] - beats[i - 1]).count());
  }
  std::size_t left = 0;
  for (const auto& row : bench.records.list)
    left += row.InGroup() && access(std::string(row.Path()).c_str(), F_OK) != 0;
  std::filesystem::remove_all(copy);
  std::printf(
      "bench dupact: further=%zu removed=%zu act_s=%.3f limit_s=%.3f ratio_limit=%.2f "
      "stall_ms=%.0f\n",
      planned, left, act, limit, act / limit, stall);
  return left == planned ? 0 : 1;
}
