// Per-cell colour overrides of the result list, tied to row positions: duplicate groups show in
// red. The view reads them through the model's foreground and background roles.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace corvale::resultlist {

// Colours as 0x00BBGGRR. The first two stand for the list's own colours, whatever the desktop's
// theme draws them as: the view is never told to paint them.
inline constexpr std::uint32_t kListTextColour = 0x000000;
inline constexpr std::uint32_t kListBackground = 0xFFFFFF;
inline constexpr std::uint32_t kRed = 0x0000FF;

struct CellColours {
  std::uint32_t text = kListTextColour;
  std::uint32_t background = kListBackground;
};

class CellColourTable {
 public:
  // Overwrites the cell's entry; an entry with the list's own colours is removed or never added.
  // Returns whether the cell's colours changed.
  bool SetCellColour(int row, int column, std::uint32_t text,
                     std::optional<std::uint32_t> background = std::nullopt);
  // Empties the table. Does nothing when no colour was set since the last clear; returns whether
  // anything was cleared.
  bool ClearCellColours();

  std::optional<CellColours> Find(int row, int column) const;
  std::size_t Size() const { return entries_.size(); }
  bool Active() const { return active_; }

 private:
  using Key = std::pair<int, int>;  // row, column
  using Entry = std::pair<Key, CellColours>;
  // In key order: the view looks a cell up on every paint, and a run colours thousands of rows
  // at once, each appended at the end.
  std::vector<Entry> entries_;
  bool active_ = false;

  static auto FirstNotBefore(auto& entries, const Key& key) {
    return std::lower_bound(entries.begin(), entries.end(), key,
                            [](const Entry& entry, const Key& k) { return entry.first < k; });
  }
};

class ResultList;

// Empties the table; the list's observers repaint once when it held any colour.
void ClearListColours(CellColourTable& colours, ResultList& list);
// Colours columns 1 to 7 of every row whose mark says it belongs to a duplicate group red, with
// one repaint for all of them.
void ColourDuplicateGroups(CellColourTable& colours, ResultList& list);

}  // namespace corvale::resultlist
