// SizeTable: byte size to a small number, for the one question asked of every listed file while a
// search walks ("has a file of this size been listed before?"). Open addressing in one flat array:
// a lookup touches one cache line where a node-based map chases two pointers through memory the
// walk's system calls have just evicted.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace corvale::duplicates {

class SizeTable {
 public:
  // The number kept for size, to read or change, and false; or, for a size not seen yet, keeps
  // value and returns it with true. The reference lasts until the next call.
  std::pair<std::uint32_t&, bool> FindOrInsert(std::int64_t size, std::uint32_t value) {
    if (2 * (used_ + 1) > entries_.size()) Grow();
    Entry& entry = Probe(entries_, size);
    if (entry.used) return {entry.value, false};
    entry = {size, value, true};
    ++used_;
    return {entry.value, true};
  }
  std::size_t Size() const { return used_; }
  // Brings the entry for size into the cache ahead of a FindOrInsert.
  void Prefetch(std::int64_t size) const {
    if (!entries_.empty()) __builtin_prefetch(&entries_[Slot(entries_, size)]);
  }

 private:
  struct Entry {
    std::int64_t size = 0;
    std::uint32_t value = 0;
    bool used = false;
  };

  // Where the search for size starts. Fibonacci hashing spreads sizes that differ in their low
  // bits only.
  static std::size_t Slot(const std::vector<Entry>& entries, std::int64_t size) {
    return std::size_t((std::uint64_t(size) * 0x9E3779B97F4A7C15ull) >> 32) & (entries.size() - 1);
  }
  // The entry holding size, or the free one where it belongs. The table is never full.
  static Entry& Probe(std::vector<Entry>& entries, std::int64_t size) {
    const std::size_t mask = entries.size() - 1;
    std::size_t at = Slot(entries, size);
    while (entries[at].used && entries[at].size != size) at = (at + 1) & mask;
    return entries[at];
  }

  void Grow() {
    std::vector<Entry> grown(entries_.empty() ? 1024 : entries_.size() * 2);
    for (const Entry& entry : entries_) {
      if (entry.used) Probe(grown, entry.size) = entry;
    }
    entries_ = std::move(grown);
  }

  std::vector<Entry> entries_;
  std::size_t used_ = 0;
};

}  // namespace corvale::duplicates
