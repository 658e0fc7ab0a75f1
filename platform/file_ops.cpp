#include "platform/file_ops.h"

#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>
#include <utility>
#include <vector>

namespace corvale::platform {
namespace {

bool CopyContents(int from, int to) {
  // copy_file_range shares extents where the file system can; a plain loop everywhere else.
  for (;;) {
    const ssize_t n = copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (n == 0) return true;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
    return false;
  }
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = read(from, buffer.data(), buffer.size());
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(to, buffer.data() + done, std::size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
  }
}

// Gives the file temp the name destination unless that name is taken.
TransferResult RenameNoReplace(const std::string& temp, const std::string& destination) {
  if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) {
    return TransferResult::Done;
  }
  if (errno == EEXIST) return TransferResult::DestinationExists;
  if (errno != EINVAL && errno != ENOSYS) return TransferResult::Failed;
  // File systems without RENAME_NOREPLACE: link() refuses an existing name just as well.
  if (link(temp.c_str(), destination.c_str()) == 0) {
    unlink(temp.c_str());
    return TransferResult::Done;
  }
  return errno == EEXIST ? TransferResult::DestinationExists : TransferResult::Failed;
}

constexpr std::string_view kCopyPrefix = ".corvale-copy-";

// A hidden temporary file for a copy in folder, locked while this process uses it, so that
// RemoveStaleCopies of another copy never takes it. A file swept away between its creation and
// the lock is made anew.
int MakeLockedTempFile(const std::string& folder, std::string& path) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    path = folder + "/" + std::string(kCopyPrefix) + "XXXXXX";
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (flock(fd, LOCK_EX) == 0 && fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
    close(fd);
  }
  return -1;
}

bool SyncFolder(const std::string& folder, const DurabilityCalls& calls) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = calls.dataSync(fd) == 0;
  return close(fd) == 0 && synced;
}

}  // namespace

void RemoveStaleHiddenFiles(const std::string& folder, std::string_view prefix,
                            nlink_t leastLinks) {
  FolderReader reader(folder);
  while (const auto entry = reader.Next()) {
    // Only names this program makes: the prefix and six random characters.
    const std::string_view name(entry->name);
    if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) continue;
    const Fd fd(openat(reader.Fd(), entry->name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) continue;
    struct stat st {};
    // Held by nobody: its maker was killed. Removed while the lock is held, so no other copy of
    // the program can take the file up meanwhile.
    if (fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink >= leastLinks &&
        flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
      unlinkat(reader.Fd(), entry->name, 0);
    }
  }
}

void RemoveStaleCopies(const std::string& folder) {
  RemoveStaleHiddenFiles(folder, kCopyPrefix, 1);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<PendingCopy> PendingCopy::Make(const std::string& source, const std::string& folder) {
  Fd from(open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (from.get() < 0 || fstat(from.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string tempPath;
  int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0 && errno != ENOENT && errno != ENOTDIR && errno != EACCES) {
    RemoveStaleCopies(folder);
    fd = MakeLockedTempFile(folder, tempPath);
  }
  if (fd < 0) return std::nullopt;
  PendingCopy copy(fd, std::move(tempPath));
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (!CopyContents(from.get(), fd) || fchmod(fd, st.st_mode & 07777) != 0 ||
      futimens(fd, times) != 0) {
    return std::nullopt;  // the destructor throws the partial copy away
  }
  return copy;
}

PendingCopy::PendingCopy(PendingCopy&& other) noexcept
    : fd_(other.fd_), tempPath_(std::move(other.tempPath_)) {
  other.fd_ = -1;
  other.tempPath_.clear();
}

PendingCopy::~PendingCopy() {
  if (fd_ >= 0) close(fd_);
  if (!tempPath_.empty()) unlink(tempPath_.c_str());
}

TransferResult PendingCopy::Name(const std::string& destination) {
  if (tempPath_.empty()) {
    if (fd_ < 0) return TransferResult::Failed;
    // linkat never replaces: a taken name fails with EEXIST.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, destination.c_str(), AT_SYMLINK_FOLLOW) == 0
               ? TransferResult::Done
           : errno == EEXIST ? TransferResult::DestinationExists
                             : TransferResult::Failed;
  }
  const TransferResult result = RenameNoReplace(tempPath_, destination);
  if (result == TransferResult::Done) tempPath_.clear();
  return result;
}

TransferResult PendingCopy::Place(const std::string& destination) {
  const TransferResult result = Name(destination);
  if (result == TransferResult::Done && fd_ >= 0) close(std::exchange(fd_, -1));
  return result;
}

TransferResult PendingCopy::PlaceDurably(const std::string& destination,
                                         const DurabilityCalls& calls) {
  if (fd_ < 0 || calls.dataSync(fd_) != 0) return TransferResult::Failed;
  // A file with a hidden name is closed before it gets its real name, so a failed close keeps it
  // from that name; a duplicate descriptor keeps its lock meanwhile. An unnamed file can only be
  // named while open.
  Fd lock(tempPath_.empty() ? -1 : dup(fd_));
  if (!tempPath_.empty() && calls.closeFile(std::exchange(fd_, -1)) != 0) {
    return TransferResult::Failed;
  }
  const TransferResult named = Name(destination);
  if (named != TransferResult::Done) return named;
  const bool closed = fd_ < 0 || calls.closeFile(std::exchange(fd_, -1)) == 0;
  if (closed && SyncFolder(FolderOfPath(destination), calls)) return TransferResult::Done;
  unlink(destination.c_str());
  return TransferResult::Failed;
}

TransferResult CopyFileNoReplace(const std::string& source, const std::string& destination) {
  auto copy = PendingCopy::Make(source, FolderOfPath(destination));
  return copy ? copy->Place(destination) : TransferResult::Failed;
}

TransferResult MoveFileNoReplace(const std::string& source, const std::string& destination,
                                 const DurabilityCalls& calls) {
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) {
    return TransferResult::Done;
  }
  if (errno == EEXIST) return TransferResult::DestinationExists;
  if (errno != EXDEV && errno != EINVAL) return TransferResult::Failed;
  struct stat st {};
  if (lstat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return TransferResult::Failed;
  auto copy = PendingCopy::Make(source, FolderOfPath(destination));
  if (!copy) return TransferResult::Failed;
  const TransferResult copied = copy->PlaceDurably(destination, calls);
  if (copied != TransferResult::Done) return copied;
  if (unlink(source.c_str()) != 0) {
    // The source cannot go (read-only folder): keep both rather than report a move.
    unlink(destination.c_str());
    return TransferResult::Failed;
  }
  return TransferResult::Done;
}

namespace {

// The RFC 2396 escaping of a Trash's Path= line: every byte but the unreserved ones and "/".
std::string PercentEncoded(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("/-_.!~*'()", c)) {
      encoded += char(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  return encoded;
}

bool IsDirNoLink(const std::string& path, struct stat& st) {
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The Trash folder for a file on device `device`, made if missing, or nothing.
std::optional<std::string> TrashFor(const std::string& path, dev_t device) {
  struct stat st {};
  const std::string home = XdgFolder("XDG_DATA_HOME", "/.local/share") + "/Trash";
  MakePrivateFolders(home);
  if (IsDirNoLink(home, st) && st.st_dev == device) return home;
  // The top of the file's own file system: the highest folder above it on the same device.
  std::string top = FolderOfPath(path);
  while (top != "/") {
    const std::string up = FolderOfPath(top);
    if (stat(up.c_str(), &st) != 0 || st.st_dev != device) break;
    top = up;
  }
  const std::string uid = std::to_string(getuid());
  if (top == "/") top.clear();  // so that top + "/.Trash" is "/.Trash"
  const std::string shared = top + "/.Trash";
  // A shared .Trash counts only as a real folder with the sticky bit: anyone could have made any
  // other kind, and a file moved there would be theirs to read.
  if (IsDirNoLink(shared, st) && (st.st_mode & S_ISVTX)) {
    const std::string mine = shared + "/" + uid;
    mkdir(mine.c_str(), 0700);
    if (IsDirNoLink(mine, st) && st.st_uid == getuid()) return mine;
  }
  const std::string own = top + "/.Trash-" + uid;
  mkdir(own.c_str(), 0700);
  if (IsDirNoLink(own, st) && st.st_uid == getuid() && st.st_dev == device) return own;
  return std::nullopt;
}

// The Trash's DeletionDate: local time as yyyy-MM-ddThh:mm:ss.
std::string DeletionDate() {
  std::string text = LocalTimeText({time(nullptr), 0});
  text[10] = 'T';
  return text;
}

// What a deletion may remove: a file or a symbolic link, never a folder, never a read-only file.
bool MayDelete(const std::string& path, struct stat& st) {
  if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return !S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR);
}

}  // namespace

bool MoveToTrash(const std::string& path) {
  struct stat st {};
  if (path.empty() || path[0] != '/' || !MayDelete(path, st)) return false;
  const auto trash = TrashFor(path, st.st_dev);
  if (!trash) return false;
  const std::string files = *trash + "/files", info = *trash + "/info";
  mkdir(files.c_str(), 0700);
  mkdir(info.c_str(), 0700);
  const std::string name = path.substr(path.rfind('/') + 1);
  const std::string record =
      "[Trash Info]\nPath=" + PercentEncoded(path) + "\nDeletionDate=" + DeletionDate() + "\n";
  // The .trashinfo is made first and exclusively: it reserves the name in files/.
  for (int attempt = 1; attempt <= 1000; ++attempt) {
    const std::string trashName = attempt == 1 ? name : name + "." + std::to_string(attempt);
    const std::string infoPath = info + "/" + trashName + ".trashinfo";
    const int fd = open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    const bool written = WriteAll(fd, record);
    if (close(fd) != 0 || !written) {
      unlink(infoPath.c_str());
      return false;
    }
    if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, (files + "/" + trashName).c_str(),
                  RENAME_NOREPLACE) == 0) {
      return true;
    }
    const bool taken = errno == EEXIST;  // a file in files/ without its .trashinfo
    unlink(infoPath.c_str());
    if (!taken) return false;
  }
  return false;
}

bool DeleteFileStrict(const std::string& path) {
  struct stat st {};
  return MayDelete(path, st) && unlink(path.c_str()) == 0;
}

}  // namespace corvale::platform
