// Which kind of file system holds an open file or folder, told by its statfs type.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace corvale::platform {

enum class FileSystemKind {
  // The kernel's own views (proc, sysfs, devtmpfs, cgroup, ...): no files of the user's, and
  // links that lead into other processes' folders.
  kPseudo,
  // tmpfs and ramfs: nothing is ever written back, so times tell nothing of a shared mapping.
  kMemory,
  // ext2/3/4, XFS, btrfs, f2fs: device, inode and change time name one state of one file.
  kLocalDisk,
  // Everything else: network and FUSE file systems, images, overlays, FAT, NTFS...
  kOther,
};

// The kind of the file system that holds the open descriptor fd; kOther when it cannot be told.
FileSystemKind KindOfFileSystem(int fd);

// The file system's own identity, for the kinds whose device, inode and change time name one state
// of one file (kLocalDisk): it survives a remount and differs between two file systems that got
// the same device number one after the other. From the file system's UUID: ext2/3/4 and btrfs
// give it as statfs's f_fsid; XFS and f2fs only through the /dev/disk/by-uuid names of their
// block device. Nothing for another kind or when none can be had.
std::optional<std::uint64_t> FileSystemIdentity(int fd);

// The fstype column of /proc/self/mountinfo for the mount with this device number, or "".
std::string MountTypeOfDevice(dev_t device);

// A walk's rule for the kernel's views (proc, sysfs, devtmpfs, ...): their folders hold no files
// of the user's, and /proc's links lead into every process's folders under names that die with
// the process, so a walk stays out of them unless it began in one. Each device is asked once.
class KernelViewsRule {
 public:
  // Whether the walk leaves out the open folder folderFd on device; the first folder asked
  // about is where the walk began.
  bool LeavesOut(dev_t device, int folderFd) {
    if (!startDevice_) startDevice_ = device;
    if (device == *startDevice_) return false;
    const auto [place, added] = kinds_.try_emplace(device, FileSystemKind::kOther);
    if (added) place->second = KindOfFileSystem(folderFd);
    return place->second == FileSystemKind::kPseudo;
  }

 private:
  std::optional<dev_t> startDevice_;
  std::unordered_map<dev_t, FileSystemKind> kinds_;
};

}  // namespace corvale::platform
