// DuplicateRun: the duplicate run that ends a search with "显示重复文件": candidates by byte
// size, digests on the workers, then groups of identical files marked, coloured and counted.
// Digesting begins while the search still walks: a file is handed to the workers as soon as a
// second file of its byte size is listed.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_records.h"
#include "app/views.h"
#include "duplicates/digest_cache.h"
#include "duplicates/digest_inbox.h"
#include "duplicates/grouping.h"
#include "duplicates/size_table.h"

namespace corvale::app {

// A QObject so that the workers' wake-ups, queued to it, go with it.
class DuplicateRun : public QObject {
 public:
  // Starts a worker per core on the records' pool.
  DuplicateRun(AppRecords& records, StatusView& status, SearchView& view);
  // Cancels what the pool still does for the run and waits for it: no digest reports to a run
  // that is gone.
  ~DuplicateRun() override;

  // Files are handed to the workers in runs of this many, in inode order within each run: a disk
  // reads a folder's files in the order they lie, and the workers, which get through a run of
  // cached digests in about a millisecond, are woken once per run. Woken every 256 files, they
  // took the walk's core from it a few hundred times per search.
  static constexpr std::size_t kHandOverRun = 4096;

  // Before a search that ends in a run: the rows it lists come through Listed, in order.
  void Prepare();
  // A row the search just listed; its file is digested early once its byte size is shared.
  void Listed(const resultlist::ResultRow& row);
  // Runs over the list the search just made; `finished` gets the summary once the last digest is
  // in (at once when there is no candidate).
  void Start(std::function<void(const std::string& summary)> finished);
  // From the start of a run until its summary: the run keeps its candidates by place, so nothing
  // may sort the list meanwhile.
  bool Active() const { return run_.active; }
  // How long the last digests may take before the rows show in byte-size order meanwhile.
  void SetSizeOrderDelay(std::chrono::milliseconds delay) { sizeOrderDelay_ = delay; }

 private:
  // What the run knows of each row of its list, by row id.
  struct Slot {
    bool asked = false;     // handed to the workers
    bool reported = false;  // its digest, or its failure, is in
    bool candidate = false;
    std::optional<resultlist::Digest> digest;
  };
  // A listed file as a digest job needs it: the first of its byte size waits as this until a
  // second one comes, and every asked file until it is handed to the pool.
  struct FileToRead {
    std::size_t slot = 0;
    std::string_view path;  // in the list's own storage, which keeps it while the row lives
    std::int64_t size = 0;
    dev_t device = 0;
    ino_t inode = 0;
    // The rest of the walk's statx: a cached digest is asked for with it, no second look.
    std::int64_t modifiedNs = 0, changedNs = 0, bornNs = 0;
    bool readable = false;
    static FileToRead Of(std::size_t slot, const resultlist::ResultRow& row) {
      return {slot,           row.Path(),    row.byteSize, row.device,  row.inode,
              row.modifiedNs, row.changedNs, row.bornNs,   row.readable};
    }
  };

  std::optional<std::size_t> SlotOf(std::uint64_t rowId) const;
  // Whether the file is the first of its byte size or one to ask for, with the first.
  void Compare(const FileToRead& file);
  void Ask(const FileToRead& file);
  void HandOver();
  void CoverList();
  void SubmitLateCandidates();
  // Moves the rows into byte-size order, and the candidates' places with them.
  void ShowInSizeOrder();
  // A worker left the first digests of a batch in the inbox.
  void OnDigestsPosted();
  // Writes what the inbox holds into the slots; returns how many candidates are newly reported.
  std::size_t TakeReports();
  void OnDigestsReady();
  void ShowDigestProgress();
  void GroupAndReport();
  void Finish(const std::string& summary);

  AppRecords& records_;
  StatusView& status_;
  SearchView& view_;
  std::function<void(const std::string&)> finished_;
  // Digests come back from the workers by slot; a digest of an earlier run (a run id that is not
  // the current one) is dropped.
  struct Run {
    std::uint64_t id = 0;
    bool prepared = false;
    bool active = false;
    std::uint64_t firstRowId = 0;  // slot 0; the rows of one search have consecutive ids
    std::vector<Slot> rowSlots;
    duplicates::SizeTable sizes;  // byte size to its place in firstOfSize
    std::vector<FileToRead> firstOfSize;
    std::optional<FileToRead> lastListed;  // compared when the next file is listed
    std::vector<FileToRead> waiting;       // asked, not yet with the pool
    // Places in byte-size order while the rows are still in listing order; empty once they are
    // in byte-size order themselves.
    std::vector<std::size_t> bySize;
    std::vector<duplicates::Candidate> candidates;
    std::size_t reported = 0;  // candidates whose slot is reported
    bool progressShown = false;
  } run_;
  duplicates::DigestInbox inbox_;
  static constexpr std::chrono::milliseconds kTakeInterval{15};
  std::chrono::steady_clock::time_point lastTake_{};
  QTimer takeTimer_;
  // Shows the rows in byte-size order while the last digests are awaited, unless they are all in
  // before it fires.
  std::chrono::milliseconds sizeOrderDelay_{100};
  QTimer sizeOrderTimer_;
  // Opened by the first run; the workers ask it before they read a file.
  std::unique_ptr<duplicates::DigestCache> cache_;
};

}  // namespace corvale::app
