#include "duplicates/grouping.h"

#include <algorithm>
#include <numeric>
#include <tuple>

namespace corvale::duplicates {

using resultlist::ResultRow;

namespace {

// The place of the row that comes i-th by byte size.
std::size_t PlaceBySize(const std::vector<std::size_t>& bySize, std::size_t i) {
  return bySize.empty() ? i : bySize[i];
}

}  // namespace

std::vector<Candidate> MarkCandidates(resultlist::ResultList& list,
                                      const std::vector<std::size_t>& bySize) {
  std::vector<Candidate> candidates;
  if (list.Size() < 2) return candidates;
  const resultlist::ResultList& rows = list;
  // What marking needs of each row, gathered in one pass in list order: the passes in byte-size
  // order below then jump through this small array, not through the rows.
  struct Key {
    std::int64_t size;
    dev_t device;
    ino_t inode;
  };
  std::vector<Key> keys;
  keys.reserve(rows.Size());
  for (const ResultRow& row : rows) keys.push_back({row.byteSize, row.device, row.inode});
  std::vector<bool> chosen(rows.Size(), false);
  // In byte-size order files of equal size are neighbours, and so are all the names of one
  // physical file (hard link, symbolic link): each run of one size is looked at alone.
  const auto place = [&](std::size_t i) { return PlaceBySize(bySize, i); };
  std::vector<std::size_t> run;  // positions in byte-size order
  const auto markRun = [&](std::size_t begin, std::size_t end) {
    if (end - begin < 2) return;
    run.resize(end - begin);
    std::iota(run.begin(), run.end(), begin);
    const auto file = [&](std::size_t i) {
      return std::tie(keys[place(i)].device, keys[place(i)].inode);
    };
    std::sort(run.begin(), run.end(), [&](std::size_t a, std::size_t b) {
      return std::tuple_cat(file(a), std::tie(a)) < std::tuple_cat(file(b), std::tie(b));
    });
    // A second name of a file already listed is never its own twin: of the rows of one physical
    // file only the first takes part.
    run.erase(std::unique(run.begin(), run.end(),
                          [&](std::size_t a, std::size_t b) { return file(a) == file(b); }),
              run.end());
    if (run.size() < 2) return;
    for (std::size_t i : run) chosen[place(i)] = true;
  };
  for (std::size_t begin = 0, end = 0; begin < rows.Size(); begin = end) {
    const std::int64_t size = keys[place(begin)].size;
    while (end < rows.Size() && keys[place(end)].size == size) ++end;
    markRun(begin, end);
  }
  // The marks and the candidates in one more pass in list order: whoever looks up the candidates'
  // rows and slots afterwards goes through memory in order too.
  auto edit = list.Edit();
  std::size_t r = 0;
  for (ResultRow& row : edit) {
    if (chosen[r]) candidates.push_back({r, row.id});
    row.mark = chosen[r] ? resultlist::kCandidateMark : resultlist::kNoDuplicateMark;
    ++r;
  }
  return candidates;
}

std::vector<std::size_t> ReadingOrder(const resultlist::ResultList& list,
                                      const std::vector<Candidate>& candidates) {
  constexpr std::int64_t kBig = std::int64_t(32) << 20;
  std::vector<std::size_t> order(candidates.size());
  std::iota(order.begin(), order.end(), 0);
  const auto key = [&](std::size_t k) {
    const ResultRow& row = list[candidates[k].row];
    const bool big = row.byteSize >= kBig;
    return std::make_tuple(!big, big ? -row.byteSize : 0, row.device, row.inode);
  };
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  return order;
}

void RenumberRows(resultlist::ResultList& list) {
  std::uint32_t number = 0;
  for (ResultRow& row : list.Edit()) row.number = ++number;
}

namespace {

// A digest as two numbers that order as its bytes do, with the row's position in byte-size order:
// the sort compares words, not bytes.
struct DigestKey {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  std::uint32_t position = 0;

  static DigestKey Of(const resultlist::Digest& digest, std::size_t position) {
    DigestKey key{0, 0, std::uint32_t(position)};
    for (std::size_t b = 0; b < 8; ++b) {
      key.high = key.high << 8 | digest[b];
      key.low = key.low << 8 | digest[8 + b];
    }
    return key;
  }
  bool SameDigest(const DigestKey& other) const { return high == other.high && low == other.low; }
  auto operator<=>(const DigestKey&) const = default;
};

}  // namespace

GroupingResult GroupDuplicates(resultlist::ResultList& list,
                               const std::vector<Candidate>& candidates,
                               const std::vector<std::optional<resultlist::Digest>>& digests,
                               const std::vector<std::size_t>& bySize) {
  const std::size_t n = list.Size();
  constexpr std::uint32_t kNone = UINT32_MAX;
  // Which candidate each place holds, and each place's position in byte-size order: the rows are
  // then read and written in list order, never by jumping from one to another.
  std::vector<std::uint32_t> candidateAt(n, kNone);
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    if (candidates[k].row < n) candidateAt[candidates[k].row] = std::uint32_t(k);
  }
  std::vector<std::uint32_t> position(n);
  for (std::size_t i = 0; i < n; ++i) position[PlaceBySize(bySize, i)] = std::uint32_t(i);

  std::vector<DigestKey> digested;
  std::vector<bool> hasDigest(n, false);
  {
    auto edit = list.Edit();
    std::size_t r = 0;
    for (ResultRow& row : edit) {
      // Nothing sorts during a run, so each candidate is still where the run found it; a row that
      // is not (the list was replaced) gets no digest.
      const std::uint32_t k = candidateAt[r];
      if (k != kNone && row.id == candidates[k].rowId) {
        row.hasDigest = k < digests.size() && digests[k].has_value();
        if (row.hasDigest) {
          row.digest = *digests[k];
        } else {
          row.mark = resultlist::kNoDuplicateMark;
        }
      }
      if (row.hasDigest) digested.push_back(DigestKey::Of(row.digest, position[r]));
      hasDigest[r] = row.hasDigest;
      ++r;
    }
  }

  // Rows by digest descending, the rows without digest after them: the exact reverse of a stable
  // ascending sort over the byte-size order, in which a row without digest has the smallest key.
  std::sort(digested.begin(), digested.end());
  std::vector<std::size_t> order;
  order.reserve(n);
  for (auto k = digested.rbegin(); k != digested.rend(); ++k) {
    order.push_back(PlaceBySize(bySize, k->position));
  }
  for (std::size_t i = n; i-- > 0;) {
    if (!hasDigest[PlaceBySize(bySize, i)]) order.push_back(PlaceBySize(bySize, i));
  }
  list.Reorder(order);

  // Each run of equal digests is one group, numbered from the top; column 1 is renumbered in the
  // same pass.
  std::int32_t group = 0;
  std::uint32_t number = 0;
  auto edit = list.Edit();
  auto row = edit.begin();
  for (auto k = digested.rbegin(); k != digested.rend();) {
    auto end = k + 1;
    while (end != digested.rend() && end->SameDigest(*k)) ++end;
    const std::int32_t mark = end - k >= 2 ? ++group : resultlist::kNoDuplicateMark;
    for (; k != end; ++k, ++row) {
      row->mark = mark;
      row->number = ++number;
    }
  }
  for (; row != edit.end(); ++row) row->number = ++number;
  return {n, std::size_t(group)};
}

}  // namespace corvale::duplicates
