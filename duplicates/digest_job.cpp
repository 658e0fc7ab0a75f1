#include "duplicates/digest_job.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include "duplicates/md5_lanes.h"

namespace corvale::duplicates {
namespace {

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
  asked = Listed(job.listed ? job.listed : ReadableIdentityAt(job.path.c_str()), job);
  if (!asked || !job.cache->Admit(*asked, -1, job.path.c_str())) return std::nullopt;
  return job.cache->Lookup(*asked);
}

// Runs jobs up to sixteen at a time, one per lane of an Md5Lanes: each lane reads its file a buffer
// at a time, and every step digests as many whole blocks in all busy lanes as the emptiest has.
class LaneRun {
 public:
  LaneRun(int lanes, const NextJob& next, const std::atomic<bool>& cancelled)
      : laneCount_(std::clamp(lanes, 1, Md5Lanes::kLanes)), next_(next), cancelled_(cancelled) {
    // One buffer per worker thread, kept for its every run.
    thread_local std::unique_ptr<unsigned char[]> buffers(
        new unsigned char[Md5Lanes::kLanes * kDigestLaneBytes]);
    for (int i = 0; i < Md5Lanes::kLanes; ++i)
      lanes_[i].buffer = buffers.get() + i * kDigestLaneBytes;
  }
  LaneRun(const LaneRun&) = delete;
  LaneRun& operator=(const LaneRun&) = delete;
  ~LaneRun() {
    for (Lane& lane : lanes_) Close(lane);
  }

  void Run() {
    while (!cancelled_.load(std::memory_order_relaxed)) {
      Fill();
      if (busy_ == 0) return;
      Step();
    }
  }

 private:
  struct Lane {
    std::optional<DigestJob> job;  // set while the lane digests a file
    int fd = -1;
    FileIdentity identity;
    bool kept = false;  // its file system's digests are kept
    std::int64_t readStartedNs = 0;
    std::int64_t read = 0;
    std::size_t begin = 0, end = 0;  // the buffer's bytes not digested yet
    unsigned char* buffer = nullptr;
    // Its next bytes are not in memory: asked for since the worker's `waitingSince`-th wait.
    bool waiting = false;
    std::uint64_t waitingSince = 0;
  };

  // Starts jobs in the free lanes while there are any for now. A job put off for want of a
  // descriptor waits until a lane has ended its file.
  void Fill() {
    for (int i = 0; i < laneCount_; ++i) {
      while (!lanes_[i].job) {
        std::optional<DigestJob> job = held_ ? std::exchange(held_, std::nullopt) : next_();
        if (!job) return;
        Start(i, std::move(*job));
        if (held_) return;
      }
    }
  }

  void Start(int i, DigestJob job) {
    std::optional<FileIdentity> asked;
    if (auto cached = CachedBeforeOpening(job, asked)) return Report(job, cached);
    // Before the first read: a file whose times are not well before this may still change
    // unseen, and its digest is not kept.
    const std::int64_t readStartedNs = job.cache ? job.cache->NowNs() : 0;
    const int fd = open(job.path.c_str(), kOpenFlags);
    // Out of descriptors: the file is not unreadable, it waits for one of this worker's own.
    if (fd < 0 && (errno == EMFILE || errno == ENFILE) && busy_ > 0) {
      held_ = std::move(job);
      return;
    }
    std::optional<FileIdentity> identity = Listed(fd < 0 ? std::nullopt : IdentityOf(fd), job);
    const bool kept = identity && job.cache && job.cache->Admit(*identity, fd, nullptr);
    // A file that changed between the two looks is asked about again as it is now.
    std::optional<resultlist::Digest> cached;
    if (kept && identity != asked) cached = job.cache->Lookup(*identity);
    if (!identity || cached) {
      if (fd >= 0) close(fd);
      return Report(job, cached);
    }
    // Read-ahead already covers a file that fits the buffer; the advice would only cost a call.
    if (job.expectedSize > std::int64_t(kDigestLaneBytes)) {
      posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    Lane& lane = lanes_[i];
    lane.job = std::move(job);
    lane.fd = fd;
    lane.identity = *identity;
    lane.kept = kept;
    lane.readStartedNs = readStartedNs;
    lane.read = 0;
    lane.begin = lane.end = 0;
    lane.waiting = false;
    ++busy_;
    md5_.Begin(i);
    Load(i);
  }

  // Reads until the lane has a whole block to digest, or ends it when its file is read whole or
  // cannot be. Unless it may wait, bytes that are not in memory yet are only asked for, and the
  // lane waits for them while the others go on: a worker keeps a disk busy with up to sixteen
  // reads at once instead of one.
  void Load(int i, bool mayWait = false) {
    Lane& lane = lanes_[i];
    for (;;) {
      if (lane.end - lane.begin >= Md5Lanes::kBlockBytes) return;
      if (lane.read == lane.job->expectedSize) return Finish(i);
      if (cancelled_.load(std::memory_order_relaxed)) return;
      std::memmove(lane.buffer, lane.buffer + lane.begin, lane.end - lane.begin);
      lane.end -= lane.begin;
      lane.begin = 0;
      const ssize_t n = ReadSome(lane, mayWait);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN && !mayWait) {
        if (!lane.waiting) {
          posix_fadvise(lane.fd, lane.read, off_t(kDigestLaneBytes - lane.end),
                        POSIX_FADV_WILLNEED);
          lane.waiting = true;
          lane.waitingSince = ++waits_;
        }
        return;
      }
      lane.waiting = false;
      // A read error, the file ended before its listed size, or it grew since it was listed.
      if (n <= 0 || lane.read + n > lane.job->expectedSize) return End(i, std::nullopt);
      lane.read += n;
      lane.end += std::size_t(n);
      if (lane.job->bytesRead) *lane.job->bytesRead += std::uint64_t(n);
    }
  }

  // Reads what fits the lane's buffer; without mayWait only what is in memory already (EAGAIN
  // when nothing is), where the kernel and the file system can tell.
  ssize_t ReadSome(Lane& lane, bool mayWait) {
    iovec into{lane.buffer + lane.end, kDigestLaneBytes - lane.end};
    if (!mayWait && readsWithoutWaiting_) {
      const ssize_t n = preadv2(lane.fd, &into, 1, -1, RWF_NOWAIT);
      if (n >= 0 || errno != EOPNOTSUPP) return n;
      readsWithoutWaiting_ = false;  // plain reads from now on
    }
    return read(lane.fd, into.iov_base, into.iov_len);
  }

  // Digests the whole blocks every lane with bytes in memory has, then refills the lanes it
  // emptied. Lanes waiting for their bytes are asked again only once no lane has any; when they
  // still have none, the one that asked first is waited for.
  void Step() {
    if (!AnyReady()) {
      for (int i = 0; i < Md5Lanes::kLanes; ++i) {
        if (lanes_[i].job && lanes_[i].waiting) Load(i);
      }
      if (!AnyReady()) return WaitForOldest();
    }
    Md5Lanes::LaneData data{};
    std::size_t blocks = SIZE_MAX;
    for (int i = 0; i < Md5Lanes::kLanes; ++i) {
      const Lane& lane = lanes_[i];
      if (!Ready(lane)) continue;
      data[i] = lane.buffer + lane.begin;
      blocks = std::min(blocks, (lane.end - lane.begin) / Md5Lanes::kBlockBytes);
    }
    md5_.AddBlocks(data, blocks);
    for (int i = 0; i < Md5Lanes::kLanes; ++i) {
      if (!data[i]) continue;
      lanes_[i].begin += blocks * Md5Lanes::kBlockBytes;
      Load(i);
    }
  }

  // Busy with bytes in memory: a whole block, unless a cancel stopped its reading.
  static bool Ready(const Lane& lane) { return lane.job && !lane.waiting; }
  bool AnyReady() const {
    return std::any_of(std::begin(lanes_), std::end(lanes_),
                       [](const Lane& l) { return Ready(l); });
  }

  void WaitForOldest() {
    int oldest = -1;
    for (int i = 0; i < Md5Lanes::kLanes; ++i) {
      const Lane& lane = lanes_[i];
      if (!lane.job) continue;
      if (oldest < 0 || lane.waitingSince < lanes_[oldest].waitingSince) oldest = i;
    }
    if (oldest >= 0) Load(oldest, true);
  }

  void Finish(int i) {
    Lane& lane = lanes_[i];
    // A file that grew or shrank while it was read is not judged by a part of it.
    std::optional<FileIdentity> after = Listed(IdentityOf(lane.fd), *lane.job);
    if (!after) return End(i, std::nullopt);
    after->volume = lane.identity.volume;
    const resultlist::Digest digest =
        md5_.Finish(i, lane.buffer + lane.begin, lane.end - lane.begin);
    // Kept only when nothing about the file changed while it was read.
    if (lane.kept && after == lane.identity) {
      lane.job->cache->Store(lane.identity, digest, lane.readStartedNs);
    }
    End(i, digest);
  }

  void End(int i, const std::optional<resultlist::Digest>& digest) {
    Lane& lane = lanes_[i];
    const DigestJob job = std::move(*lane.job);
    Close(lane);
    Report(job, digest);
  }

  void Close(Lane& lane) {
    if (!lane.job) return;
    close(lane.fd);
    lane.fd = -1;
    lane.job.reset();
    --busy_;
  }

  void Report(const DigestJob& job, const std::optional<resultlist::Digest>& digest) {
    if (!cancelled_.load() && job.done) job.done(job.slot, digest);
  }

  // O_NONBLOCK: a path that became a FIFO since the search must not hang a worker.
  static constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

  const int laneCount_;
  const NextJob& next_;
  const std::atomic<bool>& cancelled_;
  Md5Lanes md5_;
  Lane lanes_[Md5Lanes::kLanes];
  int busy_ = 0;
  std::optional<DigestJob> held_;
  std::uint64_t waits_ = 0;
  bool readsWithoutWaiting_ = true;
};

}  // namespace

int LanesPerWorker() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return Md5Lanes::kLanes;
  }
  const rlim_t workers = std::max(1u, std::thread::hardware_concurrency());
  return int(std::clamp<rlim_t>(limit.rlim_cur / 2 / workers, 1, Md5Lanes::kLanes));
}

void RunDigestJobs(const NextJob& next, const std::atomic<bool>& cancelled) {
  RunDigestJobsInLanes(LanesPerWorker(), next, cancelled);
}

void RunDigestJobsInLanes(int lanes, const NextJob& next, const std::atomic<bool>& cancelled) {
  LaneRun(lanes, next, cancelled).Run();
}

std::optional<resultlist::Digest> ComputeDigest(const DigestJob& job,
                                                const std::atomic<bool>& cancelled) {
  std::optional<resultlist::Digest> result;
  std::optional<DigestJob> one = job;
  one->done = [&](std::size_t, const std::optional<resultlist::Digest>& digest) {
    result = digest;
  };
  RunDigestJobs([&] { return std::exchange(one, std::nullopt); }, cancelled);
  return result;
}

}  // namespace corvale::duplicates
