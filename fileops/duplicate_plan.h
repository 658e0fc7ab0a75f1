// What is done with the duplicate groups of a finished run: the groups as data, which member of
// each stays (a keep rule and a protected folder), the further copies to process, and the checks
// each further copy passes before anything happens to it.
#pragma once

#include <sys/types.h>
#include <array>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fileops/deletion_record.h"
#include "fileops/transfer.h"
#include "resultlist/result_list.h"

namespace corvale::fileops {

// A group member: its row (by identity, so a sort cannot change which file it names) and the file
// as the run listed it.
struct GroupMember {
  std::uint64_t rowId = 0;
  ListedFile file;
};

// Every row with the same mark "重复文件第N组", wherever it stands; members in list order.
struct DuplicateGroup {
  std::int32_t mark = 0;
  std::vector<GroupMember> members;
};

// The groups of the list in the order of their first member.
std::vector<DuplicateGroup> CollectGroups(const resultlist::ResultList& list);

enum class KeepRule {
  kFirstInList,
  kOldestModified,
  kNewestModified,
  kOldestCreated,
  kShortestPath,
  kShortestName,
};

// The items of "保留规则", in the order of KeepRule.
inline constexpr std::array<const char*, 6> kKeepRuleTexts = {"列表中最靠前的", "修改时间最早的",
                                                              "修改时间最新的", "创建时间最早的",
                                                              "路径最短的",     "文件名最短的"};
// The rule an item text names; the first rule for any other text.
KeepRule KeepRuleOfText(std::string_view text);

// True when path lies at or below folder (compared by bytes, with a "/" after the folder).
// folder is a resolved path without a trailing "/" ("/" itself holds everything).
bool LiesIn(std::string_view path, std::string_view folder);
// The folder resolved (links followed, realpath), or "" when it is empty or cannot be resolved.
std::string ResolveFolder(const std::string& folder);
// The path with its folder part resolved (the file itself, perhaps a link, is not followed).
std::string ResolveFolderPart(const std::string& path);

// Which members of a group stay (indices into members, in list order). Members at or below the
// protected folder (resolved, "" for none) all stay and every other member goes; a group whose
// members are all protected stays whole. Otherwise the rule chooses one member; ties go to the
// member first in the list. A file without a birth time counts as the newest.
struct KeepChoice {
  std::vector<std::size_t> kept;
  bool byProtectedFolder = false;
};
KeepChoice ChooseKept(const DuplicateGroup& group, KeepRule rule,
                      const std::string& protectedFolder);

// What the choices make of the groups: every further copy against the kept copy it duplicates.
struct DuplicatePlan {
  std::vector<DuplicateVictim> steps;
  std::size_t groups = 0;
  std::int64_t bytes = 0;            // the further copies' bytes
  std::size_t protectedGroups = 0;   // groups whose kept files the protected folder decided
  std::vector<bool> furtherChecked;  // per step: its row was ticked when the plan was made
};
DuplicatePlan MakePlan(const std::vector<DuplicateGroup>& groups, KeepRule rule,
                       const std::string& protectedFolder);

// What happens to a further copy: it goes (to the Trash, or for good), or it stays a file of its
// own that shares the kept copy's data blocks, or it becomes a hard link of the kept copy.
enum class RemoveWay { kTrash, kDelete, kShareBlocks, kHardLink };

enum class StepOutcome {
  kDone,         // the further copy went, shares the kept copy's blocks or is its hard link
  kChanged,      // either file is no longer the listed one, or their bytes differ: left alone
  kFailed,       // it could not be removed (no Trash takes it, no permission) or linked
  kUnsupported,  // its file system cannot share blocks
  kRefused,      // immutable, append-only, in use as a program or a swap file
  kOwnerOrMode,  // a hard link would change its owner, group or mode
};

// What the steps of one plan learn together: the file systems that cannot share blocks are tried
// once. Any thread.
class PlanMemory {
 public:
  bool CannotShare(dev_t device) const;
  void NoteCannotShare(dev_t device);
  // True the first time a folder is named: stale hidden names are swept once per folder.
  bool FirstVisit(const std::string& folder);
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::set<dev_t> cannotShare_;
  std::set<std::string> visited_;
};

// True when both files are still the listed ones and hold the same bytes, read through both.
// Equal digests are no proof: files with one MD5 and different bytes are made in seconds.
bool SameBytes(const ListedFile& a, const ListedFile& b, const std::atomic<bool>& cancelled);

// The checks, then the removal and its line in the deletion record (command as its control says
// it). Safe to run off the window's thread.
StepOutcome CarryOutStep(const DuplicateVictim& step, RemoveWay way, const char* command,
                         const std::atomic<bool>& cancelled, DeletionRecorder& recorder,
                         PlanMemory& memory);

// The further copy's bytes that sharing blocks would give back: nothing when its blocks are the
// kept copy's already; cannotShare is set when its file system cannot share blocks at all.
std::int64_t BytesToShare(const DuplicateVictim& step, bool& cannotShare);

}  // namespace corvale::fileops
