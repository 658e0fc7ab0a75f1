// Serves a small FUSE tree in which looking up one file's attributes blocks until released, so
// tests can act like a network share that stops answering. The constructor hands GetAttr, ReadDir
// and Init to libfuse, mounts the tree, and runs a multithreaded loop on its own thread. The two
// file-scope flags are shared by every instance and reset on construction. Holding lets a test see
// that a lookup is blocked, and Release ends the wait. The destructor releases first, so the loop
// can exit before the unmount and join.
#define FUSE_USE_VERSION 31
#include "tests/hung_share.h"

#include <errno.h>
#include <fuse.h>
#include <string.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <string_view>

namespace corvale::test {
namespace {

std::atomic<bool> released{false};
std::atomic<bool> holding{false};

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
  const std::string_view name(path);
  memset(st, 0, sizeof *st);
  if (name == "/" || name == "/d") {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  if (name != "/d/a.dat" && name != "/d/stuck.dat") return -ENOENT;
  // Holding is set before the wait starts, so a test that sees it true knows a lookup is parked
  // here.
  if (name == "/d/stuck.dat") {
    holding = true;
    while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  st->st_mode = S_IFREG | 0644;
  st->st_nlink = 1;
  st->st_size = 1;
  return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
  const std::string_view name(path);
  const auto add = [&](const char* entry) {
    fill(buffer, entry, nullptr, 0, fuse_fill_dir_flags{});
  };
  add(".");
  add("..");
  if (name == "/") {
    add("d");
  } else if (name == "/d") {
    add("a.dat");
    add("stuck.dat");
  } else {
    return -ENOENT;
  }
  return 0;
}

void* Init(fuse_conn_info*, fuse_config* config) {
  // Nothing is cached in the kernel: every look reaches the file system.
  config->entry_timeout = 0;
  config->attr_timeout = 0;
  config->negative_timeout = 0;
  return nullptr;
}

}  // namespace

HungShare::HungShare(std::string mountPoint) : mountPoint_(std::move(mountPoint)) {
  released = false;
  holding = false;
  fuse_operations operations{};
  operations.getattr = GetAttr;
  operations.readdir = ReadDir;
  operations.init = Init;
  char program[] = "corvale-hung-share";
  char* argv[] = {program, nullptr};
  fuse_args args = FUSE_ARGS_INIT(1, argv);
  fuse_ = fuse_new(&args, &operations, sizeof operations, nullptr);
  if (fuse_ && fuse_mount(fuse_, mountPoint_.c_str()) != 0) {
    fuse_destroy(fuse_);
    fuse_ = nullptr;
  }
  if (fuse_) loop_ = std::thread([f = fuse_] { fuse_loop_mt(f, 0); });
}

HungShare::~HungShare() {
  Release();
  if (!fuse_) return;
  fuse_exit(fuse_);
  fuse_unmount(fuse_);
  loop_.join();
  fuse_destroy(fuse_);
}

bool HungShare::Holding() { return holding; }

void HungShare::Release() { released = true; }

}  // namespace corvale::test
