// Times a duplicate run (search with "显示重复文件") over 100,000 small files beside jdupes -r on
// the same tree, both under the usual desktop open-file limit of 1,024, and checks that every
// group of identical files is found. A repeat run over the warm digest cache is timed beside a
// plain search and beside a statx of every candidate, which it cannot avoid; both runs beside the
// same work done with no bookkeeping at all.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "app/main_window.h"
#include "bench/bench_support.h"
#include "bench/bench_window.h"
#include "duplicates/digest_job.h"
#include "duplicates/md5_digest.h"
#include "platform/file_system.h"
#include "search/walk.h"

using namespace corvale;

namespace {

constexpr int kFiles = bench::kScaleFiles;

// Takes paths off a shared list until none is left. For a first run (digest set) each file is
// opened, checked with statx and read through MD5; for a repeat run a statx of the path is all
// the file costs, as the digest cache answers before anything is opened.
void TakePaths(const std::vector<std::string>& paths, std::atomic<std::size_t>& next, bool digest) {
  duplicates::Md5Digest md5;
  constexpr std::size_t kReadBytes = 256 * 1024;  // the chunk a worker read before it had lanes
  std::vector<char> buffer(kReadBytes);
  for (std::size_t i; (i = next++) < paths.size();) {
    struct statx sx {};
    if (!digest) {
      statx(AT_FDCWD, paths[i].c_str(), 0, STATX_BASIC_STATS, &sx);
      continue;
    }
    const int fd = open(paths[i].c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &sx);
    md5.Begin();
    for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;) {
      md5.Add(buffer.data(), std::size_t(n));
    }
    md5.Finish();
    close(fd);
  }
}

// Seconds for every core to take the paths, this thread only once it has done `first`.
double TakeOnEveryCore(const std::vector<std::string>& paths, bool digest,
                       const std::function<void()>& first) {
  const auto start = std::chrono::steady_clock::now();
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> others;
  for (unsigned t = 1; t < std::max(1u, std::thread::hardware_concurrency()); ++t) {
    others.emplace_back([&] { TakePaths(paths, next, digest); });
  }
  first();
  TakePaths(paths, next, digest);
  for (auto& thread : others) thread.join();
  return bench::Seconds(start);
}

// Seconds to read the identity of every path with statx, on every core: what a repeat run must
// still do for each candidate, since a cached digest counts only for the file as it is now.
double StatEvery(const std::vector<std::string>& paths) {
  return TakeOnEveryCore(paths, false, [] {});
}

// Seconds for a duplicate run without any of the program's bookkeeping: the search's own walk
// (a statx of every file) on this thread while the other cores take the candidates, as
// TakePaths does for the first run or the repeat; the walk joins them when it is done. No list, no
// sizes compared, no cache: what a run could take at best here, for a first run with OpenSSL's MD5
// a file at a time (the program's lanes digest sixteen at once; lanes_limit_s counts those).
double IdealRun(const std::string& root, const std::vector<std::string>& candidates, bool digest) {
  return TakeOnEveryCore(candidates, digest, [&] {
    search::WalkFolder(root, "", true, [](std::string_view name, const std::string&, int folderFd) {
      platform::StatAt(folderFd, name.data());
    });
  });
}

// Seconds for the walk plus every candidate opened, read and digested through the program's
// MD5 lanes on every core (the walk on this thread, then it joins the digesting): a first run
// without list, cache or window.
double IdealLanesRun(const std::string& root, const std::vector<std::string>& candidates) {
  const auto start = std::chrono::steady_clock::now();
  std::atomic<std::size_t> next{0};
  const std::atomic<bool> cancelled{false};
  const duplicates::NextJob take = [&]() -> std::optional<duplicates::DigestJob> {
    const std::size_t i = next++;
    if (i >= candidates.size()) return std::nullopt;
    duplicates::DigestJob job;
    job.path = duplicates::JobPath(candidates[i]);
    struct stat st {};
    stat(candidates[i].c_str(), &st);  // what the walk's facts give a job
    job.expectedSize = st.st_size;
    job.device = st.st_dev;
    job.inode = st.st_ino;
    return job;
  };
  std::vector<std::thread> others;
  for (unsigned t = 1; t < std::max(1u, std::thread::hardware_concurrency()); ++t) {
    others.emplace_back([&] { duplicates::RunDigestJobs(take, cancelled); });
  }
  search::WalkFolder(root, "", true, [](std::string_view name, const std::string&, int folderFd) {
    platform::StatAt(folderFd, name.data());
  });
  duplicates::RunDigestJobs(take, cancelled);
  for (auto& thread : others) thread.join();
  return bench::Seconds(start);
}

// Groups of identical contents among the tree's files, counted by reading every file.
std::size_t TrueGroups(const std::string& root) {
  std::map<std::pair<std::size_t, std::string>, int> copies;  // (size, content hash) -> files
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".dat") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), {});
    ++copies[{content.size(), std::to_string(std::hash<std::string>{}(content))}];
  }
  std::size_t groups = 0;
  for (const auto& [key, count] : copies) groups += count >= 2;
  return groups;
}

}  // namespace

int main(int argc, char** argv) {
  const rlimit desktop{1024, 1024};
  setrlimit(RLIMIT_NOFILE, &desktop);
  QApplication application(argc, argv);
  const std::string root = bench::MakeScaleTree();
  bench::WaitUntilSettled(root + "/.complete", "dupscale");
  bench::WarmUp(root);
  bench::TimeCommand("find '" + root + "' -name '*.dat' -exec cat {} +");
  const std::size_t trueGroups = TrueGroups(root);

  // The first run of a new window over an empty digest cache, then a repeat over the unchanged
  // tree with the cache warm; each best of five.
  double best = 1e9, repeat = 1e9;
  std::size_t files = 0, groupCount = 0, repeatGroups = 0;
  double candidateBytes = 0;
  std::vector<std::string> candidatePaths;
  for (int round = 0; round < 5; ++round) {
    bench::UseEmptyDigestCache();
    bench::SearchWindow bench(root, "dat", true);
    best = std::min(best, bench::RunSearchToSummary(bench.window));
    const auto countGroups = [&] {
      std::set<std::int32_t> groups;
      for (const auto& row : bench.records.list) {
        if (row.InGroup()) groups.insert(row.mark);
      }
      return groups.size();
    };
    groupCount = countGroups();
    files = bench.records.list.Size();
    // Candidates are the files that share their byte size with another.
    std::map<std::int64_t, int> bySize;
    for (const auto& row : bench.records.list) ++bySize[row.byteSize];
    candidateBytes = 0;
    for (const auto& [size, count] : bySize)
      candidateBytes += count >= 2 ? double(size) * count : 0;
    candidatePaths.clear();
    for (const auto& row : bench.records.list) {
      if (bySize[row.byteSize] >= 2) candidatePaths.emplace_back(row.Path());
    }
    repeat = std::min(repeat, bench::RunSearchToSummary(bench.window));
    repeatGroups = countGroups();
  }
  double searchBest = 1e9;
  {
    bench::SearchWindow plain(root, "dat", false);
    for (int round = 0; round < 3; ++round) {
      searchBest = std::min(searchBest, bench::RunSearchToSummary(plain.window));
    }
  }
  double walk = 1e9;
  for (int round = 0; round < 3; ++round) {
    walk = std::min(walk, bench::TimeCommand("find '" + root + "' -name '*.dat' > /dev/null"));
  }
  // The walk, then every candidate byte through MD5 on every core: OpenSSL's, a file at a time
  // (limit_s), or the program's sixteen lanes at once (lanes_limit_s).
  const double cores = std::thread::hardware_concurrency();
  const double limit = walk + candidateBytes / (bench::Md5BytesPerSecond() * cores);
  const double lanesLimit = walk + candidateBytes / (bench::Md5LanesBytesPerSecond() * cores);
  double stats = 1e9;
  for (int round = 0; round < 3; ++round) stats = std::min(stats, StatEvery(candidatePaths));
  double idealFirst = 1e9, idealRepeat = 1e9;
  for (int round = 0; round < 3; ++round) {
    idealFirst = std::min(idealFirst, IdealRun(root, candidatePaths, true));
    idealRepeat = std::min(idealRepeat, IdealRun(root, candidatePaths, false));
  }
  double idealLanes = 1e9;
  for (int round = 0; round < 3; ++round) {
    idealLanes = std::min(idealLanes, IdealLanesRun(root, candidatePaths));
  }
  double jdupesBest = 1e9;
  for (int round = 0; round < 3; ++round) {
    jdupesBest =
        std::min(jdupesBest, bench::TimeCommand("ulimit -n 1024; jdupes -r '" + root + "'"));
  }
  std::printf(
      "bench dupscale: files=%zu groups=%zu true_groups=%zu corvale_s=%.3f jdupes_s=%.3f "
      "ratio_jdupes=%.2f limit_s=%.3f ratio_limit=%.2f repeat_s=%.3f ratio_repeat_jdupes=%.2f "
      "search_s=%.3f ratio_repeat_search=%.2f stats_s=%.3f ideal_first_s=%.3f "
      "ideal_repeat_s=%.3f lanes_limit_s=%.3f ratio_lanes_limit=%.2f ideal_lanes_s=%.3f "
      "ratio_ideal_lanes=%.2f\n",
      files, groupCount, trueGroups, best, jdupesBest, best / jdupesBest, limit, best / limit,
      repeat, repeat / jdupesBest, searchBest, repeat / searchBest, stats, idealFirst, idealRepeat,
      lanesLimit, best / lanesLimit, idealLanes, best / idealLanes);
  return groupCount == trueGroups && repeatGroups == trueGroups && files == kFiles ? 0 : 1;
}
