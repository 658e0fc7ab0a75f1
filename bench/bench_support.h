// Shared by the benchmarks: generated trees, wall-clock timing, peer commands and the one summary
// line each benchmark ends with.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <random>
#include <thread>

#include "duplicates/digest_cache.h"
#include "duplicates/md5_lanes.h"
#include "platform/file_system_kind.h"

namespace corvale::bench {

// Where the generated trees live: the temporary folder, or /var/tmp when that is a memory file
// system, whose files the digest cache never keeps.
inline std::filesystem::path DiskTempFolder() {
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  const int fd = open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool memory = platform::KindOfFileSystem(fd) == platform::FileSystemKind::kMemory;
  if (fd >= 0) close(fd);
  return memory ? std::filesystem::path("/var/tmp") : temp;
}

// The digest cache keeps a digest only of a file changed a margin before its read: a tree made
// just now waits that out once, so a repeat run finds what the first kept.
inline void WaitUntilSettled(const std::string& marker, const char* benchmark) {
  struct stat st {};
  if (stat(marker.c_str(), &st) != 0) return;
  const double margin = double(duplicates::DigestCache::kRacyMarginNs) / 1e9 + 1;
  const double age = double(time(nullptr) - std::max(st.st_mtime, st.st_ctime));
  if (age >= margin) return;
  std::fprintf(stderr,
               "bench %s: waiting %.0f s for the new tree to settle: the digest cache keeps only "
               "digests of files changed %.0f s before their read\n",
               benchmark, margin - age, margin - 1);
  std::this_thread::sleep_for(std::chrono::duration<double>(margin - age));
}

// The tree of `bench dupscale` (and `bench dupact`'s copies): 100,000 files of 1 to 64 KB in
// 1,000 folders, sizes spread evenly over the powers of two as real files are, so many small
// files share a size; about one file in ten belongs to a group of two to four identical files.
inline constexpr int kScaleFiles = 100000;
inline std::string MakeScaleTree() {
  constexpr int kFolders = 1000;
  const std::string root = (DiskTempFolder() / "corvale-bench-dupscale").string();
  if (std::filesystem::exists(root + "/.complete")) return root;
  std::filesystem::remove_all(root);
  for (int f = 0; f < kFolders; ++f)
    std::filesystem::create_directories(root + "/d" + std::to_string(f));
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> exponent(0.0, 6.0);
  std::string content;
  const auto fill = [&] {
    content.resize(std::size_t(1024 * std::pow(2.0, exponent(random))));
    for (std::size_t i = 0; i < content.size(); i += 8) {
      const std::uint64_t bits = random();
      std::memcpy(content.data() + i, &bits, std::min<std::size_t>(8, content.size() - i));
    }
  };
  for (int made = 0; made < kScaleFiles;) {
    fill();
    // One group in 28 draws of three files on average puts a tenth of the files in groups.
    const int copies = random() % 28 == 0 ? 2 + int(random() % 3) : 1;
    for (int c = 0; c < copies && made < kScaleFiles; ++c, ++made) {
      std::ofstream(
          root + "/d" + std::to_string(made % kFolders) + "/f" + std::to_string(made) + ".dat",
          std::ios::binary)
          << content;
    }
  }
  std::ofstream(root + "/.complete") << "";
  return root;
}

inline double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs a shell command with its output discarded; its wall-clock seconds.
inline double TimeCommand(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system((command + " > /dev/null 2>&1").c_str()) != 0) {
    std::fprintf(stderr, "peer command failed: %s\n", command.c_str());
  }
  return Seconds(start);
}

// The one-core MD5 rate of OpenSSL on this machine, in bytes per second, from `openssl speed`.
inline double Md5BytesPerSecond() {
  FILE* pipe = popen("openssl speed -evp md5 -bytes 5242880 -seconds 2 2>/dev/null", "r");
  double kilobytes = 0;
  char line[512];
  while (pipe && std::fgets(line, sizeof line, pipe)) {
    // The result line: "md5   732422.43k".
    if (std::sscanf(line, "md5 %lfk", &kilobytes) == 1) break;
  }
  if (pipe) pclose(pipe);
  return kilobytes * 1000;
}

// The one-core MD5 rate of the program's own sixteen lanes, all busy, in bytes per second: best of
// five rounds of 16 MiB.
inline double Md5LanesBytesPerSecond() {
  std::vector<unsigned char> bytes(16 << 20, 0x5a);
  duplicates::Md5Lanes lanes;
  duplicates::Md5Lanes::LaneData data{};
  const std::size_t laneBytes = bytes.size() / data.size();
  for (std::size_t lane = 0; lane < data.size(); ++lane)
    data[lane] = bytes.data() + lane * laneBytes;
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    lanes.AddBlocks(data, laneBytes / duplicates::Md5Lanes::kBlockBytes);
    best = std::min(best, Seconds(start));
  }
  return double(bytes.size()) / best;
}

// A tree of `files` small files spread over `folders` folders under root, made once and reused.
inline std::string MakeTree(const std::string& name, int files, int folders, int bytes = 16) {
  const std::string root = (DiskTempFolder() / name).string();
  const std::string stamp = root + "/.complete";
  if (std::filesystem::exists(stamp)) return root;
  std::filesystem::remove_all(root);
  const std::string body(bytes, 'x');
  for (int i = 0; i < files; ++i) {
    const std::string dir = root + "/d" + std::to_string(i % folders);
    if (i < folders) std::filesystem::create_directories(dir);
    std::ofstream(dir + "/file" + std::to_string(i) + ".dat") << body;
  }
  std::ofstream(stamp) << "";
  return root;
}

// Warm the page cache so both sides read the same cached tree.
inline void WarmUp(const std::string& root) {
  TimeCommand("find '" + root + "' -type f -printf '%s %T@ %p\\n'");
}

}  // namespace corvale::bench
