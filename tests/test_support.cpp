/*
 * Implements the test helpers declared in the header. They make temporary folders that are removed
 * with all their contents, write and read files, and build deep paths through directory
 * descriptors. Scoped objects change the current directory, the XDG homes, the open-file limit and
 * TZ, and each destructor restores the value it saved. MountedImage uses shell commands to make,
 * mount and unmount a file system image as root, and records the first step that failed in
 * problem_.
 */
#include "tests/test_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvale::test {

TempDir::TempDir() {
  // mkdtemp replaces the XXXXXX in place and creates the folder with mode 0700, so the pattern
  // string becomes the path.
  std::string pattern = (std::filesystem::temp_directory_path() / "corvale-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Give back permissions the tests took away, so the whole tree can go.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Links are skipped so that chmod never follows one out of the tree.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      chmod(it->path().c_str(), 0700);
    }
  }
  chmod(path_.c_str(), 0700);
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::operator/(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

void MakeDirs(const std::string& path) { std::filesystem::create_directories(path); }

void WriteFile(const std::string& path, std::string_view contents) {
  const auto parent = std::filesystem::path(path).parent_path();
  // A bare file name has an empty parent, and there is nothing to create.
  if (!parent.empty()) std::filesystem::create_directories(parent);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), std::streamsize(contents.size()));
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // An unopened stream inserts nothing, so a missing file reads as an empty string.
  text << in.rdbuf();
  return text.str();
}

std::string MakeDeepFile(const std::string& root, int levels, std::string_view folderName,
                         std::string_view fileName) {
  MakeDirs(root);
  const std::string folder(folderName), file(fileName);
  std::string path = root;
  // Each level is made and opened relative to the previous descriptor, so no call ever takes the
  // whole path. mkdirat fails harmlessly on a folder that already exists.
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level < levels && fd >= 0; ++level) {
    mkdirat(fd, folder.c_str(), 0755);
    const int next = openat(fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = next;
    path += "/" + folder;
  }
  // The file is created empty and its descriptor closed at once.
  close(openat(fd, file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  close(fd);
  return path + "/" + file;
}

void SetModifiedTime(const std::string& path, long long secondsSinceEpoch) {
  // Sets the access and modified times to the same second; flags 0 follows a link.
  const timespec times[2] = {{time_t(secondsSinceEpoch), 0}, {time_t(secondsSinceEpoch), 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

ScopedCwd::ScopedCwd(const std::string& dir) : old_(std::filesystem::current_path().string()) {
  std::filesystem::current_path(dir);
  // The old values are saved in kPrivateFolders order, so the destructor restores them by index. A
  // variable that was unset is unset again.
  for (const auto& [variable, folder] : kPrivateFolders) {
    const char* value = std::getenv(variable);
    oldValues_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    setenv(variable, (dir + folder).c_str(), 1);
  }
}
ScopedCwd::~ScopedCwd() {
  std::filesystem::current_path(old_);
  for (std::size_t i = 0; i < std::size(kPrivateFolders); ++i) {
    if (oldValues_[i]) {
      setenv(kPrivateFolders[i].first, oldValues_[i]->c_str(), 1);
    } else {
      unsetenv(kPrivateFolders[i].first);
    }
  }
}

// Only the soft limit changes; the hard limit read by getrlimit is written back as it was.
ScopedFileLimit::ScopedFileLimit(unsigned long limit) {
  rlimit current{};
  getrlimit(RLIMIT_NOFILE, &current);
  oldLimit_ = current.rlim_cur;
  current.rlim_cur = limit;
  setrlimit(RLIMIT_NOFILE, &current);
}

ScopedFileLimit::~ScopedFileLimit() {
  rlimit current{};
  getrlimit(RLIMIT_NOFILE, &current);
  current.rlim_cur = oldLimit_;
  setrlimit(RLIMIT_NOFILE, &current);
}

ScopedTz::ScopedTz(const char* tz) {
  if (const char* old = std::getenv("TZ")) {
    old_ = old;
    had_ = true;
  }
  setenv("TZ", tz, 1);
  // tzset makes the C time functions use the new TZ at once; the destructor calls it again after
  // restoring.
  tzset();
}
ScopedTz::~ScopedTz() {
  if (had_) {
    setenv("TZ", old_.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

std::pair<std::string, std::string> Md5CollisionPair() {
  const auto bytes = [](std::string_view hex) {
    std::string out;
    // Each two hex digits become one byte.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      out.push_back(char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
  };
  std::string tail;
  // The 1,024-byte tail holds the values 0 to 255, four times over.
  for (int i = 0; i < 1024; ++i) tail.push_back(char(i % 256));
  return {bytes("d131dd02c5e6eec4693d9a0698aff95c2fcab58712467eab4004583eb8fb7f89"
                "55ad340609f4b30283e488832571415a085125e8f7cdc99fd91dbdf280373c5b"
                "d8823e3156348f5bae6dacd436c919c6dd53e2b487da03fd02396306d248cda0"
                "e99f33420f577ee8ce54b67080a80d1ec69821bcb6a8839396f9652b6ff72a70") +
              tail,
          bytes("d131dd02c5e6eec4693d9a0698aff95c2fcab50712467eab4004583eb8fb7f89"
                "55ad340609f4b30283e4888325f1415a085125e8f7cdc99fd91dbd7280373c5b"
                "d8823e3156348f5bae6dacd436c919c6dd53e23487da03fd02396306d248cda0"
                "e99f33420f577ee8ce54b67080280d1ec69821bcb6a8839396f965ab6ff72a70") +
              tail};
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

MountedImage::MountedImage(std::string image, std::string mountPoint,
                           const std::string& makeCommand, int mebibytes)
    : image_(std::move(image)), mountPoint_(std::move(mountPoint)) {
  // Without root, nothing is made or mounted and mounted_ stays false, so the destructor does
  // nothing.
  if (geteuid() != 0) {
    problem_ = "mounting a file system image needs root";
    return;
  }
  MakeDirs(mountPoint_);
  // The first word of makeCommand is checked with command -v, so a missing mkfs is reported by
  // name.
  const std::string program = makeCommand.substr(0, makeCommand.find(' '));
  if (!Shell("command -v " + program + " >/dev/null")) {
    problem_ = program + " is not installed";
  } else if (!Shell("truncate -s " + std::to_string(mebibytes) + "M '" + image_ + "' && " +
                    makeCommand + " '" + image_ + "' >/dev/null 2>&1")) {
    problem_ = makeCommand + " failed";
  } else if (!Mount()) {
    problem_ = "no loop device could mount the image (" + makeCommand + ")";
  }
}

MountedImage::~MountedImage() { Unmount(); }

bool MountedImage::Mount() {
  mounted_ = Shell("mount -o loop '" + image_ + "' '" + mountPoint_ + "' 2>/dev/null");
  return mounted_;
}

void MountedImage::Unmount() {
  // A lazy unmount follows when a plain umount fails.
  if (mounted_) Shell("umount '" + mountPoint_ + "' || umount -l '" + mountPoint_ + "'");
  mounted_ = false;
}

}  // namespace corvale::test
