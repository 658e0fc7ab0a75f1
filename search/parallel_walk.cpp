#include "search/parallel_walk.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <queue>
#include <set>
#include <thread>
#include <utility>

#include "platform/file_system.h"
#include "platform/file_system_kind.h"
#include "search/file_filter.h"

namespace corvale::search {
namespace {

constexpr std::uint32_t kFileMask = platform::kAttrReadOnly | platform::kAttrHidden |
                                    platform::kAttrSystem | platform::kAttrArchive;
// Folders read ahead of the one whose turn it is, at most: the memory of a walk stays small
// however wide the tree.
constexpr std::size_t kMostAhead = 4096;
// Rows found and not taken yet, at most (unless the folder whose turn it is holds more): the
// window takes them as fast as they come, and a walk far ahead of it only costs memory.
constexpr std::size_t kMostRowsAhead = 16384;
// A folder read that blocked at least twice and waited this long for the file system (a
// network share answers each look after a round trip; a cold disk reads) has another walker
// join, up to kMostWalkers. Only waiting counts: a big folder in memory takes as long to read,
// and more walkers would only take cores from the window. A single block may be a walker
// waiting for another one that lost its core while it held a lock (the allocator's, the
// kernel's map of the process's memory).
constexpr auto kSlowRead = std::chrono::milliseconds(2);
constexpr long kSlowReadBlocks = 2;
constexpr int kMostWalkers = 16;
constexpr int kWalkerNiceness = 4;

// The wall clock and what this thread has done: its processor time and how often it blocked.
struct ThreadClock {
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  std::chrono::microseconds cpu{};
  long blocked = 0;

  ThreadClock() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    cpu = std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    blocked = usage.ru_nvcsw;
  }
};

// Since `start` the thread blocked kSlowReadBlocks times or more (losing its core to another
// thread is not blocking) and spent kSlowRead or more not running.
bool WaitedForFileSystem(const ThreadClock& start) {
  const ThreadClock now;
  return now.blocked - start.blocked >= kSlowReadBlocks &&
         (now.wall - start.wall) - (now.cpu - start.cpu) >= kSlowRead;
}

}  // namespace

// The walk itself, shared by the handle and every walker: a walker that a file system holds up
// past the handle's end keeps it until it leaves.
class ParallelWalk::State : public std::enable_shared_from_this<State> {
 public:
  State(std::string root, const settings::FilterSettings& filter);
  void StartWalkers(int count);
  void Stop();
  WalkOutput Take(std::size_t maxRows);
  int Walkers() { return walkerCount_; }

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
  bool InKernelViews(const platform::FolderReader& reader);
  // With the lock held: hands over every folder whose turn has come.
  void Advance();
  Node* NextInOrder();
  void Consume(Node& node);
  void Drop(Node& node);
  void AddWalker();
  void WalkerLeft();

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
  std::mutex kernelViewsMutex_;
  platform::KernelViewsRule kernelViews_;
  std::vector<std::thread> walkers_;
  std::atomic<int> walkerCount_{0};
  int running_ = 0;  // walkers that have not left yet
  std::condition_variable walkerLeft_;
};

ParallelWalk::State::State(std::string root, const settings::FilterSettings& filter)
    : filter_(filter) {
  if (root.empty() || root.back() != '/') root += '/';
  root_ = std::make_shared<Node>();
  root_->path = std::move(root);
  queue_.push(root_);
}

void ParallelWalk::State::StartWalkers(int count) {
  const std::lock_guard lock(mutex_);
  for (int i = 0; i < count; ++i) AddWalker();
}

ParallelWalk::ParallelWalk(std::string root, const settings::FilterSettings& filter)
    : state_(std::make_shared<State>(std::move(root), filter)) {
  state_->StartWalkers(int(std::max(1u, std::thread::hardware_concurrency())));
}

ParallelWalk::~ParallelWalk() { state_->Stop(); }

WalkOutput ParallelWalk::Take(std::size_t maxRows) { return state_->Take(maxRows); }

int ParallelWalk::Walkers() { return state_->Walkers(); }

void ParallelWalk::State::Stop() {
  std::unique_lock lock(mutex_);
  stop_ = true;
  work_.notify_all();
  // Walkers join only under the lock; once stopped, none is added. Each sees the stop within a
  // folder entry, unless a file system holds it up inside one.
  const bool allLeft = walkerLeft_.wait_for(lock, kStopWait, [this] { return running_ == 0; });
  std::vector<std::thread> walkers;
  walkers.swap(walkers_);
  lock.unlock();
  for (std::thread& walker : walkers) allLeft ? walker.join() : walker.detach();
}

void ParallelWalk::State::AddWalker() {
  ++running_;
  ++walkerCount_;
  walkers_.emplace_back([self = shared_from_this()] {
    self->Work();
    self->WalkerLeft();
  });
}

void ParallelWalk::State::WalkerLeft() {
  const std::lock_guard lock(mutex_);
  --running_;
  walkerLeft_.notify_all();
}

WalkOutput ParallelWalk::State::Take(std::size_t maxRows) {
  WalkOutput taken;
  // Never waits for a walker: one that holds the lock may have lost its core to another (they
  // yield to the window), and the window would wait for both. What is not taken now is taken
  // at the next turn.
  std::unique_lock lock(outputMutex_, std::try_to_lock);
  if (!lock) return taken;
  std::size_t rows = 0, folders = 0;
  for (; folders < output_.folders.size() && (folders == 0 || rows < maxRows); ++folders) {
    rows += output_.folders[folders].facts.size();
  }
  taken.folders.assign(std::make_move_iterator(output_.folders.begin()),
                       std::make_move_iterator(output_.folders.begin() + long(folders)));
  output_.folders.erase(output_.folders.begin(), output_.folders.begin() + long(folders));
  taken.scanned = output_.scanned;
  taken.leftOut = output_.leftOut;
  taken.finished = output_.finished && output_.folders.empty();
  lock.unlock();
  rowsAhead_ -= rows;  // room again for folders read ahead: the walkers look within 5 ms
  return taken;
}

void ParallelWalk::State::Work() {
  // The nice value belongs to the thread on Linux: the walkers yield to the window's thread,
  // which takes their rows and paints them (with a walker per core busy, it would get half a
  // core), and come before the digest workers, which are eight above it.
  setpriority(PRIO_PROCESS, 0, baseNice_ + kWalkerNiceness);
  FileFilter filter(filter_);  // one per walker: it keeps the split suffix list
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto ready = [this] {
      if (stop_ || finished_) return true;
      if (queue_.empty()) return false;
      // Far ahead: only the folder whose turn it is (or an earlier one) may be read now.
      const Node* top = queue_.top().get();
      return (ahead_ < kMostAhead && rowsAhead_ < kMostRowsAhead) || top->dropped ||
             top == NextInOrder();
    };
    // A take makes room without this lock: the walkers look again at least every 5 ms.
    if (!work_.wait_for(lock, std::chrono::milliseconds(5), ready)) continue;
    if (stop_ || finished_) return;
    std::shared_ptr<Node> node = queue_.top();
    queue_.pop();
    if (node->dropped) continue;
    lock.unlock();
    const ThreadClock start;
    Read(*node, filter);
    const bool slow = WaitedForFileSystem(start);
    lock.lock();
    if (stop_) return;
    node->read = true;
    if (!node->dropped) {
      ++ahead_;
      rowsAhead_ += node->found.facts.size();
      for (std::uint32_t i = 0; i < node->subfolders.size(); ++i) {
        auto child = std::make_shared<Node>();
        child->path = node->path + node->subfolders[i] + "/";
        child->key = node->key;
        child->key.push_back(i);
        node->children.push_back(child);
        queue_.push(std::move(child));
      }
    }
    node->subfolders.clear();
    node->subfolders.shrink_to_fit();
    if (slow && walkers_.size() < std::size_t(kMostWalkers)) AddWalker();
    Advance();
    work_.notify_all();
  }
}

bool ParallelWalk::State::InKernelViews(const platform::FolderReader& reader) {
  const std::lock_guard lock(kernelViewsMutex_);
  return kernelViews_.LeavesOut(reader.Device(), reader.Fd());
}

void ParallelWalk::State::Read(Node& node, FileFilter& filter) {
  platform::FolderReader reader(node.path);
  if (!reader.IsOpen()) return;
  node.opened = true;
  node.device = reader.Device();
  node.inode = reader.Inode();
  if (InKernelViews(reader)) {
    node.skipped = true;
    return;
  }
  node.found.folder = node.path;
  node.found.names.reserve(1024);
  node.found.facts.reserve(16);
  while (const auto entry = reader.Next()) {
    if (stop_.load(std::memory_order_relaxed)) return;
    if (entry->attributes & platform::kAttrDirectory) node.subfolders.emplace_back(entry->name);
    if (!(entry->attributes & kFileMask)) continue;
    ++node.scanned;
    const std::string_view name = entry->name;
    if (!filter.MatchesSuffix(name)) continue;
    // A file that vanished since the folder named it leaves no row and no gap in the numbering.
    const auto facts = platform::StatAt(reader.Fd(), entry->name);
    if (!facts || !filter.PassesSizeAndName(name, facts->size)) continue;
    if (node.path.size() + name.size() >= PATH_MAX) {
      ++node.leftOut;  // no command could reach it by its path
      continue;
    }
    node.found.names.append(name).push_back('\0');
    // The owner's read bit settles it for the user's own files; any other file asks the kernel.
    const bool readable = (facts->owner == euid_ && (facts->mode & S_IRUSR)) ||
                          faccessat(reader.Fd(), entry->name, R_OK, AT_EACCESS) == 0;
    node.found.facts.push_back({facts->size, facts->created.tv_sec, facts->ModifiedNs(),
                                facts->ChangedNs(), facts->BornNs(), facts->device, facts->inode,
                                readable});
  }
}

ParallelWalk::State::Node* ParallelWalk::State::NextInOrder() {
  if (!rootConsumed_) return root_.get();
  while (!frames_.empty()) {
    Frame& frame = frames_.back();
    if (frame.next < frame.node->children.size()) return frame.node->children[frame.next].get();
    frame.node->children.clear();  // every subfolder handed over: their nodes can go
    frames_.pop_back();
  }
  return nullptr;
}

void ParallelWalk::State::Advance() {
  for (Node* next = NextInOrder(); next && next->read; next = NextInOrder()) Consume(*next);
  if (rootConsumed_ && frames_.empty() && !finished_) {
    finished_ = true;
    const std::lock_guard lock(outputMutex_);
    output_.finished = true;
  }
}

void ParallelWalk::State::Consume(Node& node) {
  if (&node == root_.get()) {
    rootConsumed_ = true;
  } else {
    ++frames_.back().next;
  }
  --ahead_;
  // Each physical folder once, its first path in the walk's order: links to ancestors and
  // second paths to a folder neither loop nor list files twice.
  if (!node.opened || node.skipped || !visited_.emplace(node.device, node.inode).second) {
    rowsAhead_ -= node.found.facts.size();
    Drop(node);
    return;
  }
  {
    const std::lock_guard lock(outputMutex_);
    output_.scanned += node.scanned;
    output_.leftOut += node.leftOut;
    if (!node.found.facts.empty()) output_.folders.push_back(std::move(node.found));
  }
  if (!node.children.empty()) frames_.push_back({&node});
}

void ParallelWalk::State::Drop(Node& node) {
  node.dropped = true;
  for (const auto& child : node.children) {
    if (child->read && !child->dropped) {  // read ahead, and never to be handed over
      --ahead_;
      rowsAhead_ -= child->found.facts.size();
    }
    Drop(*child);
  }
  node.children.clear();
}

}  // namespace corvale::search
