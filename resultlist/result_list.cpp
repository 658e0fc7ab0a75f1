/*
 * Holds the rows of a search result and tells registered observers about appends, resets, moves
 * and changed cells. Each row's path is kept in a TextStore of large blocks that never move, so a
 * row keeps only a pointer, a length and the offset of its name. A map from row id to position is
 * rebuilt lazily after any change that can shift rows. CellText and MarkText turn a row's fields
 * into the text of each column.
 */
#include "resultlist/result_list.h"

#include <thread>
#include <utility>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "platform/file_system.h"

namespace corvale::resultlist {

std::string MarkText(std::int32_t mark) {
  switch (mark) {
    case kNoMark:
      return {};
    case kCandidateMark:
      return "加入识别";
    case kNoDuplicateMark:
      return "无";
    default:
      return "重复文件第" + std::to_string(mark) + "组";
  }
}

// The modified time is stored in nanoseconds and split for display: 2500000000 ns becomes 2
// seconds and 500000000 ns.
std::string CellText(const ResultRow& row, int column) {
  switch (column) {
    case kNumberColumn:
      return std::to_string(row.number);
    case kNameColumn:
      return std::string(row.Name());
    case kPathColumn:
      return std::string(row.Path());
    case kSizeColumn:
      return platform::FormatByteSize(row.byteSize);
    case kCreatedColumn:
      return platform::LocalTimeText({time_t(row.createdSeconds), 0});
    case kModifiedColumn:
      return platform::LocalTimeText(
          {time_t(row.modifiedNs / 1000000000), long(row.modifiedNs % 1000000000)});
    case kMarkColumn:
      return MarkText(row.mark);
    case kDigestColumn:
      return row.hasDigest ? DigestText(row.digest) : std::string();
    default:
      return {};
  }
}

const char* TextStore::Add(std::string_view a, std::string_view b) {
  const std::size_t bytes = a.size() + b.size() + 1;
  // The first call, with capacity_ and used_ both 0, always starts a block; a text bigger than
  // kBlockBytes gets a block of its own size.
  if (bytes > capacity_ - used_) {
    capacity_ = std::max(bytes, kBlockBytes);
    blocks_.emplace_back(new char[capacity_]);
    used_ = 0;
  }
  char* text = blocks_.back().get() + used_;
  std::memcpy(text, a.data(), a.size());
  std::memcpy(text + a.size(), b.data(), b.size());
  text[a.size() + b.size()] = '\0';
  used_ += bytes;
  return text;
}

void TextStore::Clear() {
  blocks_.clear();
  used_ = capacity_ = 0;
}

ResultRow& ResultList::Append(std::string_view folder, std::string_view name) {
  ResultRow& row = rows_.emplace_back();
  // Stays valid until Clear, because a full block is kept and a new one is started rather than
  // grown.
  row.path = texts_.Add(folder, name);
  row.pathLength = std::uint32_t(folder.size() + name.size());
  row.nameOffset = std::uint32_t(folder.size());
  row.id = nextId_++;
  row.number = std::uint32_t(rows_.size());
  placesValid_ = false;
  return row;
}

void ResultList::PublishAppended() {
  // published_ counts the rows observers have been told about, so a batch of appends yields a
  // single RowsAppended.
  if (published_ == rows_.size()) return;
  published_ = rows_.size();
  for (auto* observer : observers_) observer->RowsAppended();
}

void ResultList::Clear() {
  // The memory goes back too: a list of a million rows must not stay resident after a new search.
  // A big list is freed on a thread of its own: a deque of a million rows is a quarter of a
  // million blocks, and the window would wait for each.
  Rows old;
  old.swap(rows_);
  TextStore oldTexts = std::exchange(texts_, TextStore{});
  if (old.size() >= kFreeAsideRows) {
    // The detached thread owns the moved containers and frees them when its empty body ends; a
    // smaller list is freed when old goes out of scope here.
    std::thread([rows = std::move(old), texts = std::move(oldTexts)] {}).detach();
  }
  published_ = 0;
  placesValid_ = false;
  for (auto* observer : observers_) observer->ListReset();
}

std::optional<std::size_t> ResultList::PlaceOf(std::uint64_t id) const {
  // Rebuilt from scratch after any append, clear or reorder; ids are unique because nextId_ only
  // grows.
  if (!placesValid_) {
    placeById_.clear();
    for (std::size_t r = 0; r < rows_.size(); ++r) placeById_[rows_[r].id] = r;
    placesValid_ = true;
  }
  const auto found = placeById_.find(id);
  if (found == placeById_.end()) return std::nullopt;
  return found->second;
}

std::size_t ResultList::CheckedCount() const {
  return std::size_t(
      std::count_if(rows_.begin(), rows_.end(), [](const ResultRow& r) { return r.checked; }));
}

void ResultList::SetChecked(std::size_t row, bool checked) {
  if (row >= rows_.size()) return;
  rows_[row].checked = checked;
  for (auto* observer : observers_) observer->CellsChanged(row, row, kTickColumn, kTickColumn);
}

void ResultList::SetAllChecked(bool checked) {
  for (auto& row : rows_) row.checked = checked;
  if (rows_.empty()) return;
  for (auto* observer : observers_) {
    observer->CellsChanged(0, rows_.size() - 1, kTickColumn, kTickColumn);
  }
}

void ResultList::Reorder(const std::vector<std::size_t>& order) {
  PublishAppended();  // observers map every row they show to its new place
  for (auto* observer : observers_) observer->RowsAboutToMove();
  // In place, cycle by cycle: each row is moved once, and the list allocates nothing (a new deque
  // took an allocation per four rows).
  std::vector<bool> placed(rows_.size());
  for (std::size_t start = 0; start < rows_.size(); ++start) {
    if (placed[start]) continue;
    ResultRow first = rows_[start];
    std::size_t to = start;
    // order[i] is the old place of the row that ends up at i and must be a permutation of all
    // rows. For order {2, 0, 1}: row 0 is saved, place 0 takes old row 2, place 2 takes old row 1,
    // the cycle returns to 0, and place 1 gets the saved row.
    for (std::size_t from = order[to]; from != start; to = from, from = order[to]) {
      rows_[to] = rows_[from];
      placed[to] = true;
    }
    rows_[to] = first;
    placed[to] = true;
  }
  placesValid_ = false;
  for (auto* observer : observers_) observer->RowsMoved();
}

void ResultList::NotifyAllCellsChanged() {
  // An empty list is skipped, since rows_.size() - 1 would wrap round to the largest size_t.
  if (rows_.empty()) return;
  for (auto* observer : observers_)
    observer->CellsChanged(0, rows_.size() - 1, 0, kColumnCount - 1);
}

void ResultList::AddObserver(ResultListObserver* observer) { observers_.push_back(observer); }

void ResultList::RemoveObserver(ResultListObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

}  // namespace corvale::resultlist
