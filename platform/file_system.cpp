/*
 * Wraps POSIX calls into the file services the rest of the program uses. Folders are opened by
 * OpenFolder, even past PATH_MAX, and read by FolderReader, which builds each entry's attribute
 * word from its directory type and stats only links and entries of unknown type. Stat results come
 * from statx and become a FileStat, whose created time is the birth time only when a real one is
 * reported. Smaller helpers format sizes and local times and find home and XDG folders.
 * ReplaceFileContents resolves a link to its file, writes the new bytes to a synced temporary file
 * in that file's folder, and renames it over the file.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace corvale::platform {
namespace {

// A folder gets the directory bit, and a regular file gets the archive bit plus read-only when the
// owner write bit is clear: a 0444 file gives 0x20 | 0x01 = 0x21. Anything else gives 0, which
// callers take as "skip this entry".
std::uint32_t AttributesOfStat(const struct stat& st, bool hidden) {
  const std::uint32_t hiddenBit = hidden ? kAttrHidden : 0;
  if (S_ISDIR(st.st_mode)) return kAttrDirectory | hiddenBit;
  if (S_ISREG(st.st_mode)) {
    return kAttrArchive | hiddenBit | ((st.st_mode & S_IWUSR) ? 0 : kAttrReadOnly);
  }
  return 0;  // devices, FIFOs and sockets: the file pass must never open them
}

}  // namespace

// ".bashrc" is hidden; "", "." and ".." are not.
bool IsDotName(std::string_view name) {
  return !name.empty() && name.front() == '.' && name != "." && name != "..";
}

// "*.*" is caught here because fnmatch would match it only against names that contain a dot. With
// flags 0, a leading dot or a slash is matched by "*" like any other character. Both views are
// copied to get terminating NULs.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (pattern == "*" || pattern == "*.*") return true;
  return fnmatch(std::string(pattern).c_str(), std::string(name).c_str(), 0) == 0;
}

int OpenFolder(const std::string& path) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  if (path.size() < PATH_MAX) return open(path.c_str(), kFlags);
  // The longest leading part the kernel takes whole, then one name at a time.
  const std::size_t cut = path.rfind('/', PATH_MAX - 2);
  // A path longer than PATH_MAX is cut at its last slash at or before index PATH_MAX-2, so the
  // prefix of cut+1 bytes plus its NUL fits in one call. For a PATH_MAX of 4096 and a slash at
  // 4000, the first 4001 bytes are opened whole. With no slash in that range, nothing can be
  // opened.
  if (cut == std::string::npos) return -1;
  int fd = open(path.substr(0, cut + 1).c_str(), kFlags);
  // The loop stops as soon as an openat fails, and then returns -1.
  for (std::size_t at = cut + 1; fd >= 0 && at < path.size();) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    // Doubled slashes give empty parts, which are skipped.
    if (end > at) {
      const int next = openat(fd, path.substr(at, end - at).c_str(), kFlags);
      // The parent is closed whether or not the child opened, so only the newest descriptor is
      // ever held.
      close(fd);
      fd = next;
    }
    at = end + 1;
  }
  return fd;
}

// On any failure dir_ stays null, so IsOpen is false and Next returns nothing. After a successful
// fdopendir the descriptor belongs to the DIR and closedir frees it; before that it must be closed
// here. Device and inode come from the opened descriptor, not from a second lookup of the path.
FolderReader::FolderReader(const std::string& folder) {
  const int fd = OpenFolder(folder);
  if (fd < 0) return;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !(dir_ = fdopendir(fd))) {
    close(fd);
    return;
  }
  device_ = st.st_dev;
  inode_ = st.st_ino;
}

FolderReader::~FolderReader() {
  if (dir_) closedir(dir_);
}

std::optional<FolderReader::Entry> FolderReader::Next() {
  if (!dir_) return std::nullopt;
  while (const dirent* entry = readdir(dir_)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;  // folders, never files of this folder
    const std::uint32_t hidden = IsDotName(name) ? kAttrHidden : 0;
    switch (entry->d_type) {
      case DT_REG:
        // The read-only bit never decides a mask test once the archive bit is set, so a regular
        // file needs no stat here.
        return Entry{entry->d_name, kAttrArchive | hidden};
      case DT_DIR:
        return Entry{entry->d_name, kAttrDirectory | hidden};
      case DT_LNK:
      case DT_UNKNOWN: {
        struct stat st {};
        // Flags 0 follow links, so a link to a folder is reported as a folder. The stat is
        // relative to the open folder, so the path is not resolved again. An entry removed since
        // it was read is skipped as well.
        if (fstatat(dirfd(dir_), entry->d_name, &st, 0) != 0) continue;  // dangling link
        if (const std::uint32_t attributes = AttributesOfStat(st, hidden != 0)) {
          return Entry{entry->d_name, attributes};
        }
        continue;
      }
      default:
        continue;  // devices, FIFOs and sockets: the walk must never open them
    }
  }
  return std::nullopt;
}

// An empty path is false without a call.
bool PathExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

// Only a dot after the last slash or blank counts: "a.tar.gz" gives ".gz", "v1.2/readme" gives "",
// ".bashrc" gives ".bashrc". The result points into path.
std::string_view PathFindExtension(std::string_view path) {
  std::size_t dot = std::string_view::npos;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (c == '/' || c == ' ') {
      dot = std::string_view::npos;
    } else if (c == '.') {
      dot = i;
    }
  }
  return dot == std::string_view::npos ? std::string_view{} : path.substr(dot);
}

// With AT_FDCWD a relative path is taken from the working directory.
std::optional<FileStat> StatPath(const std::string& path) { return StatAt(AT_FDCWD, path.c_str()); }

std::optional<FileStat> StatWithFlags(int folderFd, const char* name, int flags) {
  struct statx sx {};
  if (statx(folderFd, name, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    return std::nullopt;
  }
  const auto toTimespec = [](const statx_timestamp& t) {
    return timespec{static_cast<time_t>(t.tv_sec), static_cast<long>(t.tv_nsec)};
  };
  // Image tools (an unpacked root file system, container layers) leave a birth time of 0 with the
  // birth-time bit set: none is known, as on a file system that records none.
  const bool born =
      (sx.stx_mask & STATX_BTIME) && (sx.stx_btime.tv_sec != 0 || sx.stx_btime.tv_nsec != 0);
  FileStat facts;
  facts.size = static_cast<std::int64_t>(sx.stx_size);
  // created falls back to ctime, while hasBirthTime tells callers which one they have.
  facts.created = toTimespec(born ? sx.stx_btime : sx.stx_ctime);
  facts.modified = toTimespec(sx.stx_mtime);
  facts.accessed = toTimespec(sx.stx_atime);
  facts.changed = toTimespec(sx.stx_ctime);
  facts.hasBirthTime = born;
  // statx reports the device as major and minor numbers, so it is rebuilt here to compare with
  // stat's st_dev.
  facts.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  facts.inode = static_cast<ino_t>(sx.stx_ino);
  facts.isDirectory = S_ISDIR(sx.stx_mode);
  facts.isRegular = S_ISREG(sx.stx_mode);
  facts.owner = sx.stx_uid;
  facts.mode = sx.stx_mode;
  return facts;
}

std::optional<FileStat> StatAt(int folderFd, const char* name) {
  // An empty name is refused before any call; only StatOpen, through AT_EMPTY_PATH, stats a
  // descriptor itself.
  if (*name == '\0') return std::nullopt;
  return StatWithFlags(folderFd, name, 0);
}

std::optional<FileStat> StatOpen(int fd) { return StatWithFlags(fd, "", AT_EMPTY_PATH); }

std::string FormatByteSize(std::int64_t size) {
  // Negative sizes also give "0".
  if (size <= 0) return "0";
  if (size < 1024) return std::to_string(size) + " B";
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  int unit = 0;
  unsigned __int128 divisor = 1024;
  // The divisor grows through KB up to EB, and unit 5 is the last. The 128-bit type keeps divisor
  // * 1024 from overflowing at 2^70. For 1048575 bytes the loop stops at KB because 1048575 <
  // 1048576.
  while (unit < 5 && static_cast<unsigned __int128>(size) >= divisor * 1024) {
    divisor *= 1024;
    ++unit;
  }
  // Hundredths of the unit, truncated; integer arithmetic keeps 1.30 from turning into 1.29.
  const auto hundredths =
      static_cast<std::uint64_t>(static_cast<unsigned __int128>(size) * 100 / divisor);
  char text[32];
  // Below 10 units there are two decimals, below 100 one, and above that none. 23450 bytes gives
  // 2345000 / 1024 = 2290 hundredths, printed as "22.9 KB", and 1048575 bytes gives 102399,
  // printed as "1023 KB".
  if (hundredths < 1000) {
    std::snprintf(text, sizeof text, "%llu.%02llu %s",
                  static_cast<unsigned long long>(hundredths / 100),
                  static_cast<unsigned long long>(hundredths % 100), kUnits[unit]);
  } else if (hundredths < 10000) {
    std::snprintf(text, sizeof text, "%llu.%llu %s",
                  static_cast<unsigned long long>(hundredths / 100),
                  static_cast<unsigned long long>(hundredths / 10 % 10), kUnits[unit]);
  } else {
    std::snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(hundredths / 100),
                  kUnits[unit]);
  }
  return text;
}

std::string LocalTimeText(const timespec& time) {
  struct tm local {};
  // Gives "" when the time cannot be converted.
  if (!localtime_r(&time.tv_sec, &local)) return {};
  // Written digit by digit: this runs twice for every listed file, and printf costs more than
  // the stat that fetched the time.
  char text[20] = "0000-00-00 00:00:00";
  const auto put = [&text](int at, int width, long value) {
    // Digits are written from the right within a fixed width, so small values keep the template's
    // leading zeros: a month of 3 becomes "03".
    for (int i = at + width - 1; i >= at; --i, value /= 10) text[i] = char('0' + value % 10);
  };
  put(0, 4, local.tm_year + 1900L);
  put(5, 2, local.tm_mon + 1);
  put(8, 2, local.tm_mday);
  put(11, 2, local.tm_hour);
  put(14, 2, local.tm_min);
  put(17, 2, local.tm_sec);
  return std::string(text, 19);
}

void MakePrivateFolders(const std::string& path) {
  // The search starts at index 1, so a leading "/" is never tried as an empty name. Errors are
  // ignored so that folders that already exist are passed over; only new folders get 0700,
  // narrowed further by the umask. "/a/b/c" creates "/a", then "/a/b", then "/a/b/c".
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0700);
  }
  mkdir(path.c_str(), 0700);
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  // An empty $HOME counts as unset; with no password entry the result is "/".
  if (home && *home) return home;
  const passwd* user = getpwuid(getuid());
  return user ? user->pw_dir : "/";
}

std::string XdgFolder(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  // An empty or relative value is ignored: XDG_CONFIG_HOME=cfg gives home + "/.config".
  if (value && value[0] == '/') return value;
  return HomeFolder() + fallback;
}

bool IsPrivateFolder(const std::string& folder) {
  struct stat st {};
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool IsOwnOrNoLink(const std::string& path) {
  struct stat st {};
  // lstat does not follow the link. A failure other than ENOENT, such as EACCES, gives false.
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  return !S_ISLNK(st.st_mode) || st.st_uid == geteuid();
}

std::optional<std::string> ReplacementTarget(const std::string& path) {
  struct stat st {};
  // A path that is not a link is returned unchanged even when lstat fails, so a file that does not
  // exist yet can still be created. realpath resolves a chain of links to the final file and fails
  // when that file is absent.
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::string target(resolved);
  free(resolved);
  return target;
}

std::string FolderOfPath(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // "/etc" gives "/", "a/b" gives "a", and "name" gives ".".
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteAll(int fd, std::string_view bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted write is retried. A write of 0 bytes counts as failure, so the loop cannot
    // spin; empty bytes return true without a write.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

mode_t NewFileMode(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
  // The umask can only be read by setting it, so it is set to 0 and put back at once. With a umask
  // of 022 a new file gets 0644, while an existing file keeps its permission and special bits
  // (07777).
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

bool ReplaceFileContents(const std::string& path, std::string_view bytes) {
  const auto target = ReplacementTarget(path);
  if (!target) return false;
  // A short name: the file's own name may already use up the 255 bytes a name can have.
  std::string temp = FolderOfPath(*target) + "/.corvale-XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // mkostemp creates the file 0600, so fchmod gives it the target's mode. fsync comes before the
  // rename, so the new name never points at unwritten data.
  bool ok = fchmod(fd, NewFileMode(*target)) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
  // close runs first, even after an earlier failure, so the descriptor is never leaked. Its result
  // counts, because a write error may surface only at close.
  ok = close(fd) == 0 && ok;
  // The temporary file sits in the target's own folder, so the rename stays within one file system
  // and readers see the old file or the new one.
  if (ok && rename(temp.c_str(), target->c_str()) == 0) return true;
  unlink(temp.c_str());
  return false;
}

}  // namespace corvale::platform
