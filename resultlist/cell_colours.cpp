/*
 * Keeps sorted per-cell colour overrides and turns bulk changes into a single repaint of the list.
 * SetCellColour and Find look cells up by binary search over the (row, column) keys, with a
 * shortcut for keys that go at the end. ClearListColours and ColourDuplicateGroups notify the
 * ResultList's observers only when the table actually changed.
 */
#include "resultlist/cell_colours.h"

#include "resultlist/result_list.h"

namespace corvale::resultlist {

bool CellColourTable::SetCellColour(int row, int column, std::uint32_t text,
                                    std::optional<std::uint32_t> background) {
  // Set even when the colours are plain and nothing gets stored, so the next ClearCellColours
  // still reports a clear.
  active_ = true;
  const CellColours wanted{text, background.value_or(kListBackground)};
  const bool plain = wanted.text == kListTextColour && wanted.background == kListBackground;
  const Key key{row, column};
  // Colours are mostly set row after row: then each new entry goes at the end.
  const auto found = !entries_.empty() && entries_.back().first < key
                         ? entries_.end()
                         : FirstNotBefore(entries_, key);
  if (found == entries_.end() || found->first != key) {
    if (plain) return false;
    entries_.insert(found, {key, wanted});
    return true;
  }
  if (plain) {
    entries_.erase(found);
    return true;
  }
  const bool changed =
      found->second.text != wanted.text || found->second.background != wanted.background;
  found->second = wanted;
  return changed;
}

bool CellColourTable::ClearCellColours() {
  if (!active_) return false;
  entries_.clear();
  active_ = false;
  return true;
}

std::optional<CellColours> CellColourTable::Find(int row, int column) const {
  const Key key{row, column};
  const auto found = FirstNotBefore(entries_, key);
  if (found == entries_.end() || found->first != key) return std::nullopt;
  return found->second;
}

void ClearListColours(CellColourTable& colours, ResultList& list) {
  const bool hadEntries = colours.Size() > 0;
  // One change of the whole table: cheaper than one per coloured cell.
  if (colours.ClearCellColours() && hadEntries) list.NotifyAllCellsChanged();
}

void ColourDuplicateGroups(CellColourTable& colours, ResultList& list) {
  bool changed = false;
  for (std::size_t r = 0; r < list.Size(); ++r) {
    if (!list[r].InGroup()) continue;
    for (int c = kNumberColumn; c <= kMarkColumn; ++c) {
      // SetCellColour stands first so it runs for every cell: with changed first, the short
      // circuit would skip every cell after the first change.
      changed = colours.SetCellColour(int(r), c, kRed) || changed;
    }
  }
  if (changed) list.NotifyAllCellsChanged();
}

}  // namespace corvale::resultlist
