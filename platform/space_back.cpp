/*
 * Frees disk space held by identical copies in two ways. ShareBlocks asks the kernel to point the
 * further copy at the kept copy's blocks and turns its error or per-range status into a
 * ShareResult, while ExtentsShared compares FIEMAP maps to tell whether that is already so.
 * MayShareBlocks screens the file system by its statfs type, and FreeBytesAfterSync measures space
 * once pending writes are done. ReplaceWithHardLink instead gives the kept file a random hidden
 * second name beside the further copy and renames it over that copy, holding an flock on the kept
 * file so that RemoveStaleLinks run by another copy leaves it alone.
 */
#include "platform/space_back.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include "platform/file_ops.h"
#include "platform/file_system.h"

namespace corvale::platform {
namespace {

// 16 × 2^20 = 16777216 bytes per FIDEDUPERANGE call: a 40 MiB file goes in steps of 16, 16 and 8
// MiB.
constexpr std::int64_t kShareStep = 16 << 20;
constexpr unsigned long kBcachefsMagic = 0xca451a4e;

struct Extent {
  std::uint64_t logical, physical, length;
  bool operator==(const Extent&) const = default;
};

// The extents of a file, or nothing when FIEMAP cannot tell (or an extent is inline data, which
// is never shared).
std::optional<std::vector<Extent>> ExtentsOf(int fd) {
  std::vector<Extent> extents;
  constexpr unsigned kBatch = 256;
  std::vector<unsigned char> buffer(sizeof(fiemap) + kBatch * sizeof(fiemap_extent));
  std::uint64_t start = 0;
  for (;;) {
    auto* map = reinterpret_cast<fiemap*>(buffer.data());
    std::fill(buffer.begin(), buffer.end(), 0);
    map->fm_start = start;
    map->fm_length = FIEMAP_MAX_OFFSET - start;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = kBatch;
    if (ioctl(fd, FS_IOC_FIEMAP, map) != 0) return std::nullopt;
    // Nothing mapped from start onwards: an empty or all-hole file ends here with an empty list,
    // and a later batch returns what the earlier batches gathered.
    if (map->fm_mapped_extents == 0) return extents;
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
      const fiemap_extent& e = map->fm_extents[i];
      if (e.fe_flags & (FIEMAP_EXTENT_DATA_INLINE | FIEMAP_EXTENT_UNKNOWN)) return std::nullopt;
      extents.push_back({e.fe_logical, e.fe_physical, e.fe_length});
      if (e.fe_flags & FIEMAP_EXTENT_LAST) return extents;
      // A batch of 256 that ends without FIEMAP_EXTENT_LAST leads to another call starting just
      // past the last extent seen.
      start = e.fe_logical + e.fe_length;
    }
  }
}

std::string NewHiddenName(const std::string& folder) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = folder + "/" + kLinkPrefix;
  // Six characters drawn from 62 (the array's size less its terminating NUL); a clash with an
  // existing name makes the caller try again.
  for (int i = 0; i < 6; ++i) name.push_back(kLetters[random() % (sizeof kLetters - 1)]);
  return name;
}

}  // namespace

ShareResult ShareBlocks(int keptFd, int furtherFd, std::int64_t size) {
  std::vector<unsigned char> buffer(sizeof(file_dedupe_range) + sizeof(file_dedupe_range_info));
  for (std::int64_t at = 0; at < size;) {
    std::fill(buffer.begin(), buffer.end(), 0);
    auto* range = reinterpret_cast<file_dedupe_range*>(buffer.data());
    range->src_offset = std::uint64_t(at);
    range->src_length = std::uint64_t(std::min(kShareStep, size - at));
    range->dest_count = 1;
    range->info[0].dest_fd = furtherFd;
    range->info[0].dest_offset = std::uint64_t(at);
    // A failed ioctl and a negative per-destination status both become a positive errno for the
    // switch below.
    int error = ioctl(keptFd, FIDEDUPERANGE, range) != 0 ? errno : 0;
    if (!error && range->info[0].status < 0) error = -range->info[0].status;
    switch (error) {
      case 0:
        break;
      case EOPNOTSUPP:
      case EINVAL:
      case EXDEV:
        return ShareResult::kUnsupported;
      case EPERM:
      case ETXTBSY:
      case EBADF:
      case EACCES:
        return ShareResult::kRefused;
      default:
        return ShareResult::kDiffers;
    }
    // A step that shared zero bytes would never advance at, so it ends the loop as kDiffers.
    if (range->info[0].status == FILE_DEDUPE_RANGE_DIFFERS || range->info[0].bytes_deduped == 0) {
      return ShareResult::kDiffers;
    }
    // The kernel may share less than was asked; the next step starts right after what it did
    // share.
    at += std::int64_t(range->info[0].bytes_deduped);
  }
  return ShareResult::kShared;
}

bool ExtentsShared(int a, int b) {
  const auto first = ExtentsOf(a);
  const auto second = ExtentsOf(b);
  // An empty map gives false, so two empty files never count as already shared.
  return first && second && !first->empty() && *first == *second;
}

bool MayShareBlocks(int fd) {
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0) return false;
  const auto type = static_cast<unsigned long>(fs.f_type);
  return type == BTRFS_SUPER_MAGIC || type == XFS_SUPER_MAGIC || type == kBcachefsMagic;
}

std::int64_t FreeBytesAfterSync(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  // Flushing first lets btrfs commit and release blocks that a share just freed; a failed syncfs
  // is ignored and the count is taken anyway.
  syncfs(fd);
  struct statfs fs {};
  const bool ok = fstatfs(fd, &fs) == 0;
  close(fd);
  return ok ? std::int64_t(fs.f_bfree) * std::int64_t(fs.f_bsize) : 0;
}

LinkResult ReplaceWithHardLink(const std::string& kept, int keptFd, const std::string& further) {
  const std::string folder = FolderOfPath(further);
  // Held while the hidden name exists: a sweep of another copy of the program skips it.
  if (flock(keptFd, LOCK_EX) != 0) return LinkResult::kFailed;
  std::string hidden;
  bool linked = false;
  // Up to ten random names; only EEXIST is worth another try, and any other link error stops at
  // once.
  for (int attempt = 0; attempt < 10 && !linked; ++attempt) {
    hidden = NewHiddenName(folder);
    linked = linkat(AT_FDCWD, kept.c_str(), AT_FDCWD, hidden.c_str(), 0) == 0;
    if (!linked && errno != EEXIST) break;
  }
  bool replaced = false;
  if (linked) {
    // rename replaces further in one step, so its name always stands for the old copy or for kept;
    // on failure the hidden name is removed again.
    replaced = rename(hidden.c_str(), further.c_str()) == 0;
    if (!replaced) unlink(hidden.c_str());
  }
  flock(keptFd, LOCK_UN);
  if (!replaced) return LinkResult::kFailed;
  // Done after the lock is released, since the rename is already in place and this only makes it
  // durable; a folder that cannot be opened does not turn the result into a failure.
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return LinkResult::kLinked;
}

void RemoveStaleLinks(const std::string& folder) {
  // A hidden name is a second name of a kept copy: never the last name of a file.
  RemoveStaleHiddenFiles(folder, kLinkPrefix, 2);
}

}  // namespace corvale::platform
