// ParallelWalk: the walk of a search on threads of its own. Walker threads read folders and take
// the facts of each file that passes the filter, many folders at once; the rows come out in the
// very order of the sequential walk (WalkFolder: depth first, a folder's files before its
// subfolders, each physical folder once, never into the kernel's views unless the walk starts in
// one), each folder's as soon as every folder before it is done.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "settings/filter_settings.h"

namespace corvale::search {

class FileFilter;

// What a row keeps of a file's statx.
struct FoundFacts {
  std::int64_t size = 0;
  std::int64_t createdSeconds = 0;  // birth time where one is known, else status-change time
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  std::int64_t bornNs = 0;  // 0: none known
  dev_t device = 0;
  ino_t inode = 0;
  bool readable = true;  // this user may read it
};

// The files of one folder that passed the filter, in the order the folder gave them.
struct FoundFolder {
  std::string folder;             // ends in "/"
  std::string names;              // each name followed by a NUL
  std::vector<FoundFacts> facts;  // one per name
};

struct WalkOutput {
  std::vector<FoundFolder> folders;
  std::uint64_t scanned = 0;  // file entries seen in the folders handed over so far
  std::uint64_t leftOut = 0;  // files that passed but whose path is PATH_MAX bytes or longer
  bool finished = false;      // nothing more will come
};

class ParallelWalk {
 public:
  // Starts the walk of root with a copy of the filter: a change of the settings during the walk
  // counts from the next search on.
  ParallelWalk(std::string root, const settings::FilterSettings& filter);
  // Stops the walkers, each within a folder entry, and waits for them, at most kStopWait: a
  // walker that a file system holds up longer (a share that no longer answers) is left to end on
  // its own, and keeps what it needs until then.
  ~ParallelWalk();
  ParallelWalk(const ParallelWalk&) = delete;
  ParallelWalk& operator=(const ParallelWalk&) = delete;

  static constexpr std::chrono::milliseconds kStopWait{100};

  // Any thread: what is ready in walk order, whole folders of at most about maxRows rows.
  WalkOutput Take(std::size_t maxRows);
  // The threads that read now (more join while the file system is slow to answer, up to 16).
  int Walkers();

 private:
  class State;
  std::shared_ptr<State> state_;
};

}  // namespace corvale::search
