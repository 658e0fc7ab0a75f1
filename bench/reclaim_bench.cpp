// bench reclaim: space given back without deleting, on a btrfs image of the benchmark's own
// (root only): 1,000 groups of two 1 MiB files and 200 groups of two 50 MiB files. The time of a
// duplicate search and "开始处理" of the window "重复文件处理", with the shared-block way and, on a
// fresh copy, the hard-link way; beside duperemove's time (it too finds and shares) on a third
// copy. freed_ratio is the space measured back over the further copies' bytes.
#include <sys/mount.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <cstdio>
#include <string>

#include "app/duplicates_window.h"
#include "bench/bench_support.h"
#include "bench/bench_window.h"
#include "platform/space_back.h"

using namespace corvale;

namespace {

constexpr std::int64_t kMiB = 1 << 20;
constexpr std::int64_t kFurtherBytes = 1000 * kMiB + 200 * 50 * kMiB;

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

// Random bytes of a group of its own, written with plain writes: no block is shared yet.
void WriteTwins(const std::string& folder, int group, std::int64_t bytes) {
  std::string content(std::size_t(bytes), '\0');
  std::uint64_t x = 0x9e3779b97f4a7c15ull * std::uint64_t(group + 1);
  for (std::size_t i = 0; i < content.size(); i += 8) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    std::memcpy(content.data() + i, &x, 8);
  }
  for (const char* side : {"a", "b"}) {
    std::ofstream(folder + "/" + side + "/g" + std::to_string(group) + ".bin", std::ios::binary)
        << content;
  }
}

// The image with its files, made once and kept between runs.
std::string MakeImage(const std::string& base, const std::string& mnt) {
  const std::string image = base + "/template.img";
  if (std::filesystem::exists(base + "/.complete")) return image;
  std::filesystem::create_directories(mnt);
  if (!Run("truncate -s 24G '" + image + "' && mkfs.btrfs -q -f '" + image + "' >/dev/null && " +
           "mount -o loop '" + image + "' '" + mnt + "'")) {
    return {};
  }
  for (const char* side : {"/a", "/b"}) std::filesystem::create_directories(mnt + side);
  for (int g = 0; g < 1000; ++g) WriteTwins(mnt, g, kMiB);
  for (int g = 1000; g < 1200; ++g) WriteTwins(mnt, g, 50 * kMiB);
  Run("umount '" + mnt + "'");
  std::ofstream(base + "/.complete") << "";
  return image;
}

// A fresh copy of the image mounted at mnt, nothing of it in memory.
bool MountFreshCopy(const std::string& image, const std::string& copy, const std::string& mnt) {
  return Run("cp --sparse=always '" + image + "' '" + copy + "' && mount -o loop '" + copy + "' '" +
             mnt + "' && sync && echo 3 > /proc/sys/vm/drop_caches");
}

// A duplicate search and "开始处理" with one of the window's ways: seconds and bytes freed.
std::pair<double, std::int64_t> Reclaim(const std::string& mnt, int way) {
  const std::int64_t before = platform::FreeBytesAfterSync(mnt);
  bench::UseEmptyDigestCache();
  const auto start = std::chrono::steady_clock::now();
  bench::SearchWindow bench(mnt, "bin", true);
  bench::RunSearchToSummary(bench.window);
  QTest::keyClick(&bench.window, Qt::Key_D, Qt::ControlModifier);
  auto* window = bench.window.findChild<app::DuplicatesWindow*>();
  if (!window) return {0, 0};
  (way == 3 ? window->处理方式3 : window->处理方式4)->setChecked(true);
  window->超级按钮2->click();
  bench::WaitForPlan(bench.window);
  const double seconds = bench::Seconds(start);
  return {seconds, platform::FreeBytesAfterSync(mnt) - before};
}

}  // namespace

int main(int argc, char** argv) {
  if (geteuid() != 0) {
    std::printf("bench reclaim: skipped (a btrfs image needs root to mount)\n");
    return 0;
  }
  if (!Run("command -v mkfs.btrfs >/dev/null")) {
    std::printf("bench reclaim: skipped (btrfs-progs is not installed)\n");
    return 0;
  }
  QApplication application(argc, argv);
  const std::string base = (bench::DiskTempFolder() / "corvale-bench-reclaim").string();
  const std::string mnt = base + "/mnt", copy = base + "/copy.img";
  std::filesystem::create_directories(mnt);
  const std::string image = MakeImage(base, mnt);
  if (image.empty()) {
    std::printf("bench reclaim: skipped (no loop device could mount a btrfs image)\n");
    return 0;
  }
  setenv("XDG_STATE_HOME", (base + "/state").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
  double seconds[2] = {};
  double ratios[2] = {};
  for (int i = 0; i < 2; ++i) {
    if (!MountFreshCopy(image, copy, mnt)) return 1;
    const auto [s, freed] = Reclaim(mnt, i == 0 ? 3 : 4);
    seconds[i] = s;
    ratios[i] = double(freed) / double(kFurtherBytes);
    Run("umount '" + mnt + "'");
    std::filesystem::remove(copy);
  }
  double duperemove = 0;
  if (Run("command -v duperemove >/dev/null") && MountFreshCopy(image, copy, mnt)) {
    duperemove =
        bench::TimeCommand("duperemove -dr --hashfile='" + base + "/hashes' '" + mnt + "'");
    std::filesystem::remove(base + "/hashes");
    Run("umount '" + mnt + "'");
    std::filesystem::remove(copy);
  }
  std::printf(
      "bench reclaim: share_s=%.2f link_s=%.2f share_freed_ratio=%.3f link_freed_ratio=%.3f "
      "duperemove_s=%.2f ratio_duperemove=%.2f\n",
      seconds[0], seconds[1], ratios[0], ratios[1], duperemove,
      duperemove > 0 ? seconds[0] / duperemove : 0.0);
  return ratios[0] >= 0.99 && ratios[1] >= 0.99 ? 0 : 1;
}
