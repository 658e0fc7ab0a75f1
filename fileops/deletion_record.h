// The record of every file the three deletions removed: one line per file in
// $XDG_STATE_HOME/corvale/deletions.log, seven fields separated by tabs, so a script can read it
// back: time, command, "彻底删除" or "回收站", byte size, MD5 or "-", path, kept copy or "-".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvale::fileops {

// What happened to the file, as field 3 says it.
inline constexpr std::string_view kWayTrash = "回收站";
inline constexpr std::string_view kWayForGood = "彻底删除";
inline constexpr std::string_view kWayShared = "共享数据块";
inline constexpr std::string_view kWayLinked = "硬链接";

struct Deletion {
  std::string command;  // as its control says it: "删除选中文件", "一键删除重复文件", "删除文件"
  std::string_view way;  // field 3: kWayTrash, kWayForGood, kWayShared or kWayLinked
  std::int64_t byteSize = 0;
  std::string digest;  // the MD5 in hex, or "" when the run computed none
  std::string path;
  std::string kept;  // the copy the one-click deletion kept, or ""
};

// A path as one field: "\\" for a backslash, "\t" and "\n" for a tab and a line feed, "\xNN" for
// every other control byte and every byte that is not part of valid UTF-8.
std::string EscapeField(std::string_view bytes);
// The bytes an escaped field stands for; nothing for a field that is not one EscapeField wrote.
std::optional<std::string> UnescapeField(std::string_view field);
// One line of the record, ending in a line feed; time is "yyyy-MM-dd HH:mm:ss".
std::string RecordLine(const Deletion& deletion, const std::string& time);

// Where the record lives: $XDG_STATE_HOME/corvale/deletions.log (~/.local/state/corvale/).
std::string DeletionRecordPath();
// Appends the line of one deletion, written at once, so a crash loses none. A file of 10 MiB or
// more is first renamed deletions.log.1 (one old file kept). Writing never blocks a deletion and
// never shows a message: a record that cannot be written is left out.
void RecordDeletion(const Deletion& deletion);

// The same for many deletions in a row, on one thread: the file stays open between lines.
class DeletionRecorder {
 public:
  DeletionRecorder() = default;
  ~DeletionRecorder();
  DeletionRecorder(const DeletionRecorder&) = delete;
  DeletionRecorder& operator=(const DeletionRecorder&) = delete;
  void Record(const Deletion& deletion);

 private:
  int fd_ = -1;
};

}  // namespace corvale::fileops
