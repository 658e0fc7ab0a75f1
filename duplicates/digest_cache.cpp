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
#include <utility>

#include "platform/file_system.h"
#include "platform/file_system_kind.h"

namespace corvale::duplicates {
namespace {

constexpr int kBusyMilliseconds = 2000;
// An entry's columns in the order EntryOfRow reads them.
constexpr std::string_view kSelectEntries =
    "SELECT device, inode, size, mtime, ctime, born, volume, confirmed, md5, checksum"
    " FROM digests";
// Databases of earlier versions hold no file system identities: their entries go.
constexpr int kSchemaVersion = 2;
// An entry takes about 63 bytes of the database's files, and 55 packed tight: their size over
// this is about the number of entries or more.
constexpr std::int64_t kLeastEntryBytes = 48;
// A smaller run queries: reading the whole cache would cost more than it saves.
constexpr std::size_t kFewestLookups = 1024;

// A short checksum of an entry's key and digest: a flipped bit in a stored digest, which the
// database's own checks never see, makes the entry a miss instead of a wrong answer.
std::int64_t Checksum(const FileIdentity& file, const resultlist::Digest& md5) {
  std::uint64_t words[9] = {file.device,
                            file.inode,
                            std::uint64_t(file.size),
                            std::uint64_t(file.modifiedNs),
                            std::uint64_t(file.changedNs),
                            std::uint64_t(file.bornNs),
                            file.volume};
  std::memcpy(&words[7], md5.data(), md5.size());
  // A word at a time, each mixed in by a multiply (the finaliser of MurmurHash3): every bit of
  // every word reaches the 32 bits kept.
  std::uint64_t hash = 0x9e3779b97f4a7c15;
  for (const std::uint64_t word : words) {
    hash = (hash ^ word) * 0xff51afd7ed558ccd;
    hash ^= hash >> 33;
  }
  hash *= 0xc4ceb9fe1a85ec53;
  hash ^= hash >> 33;
  return std::int64_t(hash & 0xffffffff);
}

bool IsDamage(int result) {
  const int primary = result & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::int64_t Now() { return std::int64_t(time(nullptr)); }

// A folder that holds the cache folder: others must not be able to swap the cache folder for one
// of their own (ssh's rule for the folders above ~/.ssh). A sticky folder lets nobody rename
// what is not theirs.
bool IsSafeParent(const std::string& folder) {
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != geteuid() && st.st_uid != 0) return false;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0;
}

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

std::atomic<std::uint64_t> identityLooks{0};

// The identity of a regular file, from the program's one reading of statx.
std::optional<FileIdentity> IdentityOfFacts(const std::optional<platform::FileStat>& facts) {
  identityLooks.fetch_add(1, std::memory_order_relaxed);
  if (!facts || !facts->isRegular) return std::nullopt;
  return FileIdentity{std::uint64_t(facts->device), std::uint64_t(facts->inode), facts->size,
                      facts->ModifiedNs(),          facts->ChangedNs(),          facts->BornNs()};
}

}  // namespace

std::optional<FileIdentity> IdentityOf(int fd) { return IdentityOfFacts(platform::StatOpen(fd)); }

std::optional<FileIdentity> ReadableIdentityAt(const char* path) {
  // A network file system may answer a statx from attributes it cached a while ago; opening the
  // file would have fetched them afresh, and so does this. Local file systems ignore the flag.
  const auto facts = platform::StatWithFlags(AT_FDCWD, path, AT_STATX_FORCE_SYNC);
  const auto identity = IdentityOfFacts(facts);
  if (!identity) return std::nullopt;
  // The owner's read bit settles it for the user's own files, the common case, without a second
  // walk of the path; any other file asks the kernel.
  const bool ownAndReadable = facts->owner == geteuid() && (facts->mode & S_IRUSR) != 0;
  if (!ownAndReadable && faccessat(AT_FDCWD, path, R_OK, AT_EACCESS) != 0) {
    return std::nullopt;
  }
  return identity;
}

std::uint64_t IdentityLooks() { return identityLooks.load(); }

std::int64_t WallClockNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::string DigestCache::DefaultPath() {
  return platform::XdgFolder("XDG_CACHE_HOME", "/.cache") + "/corvale/digests.sqlite";
}

DigestCache::DigestCache(std::string path, CacheBounds bounds)
    : path_(std::move(path)), bounds_(bounds) {
  StartServing();
}

DigestCache::~DigestCache() {
  StopServing();
  Flush();
  StopServing();  // a damaged database set aside by Flush has been begun afresh meanwhile
  CloseAll();
}

void DigestCache::StartServing() {
  SetOpened(Opened::Opening);
  stopping_ = false;
  batchWriter_ = std::thread([this] { Serve(); });
}

void DigestCache::StopServing() {
  {
    const std::lock_guard lock(pendingMutex_);
    stopping_ = true;
  }
  batchReady_.notify_one();
  if (batchWriter_.joinable()) batchWriter_.join();
}

void DigestCache::Serve() {
  // Only a database SQLite finds damaged is set aside and begun afresh; one that is merely busy
  // (another copy of the program opening it), read-only or in a folder that is not the user's
  // alone leaves the cache off for this program and the file as it is.
  Opened state = Open();
  if (state == Opened::Corrupt) {
    CloseAll();
    state = Opened::Off;
    if (std::rename(path_.c_str(), (path_ + ".corrupt").c_str()) == 0) {
      for (const char* side : {"-wal", "-shm"}) std::remove((path_ + side).c_str());
      state = Open();
    }
  }
  if (state != Opened::Ready) {
    CloseAll();
    return SetOpened(Opened::Off);
  }
  SetOpened(state);
  // Pruning scans the whole table: it goes on this thread, not in the run that opens the cache.
  Prune();
  WriteBatches();
}

void DigestCache::SetOpened(Opened state) {
  {
    const std::lock_guard lock(openedMutex_);
    opened_ = state;
    ready_ = state == Opened::Ready;
    off_ = state == Opened::Off;
  }
  openedChanged_.notify_all();
}

DigestCache::Opened DigestCache::WaitOpened() {
  std::unique_lock lock(openedMutex_);
  openedChanged_.wait(lock, [this] { return opened_ != Opened::Opening; });
  return opened_;
}

bool DigestCache::Usable() { return WaitOpened() == Opened::Ready; }

bool DigestCache::MayHit() { return Usable() && !empty_ && !damaged_; }

int DigestCache::Note(int result) {
  if (IsDamage(result)) damaged_ = true;
  return result;
}

void DigestCache::CloseAll() {
  for (Reader& reader : readers_) {
    // A late lookup gives its connection back within a query.
    while (reader.busy.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    sqlite3_finalize(std::exchange(reader.lookup, nullptr));
    sqlite3_close(std::exchange(reader.db, nullptr));
    reader.busy.store(false, std::memory_order_release);
  }
  sqlite3_close(std::exchange(writer_, nullptr));
}

DigestCache::Opened DigestCache::Open() {
  // A digest another user could plant would make two different files look identical, and the
  // one-click deletion would remove one of them: only a folder and a file of this user's own, in
  // a folder nobody else may swap for another.
  const std::string folder = platform::FolderOfPath(path_);
  platform::MakePrivateFolders(folder);
  if (!IsSafeParent(platform::FolderOfPath(folder)) || !platform::IsPrivateFolder(folder)) {
    return Opened::Off;
  }
  const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Opened::Off;
  struct stat st {
  }, folderSt{};
  const bool own = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                   (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  close(fd);
  if (!own || stat(folder.c_str(), &folderSt) != 0) return Opened::Off;
  sqlite3* db = OpenConnection(path_, true);
  if (!db) return Opened::Off;
  writer_ = db;
  int result = SQLITE_OK;
  for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"}) {
    result = ExecWhileBusy(db, sql);
    if (result != SQLITE_OK) break;
  }
  if (result == SQLITE_OK) result = MakeSchema();
  if (result != SQLITE_OK) return IsDamage(result) ? Opened::Corrupt : Opened::Off;
  {
    Statement count(writer_, "SELECT EXISTS (SELECT 1 FROM digests)");
    result = count.get() ? sqlite3_step(count.get()) : SQLITE_ERROR;
    if (result != SQLITE_ROW) return IsDamage(result) ? Opened::Corrupt : Opened::Off;
    empty_ = sqlite3_column_int(count.get(), 0) == 0;
  }
  // Every connection is opened now, while the checks above hold: a connection opened by path
  // later could find another folder there.
  if (!OpenReaders()) return Opened::Off;
  struct stat folderNow {
  }, fileNow{};
  if (stat(folder.c_str(), &folderNow) != 0 || lstat(path_.c_str(), &fileNow) != 0 ||
      folderNow.st_ino != folderSt.st_ino || folderNow.st_dev != folderSt.st_dev ||
      fileNow.st_ino != st.st_ino || fileNow.st_dev != st.st_dev) {
    return Opened::Off;
  }
  CountLookupsFromNow();
  return Opened::Ready;
}

int DigestCache::MakeSchema() {
  {
    // Ended before the table may be dropped: a pending statement would hold it.
    Statement version(writer_, "PRAGMA user_version");
    if (!version.get()) return sqlite3_errcode(writer_);
    const int stepped = sqlite3_step(version.get());
    if (stepped != SQLITE_ROW) return stepped;
    if (sqlite3_column_int(version.get(), 0) == kSchemaVersion) return SQLITE_OK;
  }
  const std::string sql =
      "BEGIN IMMEDIATE; DROP TABLE IF EXISTS digests;"
      " CREATE TABLE digests (device INTEGER NOT NULL, inode INTEGER NOT NULL,"
      " size INTEGER NOT NULL, mtime INTEGER NOT NULL, ctime INTEGER NOT NULL,"
      " born INTEGER NOT NULL, volume INTEGER NOT NULL, md5 BLOB NOT NULL,"
      " confirmed INTEGER NOT NULL, checksum INTEGER NOT NULL, PRIMARY KEY (device, inode))"
      " WITHOUT ROWID; PRAGMA user_version = " +
      std::to_string(kSchemaVersion) + "; COMMIT";
  const int result = ExecWhileBusy(writer_, sql.c_str());
  if (result != SQLITE_OK) Exec(writer_, "ROLLBACK");
  return result;
}

bool DigestCache::OpenReaders() {
  const std::string lookup = std::string(kSelectEntries) + " WHERE device = ? AND inode = ?";
  bool ok = true;
  for (Reader& reader : readers_) {
    // A late lookup of a run that ended may still try the connections.
    while (reader.busy.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    reader.db = OpenConnection(path_, false);
    ok = ok && reader.db &&
         sqlite3_prepare_v2(reader.db, lookup.c_str(), -1, &reader.lookup, nullptr) == SQLITE_OK;
    reader.busy.store(false, std::memory_order_release);
  }
  return ok;
}

void DigestCache::Prune() {
  const std::lock_guard lock(writerMutex_);
  Statement old(writer_, "DELETE FROM digests WHERE confirmed < ?");
  if (!old.get()) return;
  sqlite3_bind_int64(old.get(), 1, Now() - bounds_.keepSeconds);
  Note(sqlite3_step(old.get()));
  // Counting walks the whole table: only files big enough to hold that many entries are counted.
  if (EntriesAtMost() < std::size_t(bounds_.mostEntries)) return;
  Statement over(writer_,
                 "DELETE FROM digests WHERE (device, inode) IN (SELECT device, inode FROM digests"
                 " ORDER BY confirmed LIMIT max(0, (SELECT count(*) FROM digests) - ?))");
  if (!over.get()) return;
  sqlite3_bind_int64(over.get(), 1, bounds_.mostEntries);
  Note(sqlite3_step(over.get()));
}

bool DigestCache::Admit(FileIdentity& file, int fd, const char* path) {
  if (!ready_ && !Usable()) return false;
  // Nearly every file of a run is on the device of the one before: each thread remembers the
  // last answer for this cache and run, and asks the shared table only for another device.
  struct LastAnswer {
    const DigestCache* cache = nullptr;
    std::uint64_t run = 0, device = 0;
    std::optional<std::uint64_t> volume;
  };
  thread_local LastAnswer last;
  const std::uint64_t run = volumesRun_.load(std::memory_order_acquire);
  if (last.cache == this && last.run == run && last.device == file.device) {
    file.volume = last.volume.value_or(0);
    return last.volume.has_value();
  }
  const auto remember = [&](const std::optional<std::uint64_t>& volume) {
    last = {this, run, file.device, volume};
    file.volume = volume.value_or(0);
    return volume.has_value();
  };
  {
    const std::lock_guard lock(volumesMutex_);
    if (const auto known = volumes_.find(file.device); known != volumes_.end()) {
      return remember(known->second);
    }
  }
  std::optional<std::uint64_t> volume;
  if (fd >= 0) {
    volume = platform::FileSystemIdentity(fd);
  } else if (const int at = open(path, O_PATH | O_CLOEXEC); at >= 0) {
    volume = platform::FileSystemIdentity(at);
    close(at);
  }
  {
    const std::lock_guard lock(volumesMutex_);
    volumes_.emplace(file.device, volume);
  }
  return remember(volume);
}

DigestCache::Reader* DigestCache::TakeReader() {
  // Each thread starts at a place of its own, so two workers rarely try the same connection.
  const std::size_t start = std::hash<std::thread::id>{}(std::this_thread::get_id());
  for (std::size_t i = 0; i < readers_.size(); ++i) {
    Reader& reader = readers_[(start + i) % readers_.size()];
    if (reader.busy.exchange(true, std::memory_order_acquire)) continue;
    if (reader.lookup) return &reader;
    ReturnReader(reader);  // closed: the database is being set aside
    return nullptr;
  }
  return nullptr;  // more lookups at once than connections: this one is a miss
}

void DigestCache::ReturnReader(Reader& reader) {
  reader.busy.store(false, std::memory_order_release);
}

std::optional<resultlist::Digest> DigestCache::Lookup(const FileIdentity& file) {
  // An empty cache (a first run) answers without a query until the run that fills it has ended.
  if (!MayHit()) return std::nullopt;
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
  const int result = Note(sqlite3_step(query));
  const auto entry = result == SQLITE_ROW ? EntryOfRow(query) : std::nullopt;
  sqlite3_reset(query);
  ReturnReader(*reader);
  if (damaged_) return std::nullopt;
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
  if (sqlite3_column_bytes(statement, 8) != int(resultlist::Digest().size())) return std::nullopt;
  const auto column = [&](int i) { return sqlite3_column_int64(statement, i); };
  Entry entry{{std::uint64_t(column(0)), std::uint64_t(column(1)), column(2), column(3), column(4),
               column(5), std::uint64_t(column(6))},
              column(7)};
  std::memcpy(entry.md5.data(), sqlite3_column_blob(statement, 8), entry.md5.size());
  // A damaged entry is a miss; the file is read and its entry written afresh.
  if (column(9) != Checksum(entry.file, entry.md5)) return std::nullopt;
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
  while ((result = Note(sqlite3_step(s))) == SQLITE_ROW) {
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

void DigestCache::Store(const FileIdentity& file, const resultlist::Digest& digest,
                        std::int64_t readStartedNs) {
  // Git's racy-clean rule: a file changed shortly before its read may change again within the
  // same tick of its file system's clock, or through a shared mapping without new times yet.
  const std::int64_t settled = readStartedNs - kRacyMarginNs;
  if (file.modifiedNs >= settled || file.changedNs >= settled) return;
  if (damaged_ || off_) return;
  Queue({file, digest});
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
    batchReady_.wait(lock,
                     [this] { return stopping_ || flushWanted_ || pending_.size() >= kBatch; });
    if (stopping_) return;
    flushWanted_ = false;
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
    if (!ready_) {
      // Still opening (or off): the writer's thread writes what is pending once it is open.
      flushWanted_ = true;
      batchReady_.notify_one();
    } else {
      batch.swap(pending_);
    }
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
    // The next run in this process starts with every entry in memory when this one had them
    // all: a repeat search asks the database nothing.
    const std::lock_guard lock(inMemoryMutex_);
    ++runsEnded_;
    inMemory_.store(NextInMemory(), std::memory_order_release);
    written_ = {};
    writtenWhole_ = true;
  }
  {
    // Device numbers come back for other file systems: the next run asks afresh.
    const std::lock_guard lock(volumesMutex_);
    volumes_.clear();
    volumesRun_.fetch_add(1, std::memory_order_release);  // and forget the threads' last answers
  }
  CountLookupsFromNow();
  // Lookups of an empty cache start asking once a run has ended, not while its own digests go in.
  empty_ = false;
  if (damaged_) SetAside();
}

void DigestCache::SetAside() {
  StopServing();
  SetOpened(Opened::Opening);  // lookups wait for the new database from now on
  CloseAll();
  if (std::rename(path_.c_str(), (path_ + ".corrupt").c_str()) == 0) {
    for (const char* side : {"-wal", "-shm"}) std::remove((path_ + side).c_str());
  }
  {
    const std::lock_guard lock(pendingMutex_);
    pending_.clear();
    flushWanted_ = false;
  }
  damaged_ = false;
  StartServing();
}

void DigestCache::Write(std::vector<Pending> batch) {
  if (!writer_ || batch.empty() || damaged_) return;
  // In key order the inserts walk the table's pages once, left to right.
  std::sort(batch.begin(), batch.end(), [](const Pending& a, const Pending& b) {
    return std::tie(a.file.device, a.file.inode) < std::tie(b.file.device, b.file.inode);
  });
  const std::lock_guard lock(writerMutex_);
  // One transaction per batch: a kill loses at most this batch, never the database.
  if (Note(sqlite3_exec(writer_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr)) != SQLITE_OK) {
    return;
  }
  Statement store(writer_,
                  "INSERT OR REPLACE INTO digests (device, inode, size, mtime, ctime, born,"
                  " volume, md5, confirmed, checksum) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8,"
                  " ?9, ?10)");
  Statement confirm(writer_, "UPDATE digests SET confirmed = ?9 WHERE device = ?1 AND inode = ?2");
  const std::int64_t now = Now();
  bool ok = store.get() && confirm.get();
  for (const Pending& entry : batch) {
    if (!ok) break;
    Statement& statement = entry.digest ? store : confirm;
    sqlite3_stmt* s = statement.get();
    sqlite3_reset(s);
    statement.BindIdentity(entry.file);
    sqlite3_bind_int64(s, 9, now);
    if (entry.digest) {
      sqlite3_bind_int64(s, 3, entry.file.size);
      sqlite3_bind_int64(s, 4, entry.file.modifiedNs);
      sqlite3_bind_int64(s, 5, entry.file.changedNs);
      sqlite3_bind_int64(s, 6, entry.file.bornNs);
      sqlite3_bind_int64(s, 7, std::int64_t(entry.file.volume));
      sqlite3_bind_blob(s, 8, entry.digest->data(), int(entry.digest->size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(s, 10, Checksum(entry.file, *entry.digest));
    }
    ok = Note(sqlite3_step(s)) == SQLITE_DONE;
  }
  if (!ok || Note(sqlite3_exec(writer_, "COMMIT", nullptr, nullptr, nullptr)) != SQLITE_OK) {
    Exec(writer_, "ROLLBACK");
    return;
  }
  // Kept for the entries in memory only while they can stay whole: with every entry of the
  // database in memory already, or none in the database before this run.
  const std::lock_guard memoryLock(inMemoryMutex_);
  if (!writtenWhole_) return;
  if (!(inMemory_.load(std::memory_order_acquire) || empty_) ||
      written_.size() + batch.size() > kMostEntriesInMemory) {
    writtenWhole_ = false;
    written_ = {};
    return;
  }
  for (Pending& entry : batch) written_.emplace_back(std::move(entry), now);
}

std::shared_ptr<const DigestCache::Entries> DigestCache::NextInMemory() {
  const auto last = inMemory_.load(std::memory_order_acquire);
  // Without the last run's entries in memory (or the database still opening, with this run's
  // digests still to write), the database holds some that memory would not.
  if (damaged_ || !ready_ || !writtenWhole_ || !(last || empty_)) return nullptr;
  if (written_.empty()) return last;
  const auto key = [](const FileIdentity& f) {
    return std::pair{std::int64_t(f.device), std::int64_t(f.inode)};
  };
  // The written entries' order by key, ties in the order written; sorted as small records.
  std::vector<std::pair<std::pair<std::int64_t, std::int64_t>, std::uint32_t>> order;
  order.reserve(written_.size());
  for (std::size_t i = 0; i < written_.size(); ++i) {
    order.push_back({key(written_[i].first.file), std::uint32_t(i)});
  }
  std::sort(order.begin(), order.end());
  auto next = std::make_shared<Entries>();
  next->reserve((last ? last->size() : 0) + written_.size());
  const Entries none;
  const Entries& before = last ? *last : none;
  auto old = before.begin();
  for (std::size_t k = 0; k < order.size();) {
    const auto wanted = order[k].first;
    for (; old != before.end() && key(old->file) < wanted; ++old) next->push_back(*old);
    // The entry as it was, then what this run wrote about the file, in the order written.
    std::optional<Entry> entry;
    if (old != before.end() && key(old->file) == wanted) entry = *old++;
    for (; k < order.size() && order[k].first == wanted; ++k) {
      const auto& [written, when] = written_[order[k].second];
      if (written.digest) {
        entry = Entry{written.file, when, *written.digest};
      } else if (entry) {
        entry->confirmed = when;
      }
    }
    if (entry) next->push_back(*entry);
  }
  next->insert(next->end(), old, before.end());
  if (next->size() > kMostEntriesInMemory) return nullptr;
  return next;
}

}  // namespace corvale::duplicates
