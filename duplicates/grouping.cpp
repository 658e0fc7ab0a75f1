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
  auto edit = list.Edit();
  for (ResultRow& row : edit) row.mark = resultlist::kNoDuplicateMark;
  // In byte-size order files of equal size are neighbours, and so are all the names of one
  // physical file (hard link, symbolic link): each run of one size is looked at alone.
  const auto place = [&](std::size_t i) { return PlaceBySize(bySize, i); };
  std::vector<std::size_t> run;  // positions in byte-size order
  const auto markRun = [&](std::size_t begin, std::size_t end) {
    if (end - begin < 2) return;
    run.resize(end - begin);
    std::iota(run.begin(), run.end(), begin);
    const auto file = [&](std::size_t i) {
      return std::tie(rows[place(i)].device, rows[place(i)].inode);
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
    std::sort(run.begin(), run.end());
    for (std::size_t i : run) {
      edit[place(i)].mark = resultlist::kCandidateMark;
      candidates.push_back({place(i), rows[place(i)].id});
    }
  };
  for (std::size_t begin = 0, end = 0; begin < rows.Size(); begin = end) {
    const std::int64_t size = rows[place(begin)].byteSize;
    while (end < rows.Size() && rows[place(end)].byteSize == size) ++end;
    markRun(begin, end);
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

// Rows by digest descending, the rows without digest after them: the exact reverse of a stable
// ascending sort, over the byte-size order, in which a row without digest has the smallest key.
// The digests are sorted as a compact array of their own, not through the rows.
std::vector<std::size_t> DigestOrder(const resultlist::ResultList& rows,
                                     const std::vector<std::size_t>& bySize) {
  std::vector<std::pair<resultlist::Digest, std::size_t>> with;  // digest, position
  std::vector<std::size_t> without;
  // Walked from the last by byte size, the rows without digest come out in reverse order.
  for (std::size_t i = rows.Size(); i-- > 0;) {
    const ResultRow& row = rows[PlaceBySize(bySize, i)];
    if (row.hasDigest) {
      with.emplace_back(row.digest, i);
    } else {
      without.push_back(PlaceBySize(bySize, i));
    }
  }
  std::sort(with.begin(), with.end());
  std::vector<std::size_t> order;
  order.reserve(rows.Size());
  for (auto k = with.rbegin(); k != with.rend(); ++k) {
    order.push_back(PlaceBySize(bySize, k->second));
  }
  order.insert(order.end(), without.begin(), without.end());
  return order;
}

}  // namespace

GroupingResult GroupDuplicates(resultlist::ResultList& list,
                               const std::vector<Candidate>& candidates,
                               const std::vector<std::optional<resultlist::Digest>>& digests,
                               const std::vector<std::size_t>& bySize) {
  const resultlist::ResultList& rows = list;
  {
    auto edit = list.Edit();
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      // Nothing sorts during a run, so each candidate is still where the run found it; a row that
      // is not (the list was replaced) gets no digest.
      const Candidate& c = candidates[k];
      if (c.row >= rows.Size() || rows[c.row].id != c.rowId) continue;
      ResultRow& row = edit[c.row];
      row.hasDigest = k < digests.size() && digests[k].has_value();
      if (row.hasDigest) {
        row.digest = *digests[k];
      } else {
        row.mark = resultlist::kNoDuplicateMark;
      }
    }
  }
  list.Reorder(DigestOrder(rows, bySize));

  // Rows with a digest come first; each run of equal digests is one group, numbered from the top.
  std::int32_t group = 0;
  {
    auto edit = list.Edit();
    for (std::size_t i = 0; i < rows.Size() && rows[i].hasDigest;) {
      std::size_t end = i + 1;
      while (end < rows.Size() && rows[end].hasDigest && rows[end].digest == rows[i].digest) ++end;
      const std::int32_t mark = end - i >= 2 ? ++group : resultlist::kNoDuplicateMark;
      for (; i < end; ++i) edit[i].mark = mark;
    }
  }
  RenumberRows(list);
  return {rows.Size(), std::size_t(group)};
}

}  // namespace corvale::duplicates
