#include "resultlist/sort.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>

namespace corvale::resultlist {
namespace {

// A stable ascending order: keys sorted together with their places as a compact array, ties by
// place, which walks contiguous memory instead of the rows.
template <typename Key, typename KeyOf>
std::vector<std::size_t> StableOrder(const ResultList& rows, KeyOf keyOf) {
  std::vector<std::pair<Key, std::size_t>> keyed;
  keyed.reserve(rows.Size());
  for (const ResultRow& row : rows) keyed.emplace_back(keyOf(row), keyed.size());
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::size_t> order;
  order.reserve(keyed.size());
  for (const auto& k : keyed) order.push_back(k.second);
  return order;
}

std::int64_t Seconds(std::int64_t ns) {
  constexpr std::int64_t kNs = 1000000000;
  return ns >= 0 ? ns / kNs : -((-ns + kNs - 1) / kNs);
}

std::vector<std::size_t> AscendingOrder(const ResultList& rows, int column) {
  switch (column) {
    case kNumberColumn:
      return StableOrder<std::uint32_t>(rows, [](const ResultRow& r) { return r.number; });
    case kNameColumn:
      return StableOrder<std::string_view>(rows, [](const ResultRow& r) { return r.Name(); });
    case kPathColumn:
      return StableOrder<std::string_view>(rows, [](const ResultRow& r) { return r.Path(); });
    case kSizeColumn:
      return StableOrder<std::int64_t>(rows, [](const ResultRow& r) { return r.byteSize; });
    case kCreatedColumn:
      return StableOrder<std::int64_t>(rows, [](const ResultRow& r) { return r.createdSeconds; });
    case kModifiedColumn:
      return StableOrder<std::int64_t>(rows,
                                       [](const ResultRow& r) { return Seconds(r.modifiedNs); });
    case kMarkColumn:
      return StableOrder<std::string>(rows, [](const ResultRow& r) { return MarkText(r.mark); });
    case kDigestColumn:
      // Lower-case hexadecimal keeps the byte order, and a row without digest shows "".
      return StableOrder<std::pair<bool, Digest>>(
          rows, [](const ResultRow& r) { return std::make_pair(r.hasDigest, r.digest); });
    default:
      return {};
  }
}

}  // namespace

bool HeaderSorts(int column) { return column >= kNumberColumn && column <= kDigestColumn; }

std::vector<std::size_t> SortOrder(const ResultList& list, int column, bool ascending) {
  std::vector<std::size_t> order = AscendingOrder(list, column);
  if (!ascending) std::reverse(order.begin(), order.end());
  return order;
}

void SortResultList(ResultList& list, int column, bool ascending) {
  if (list.Size() < 2 || !HeaderSorts(column)) return;
  list.Reorder(SortOrder(list, column, ascending));
}

}  // namespace corvale::resultlist
