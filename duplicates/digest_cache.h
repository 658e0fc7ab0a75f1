// DigestCache: the digests of earlier duplicate runs, kept in an SQLite database in
// $XDG_CACHE_HOME/corvale/, so a repeat run over unchanged files reads none of them. A cached
// digest counts only for the very same file unchanged: same file system (by its own identity),
// device and inode, byte size, modification, status-change and birth time to the nanosecond. Only
// file systems whose times are the kernel's own and whose inodes name one file are trusted with
// that (ext2/3/4, XFS, btrfs, f2fs), and a digest is kept only when the file's times were well
// before its read began, so a rewrite within one tick of a coarse clock, or bytes changed
// through a shared mapping before the times follow, never leave a stale digest. A cache that
// cannot be used (missing, corrupt, locked, read-only, full) finds nothing and keeps nothing:
// the run reads as it would without one.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "resultlist/digest.h"

struct sqlite3;
struct sqlite3_stmt;

namespace corvale::duplicates {

// What must not have changed for a cached digest to stand.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  std::int64_t bornNs = 0;   // 0 where the file system records no birth time
  std::uint64_t volume = 0;  // the file system's own identity, named by DigestCache::Admit
  bool operator==(const FileIdentity&) const = default;
};

// Nanoseconds since the epoch by the wall clock, the clock file times are stamped by.
std::int64_t WallClockNs();

// How many identities IdentityOf and ReadableIdentityAt have taken in this process: each is a
// statx. Tests count them.
std::uint64_t IdentityLooks();

// The identity of an open regular file; nothing for another kind of file or when it cannot be
// had.
std::optional<FileIdentity> IdentityOf(int fd);
// The identity of the regular file at path, links followed as open follows them, when this
// process may open it for reading; nothing otherwise. A digest cached for it costs no open.
std::optional<FileIdentity> ReadableIdentityAt(const char* path);

// How much the cache keeps, applied on the writer's thread as the cache opens: entries not
// confirmed by a run for keepSeconds are dropped; beyond mostEntries the least recently confirmed
// go first.
struct CacheBounds {
  std::int64_t keepSeconds = 90LL * 24 * 3600;
  std::int64_t mostEntries = 5'000'000;
  // The clock the racy-file rule reads; tests move it.
  std::int64_t (*wallClockNs)() = WallClockNs;
};

class DigestCache {
 public:
  // A hit rewrites its entry's confirmation at most once a day: repeat runs write next to nothing.
  static constexpr std::int64_t kConfirmEverySeconds = 24 * 3600;
  // New digests and confirmations are written together once this many are pending.
  static constexpr std::size_t kBatch = 2000;
  // A run that has asked about an eighth of the entries the database may hold reads all of them
  // into memory, 80 bytes each, and asks no more queries; the entries stay, with what the run
  // wrote, for the next run of the program. Never more than this many entries.
  static constexpr std::size_t kMostEntriesInMemory = 1'000'000;
  // A digest is kept only when the file's modification and change times are older than this at
  // the start of its read: it covers the coarsest timestamps (a second on ext2/3 and small-inode
  // ext4) and the time a page written through a shared mapping takes to reach the times.
  static constexpr std::int64_t kRacyMarginNs = 60'000'000'000;

  // Opens the database at path (made with the folder 0700 and the file 0600 when missing) on a
  // thread of its own, so that a database another program holds never holds up the caller; a
  // corrupt one is set aside as path + ".corrupt" and begun afresh.
  explicit DigestCache(std::string path = DefaultPath(), CacheBounds bounds = {});
  // Writes what is still pending.
  ~DigestCache();
  DigestCache(const DigestCache&) = delete;
  DigestCache& operator=(const DigestCache&) = delete;

  // $XDG_CACHE_HOME/corvale/digests.sqlite (~/.cache/corvale/).
  static std::string DefaultPath();
  // These two wait until the database is open (never on the window's thread).
  bool Usable();
  // Whether a lookup could find anything in this run: a first run asks for nothing.
  bool MayHit();

  // Any thread: names the file system that holds the file (the open fd, or path when fd < 0) in
  // file.volume, and tells whether digests of files there may be kept and looked up. Asked once
  // per device and run: device numbers come back for other file systems.
  bool Admit(FileIdentity& file, int fd, const char* path);
  // The wall clock as the racy-file rule reads it: taken before a file's first read.
  std::int64_t NowNs() const { return bounds_.wallClockNs(); }
  // Any thread, several at once: the digest cached for exactly this file, or nothing. A hit not
  // confirmed for a day is confirmed again with the next batch.
  std::optional<resultlist::Digest> Lookup(const FileIdentity& file);
  // Any thread: keeps the digest of the admitted file whose read began at readStartedNs (NowNs),
  // written with the next batch; nothing when the file's times are within kRacyMarginNs of it.
  void Store(const FileIdentity& file, const resultlist::Digest& digest,
             std::int64_t readStartedNs);
  // At the end of a run: writes the pending digests and confirmations in one transaction, and
  // adds what the run wrote to the entries in memory (or lets go of them when the run did not
  // have them all). A database found damaged during the run is set aside now and begun afresh.
  void Flush();

 private:
  struct Pending {
    FileIdentity file;
    std::optional<resultlist::Digest> digest;  // nothing: a confirmation only
  };
  // A read connection with its lookup statement, prepared once, and whether a lookup holds it.
  struct Reader {
    std::atomic<bool> busy{false};
    sqlite3* db = nullptr;
    sqlite3_stmt* lookup = nullptr;
  };
  // An entry as the database holds it; the entries in memory are in the database's key order.
  struct Entry {
    FileIdentity file;
    std::int64_t confirmed = 0;
    resultlist::Digest md5{};
  };
  static_assert(sizeof(Entry) == 80);
  using Entries = std::vector<Entry>;
  enum class Opened { Opening, Ready, Off, Corrupt };
  // The writer's thread: opens (setting a corrupt database aside), prunes, then writes batches.
  void Serve();
  Opened Open();
  int MakeSchema();
  bool OpenReaders();
  Opened WaitOpened();
  void SetOpened(Opened state);
  // Notes a result of SQLite: a damaged database ends the cache's use until the run ends.
  int Note(int result);
  void CloseAll();
  void StartServing();
  void StopServing();
  void SetAside();
  Reader* TakeReader();
  void ReturnReader(Reader& reader);
  std::optional<resultlist::Digest> Answer(const FileIdentity& file, const Entry* entry);
  static const Entry* Find(const Entries& entries, const FileIdentity& file);
  static std::optional<Entry> EntryOfRow(sqlite3_stmt* statement);
  void ReadIntoMemory(sqlite3* db);
  // About the number of entries, or more, from the size of the database's files.
  std::size_t EntriesAtMost() const;
  // The lookup of a run after which it reads a cache of this many entries into memory.
  static std::size_t ReadAllAfter(std::size_t entries);
  void CountLookupsFromNow();
  void Queue(Pending entry);
  // The entries in memory for the next run: the last ones with what this run wrote; nothing
  // when the last run did not have them all.
  std::shared_ptr<const Entries> NextInMemory();
  void WriteBatches();
  void Write(std::vector<Pending> batch);
  void Prune();

  std::string path_;
  CacheBounds bounds_;
  sqlite3* writer_ = nullptr;
  std::mutex openedMutex_;
  std::condition_variable openedChanged_;
  Opened opened_ = Opened::Opening;
  std::atomic<bool> ready_{false};
  std::atomic<bool> off_{false};      // no database this time: what is stored goes nowhere
  std::atomic<bool> damaged_{false};  // SQLite found the database damaged during this run
  bool flushWanted_ = false;          // a run ended while the database was still opening
  std::atomic<bool> empty_{false};    // nothing stored yet
  // Each device's file system as this run found it: nothing when its digests are not kept.
  std::mutex volumesMutex_;
  std::unordered_map<std::uint64_t, std::optional<std::uint64_t>> volumes_;
  std::atomic<std::uint64_t> volumesRun_{0};
  std::mutex writerMutex_;
  // Each lookup borrows a free connection of its own, without a lock: lookups never wait for one
  // another.
  std::array<Reader, 16> readers_;
  std::mutex pendingMutex_;
  std::condition_variable batchReady_;
  std::vector<Pending> pending_;
  bool stopping_ = false;
  // Prunes the database once it is open, then writes full batches while the workers go on
  // digesting.
  std::thread batchWriter_;
  // The whole database in memory for the rest of a run that asks about much of it, and for the
  // runs after it (or after a first run over an empty database).
  std::atomic<std::shared_ptr<const Entries>> inMemory_;
  std::atomic<std::size_t> lookups_{0};        // queries of this run
  std::atomic<std::size_t> entriesAtMost_{0};  // as the files measured when the count began
  std::mutex inMemoryMutex_;
  std::uint64_t runsEnded_ = 0;  // entries read for a run that has ended are not kept
  // What this run has written to the database, with the time it was written, while the entries
  // in memory can stay whole (writtenWhole_).
  std::vector<std::pair<Pending, std::int64_t>> written_;
  bool writtenWhole_ = true;
};

}  // namespace corvale::duplicates
