// ResultList, the document of the program: one row per listed file with the facts behind its nine
// cells. A row keeps its path once (the name is its tail) and its size, times, identity, mark and
// digest as numbers; the cell texts are made from them when they are shown, copied or exported.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "resultlist/digest.h"

namespace corvale::resultlist {

enum Column : int {
  kTickColumn = 0,
  kNumberColumn = 1,    // 序号
  kNameColumn = 2,      // 名称
  kPathColumn = 3,      // 路径
  kSizeColumn = 4,      // 大小
  kCreatedColumn = 5,   // 创建时间
  kModifiedColumn = 6,  // 修改时间
  kMarkColumn = 7,      // 是否存在重复
  kDigestColumn = 8,    // md5
  kColumnCount = 9,
};

inline constexpr std::array<const char*, kColumnCount> kColumnTitles = {
    "", "序号", "名称", "路径", "大小", "创建时间", "修改时间", "是否存在重复", "md5"};
inline constexpr std::array<int, kColumnCount> kColumnWidths = {25,  40,  140, 420, 70,
                                                                135, 135, 130, 20};
inline constexpr std::array<bool, kColumnCount> kColumnCentred = {false, true, false, false, true,
                                                                  true,  true, true,  false};

// The duplicate mark of column 7: none yet (""), a candidate ("加入识别"), no twin ("无"), or
// the number of its group ("重复文件第" + N + "组") from 1 on.
inline constexpr std::int32_t kNoMark = 0;
inline constexpr std::int32_t kCandidateMark = -1;
inline constexpr std::int32_t kNoDuplicateMark = -2;

struct ResultRow {
  const char* path = "";  // NUL-terminated, held by the list's text store
  std::uint32_t pathLength = 0;
  std::uint32_t nameOffset = 0;  // where the file name starts in the path
  std::int64_t byteSize = 0;
  std::int64_t createdSeconds = 0;  // birth time where the file system records one
  std::int64_t modifiedNs = 0;
  // Status-change and birth time (0: none recorded): with device and inode they tell the listed
  // file from a later one that got the same inode number back.
  std::int64_t changedNs = 0;
  std::int64_t bornNs = 0;
  dev_t device = 0;
  ino_t inode = 0;
  // Identity of the row for the length of the program: results computed elsewhere find their row
  // by it, whatever sorts happened meanwhile.
  std::uint64_t id = 0;
  std::uint32_t number = 0;  // 序号
  std::int32_t mark = kNoMark;
  Digest digest{};
  bool hasDigest = false;
  bool checked = false;
  bool readable = true;  // this user could read the file when it was listed

  std::string_view Path() const { return {path, pathLength}; }
  std::string_view Name() const { return Path().substr(nameOffset); }
  bool InGroup() const { return mark > 0; }
};

// The text of column 7 (column 8's is DigestText).
std::string MarkText(std::int32_t mark);
// The text a cell shows: the row's facts formatted for its column.
std::string CellText(const ResultRow& row, int column);

// Append-only storage for the paths of the rows: blocks of 1 MiB, so a million rows are a few
// hundred allocations and a path never moves while its row lives.
class TextStore {
 public:
  TextStore() = default;
  TextStore(TextStore&&) = default;
  TextStore& operator=(TextStore&&) = default;
  // Stores a + b as one NUL-terminated text.
  const char* Add(std::string_view a, std::string_view b);
  void Clear();

 private:
  static constexpr std::size_t kBlockBytes = std::size_t(1) << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t capacity_ = 0;  // of the last block
  std::size_t used_ = 0;
};

using Rows = std::deque<ResultRow>;

// Whoever shows a ResultList learns from these what changed. Rows appended are announced in
// batches (PublishAppended); every other change as it happens.
class ResultListObserver {
 public:
  // Rows were appended after the ones announced before: the list's size is the new count.
  virtual void RowsAppended() = 0;
  // Rows are about to change places (the list is still in its old order), then did.
  virtual void RowsAboutToMove() = 0;
  virtual void RowsMoved() = 0;
  // Cells of rows firstRow..lastRow, columns firstColumn..lastColumn now show something else.
  virtual void CellsChanged(std::size_t firstRow, std::size_t lastRow, int firstColumn,
                            int lastColumn) = 0;
  // The list was emptied.
  virtual void ListReset() = 0;

 protected:
  ~ResultListObserver() = default;
};

class ResultList {
 public:
  // Clear frees a list of this many rows or more on a thread of its own.
  static constexpr std::size_t kFreeAsideRows = 100000;
  ResultList() = default;
  // Rows point into the list's own text store: a list moves, it is never copied. Its observers
  // move with it.
  ResultList(ResultList&&) = default;
  ResultList& operator=(ResultList&&) = default;
  ResultList(const ResultList&) = delete;
  ResultList& operator=(const ResultList&) = delete;

  // Changes to many rows at once: the editor's rows may be written freely, and when it goes the
  // observers hear of one change of every cell.
  class Editor {
   public:
    explicit Editor(ResultList& list) : list_(list) {}
    ~Editor() { list_.NotifyAllCellsChanged(); }
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;
    ResultRow& operator[](std::size_t row) { return list_.rows_[row]; }
    Rows::iterator begin() { return list_.rows_.begin(); }
    Rows::iterator end() { return list_.rows_.end(); }

   private:
    ResultList& list_;
  };

  // A new row at the end for folder + name (folder ends in "/"), numbered by its place. The row
  // is for filling in its facts; observers hear of it at the next PublishAppended.
  ResultRow& Append(std::string_view folder, std::string_view name);
  // Tells the observers of the rows appended since the last time.
  void PublishAppended();
  // Removes every row.
  void Clear();

  std::size_t Size() const { return rows_.size(); }
  bool Empty() const { return rows_.empty(); }
  const ResultRow& operator[](std::size_t row) const { return rows_[row]; }
  Rows::const_iterator begin() const { return rows_.begin(); }
  Rows::const_iterator end() const { return rows_.end(); }
  // The place of the row with this identity, or nothing when it is gone.
  std::optional<std::size_t> PlaceOf(std::uint64_t id) const;
  std::size_t CheckedCount() const;

  void SetChecked(std::size_t row, bool checked);
  void SetAllChecked(bool checked);
  Editor Edit() { return Editor(*this); }
  // Puts the rows in a new order: order[i] is the old place of the row that goes to place i, for
  // every place.
  void Reorder(const std::vector<std::size_t>& order);
  // For changes outside the rows that change how every cell shows (their colours).
  void NotifyAllCellsChanged();

  void AddObserver(ResultListObserver* observer);
  void RemoveObserver(ResultListObserver* observer);

 private:
  // A deque, not a vector: growing never moves the rows already there, so a list of a million
  // rows grows without the stalls of copying all of them at each doubling.
  Rows rows_;
  TextStore texts_;
  std::uint64_t nextId_ = 1;
  std::size_t published_ = 0;
  std::vector<ResultListObserver*> observers_;
  // The identity index of PlaceOf, rebuilt once rows have moved, come or gone.
  mutable std::unordered_map<std::uint64_t, std::size_t> placeById_;
  mutable bool placesValid_ = false;
};

}  // namespace corvale::resultlist
