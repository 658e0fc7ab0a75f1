// Times a duplicate run (search with "显示重复文件") over 1 GB of cached files, half of them in
// groups of identical files, beside md5sum over the same candidate files and fdupes -r.
#include <QApplication>
#include <cstdio>
#include <random>
#include <set>
#include <thread>

#include "app/main_window.h"
#include "bench/bench_support.h"
#include "bench/bench_window.h"

using namespace corvale;

namespace {

// 200 files of 5 MiB: 50 pairs of identical files and 100 files of the same size that differ.
std::string MakeDuplicateTree() {
  const std::string root = (bench::DiskTempFolder() / "corvale-bench-dups").string();
  if (std::filesystem::exists(root + "/.complete")) return root;
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root + "/a");
  std::filesystem::create_directories(root + "/b");
  std::mt19937_64 random(7);
  std::string content(5 << 20, '\0');
  for (int i = 0; i < 150; ++i) {
    for (auto& c : content) c = char(random());
    std::ofstream(root + "/a/f" + std::to_string(i) + ".dat", std::ios::binary) << content;
    if (i < 50)
      std::ofstream(root + "/b/f" + std::to_string(i) + ".dat", std::ios::binary) << content;
  }
  std::ofstream(root + "/.complete") << "";
  return root;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const std::string root = MakeDuplicateTree();
  bench::WarmUp(root);
  bench::TimeCommand("cat $(find '" + root + "' -name '*.dat')");

  // Each round a first run: a new window over an empty digest cache.
  double best = 1e9;
  std::size_t groups = 0, files = 0;
  for (int round = 0; round < 3; ++round) {
    bench::UseEmptyDigestCache();
    bench::SearchWindow bench(root, "dat", true);
    best = std::min(best, bench::RunSearchToSummary(bench.window));
    std::set<std::int32_t> marks;
    for (const auto& row : bench.records.list) {
      if (row.InGroup()) marks.insert(row.mark);
    }
    groups = marks.size();
    files = bench.records.list.Size();
  }
  const std::string list = "find '" + root + "' -name '*.dat' -print0 | xargs -0 ";
  double md5sumBest = 1e9, fdupesBest = 1e9;
  for (int round = 0; round < 3; ++round) {
    md5sumBest = std::min(md5sumBest, bench::TimeCommand(list + "md5sum"));
    fdupesBest = std::min(fdupesBest, bench::TimeCommand("fdupes -r '" + root + "'"));
  }
  // Every file is a candidate (one size): the run can be no faster than all bytes through MD5 on
  // every core. limit_s counts OpenSSL's MD5, a file at a time per core; lanes_limit_s the
  // program's sixteen lanes at once, which leaves the read from the page cache as the main cost.
  const double bytes = 200.0 * (5 << 20);
  const double cores = std::thread::hardware_concurrency();
  const double limit = bytes / (bench::Md5BytesPerSecond() * cores);
  const double lanesLimit = bytes / (bench::Md5LanesBytesPerSecond() * cores);
  std::printf(
      "bench duplicates: files=%zu groups=%zu bytes=%.0f corvale_s=%.3f md5sum_s=%.3f "
      "fdupes_s=%.3f ratio_md5sum=%.2f ratio_fdupes=%.2f limit_s=%.3f ratio_limit=%.2f "
      "lanes_limit_s=%.3f ratio_lanes_limit=%.2f\n",
      files, groups, bytes, best, md5sumBest, fdupesBest, best / md5sumBest, best / fdupesBest,
      limit, best / limit, lanesLimit, best / lanesLimit);
  return files == 200 && groups == 50 ? 0 : 1;
}
