#include "app/duplicate_run.h"

#include <algorithm>
#include <thread>

#include "duplicates/digest_job.h"
#include "resultlist/cell_colours.h"
#include "resultlist/sort.h"

namespace corvale::app {

DuplicateRun::DuplicateRun(AppRecords& records, StatusView& status, SearchView& view)
    : records_(records), status_(status), view_(view) {
  takeTimer_.setSingleShot(true);
  connect(&takeTimer_, &QTimer::timeout, this, [this] { OnDigestsReady(); });
  // A worker per core: digests find their rows by candidate, whatever order they end in.
  records_.pool.Start(duplicates::RunDigestJob,
                      int(std::max(1u, std::thread::hardware_concurrency())));
}

DuplicateRun::~DuplicateRun() { records_.pool.CancelAndWait(); }

void DuplicateRun::Start(std::function<void(const std::string& summary)> finished) {
  finished_ = std::move(finished);
  const std::size_t n = records_.list.Size();
  const std::uint64_t runId = run_.id + 1;
  run_ = Run{};
  run_.id = runId;
  run_.active = true;
  if (n > 0) {
    resultlist::SortResultList(records_.list, resultlist::kSizeColumn, true);
    pump_.Pump();
    run_.candidates = duplicates::MarkCandidates(records_.list);
    if (!run_.candidates.empty()) {
      SubmitCandidates();
      return;  // the last digest to arrive groups and reports
    }
  }
  duplicates::RenumberRows(records_.list);
  Finish("共找到" + std::to_string(n) + "项文件。没有发现重复文件。");
}

void DuplicateRun::SubmitCandidates() {
  if (!cache_) cache_ = std::make_unique<duplicates::DigestCache>();
  run_.digests.assign(run_.candidates.size(), std::nullopt);
  run_.submitting = true;
  const auto done = [this, runId = run_.id](std::size_t candidate,
                                            const std::optional<resultlist::Digest>& digest) {
    // Runs on a worker: the first report of a batch wakes the UI thread, which takes them all.
    if (inbox_.Post({runId, candidate, digest})) {
      QMetaObject::invokeMethod(
          this, [this] { OnDigestsPosted(); }, Qt::QueuedConnection);
    }
  };
  for (const std::size_t k : duplicates::ReadingOrder(records_.list, run_.candidates)) {
    const resultlist::ResultRow& row = records_.list[run_.candidates[k].row];
    records_.pool.Submit({std::string(row.Path()), row.byteSize, row.device, row.inode, k,
                          cache_.get(), nullptr, done});
    pump_.Pump();
  }
  run_.submitting = false;
  if (run_.reported == run_.candidates.size()) GroupAndReport();
}

void DuplicateRun::OnDigestsPosted() {
  // Taken at most once per interval: small files finish faster than the UI thread could take
  // them one wake-up at a time. The inbox stays full meanwhile, so the workers wake nobody.
  const auto since = std::chrono::steady_clock::now() - lastTake_;
  if (since >= kTakeInterval) return OnDigestsReady();
  if (!takeTimer_.isActive()) {
    takeTimer_.start(std::chrono::duration_cast<std::chrono::milliseconds>(kTakeInterval - since));
  }
}

void DuplicateRun::OnDigestsReady() {
  lastTake_ = std::chrono::steady_clock::now();
  for (const auto& report : inbox_.Take()) {
    if (report.run != run_.id || view_.Closing() || report.candidate >= run_.digests.size()) {
      continue;
    }
    run_.digests[report.candidate] = report.digest;
    ++run_.reported;
  }
  if (run_.reported == 0 || !run_.active) return;
  ShowDigestProgress();
  if (!run_.submitting && run_.reported == run_.candidates.size()) GroupAndReport();
}

void DuplicateRun::ShowDigestProgress() {
  if (!run_.progressShown) status_.ShowProgressPanes("开始识别重复文件：", 150);
  run_.progressShown = true;
  status_.SetProgress(int(run_.reported), int(run_.candidates.size() + 3));
}

void DuplicateRun::GroupAndReport() {
  cache_->Flush();  // every new digest is kept by the end of the run
  const auto result = duplicates::GroupDuplicates(records_.list, run_.candidates, run_.digests);
  resultlist::ColourDuplicateGroups(records_.colours, records_.list);
  status_.SetProgress(int(run_.reported + 3), int(run_.candidates.size() + 3));
  status_.SetStatusText(0, "任务完成！");
  Finish("共找到" + std::to_string(result.files) + "项文件。其中发现重复文件：" +
         std::to_string(result.groups) + "组。");
}

void DuplicateRun::Finish(const std::string& summary) {
  run_.active = false;
  if (finished_) finished_(summary);
}

}  // namespace corvale::app
