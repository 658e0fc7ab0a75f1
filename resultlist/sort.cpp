#include "resultlist/sort.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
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

// The same stable ascending order for integer keys, by least-significant-digit radix passes over
// the bits in which the keys differ: a pass counts digits and places every row once, where a
// comparison sort compares each row about seventeen times in 100,000.
template <typename KeyOf>
std::vector<std::size_t> IntegerOrder(const ResultList& rows, KeyOf keyOf) {
  std::vector<std::uint64_t> keys;
  keys.reserve(rows.Size());
  std::int64_t low = INT64_MAX, high = INT64_MIN;
  for (const ResultRow& row : rows) {
    const std::int64_t key = keyOf(row);
    keys.push_back(std::uint64_t(key));
    low = std::min(low, key);
    high = std::max(high, key);
  }
  std::vector<std::size_t> order(keys.size()), next(keys.size());
  std::iota(order.begin(), order.end(), 0);
  // Offsets from the lowest key, in unsigned arithmetic: negative keys come first.
  for (std::uint64_t& key : keys) key -= std::uint64_t(low);
  const std::uint64_t range = keys.empty() ? 0 : std::uint64_t(high) - std::uint64_t(low);
  constexpr int kDigitBits = 11;
  constexpr std::uint64_t kDigitMask = (1u << kDigitBits) - 1;
  for (int shift = 0; shift < 64 && (range >> shift) != 0; shift += kDigitBits) {
    std::array<std::size_t, kDigitMask + 2> start{};
    for (const std::size_t i : order) ++start[((keys[i] >> shift) & kDigitMask) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    for (const std::size_t i : order) next[start[(keys[i] >> shift) & kDigitMask]++] = i;
    order.swap(next);
  }
  return order;
}

std::int64_t Seconds(std::int64_t ns) {
  constexpr std::int64_t kNs = 1000000000;
  return ns >= 0 ? ns / kNs : -((-ns + kNs - 1) / kNs);
}

std::vector<std::size_t> AscendingOrder(const ResultList& rows, int column) {
  switch (column) {
    case kNumberColumn:
      return IntegerOrder(rows, [](const ResultRow& r) { return std::int64_t(r.number); });
    case kNameColumn:
      return StableOrder<std::string_view>(rows, [](const ResultRow& r) { return r.Name(); });
    case kPathColumn:
      return StableOrder<std::string_view>(rows, [](const ResultRow& r) { return r.Path(); });
    case kSizeColumn:
      return IntegerOrder(rows, [](const ResultRow& r) { return r.byteSize; });
    case kCreatedColumn:
      return IntegerOrder(rows, [](const ResultRow& r) { return r.createdSeconds; });
    case kModifiedColumn:
      return IntegerOrder(rows, [](const ResultRow& r) { return Seconds(r.modifiedNs); });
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
