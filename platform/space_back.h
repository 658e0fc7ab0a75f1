// Space back without deleting: two files made to share their data blocks (the kernel's
// FIDEDUPERANGE, which compares the bytes under its own lock), and a further copy replaced by a
// hard link of the copy that stays, its name never left empty.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace corvale::platform {

enum class ShareResult {
  kShared,       // every block of the further copy now is the kept copy's
  kDiffers,      // the kernel found bytes that differ, or shared nothing: nothing was harmed
  kUnsupported,  // the file system or this pair cannot share blocks
  kRefused,      // immutable, append-only, a swap file, a running program, no permission
};

// Makes the further copy (open for writing, or owned by the user) share the kept copy's blocks over
// its whole length, in steps of at most 16 MiB.
ShareResult ShareBlocks(int keptFd, int furtherFd, std::int64_t size);

// True when every extent of both files lies at the same physical place (FIEMAP): their blocks
// are shared already. False when it cannot be told.
bool ExtentsShared(int a, int b);

// Whether the file system of the open descriptor can share blocks at all, by its statfs type:
// btrfs, XFS and bcachefs (XFS only when made with reflink, which only a try tells).
bool MayShareBlocks(int fd);

// Space free on the file system that holds path, in bytes, once what is pending is written
// (syncfs): btrfs frees shared blocks when its transaction commits.
std::int64_t FreeBytesAfterSync(const std::string& path);

// The prefix of the hidden names a replacement by a hard link uses in the further copy's folder.
inline constexpr const char* kLinkPrefix = ".corvale-link-";

enum class LinkResult { kLinked, kFailed };

// Replaces further with a hard link of kept: a new hidden name for kept in further's folder,
// renamed over further, then the folder synced. The further copy's name never stands empty, and a
// failure at any step leaves it as it was (the hidden name is removed again). keptFd is the kept
// copy open for reading: it is locked meanwhile, so that a sweep of stale hidden names by another
// copy of the program leaves this one alone.
LinkResult ReplaceWithHardLink(const std::string& kept, int keptFd, const std::string& further);

// Removes hidden link names in folder that a killed replacement left: only names of the program's
// own, only while no replacement holds them, only while the file has another name.
void RemoveStaleLinks(const std::string& folder);

}  // namespace corvale::platform
