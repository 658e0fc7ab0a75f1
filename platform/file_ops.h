// File operations with the care a desktop tool owes its user's files: a copy or move never
// replaces an existing file, and a delete refuses folders and read-only files.
#pragma once

#include <sys/types.h>

#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

namespace corvale::platform {

enum class TransferResult { Done, DestinationExists, Failed };

// The calls that tell whether written data has arrived: a network file system (NFS, SMB, sshfs)
// may report a lost write only at fdatasync or close. Tests hand in failing ones.
struct DurabilityCalls {
  int (*dataSync)(int fd) = ::fdatasync;
  int (*closeFile)(int fd) = ::close;
};

// Copies content, mode and modification time into a temporary file beside destination, then
// gives it the destination name only if that name is free. Nothing is left behind on failure.
TransferResult CopyFileNoReplace(const std::string& source, const std::string& destination);

// A complete copy that has no name yet: an unnamed file (O_TMPFILE) where the file system allows
// it, else a hidden temporary name. A crash or a full disk never leaves a half file under a real
// name. Discarded on destruction unless placed.
class PendingCopy {
 public:
  // A copy of source in folder, or nothing when it could not be made whole.
  static std::optional<PendingCopy> Make(const std::string& source, const std::string& folder);
  PendingCopy(PendingCopy&& other) noexcept;
  PendingCopy& operator=(PendingCopy&&) = delete;
  ~PendingCopy();

  // Gives the copy the name destination unless that name is taken; then the copy is used up.
  TransferResult Place(const std::string& destination);
  // The same, and the copy is on the disk before it counts as placed: its data synced, its file
  // closed, its name in place and the folder synced. When any of these fails the copy is thrown
  // away, named or not, and the result is Failed.
  TransferResult PlaceDurably(const std::string& destination, const DurabilityCalls& calls);

 private:
  PendingCopy(int fd, std::string tempPath) : fd_(fd), tempPath_(std::move(tempPath)) {}
  // Gives the copy the name destination, leaving its descriptor open.
  TransferResult Name(const std::string& destination);
  int fd_;                // the unnamed file, or -1
  std::string tempPath_;  // the hidden name, where the file system has no unnamed files
};

// Renames without replacing; across file systems copies, then removes the source: only once the
// copy is complete and durable (PendingCopy::PlaceDurably), else the source stays and the copy
// goes.
TransferResult MoveFileNoReplace(const std::string& source, const std::string& destination,
                                 const DurabilityCalls& calls = {});

// Removes the hidden files in folder whose names are prefix and six characters, when no process
// holds them locked and they have at least leastLinks names: what a killed copy or link left.
void RemoveStaleHiddenFiles(const std::string& folder, std::string_view prefix, nlink_t leastLinks);
// Removes the hidden temporary copies (".corvale-copy-*") in folder that a killed copy left
// behind; a copy still being made holds a lock on its file and is left alone.
void RemoveStaleCopies(const std::string& folder);

// Removes a file or a symbolic link; refuses folders and files without owner write permission.
bool DeleteFileStrict(const std::string& path);

// Moves a file or a symbolic link into the freedesktop Trash of its own file system, with a
// .trashinfo that lets a file manager put it back: the home Trash ($XDG_DATA_HOME/Trash) when
// the file is on the home Trash's file system, else $topdir/.Trash/$UID or $topdir/.Trash-$UID
// at the top of its file system. Refuses what DeleteFileStrict refuses. A file that no usable
// Trash can take stays where it is: false, and it is never deleted instead.
bool MoveToTrash(const std::string& path);

// stat() succeeds and names a folder, links followed.
bool IsFolder(const std::string& path);

}  // namespace corvale::platform
