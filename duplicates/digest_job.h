// The digest of one candidate file, read in chunks on a digest worker and reported whether
// it succeeded or not, so that every duplicate run ends. A job opens its file only when a worker
// starts it and closes it when it ends: the descriptors a run holds never grow with the number of
// candidates.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "duplicates/digest_cache.h"
#include "resultlist/result_list.h"

namespace corvale::duplicates {

// Memory stays bounded by one chunk per worker, and a chunk this small is still in the core's own
// cache when the digest reads it back after the copy from the page cache: big files digest
// several per cent faster than in chunks of megabytes.
inline constexpr std::size_t kDigestChunkBytes = 256 * 1024;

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
  // Counts the bytes the job read, where someone wants to know (tests, benchmarks).
  std::atomic<std::uint64_t>* bytesRead = nullptr;
  // Called on the worker with the digest, or nothing when the file could not be read whole as
  // listed. Not called when the job was cancelled.
  std::function<void(std::size_t slot, const std::optional<resultlist::Digest>& digest)> done;
};

// Opens the job's file and returns its digest, or nothing when it cannot be opened or read, when
// it is no longer the listed file (another device, inode or size), or when it changed while it
// was read. With a cache, a readable file cached unchanged is not even opened, and a new digest
// is kept.
// Gives up between chunks once cancelled is set.
std::optional<resultlist::Digest> ComputeDigest(const DigestJob& job,
                                                const std::atomic<bool>& cancelled);

// The pool's job function: computes the digest and reports it through job.done.
void RunDigestJob(DigestJob& job, const std::atomic<bool>& cancelled);

}  // namespace corvale::duplicates
