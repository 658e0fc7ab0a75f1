/*
 * Sorts file systems into kinds by the f_type that fstatfs reports, matched against a fixed table
 * of kernel magic numbers, and reads /proc/self/mountinfo only where the type alone cannot tell
 * tmpfs from devtmpfs. FileSystemIdentity gives local-disk file systems a 64-bit identity.
 * ext2/3/4 and btrfs take it from f_fsid; XFS and f2fs take it from a hash of the
 * /dev/disk/by-uuid name whose block device holds the file.
 */
#include "platform/file_system_kind.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

namespace corvale::platform {
namespace {

// Types linux/magic.h of Debian 12 does not name.
constexpr unsigned long kF2fsMagic = 0xF2F52010;
constexpr unsigned long kBinfmtMiscMagic = 0x42494e4d;
constexpr unsigned long kFuseCtlMagic = 0x65735543;
constexpr unsigned long kMqueueMagic = 0x19800202;
constexpr unsigned long kConfigFsMagic = 0x62656570;

// Any type not listed, including a local disk file system missing from the table, is kOther.
FileSystemKind KindOfType(unsigned long type) {
  switch (type) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case PSTOREFS_MAGIC:
    case BPF_FS_MAGIC:
    case kConfigFsMagic:
    case kFuseCtlMagic:
    case kMqueueMagic:
    case HUGETLBFS_MAGIC:
    case kBinfmtMiscMagic:
    case EFIVARFS_MAGIC:
    case AUTOFS_SUPER_MAGIC:  // a mount point not mounted yet
      return FileSystemKind::kPseudo;
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
      return FileSystemKind::kMemory;
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case kF2fsMagic:
      return FileSystemKind::kLocalDisk;
    default:
      return FileSystemKind::kOther;
  }
}

// 64-bit FNV-1a: each byte is XORed in and then multiplied, wrapping mod 2^64. Bytes are read as
// unsigned so that non-ASCII names do not sign-extend.
std::uint64_t Fnv1a(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325;
  for (const char c : bytes) hash = (hash ^ std::uint8_t(c)) * 0x100000001b3;
  return hash;
}

}  // namespace

std::string MountTypeOfDevice(dev_t device) {
  std::ifstream mounts("/proc/self/mountinfo");
  // Device 8,1 is looked for as "8:1" in the third field. When no line matches, or the file cannot
  // be opened, the result is "".
  const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  std::string line;
  while (std::getline(mounts, line)) {
    // id parent major:minor root mount-point options [optional fields] - fstype source options
    std::istringstream fields(line);
    std::string id, parent, numbers;
    if (!(fields >> id >> parent >> numbers) || numbers != wanted) continue;
    // The optional fields vary in number, so the fstype is found after the " - " separator, not by
    // its position.
    const auto dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream rest(line.substr(dash + 3));
    std::string type;
    rest >> type;
    return type;
  }
  return {};
}

std::optional<std::uint64_t> FileSystemIdentity(int fd) {
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0) return std::nullopt;
  const auto type = static_cast<unsigned long>(fs.f_type);
  // Only kLocalDisk file systems get an identity.
  if (KindOfType(type) != FileSystemKind::kLocalDisk) return std::nullopt;
  if (type == EXT4_SUPER_MAGIC || type == BTRFS_SUPER_MAGIC) {
    std::uint64_t id = 0;
    static_assert(sizeof fs.f_fsid == sizeof id);
    // f_fsid is taken as its raw 8 bytes, and the static_assert holds that size. A zero fsid
    // counts as none.
    std::memcpy(&id, &fs.f_fsid, sizeof id);
    if (id != 0) return id;
    return std::nullopt;
  }
  // XFS and f2fs give their device number as f_fsid, which another file system may get later.
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::nullopt;
  std::error_code error;
  // stat follows each by-uuid link to its block device, and that device's st_rdev must equal the
  // file's st_dev. When the folder cannot be read, error is set and the loop runs zero times.
  for (const auto& link : std::filesystem::directory_iterator("/dev/disk/by-uuid", error)) {
    struct stat device {};
    if (stat(link.path().c_str(), &device) == 0 && S_ISBLK(device.st_mode) &&
        device.st_rdev == st.st_dev) {
      // The low bit is forced to 1, so this identity is never 0.
      return Fnv1a(link.path().filename().string()) | 1;  // kept in files: a hash of our own
    }
  }
  return std::nullopt;
}

FileSystemKind KindOfFileSystem(int fd) {
  struct statfs fs {};
  // When fstatfs fails, the kind is kOther.
  if (fstatfs(fd, &fs) != 0) return FileSystemKind::kOther;
  const FileSystemKind kind = KindOfType(static_cast<unsigned long>(fs.f_type));
  // Only tmpfs and ramfs types are checked again, so mountinfo is read for no other kind.
  if (kind != FileSystemKind::kMemory) return kind;
  // devtmpfs gives tmpfs's type; only the mount table tells them apart.
  struct stat st {};
  if (fstat(fd, &st) == 0 && MountTypeOfDevice(st.st_dev) == "devtmpfs") {
    return FileSystemKind::kPseudo;
  }
  return kind;
}

}  // namespace corvale::platform
