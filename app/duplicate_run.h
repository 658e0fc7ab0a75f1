// DuplicateRun: the duplicate run that ends a search with "显示重复文件": candidates by byte
// size, digests on the workers, then groups of identical files marked, coloured and counted.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_records.h"
#include "app/views.h"
#include "duplicates/digest_cache.h"
#include "duplicates/digest_inbox.h"
#include "duplicates/grouping.h"
#include "platform/event_pump.h"

namespace corvale::app {

// A QObject so that the workers' wake-ups, queued to it, go with it.
class DuplicateRun : public QObject {
 public:
  // Starts a worker per core on the records' pool.
  DuplicateRun(AppRecords& records, StatusView& status, SearchView& view);
  // Cancels what the pool still does for the run and waits for it: no digest reports to a run
  // that is gone.
  ~DuplicateRun() override;

  // Runs over the list the search just made; `finished` gets the summary once the last digest is
  // in (at once when there is no candidate).
  void Start(std::function<void(const std::string& summary)> finished);
  // From the start of a run until its summary: the run keeps its candidates by place, so nothing
  // may sort the list meanwhile.
  bool Active() const { return run_.active; }

 private:
  void SubmitCandidates();
  // A worker left the first digests of a batch in the inbox.
  void OnDigestsPosted();
  void OnDigestsReady();
  void ShowDigestProgress();
  void GroupAndReport();
  void Finish(const std::string& summary);

  AppRecords& records_;
  StatusView& status_;
  SearchView& view_;
  platform::EventPump pump_;
  std::function<void(const std::string&)> finished_;
  // Digests come back from the workers by candidate; a digest of an earlier run (a run id that is
  // not the current one) is dropped.
  struct Run {
    std::uint64_t id = 0;
    bool active = false;
    std::vector<duplicates::Candidate> candidates;
    std::vector<std::optional<resultlist::Digest>> digests;  // digests[k] for candidates[k]
    std::size_t reported = 0;
    bool submitting = false;
    bool progressShown = false;
  } run_;
  duplicates::DigestInbox inbox_;
  static constexpr std::chrono::milliseconds kTakeInterval{15};
  std::chrono::steady_clock::time_point lastTake_{};
  QTimer takeTimer_;
  // Opened by the first run; the workers ask it before they read a file.
  std::unique_ptr<duplicates::DigestCache> cache_;
};

}  // namespace corvale::app
