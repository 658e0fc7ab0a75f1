// The digest of one candidate file, read in chunks on a digest worker and reported whether
// it succeeded or not, so that every duplicate run ends. A job opens its file only when a worker
// starts it and closes it when it ends: a worker holds at most sixteen descriptors, however many
// candidates a run has.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "duplicates/digest_cache.h"
#include "resultlist/digest.h"

namespace corvale::duplicates {

// Bytes read at a time into each of a worker's sixteen lanes: a megabyte a worker, within the
// core's own cache when the digest reads the bytes back after the copy from the page cache.
inline constexpr std::size_t kDigestLaneBytes = 64 * 1024;

// A job's path. The jobs of one hand-over share one buffer of NUL-terminated paths, which the
// last of them lets go: thousands of files handed over at once take one allocation, not one each.
class JobPath {
 public:
  JobPath() = default;
  explicit JobPath(std::string path)
      : paths_(std::make_shared<const std::string>(std::move(path))) {}
  JobPath(std::shared_ptr<const std::string> paths, std::size_t at)
      : paths_(std::move(paths)), at_(at) {}
  const char* c_str() const { return paths_ ? paths_->c_str() + at_ : ""; }

 private:
  std::shared_ptr<const std::string> paths_;
  std::size_t at_ = 0;
};

struct DigestJob {
  JobPath path;
  // The file as it was listed: only that very file, at that size, is digested.
  std::int64_t expectedSize = 0;
  dev_t device = 0;
  ino_t inode = 0;
  std::size_t slot = 0;  // where its run keeps the digest
  // Digests of earlier runs, or none: a run without a cache reads every file.
  DigestCache* cache = nullptr;
  // The file's identity as the search's own statx took it, when the user could read it then: the
  // cache is asked with it, without a second look. Without it, a statx of the path is taken.
  std::optional<FileIdentity> listed;
  // Counts the bytes the job read, where someone wants to know (tests, benchmarks).
  std::atomic<std::uint64_t>* bytesRead = nullptr;
  // Called on the worker with the digest, or nothing when the file could not be read whole as
  // listed. Not called when the job was cancelled.
  std::function<void(std::size_t slot, const std::optional<resultlist::Digest>& digest)> done;
};

// Hands a worker its next job, or nothing when there is none for now.
using NextJob = std::function<std::optional<DigestJob>()>;

// Takes jobs from next until it gives none and every file taken has ended, and reports each
// through its done. Up to LanesPerWorker() files are open at once and digested together
// (Md5Lanes); a file that finds no free descriptor waits until one of them has ended.
// A file gets a digest only when it can be opened and read whole, is still the listed file
// (device, inode, size) and did not change while it was read. With a cache, a readable file
// cached unchanged is not even opened, and a new digest is kept.
// Gives up between reads once cancelled is set, and then reports nothing.
void RunDigestJobs(const NextJob& next, const std::atomic<bool>& cancelled);

// The same with at most `lanes` files open at once (1 to 16).
void RunDigestJobsInLanes(int lanes, const NextJob& next, const std::atomic<bool>& cancelled);

// Files a worker keeps open at once: sixteen, unless the workers, one per core, would then hold
// more than half of the descriptors this process may open. The rest are for the walk, which must
// never find itself without one, the cache and the window.
int LanesPerWorker();

// One job's digest, or nothing as RunDigestJobs decides.
std::optional<resultlist::Digest> ComputeDigest(const DigestJob& job,
                                                const std::atomic<bool>& cancelled);

}  // namespace corvale::duplicates
