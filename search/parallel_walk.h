// ParallelWalk: the walk of a search on threads of its own. Walker threads read folders and take
// the facts of each file that passes the filter, many folders at once; the rows come out in the
// very order of the sequential walk (WalkFolder: depth first, a folder's files before its
// subfolders, each physical folder once, never into the kernel's views unless the walk starts in
// one), each folder's as soon as every folder before it is done.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/file_system_kind.h"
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
  // Stops the walkers (each within a folder entry) and waits for them.
  ~ParallelWalk();
  ParallelWalk(const ParallelWalk&) = delete;
  ParallelWalk& operator=(const ParallelWalk&) = delete;

  // Any thread: what is ready in walk order, whole folders of at most about maxRows rows.
  WalkOutput Take(std::size_t maxRows);
  // The threads that read now (more join while the file system is slow to answer, up to 16).
  int Walkers();

 private:
  // A folder to read. Its key is its place in the walk's order: its parent's key and its
  // index among the parent's subfolders, compared as a sequence.
  struct Node {
    std::string path;
    std::vector<std::uint32_t> key;
    bool read = false, opened = false, skipped = false, dropped = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t scanned = 0, leftOut = 0;
    FoundFolder found;
    std::vector<std::string> subfolders;
    std::vector<std::shared_ptr<Node>> children;
  };
  struct Later {
    bool operator()(const std::shared_ptr<Node>& a, const std::shared_ptr<Node>& b) const {
      return a->key > b->key;
    }
  };
  struct Frame {
    Node* node;
    std::size_t next = 0;
  };

  void Work();
  void Read(Node& node, FileFilter& filter);
  bool IsPseudo(const platform::FolderReader& reader);
  // With the lock held: hands over every folder whose turn has come.
  void Advance();
  Node* NextInOrder();
  void Consume(Node& node);
  void Drop(Node& node);
  void AddWalker();

  const settings::FilterSettings filter_;
  const uid_t euid_ = geteuid();
  const int baseNice_ = getpriority(PRIO_PROCESS, 0);  // the thread that starts the walk
  std::mutex mutex_;
  std::condition_variable work_;
  std::atomic<bool> stop_{false};
  std::priority_queue<std::shared_ptr<Node>, std::vector<std::shared_ptr<Node>>, Later> queue_;
  std::shared_ptr<Node> root_;
  bool rootConsumed_ = false;
  std::vector<Frame> frames_;
  std::set<std::pair<dev_t, ino_t>> visited_;
  std::size_t ahead_ = 0;  // folders read and not handed over yet
  // Their rows, and the rows handed over but not taken yet.
  std::atomic<std::size_t> rowsAhead_{0};
  bool finished_ = false;   // every folder handed over
  std::mutex outputMutex_;  // after mutex_, when both are held
  WalkOutput output_;
  std::optional<dev_t> rootDevice_;
  std::mutex kindsMutex_;
  platform::FileSystemKinds kinds_;
  std::vector<std::thread> walkers_;
  std::atomic<int> walkerCount_{0};
};

}  // namespace corvale::search
