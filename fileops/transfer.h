// What the file commands decide before they touch a file: the destination name of a copied or
// moved file in the target folder, and which duplicates the one-click deletion may remove.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_ops.h"
#include "platform/file_system.h"
#include "resultlist/result_list.h"

namespace corvale::fileops {

inline constexpr std::string_view kClashMarker = "（有重名的——Corvale）";

// The file-name part of a path without its extension: "archive.tar.gz" → "archive.tar",
// ".config" → "", "README" → "README".
std::string FileStem(std::string_view path);

// The longest file name Linux file systems take, in bytes.
inline constexpr std::size_t kMaxNameBytes = 255;

// The first characters of text that fit in maxBytes; a character is never split.
std::string_view CutToWholeCharacters(std::string_view text, std::size_t maxBytes);

// target + "/" + stem + "（有重名的——Corvale）" + (attempt > 1 ? attempt : "") + extension, the
// stem cut (whole characters) so that the name stays within kMaxNameBytes.
std::string ClashName(const std::string& target, const std::string& name, int attempt);

struct TransferOutcome {
  bool done = false;     // the file arrived under `destination`
  bool clashed = false;  // the plain name was taken in the target folder
  std::string destination;
};

// Copies or moves name from source into target: under its own name when free, else under the
// first free clash name. Never replaces an existing file.
TransferOutcome TransferToTarget(const std::string& source, const std::string& name,
                                 const std::string& target, bool move);

// A file as the search listed it: its path and the facts that tell whether it is still that file.
struct ListedFile {
  std::string path;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  std::int64_t bornNs = 0;  // 0: the file system records no birth time
  dev_t device = 0;
  ino_t inode = 0;
  std::string digest;  // the MD5 in hex the duplicate run computed, or ""
};
ListedFile ListedFileOf(const resultlist::ResultRow& row);

// One file the one-click deletion would remove, with the file of its group that is kept.
struct DuplicateVictim {
  ListedFile victim;
  ListedFile kept;
  std::uint64_t rowId = 0;  // the victim's row
};

// Walks the rows in list order and keeps the first row of each run of rows with the same group
// mark ("重复文件第" + N + "组"); the further rows of the run are the victims. Rows without a
// group mark ("无", empty, a candidate of a run in progress) are passed over.
std::vector<DuplicateVictim> CollectDuplicateVictims(const resultlist::ResultList& list);

// Whether facts taken now (links followed) are still those of the listed file: a regular file with
// the same device and inode, size, modification, change and birth time.
bool IsListedFile(const std::optional<platform::FileStat>& now, const ListedFile& listed);

// A victim may go only while it and its kept file are both still the very files the run digested
// and two different physical files: same device and inode, size, modification time and status
// change time (and birth time where one is recorded). A file rewritten or replaced since, even by
// one that got the freed inode number back with the old size and time, keeps the victim: nobody
// can set the change time back.
bool SafeToDelete(const DuplicateVictim& victim);

}  // namespace corvale::fileops
