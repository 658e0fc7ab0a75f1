#include "duplicates/digest_cache.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>
#include <thread>
#include <tuple>

#include "platform/file_system.h"

namespace corvale::duplicates {
namespace {

constexpr int kBusyMilliseconds = 2000;
// An entry's columns in the order EntryOfRow reads them.
constexpr std::string_view kSelectEntries =
    "SELECT device, inode, size, mtime, ctime, confirmed, md5 FROM digests";
// An entry takes about 63 bytes of the database's files, and 55 packed tight: their size over
// this is about the number of entries or more.
constexpr std::int64_t kLeastEntryBytes = 48;
// A smaller run queries: reading the whole cache would cost more than it saves.
constexpr std::size_t kFewestLookups = 1024;

bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::int64_t Now() { return std::int64_t(time(nullptr)); }

// Runs a statement, trying again while the database is busy, until the busy time-out has passed
// in all: a change of journal mode, which another copy of the program opening a new database at
// the same moment can hold up, is refused at once instead of waiting, while any other statement
// has waited the whole time-out already.
int ExecWhileBusy(sqlite3* db, const char* sql) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyMilliseconds);
  for (;;) {
    const int result = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (result != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) return result;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

sqlite3* OpenConnection(const std::string& path, bool write) {
  // SQLite counts every allocation under one lock for the whole process unless told not to before
  // its first use: the workers' lookups and the batch writer would wait on one another for it.
  static const bool uncounted = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  (void)uncounted;
  sqlite3* db = nullptr;
  const int flags = (write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyMilliseconds);
  // The writer keeps 16 MiB of pages instead of SQLite's 2 MiB: a run's inserts go in key order
  // over a table of a few megabytes, which then stays in memory. Readers, one per worker, keep
  // 4 MiB each.
  Exec(db, write ? "PRAGMA cache_size=-16384" : "PRAGMA cache_size=-4096");
  return db;
}

// A statement that finalises itself.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) statement_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return statement_; }
  void BindIdentity(const FileIdentity& file) {
    sqlite3_bind_int64(statement_, 1, std::int64_t(file.device));
    sqlite3_bind_int64(statement_, 2, std::int64_t(file.inode));
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

std::optional<FileIdentity> IdentityOfStatx(int dirfd, const char* path, int flags,
                                            struct statx& sx) {
  if (statx(dirfd, path, flags, STATX_BASIC_STATS, &sx) != 0 || !S_ISREG(sx.stx_mode)) {
    return std::nullopt;
  }
  const auto ns = [](const statx_timestamp& t) {
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
  };
  return FileIdentity{std::uint64_t(makedev(sx.stx_dev_major, sx.stx_dev_minor)), sx.stx_ino,
                      std::int64_t(sx.stx_size), ns(sx.stx_mtime), ns(sx.stx_ctime)};
}

}  // namespace

std::optional<FileIdentity> IdentityOf(int fd) {
  struct statx sx {};
  return IdentityOfStatx(fd, "", AT_EMPTY_PATH, sx);
}

std::optional<FileIdentity> ReadableIdentityAt(const char* path) {
  struct statx sx {};
  // A network file system may answer a statx from attributes it cached a while ago; opening the
  // file would have fetched them afresh, and so does this. Local file systems ignore the flag.
  const auto identity = IdentityOfStatx(AT_FDCWD, path, AT_STATX_FORCE_SYNC, sx);
  if (!identity) return std::nullopt;
  // The owner's read bit settles it for the user's own files, the common case, without a second
  // walk of the path; any other file asks the kernel.
  const bool ownAndReadable = sx.stx_uid == geteuid() && (sx.stx_mode & S_IRUSR) != 0;
  if (!ownAndReadable && faccessat(AT_FDCWD, path, R_OK, AT_EACCESS) != 0) {
    return std::nullopt;
  }
  return identity;
}

std::string DigestCache::DefaultPath() {
  return platform::XdgFolder("XDG_CACHE_HOME", "/.cache") + "/corvale/digests.sqlite";
}

DigestCache::DigestCache(std::string path, CacheBounds bounds)
    : path_(std::move(path)), bounds_(bounds) {
  // Only a database SQLite finds damaged is set aside and begun afresh; one that is merely busy
  // (another copy of the program opening it), read-only or in a folder that is not the user's
  // alone leaves the cache off for this program and the file as it is.
  if (Open() != Opened::Corrupt) return;
  if (std::rename(path_.c_str(), (path_ + ".corrupt").c_str()) == 0) {
    for (const char* side : {"-wal", "-shm"}) std::remove((path_ + side).c_str());
    Open();
  }
}

DigestCache::~DigestCache() {
  {
    const std::lock_guard lock(pendingMutex_);
    stopping_ = true;
  }
  batchReady_.notify_one();
  if (batchWriter_.joinable()) batchWriter_.join();
  Flush();
  for (Reader& reader : readers_) {
    sqlite3_finalize(reader.lookup);
    sqlite3_close(reader.db);
  }
  sqlite3_close(writer_);
}

DigestCache::Opened DigestCache::Open() {
  // A digest another user could plant would make two different files look identical, and the
  // one-click deletion would remove one of them: only a folder and a file of this user's own.
  const std::string folder = platform::FolderOfPath(path_);
  platform::MakePrivateFolders(folder);
  if (!platform::IsPrivateFolder(folder)) return Opened::Off;
  const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Opened::Off;
  struct stat st {};
  const bool own = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                   (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  close(fd);
  if (!own) return Opened::Off;
  sqlite3* db = OpenConnection(path_, true);
  if (!db) return Opened::Off;
  int result = SQLITE_OK;
  for (const char* sql :
       {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL",
        "CREATE TABLE IF NOT EXISTS digests (device INTEGER NOT NULL, inode INTEGER NOT NULL,"
        " size INTEGER NOT NULL, mtime INTEGER NOT NULL, ctime INTEGER NOT NULL,"
        " md5 BLOB NOT NULL, confirmed INTEGER NOT NULL, PRIMARY KEY (device, inode))"
        " WITHOUT ROWID",
        // An index by confirmation time, made by earlier versions, went with every insert and
        // cost 40 % of a run's writes for the sake of the pruning below, which scans instead.
        "DROP INDEX IF EXISTS digests_by_confirmed", "SELECT 1 FROM digests LIMIT 1"}) {
    result = ExecWhileBusy(db, sql);
    if (result != SQLITE_OK) break;
  }
  if (result != SQLITE_OK) {
    sqlite3_close(db);
    return result == SQLITE_CORRUPT || result == SQLITE_NOTADB ? Opened::Corrupt : Opened::Off;
  }
  writer_ = db;
  {
    // Finalized before the writer's thread starts: the connection serves one thread at a time.
    Statement count(writer_, "SELECT EXISTS (SELECT 1 FROM digests)");
    empty_ = count.get() && sqlite3_step(count.get()) == SQLITE_ROW &&
             sqlite3_column_int(count.get(), 0) == 0;
  }
  CountLookupsFromNow();
  // Pruning scans the whole table: it goes on the writer's own thread, not in the run that opens
  // the cache.
  batchWriter_ = std::thread([this] {
    Prune();
    WriteBatches();
  });
  return Opened::Ready;
}

void DigestCache::Prune() {
  const std::lock_guard lock(writerMutex_);
  Statement old(writer_, "DELETE FROM digests WHERE confirmed < ?");
  if (!old.get()) return;
  sqlite3_bind_int64(old.get(), 1, Now() - bounds_.keepSeconds);
  sqlite3_step(old.get());
  // Counting walks the whole table: only files big enough to hold that many entries are counted.
  if (EntriesAtMost() < std::size_t(bounds_.mostEntries)) return;
  Statement over(writer_,
                 "DELETE FROM digests WHERE (device, inode) IN (SELECT device, inode FROM digests"
                 " ORDER BY confirmed LIMIT max(0, (SELECT count(*) FROM digests) - ?))");
  if (!over.get()) return;
  sqlite3_bind_int64(over.get(), 1, bounds_.mostEntries);
  sqlite3_step(over.get());
}

DigestCache::Reader* DigestCache::TakeReader() {
  // Each thread starts at a place of its own, so two workers rarely try the same connection.
  const std::size_t start = std::hash<std::thread::id>{}(std::this_thread::get_id());
  for (std::size_t i = 0; i < readers_.size(); ++i) {
    Reader& reader = readers_[(start + i) % readers_.size()];
    if (reader.busy.exchange(true, std::memory_order_acquire)) continue;
    if (!reader.db) {
      reader.db = OpenConnection(path_, false);
      const std::string lookup = std::string(kSelectEntries) + " WHERE device = ? AND inode = ?";
      if (reader.db &&
          sqlite3_prepare_v2(reader.db, lookup.c_str(), -1, &reader.lookup, nullptr) != SQLITE_OK) {
        sqlite3_close(reader.db);
        reader.db = nullptr;
      }
    }
    if (reader.db) return &reader;
    reader.busy.store(false, std::memory_order_release);
    return nullptr;
  }
  return nullptr;  // more lookups at once than connections: this one is a miss
}

void DigestCache::ReturnReader(Reader& reader) {
  reader.busy.store(false, std::memory_order_release);
}

std::optional<resultlist::Digest> DigestCache::Lookup(const FileIdentity& file) {
  // An empty cache (a first run) answers without a query until the run that fills it has ended.
  if (!writer_ || empty_) return std::nullopt;
  if (const auto entries = inMemory_.load(std::memory_order_acquire)) {
    return Answer(file, Find(*entries, file));
  }
  Reader* const reader = TakeReader();
  if (!reader) return std::nullopt;
  // A read transaction held from lookup to lookup until the run ends: one snapshot per run
  // instead of taking and releasing the database's read lock for every file.
  if (sqlite3_get_autocommit(reader->db)) Exec(reader->db, "BEGIN");
  if (lookups_.fetch_add(1, std::memory_order_relaxed) + 1 ==
      ReadAllAfter(entriesAtMost_.load(std::memory_order_relaxed))) {
    ReadIntoMemory(reader->db);
  }
  sqlite3_stmt* query = reader->lookup;
  sqlite3_bind_int64(query, 1, std::int64_t(file.device));
  sqlite3_bind_int64(query, 2, std::int64_t(file.inode));
  const auto entry = sqlite3_step(query) == SQLITE_ROW ? EntryOfRow(query) : std::nullopt;
  sqlite3_reset(query);
  ReturnReader(*reader);
  return Answer(file, entry ? &*entry : nullptr);
}

std::optional<resultlist::Digest> DigestCache::Answer(const FileIdentity& file,
                                                      const Entry* entry) {
  if (!entry || !(entry->file == file)) return std::nullopt;
  if (entry->confirmed < Now() - kConfirmEverySeconds) Queue({file, std::nullopt});
  return entry->md5;
}

const DigestCache::Entry* DigestCache::Find(const Entries& entries, const FileIdentity& file) {
  // SQLite orders the key as signed integers; so do the entries in memory.
  const auto key = [](const FileIdentity& f) {
    return std::pair{std::int64_t(f.device), std::int64_t(f.inode)};
  };
  const auto at = std::lower_bound(
      entries.begin(), entries.end(), key(file),
      [&](const Entry& entry, const auto& wanted) { return key(entry.file) < wanted; });
  return at != entries.end() && key(at->file) == key(file) ? &*at : nullptr;
}

std::optional<DigestCache::Entry> DigestCache::EntryOfRow(sqlite3_stmt* statement) {
  // Columns as kSelectEntries names them.
  if (sqlite3_column_bytes(statement, 6) != int(resultlist::Digest().size())) return std::nullopt;
  const auto column = [&](int i) { return sqlite3_column_int64(statement, i); };
  Entry entry{{std::uint64_t(column(0)), std::uint64_t(column(1)), column(2), column(3), column(4)},
              column(5)};
  std::memcpy(entry.md5.data(), sqlite3_column_blob(statement, 6), entry.md5.size());
  return entry;
}

void DigestCache::ReadIntoMemory(sqlite3* db) {
  std::uint64_t run = 0;
  {
    const std::lock_guard lock(inMemoryMutex_);
    run = runsEnded_;
  }
  Statement all(db, (std::string(kSelectEntries) + " ORDER BY device, inode").c_str());
  if (!all.get()) return;
  auto entries = std::make_shared<Entries>();
  // One allocation of at most the bound, not a vector's doubling to twice what it holds.
  entries->reserve(std::min(entriesAtMost_.load(std::memory_order_relaxed), kMostEntriesInMemory));
  sqlite3_stmt* s = all.get();
  int result = SQLITE_ROW;
  while ((result = sqlite3_step(s)) == SQLITE_ROW) {
    if (entries->size() == kMostEntriesInMemory) return;  // the queries go on instead
    if (const auto entry = EntryOfRow(s)) entries->push_back(*entry);
  }
  if (result != SQLITE_DONE) return;
  const std::lock_guard lock(inMemoryMutex_);
  if (run == runsEnded_) inMemory_.store(std::move(entries), std::memory_order_release);
}

std::size_t DigestCache::EntriesAtMost() const {
  std::int64_t bytes = 0;
  for (const std::string& file : {path_, path_ + "-wal"}) {
    struct stat st {};
    if (stat(file.c_str(), &st) == 0) bytes += st.st_size;
  }
  return std::size_t(bytes / kLeastEntryBytes);
}

std::size_t DigestCache::ReadAllAfter(std::size_t entries) {
  // A cache too big for memory is only ever queried.
  return entries > kMostEntriesInMemory ? SIZE_MAX : std::max(kFewestLookups, entries / 8);
}

void DigestCache::CountLookupsFromNow() {
  entriesAtMost_ = EntriesAtMost();
  lookups_ = 0;
}

void DigestCache::Store(const FileIdentity& file, const resultlist::Digest& digest) {
  if (writer_) Queue({file, digest});
}

void DigestCache::Queue(Pending entry) {
  const std::lock_guard lock(pendingMutex_);
  pending_.push_back(entry);
  if (pending_.size() < kBatch) return;
  batchReady_.notify_one();
}

void DigestCache::WriteBatches() {
  std::unique_lock lock(pendingMutex_);
  for (;;) {
    batchReady_.wait(lock, [this] { return stopping_ || pending_.size() >= kBatch; });
    if (stopping_) return;
    std::vector<Pending> batch;
    batch.swap(pending_);
    lock.unlock();
    Write(std::move(batch));
    lock.lock();
  }
}

void DigestCache::Flush() {
  std::vector<Pending> batch;
  {
    const std::lock_guard lock(pendingMutex_);
    batch.swap(pending_);
  }
  Write(std::move(batch));
  // The next run sees what this one wrote. A connection still in use by a late lookup keeps its
  // older view, whose entries still hold for exactly the files they name: it can only miss more.
  for (Reader& reader : readers_) {
    if (reader.busy.exchange(true, std::memory_order_acquire)) continue;
    if (reader.db && !sqlite3_get_autocommit(reader.db)) Exec(reader.db, "COMMIT");
    reader.busy.store(false, std::memory_order_release);
  }
  {
    const std::lock_guard lock(inMemoryMutex_);
    ++runsEnded_;
    inMemory_.store(nullptr, std::memory_order_release);
  }
  CountLookupsFromNow();
  // Lookups of an empty cache start asking once a run has ended, not while its own digests go in.
  empty_ = false;
}

void DigestCache::Write(std::vector<Pending> batch) {
  if (!writer_ || batch.empty()) return;
  // In key order the inserts walk the table's pages once, left to right.
  std::sort(batch.begin(), batch.end(), [](const Pending& a, const Pending& b) {
    return std::tie(a.file.device, a.file.inode) < std::tie(b.file.device, b.file.inode);
  });
  const std::lock_guard lock(writerMutex_);
  // One transaction per batch: a kill loses at most this batch, never the database.
  if (!Exec(writer_, "BEGIN IMMEDIATE")) return;
  Statement store(writer_,
                  "INSERT OR REPLACE INTO digests (device, inode, size, mtime, ctime, md5,"
                  " confirmed) VALUES (?, ?, ?, ?, ?, ?, ?)");
  Statement confirm(writer_, "UPDATE digests SET confirmed = ?7 WHERE device = ?1 AND inode = ?2");
  const std::int64_t now = Now();
  bool ok = store.get() && confirm.get();
  for (const Pending& entry : batch) {
    if (!ok) break;
    Statement& statement = entry.digest ? store : confirm;
    sqlite3_stmt* s = statement.get();
    sqlite3_reset(s);
    statement.BindIdentity(entry.file);
    sqlite3_bind_int64(s, 7, now);
    if (entry.digest) {
      sqlite3_bind_int64(s, 3, entry.file.size);
      sqlite3_bind_int64(s, 4, entry.file.modifiedNs);
      sqlite3_bind_int64(s, 5, entry.file.changedNs);
      sqlite3_bind_blob(s, 6, entry.digest->data(), int(entry.digest->size()), SQLITE_TRANSIENT);
    }
    ok = sqlite3_step(s) == SQLITE_DONE;
  }
  Exec(writer_, ok ? "COMMIT" : "ROLLBACK");
}

}  // namespace corvale::duplicates
