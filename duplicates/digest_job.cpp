#include "duplicates/digest_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "duplicates/md5_digest.h"

namespace corvale::duplicates {
namespace {

// The job's file, open for as long as the job runs.
class OpenFile {
 public:
  // O_NONBLOCK: a path that became a FIFO since the search must not hang a worker.
  explicit OpenFile(const char* path)
      : fd_(open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)) {}
  ~OpenFile() {
    if (fd_ >= 0) close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The identity while it is still the listed file: a regular file on the listed device and inode,
// at the listed size. One statx serves both this check and the cache.
std::optional<FileIdentity> Listed(std::optional<FileIdentity> identity, const DigestJob& job) {
  if (!identity || identity->device != std::uint64_t(job.device) ||
      identity->inode != std::uint64_t(job.inode) || identity->size != job.expectedSize) {
    return std::nullopt;
  }
  return identity;
}

// The cached digest of the listed file, asked before it is opened: opening and closing a file
// costs the kernel twice what a statx of its path does, and a repeat run finds nearly every file
// in the cache. Anything but a hit goes the way of a file that was never cached.
std::optional<resultlist::Digest> CachedBeforeOpening(const DigestJob& job,
                                                      std::optional<FileIdentity>& asked) {
  if (!job.cache || !job.cache->MayHit()) return std::nullopt;
  asked = Listed(ReadableIdentityAt(job.path.c_str()), job);
  return asked ? job.cache->Lookup(*asked) : std::nullopt;
}

}  // namespace

std::optional<resultlist::Digest> ComputeDigest(const DigestJob& job,
                                                const std::atomic<bool>& cancelled) {
  std::optional<FileIdentity> asked;
  if (auto cached = CachedBeforeOpening(job, asked)) return cached;
  const OpenFile file(job.path.c_str());
  if (file.fd() < 0) return std::nullopt;
  const std::optional<FileIdentity> identity = Listed(IdentityOf(file.fd()), job);
  if (!identity) return std::nullopt;
  // A file that changed between the two looks is asked about again as it is now.
  if (job.cache && identity != asked) {
    if (auto cached = job.cache->Lookup(*identity)) return cached;
  }
  // One buffer and one digest context per worker thread, reused by every job: memory stays
  // bounded by one chunk.
  thread_local std::unique_ptr<char[]> buffer(new char[kDigestChunkBytes]);
  thread_local Md5Digest digest;
  // Read-ahead already covers a file smaller than a chunk; the advice would only cost a call.
  if (job.expectedSize > std::int64_t(kDigestChunkBytes)) {
    posix_fadvise(file.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  digest.Begin();
  std::int64_t total = 0;
  while (total < job.expectedSize) {
    if (cancelled.load(std::memory_order_relaxed)) return std::nullopt;
    const ssize_t n = read(file.fd(), buffer.get(), kDigestChunkBytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;  // a read error, or the file ended before its listed size
    digest.Add(buffer.get(), std::size_t(n));
    total += n;
    if (job.bytesRead) *job.bytesRead += std::uint64_t(n);
  }
  // A file that grew or shrank while it was read is not judged by a part of it.
  const std::optional<FileIdentity> after = Listed(IdentityOf(file.fd()), job);
  if (total != job.expectedSize || !after) return std::nullopt;
  digest.Finish();
  // Kept only when nothing about the file changed while it was read.
  if (job.cache && after == identity) job.cache->Store(*identity, digest.Bytes());
  return digest.Bytes();
}

void RunDigestJob(DigestJob& job, const std::atomic<bool>& cancelled) {
  const auto digest = ComputeDigest(job, cancelled);
  if (!cancelled.load() && job.done) job.done(job.slot, digest);
}

}  // namespace corvale::duplicates
