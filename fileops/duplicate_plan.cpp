#include "fileops/duplicate_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "fileops/deletion_record.h"
#include "platform/file_ops.h"
#include "platform/file_system.h"
#include "platform/space_back.h"

namespace corvale::fileops {
namespace {

// Bytes compared at a time, per file.
constexpr std::size_t kCompareBytes = 1 << 20;

std::string_view NameOf(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A file without a birth time counts as the newest.
std::int64_t BornOrLatest(const ListedFile& file) {
  return file.bornNs != 0 ? file.bornNs : INT64_MAX;
}

// True when a is to stay rather than b under rule.
bool Better(const ListedFile& a, const ListedFile& b, KeepRule rule) {
  switch (rule) {
    case KeepRule::kFirstInList:
      return false;
    case KeepRule::kOldestModified:
      return a.modifiedNs < b.modifiedNs;
    case KeepRule::kNewestModified:
      return a.modifiedNs > b.modifiedNs;
    case KeepRule::kOldestCreated:
      return BornOrLatest(a) < BornOrLatest(b);
    case KeepRule::kShortestPath:
      return a.path.size() < b.path.size();
    case KeepRule::kShortestName:
      return NameOf(a.path).size() < NameOf(b.path).size();
  }
  return false;
}

// The file at the listed path opened for reading, or -1. Whether it is still the listed file is
// asked once its bytes are read: an answer before the read would say nothing more. O_NONBLOCK:
// a path that became a FIFO must not hang the comparison.
int OpenListed(const ListedFile& file) {
  const int fd = open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  // Read-ahead already covers a file that fits one comparison.
  if (file.size > std::int64_t(kCompareBytes)) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

// Reads exactly n bytes at offset, or fewer only at the end of the file; -1 on an error.
ssize_t ReadFully(int fd, unsigned char* into, std::size_t n, off_t offset) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = pread(fd, into + got, n - got, offset + off_t(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += std::size_t(r);
  }
  return ssize_t(got);
}

}  // namespace

std::vector<DuplicateGroup> CollectGroups(const resultlist::ResultList& list) {
  std::vector<DuplicateGroup> groups;
  std::unordered_map<std::int32_t, std::size_t> byMark;
  for (const auto& row : list) {
    if (!row.InGroup()) continue;
    const auto [at, added] = byMark.try_emplace(row.mark, groups.size());
    if (added) groups.push_back({row.mark, {}});
    groups[at->second].members.push_back({row.id, ListedFileOf(row)});
  }
  return groups;
}

KeepRule KeepRuleOfText(std::string_view text) {
  for (std::size_t i = 0; i < kKeepRuleTexts.size(); ++i) {
    if (text == kKeepRuleTexts[i]) return KeepRule(i);
  }
  return KeepRule::kFirstInList;
}

bool LiesIn(std::string_view path, std::string_view folder) {
  if (folder.empty()) return false;
  if (folder == "/") return path.starts_with('/');
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

std::string ResolveFolder(const std::string& folder) {
  if (folder.empty()) return {};
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(folder.c_str(), nullptr),
                                                       &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

std::string ResolveFolderPart(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return path;
  const std::string folder = ResolveFolder(slash == 0 ? "/" : path.substr(0, slash));
  if (folder.empty()) return path;
  return (folder == "/" ? "" : folder) + path.substr(slash);
}

KeepChoice ChooseKept(const DuplicateGroup& group, KeepRule rule,
                      const std::string& protectedFolder) {
  KeepChoice choice;
  if (group.members.empty()) return choice;
  if (!protectedFolder.empty()) {
    for (std::size_t i = 0; i < group.members.size(); ++i) {
      if (LiesIn(ResolveFolderPart(group.members[i].file.path), protectedFolder)) {
        choice.kept.push_back(i);
      }
    }
    if (!choice.kept.empty()) {
      choice.byProtectedFolder = true;
      return choice;
    }
  }
  std::size_t best = 0;
  for (std::size_t i = 1; i < group.members.size(); ++i) {
    if (Better(group.members[i].file, group.members[best].file, rule)) best = i;
  }
  choice.kept.push_back(best);
  return choice;
}

DuplicatePlan MakePlan(const std::vector<DuplicateGroup>& groups, KeepRule rule,
                       const std::string& protectedFolder) {
  DuplicatePlan plan;
  plan.groups = groups.size();
  for (const DuplicateGroup& group : groups) {
    const KeepChoice choice = ChooseKept(group, rule, protectedFolder);
    if (choice.kept.empty()) continue;
    plan.protectedGroups += choice.byProtectedFolder;
    std::vector<bool> kept(group.members.size(), false);
    for (const std::size_t i : choice.kept) kept[i] = true;
    const ListedFile& keptFile = group.members[choice.kept.front()].file;
    for (std::size_t i = 0; i < group.members.size(); ++i) {
      if (kept[i]) continue;
      const GroupMember& member = group.members[i];
      plan.steps.push_back({member.file, keptFile, member.rowId});
      plan.bytes += member.file.size;
    }
  }
  return plan;
}

bool SameBytes(const ListedFile& a, const ListedFile& b, const std::atomic<bool>& cancelled) {
  if (a.size != b.size) return false;
  const platform::Fd first(OpenListed(a));
  if (first.get() < 0) return false;
  const platform::Fd second(OpenListed(b));
  if (second.get() < 0) return false;
  // One pair of buffers per thread that compares, kept for its every file.
  thread_local std::unique_ptr<unsigned char[]> buffers(new unsigned char[2 * kCompareBytes]);
  unsigned char* const x = buffers.get();
  unsigned char* const y = x + kCompareBytes;
  for (std::int64_t at = 0; at < a.size;) {
    if (cancelled.load(std::memory_order_relaxed)) return false;
    const std::size_t n = std::size_t(std::min<std::int64_t>(kCompareBytes, a.size - at));
    if (ReadFully(first.get(), x, n, off_t(at)) != ssize_t(n) ||
        ReadFully(second.get(), y, n, off_t(at)) != ssize_t(n) || std::memcmp(x, y, n) != 0) {
      return false;
    }
    at += std::int64_t(n);
  }
  // Both must be the listed files, unchanged since the run listed them: the same device, inode,
  // size and times after the read means the bytes read are the listed file's.
  return IsListedFile(platform::StatOpen(first.get()), a) &&
         IsListedFile(platform::StatOpen(second.get()), b);
}

bool PlanMemory::CannotShare(dev_t device) const {
  const std::lock_guard lock(mutex_);
  return cannotShare_.contains(device);
}

void PlanMemory::NoteCannotShare(dev_t device) {
  const std::lock_guard lock(mutex_);
  cannotShare_.insert(device);
}

bool PlanMemory::FirstVisit(const std::string& folder) {
  const std::lock_guard lock(mutex_);
  return visited_.insert(folder).second;
}

void PlanMemory::Clear() {
  const std::lock_guard lock(mutex_);
  cannotShare_.clear();
  visited_.clear();
}

namespace {

// Shares the further copy's blocks with the kept copy's. The kernel compares the bytes itself,
// under its own lock: nothing is lost when either file changes meanwhile.
StepOutcome ShareStep(const DuplicateVictim& step, PlanMemory& memory) {
  if (memory.CannotShare(dev_t(step.victim.device))) return StepOutcome::kUnsupported;
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  const platform::Fd kept(open(step.kept.path.c_str(), O_RDONLY | kFlags));
  int furtherFd = open(step.victim.path.c_str(), O_RDWR | kFlags);
  // The owner may share blocks of a file it cannot write, as the kernel allows.
  if (furtherFd < 0 && errno == EACCES) {
    furtherFd = open(step.victim.path.c_str(), O_RDONLY | kFlags);
  }
  // Immutable, append-only, or a program that runs: the kernel will not have it written.
  if (furtherFd < 0 && (errno == EPERM || errno == ETXTBSY)) return StepOutcome::kRefused;
  const platform::Fd further(furtherFd);
  if (kept.get() < 0 || further.get() < 0 ||
      !IsListedFile(platform::StatOpen(kept.get()), step.kept) ||
      !IsListedFile(platform::StatOpen(further.get()), step.victim)) {
    return StepOutcome::kChanged;
  }
  if (platform::ExtentsShared(kept.get(), further.get())) return StepOutcome::kDone;
  switch (platform::ShareBlocks(kept.get(), further.get(), step.victim.size)) {
    case platform::ShareResult::kShared:
      return StepOutcome::kDone;
    case platform::ShareResult::kUnsupported:
      memory.NoteCannotShare(dev_t(step.victim.device));
      return StepOutcome::kUnsupported;
    case platform::ShareResult::kRefused:
      return StepOutcome::kRefused;
    case platform::ShareResult::kDiffers:
      break;
  }
  return StepOutcome::kChanged;
}

// Replaces the further copy by a hard link of the kept copy, once their bytes are the same. The
// names would then share one owner and mode: only where they have them already.
StepOutcome LinkStep(const DuplicateVictim& step, const std::atomic<bool>& cancelled,
                     PlanMemory& memory) {
  if (step.victim.device != step.kept.device) return StepOutcome::kUnsupported;
  struct stat further {
  }, kept{};
  if (lstat(step.victim.path.c_str(), &further) != 0 || stat(step.kept.path.c_str(), &kept) != 0) {
    return StepOutcome::kChanged;
  }
  if (further.st_uid != kept.st_uid || further.st_gid != kept.st_gid ||
      further.st_mode != kept.st_mode) {
    return StepOutcome::kOwnerOrMode;
  }
  if (!SameBytes(step.victim, step.kept, cancelled)) return StepOutcome::kChanged;
  const platform::Fd keptFd(OpenListed(step.kept));
  if (keptFd.get() < 0 || !IsListedFile(platform::StatOpen(keptFd.get()), step.kept)) {
    return StepOutcome::kChanged;
  }
  const std::string folder = platform::FolderOfPath(step.victim.path);
  if (memory.FirstVisit(folder)) platform::RemoveStaleLinks(folder);
  return platform::ReplaceWithHardLink(step.kept.path, keptFd.get(), step.victim.path) ==
                 platform::LinkResult::kLinked
             ? StepOutcome::kDone
             : StepOutcome::kFailed;
}

std::string_view WayText(RemoveWay way) {
  switch (way) {
    case RemoveWay::kTrash:
      return kWayTrash;
    case RemoveWay::kDelete:
      return kWayForGood;
    case RemoveWay::kShareBlocks:
      return kWayShared;
    case RemoveWay::kHardLink:
      return kWayLinked;
  }
  return kWayForGood;
}

}  // namespace

StepOutcome CarryOutStep(const DuplicateVictim& step, RemoveWay way, const char* command,
                         const std::atomic<bool>& cancelled, DeletionRecorder& recorder,
                         PlanMemory& memory) {
  const bool twoFiles =
      step.victim.device != step.kept.device || step.victim.inode != step.kept.inode;
  // Two names of one file: a link of the kept copy is done already.
  if (!twoFiles) return way == RemoveWay::kHardLink ? StepOutcome::kDone : StepOutcome::kChanged;
  StepOutcome outcome = StepOutcome::kFailed;
  if (way == RemoveWay::kShareBlocks) {
    outcome = ShareStep(step, memory);
  } else if (way == RemoveWay::kHardLink) {
    outcome = LinkStep(step, cancelled, memory);
  } else if (!SameBytes(step.victim, step.kept, cancelled)) {
    // Both files are checked anew, through the descriptors their bytes are read by: a file
    // edited, replaced or removed since the run must not take the last copy of its content with
    // it.
    outcome = StepOutcome::kChanged;
  } else {
    // A file that cannot go to the Trash stays: it is never deleted for good instead.
    const bool gone = way == RemoveWay::kTrash ? platform::MoveToTrash(step.victim.path)
                                               : platform::DeleteFileStrict(step.victim.path);
    outcome = gone ? StepOutcome::kDone : StepOutcome::kFailed;
  }
  if (outcome == StepOutcome::kDone) {
    recorder.Record({command, WayText(way), step.victim.size, step.victim.digest, step.victim.path,
                     step.kept.path});
  }
  return outcome;
}

std::int64_t BytesToShare(const DuplicateVictim& step, bool& cannotShare) {
  const platform::Fd kept(open(step.kept.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  const platform::Fd further(open(step.victim.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  cannotShare = further.get() >= 0 && !platform::MayShareBlocks(further.get());
  if (cannotShare || kept.get() < 0 || further.get() < 0) return 0;
  return platform::ExtentsShared(kept.get(), further.get()) ? 0 : step.victim.size;
}

}  // namespace corvale::fileops
