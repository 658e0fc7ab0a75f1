// slow_share ROOT MOUNTPOINT [fuse options]: ROOT passed through FUSE, read-only, every lookup,
// getattr, opendir and readdir waiting a millisecond first, as a share on a LAN does. Nothing is
// cached in the kernel, so every look at a file reaches here. For `bench netsearch`.
#define FUSE_USE_VERSION 31
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <cstdint>

// ROOT as an absolute path, filled by realpath in main. Real appends every FUSE path to it, and
// each of those starts with '/'.
static char root[PATH_MAX];

// Sleeps one millisecond. GetAttr, OpenDir and ReadDir call it; Open and Read do not, so only the
// metadata of files is slowed, not their contents.
static void RoundTrip(void) {
  const struct timespec millisecond = {0, 1000000};
  nanosleep(&millisecond, nullptr);
}

// Example: root "/srv/data" and path "/a/b" give "/srv/data/a/b". Anything past PATH_MAX is cut
// off by snprintf.
static void Real(char* out, const char* path) { snprintf(out, PATH_MAX, "%s%s", root, path); }

static void* Init(struct fuse_conn_info*, struct fuse_config* config) {
  // With zero timeouts, the kernel keeps no entries, attributes or misses, so every lookup comes
  // back to GetAttr and pays the delay again. use_ino passes the underlying inode numbers through.
  config->entry_timeout = 0;
  config->attr_timeout = 0;
  config->negative_timeout = 0;
  config->use_ino = 1;
  return nullptr;
}

static int GetAttr(const char* path, struct stat* st, struct fuse_file_info*) {
  char real[PATH_MAX];
  Real(real, path);
  RoundTrip();
  return lstat(real, st) == 0 ? 0 : -errno;
}

static int OpenDir(const char* path, struct fuse_file_info* fi) {
  char real[PATH_MAX];
  Real(real, path);
  RoundTrip();
  DIR* dir = opendir(real);
  if (!dir) return -errno;
  // The open DIR* travels in the file handle to ReadDir and ReleaseDir.
  fi->fh = reinterpret_cast<std::uint64_t>(dir);
  return 0;
}

static int ReadDir(const char*, void* buffer, fuse_fill_dir_t fill, off_t,
                   struct fuse_file_info* fi, enum fuse_readdir_flags) {
  DIR* dir = reinterpret_cast<DIR*>(fi->fh);
  RoundTrip();
  // The offset is ignored and every entry is filled with offset 0, so one call returns the whole
  // listing. Rewinding makes a repeated readdir on the same handle start from the first entry.
  rewinddir(dir);
  struct dirent* entry;
  while ((entry = readdir(dir))) {
    struct stat st;
    memset(&st, 0, sizeof st);
    // Only the inode and file type are given here. Full attributes come through GetAttr, with its
    // own delay.
    st.st_ino = entry->d_ino;
    st.st_mode = mode_t(DTTOIF(entry->d_type));
    // A nonzero return from fill means the kernel's buffer is full.
    if (fill(buffer, entry->d_name, &st, 0, fuse_fill_dir_flags(0))) break;
  }
  return 0;
}

static int ReleaseDir(const char*, struct fuse_file_info* fi) {
  closedir(reinterpret_cast<DIR*>(fi->fh));
  return 0;
}

static int Open(const char* path, struct fuse_file_info* fi) {
  char real[PATH_MAX];
  Real(real, path);
  const int fd = open(real, O_RDONLY);
  if (fd < 0) return -errno;
  fi->fh = std::uint64_t(fd);
  return 0;
}

static int Read(const char*, char* buffer, size_t size, off_t offset, struct fuse_file_info* fi) {
  const ssize_t n = pread(int(fi->fh), buffer, size, offset);
  return n < 0 ? -errno : int(n);
}

static int Release(const char*, struct fuse_file_info* fi) {
  close(int(fi->fh));
  return 0;
}

static const struct fuse_operations kOperations = {
    .getattr = GetAttr,
    .open = Open,
    .read = Read,
    .release = Release,
    .opendir = OpenDir,
    .readdir = ReadDir,
    .releasedir = ReleaseDir,
    .init = Init,
};

int main(int argc, char** argv) {
  if (argc < 3 || !realpath(argv[1], root)) {
    fprintf(stderr, "usage: slow_share ROOT MOUNTPOINT [fuse options]\n");
    return 2;
  }
  // Drops ROOT from the arguments. Example: "slow_share /data /mnt -f" reaches fuse_main as
  // "slow_share /mnt -f".
  argv[1] = argv[0];
  return fuse_main(argc - 1, argv + 1, &kOperations, nullptr);
}
