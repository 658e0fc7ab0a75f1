// A FUSE file system of the tests' own, as a network share that stops answering: its folder "d"
// holds "a.dat" and "stuck.dat", and any look at "stuck.dat" waits until Release().
#pragma once

#include <string>
#include <thread>

struct fuse;

namespace corvale::test {

class HungShare {
 public:
  // Mounts it on mountPoint, an empty folder (as root; Mounted() says whether it worked).
  explicit HungShare(std::string mountPoint);
  // Releases the look that waits, unmounts and waits for the file system's thread.
  ~HungShare();
  HungShare(const HungShare&) = delete;
  HungShare& operator=(const HungShare&) = delete;

  bool Mounted() const { return fuse_ != nullptr; }
  // Someone's look at "stuck.dat" is waiting.
  static bool Holding();
  static void Release();

 private:
  std::string mountPoint_;
  struct fuse* fuse_ = nullptr;
  std::thread loop_;
};

}  // namespace corvale::test
