#include "app/duplicate_run.h"

#include <algorithm>
#include <thread>
#include <tuple>
#include <utility>

#include "duplicates/digest_job.h"
#include "resultlist/cell_colours.h"
#include "resultlist/sort.h"

namespace corvale::app {

namespace {

// In the table of sizes, instead of the first file's place: its first file is asked for already.
constexpr std::uint32_t kSizeShared = UINT32_MAX;

}  // namespace

DuplicateRun::DuplicateRun(AppRecords& records, StatusView& status, SearchView& view)
    : records_(records), status_(status), view_(view) {
  takeTimer_.setSingleShot(true);
  connect(&takeTimer_, &QTimer::timeout, this, [this] { OnDigestsReady(); });
  sizeOrderTimer_.setSingleShot(true);
  connect(&sizeOrderTimer_, &QTimer::timeout, this, [this] { ShowInSizeOrder(); });
  // A worker per core: digests find their rows by slot, whatever order they end in.
  records_.pool.Start(duplicates::RunDigestJobs,
                      int(std::max(1u, std::thread::hardware_concurrency())));
}

DuplicateRun::~DuplicateRun() { records_.pool.CancelAndWait(); }

void DuplicateRun::Prepare() {
  if (!cache_) {
    cache_ = std::make_unique<duplicates::DigestCache>(duplicates::DigestCache::DefaultPath(),
                                                       records_.cacheBounds);
  }
  const std::uint64_t id = run_.id + 1;
  run_ = Run{};
  run_.id = id;
  run_.prepared = true;
}

void DuplicateRun::Listed(const resultlist::ResultRow& row) {
  if (!run_.prepared || run_.active) return;
  if (run_.rowSlots.empty()) run_.firstRowId = row.id;
  const std::size_t slot = run_.rowSlots.size();
  if (row.id != run_.firstRowId + slot) return;  // not the next row of this search
  run_.rowSlots.emplace_back();
  // The table of sizes is bigger than the core's cache: the entry for this size is fetched now
  // and read when the next file is listed, the walk's statx of that file in between.
  run_.sizes.Prefetch(row.byteSize);
  if (run_.lastListed) Compare(*run_.lastListed);
  run_.lastListed = FileToRead::Of(slot, row);
}

void DuplicateRun::Compare(const FileToRead& file) {
  const auto [first, inserted] =
      run_.sizes.FindOrInsert(file.size, std::uint32_t(run_.firstOfSize.size()));
  if (inserted) {
    run_.firstOfSize.push_back(file);
    return;
  }
  // A second file of this size: both may have a twin. A second name of the first file does not
  // count; its own turn comes only if the run needs it.
  if (first != kSizeShared) {
    const FileToRead& earlier = run_.firstOfSize[first];
    if (earlier.device == file.device && earlier.inode == file.inode) return;
    first = kSizeShared;
    Ask(earlier);
  }
  Ask(file);
}

std::optional<std::size_t> DuplicateRun::SlotOf(std::uint64_t rowId) const {
  if (rowId < run_.firstRowId || rowId - run_.firstRowId >= run_.rowSlots.size()) return {};
  return std::size_t(rowId - run_.firstRowId);
}

void DuplicateRun::Ask(const FileToRead& file) {
  run_.rowSlots[file.slot].asked = true;
  run_.waiting.push_back(file);
  if (run_.waiting.size() >= kHandOverRun) HandOver();
}

void DuplicateRun::HandOver() {
  // Handed over in inode order, which is close to the order of the files on disk; sorted as
  // small keys, the files themselves stay where they are.
  std::vector<std::tuple<dev_t, ino_t, std::uint32_t>> order;
  order.reserve(run_.waiting.size());
  for (std::size_t i = 0; i < run_.waiting.size(); ++i) {
    const FileToRead& f = run_.waiting[i];
    order.emplace_back(f.device, f.inode, std::uint32_t(i));
  }
  std::sort(order.begin(), order.end());
  const auto done = [this, runId = run_.id](std::size_t slot,
                                            const std::optional<resultlist::Digest>& digest) {
    // Runs on a worker: the first report of a batch wakes the UI thread, which takes them all.
    if (inbox_.Post({runId, slot, digest})) {
      QMetaObject::invokeMethod(
          this, [this] { OnDigestsPosted(); }, Qt::QueuedConnection);
    }
  };
  // The paths go into one buffer the jobs share: the list's own may be cleared by a new search
  // while a job of this one still runs.
  auto paths = std::make_shared<std::string>();
  std::size_t bytes = 0;
  for (const FileToRead& f : run_.waiting) bytes += f.path.size() + 1;
  paths->reserve(bytes);
  std::vector<duplicates::DigestJob> jobs;
  jobs.reserve(run_.waiting.size());
  for (const auto& [device, inode, i] : order) {
    const FileToRead& f = run_.waiting[i];
    duplicates::DigestJob& job = jobs.emplace_back();
    job.path = duplicates::JobPath(paths, paths->size());
    job.expectedSize = f.size;
    job.device = f.device;
    job.inode = f.inode;
    job.slot = f.slot;
    job.cache = cache_.get();
    job.done = done;
    if (f.readable) {
      job.listed = duplicates::FileIdentity{std::uint64_t(f.device),
                                            std::uint64_t(f.inode),
                                            f.size,
                                            f.modifiedNs,
                                            f.changedNs,
                                            f.bornNs};
    }
    paths->append(f.path).push_back('\0');
  }
  run_.waiting.clear();
  records_.pool.SubmitAll(std::move(jobs));
}

void DuplicateRun::Start(std::function<void(const std::string& summary)> finished) {
  finished_ = std::move(finished);
  if (!run_.prepared) Prepare();
  if (run_.lastListed) Compare(*std::exchange(run_.lastListed, std::nullopt));
  CoverList();
  HandOver();
  run_.active = true;
  const std::size_t n = records_.list.Size();
  // Candidates are marked through the byte-size order; the rows themselves move only if the run
  // still has digests to wait for, or once, into the grouped order.
  run_.bySize = resultlist::SortOrder(records_.list, resultlist::kSizeColumn, true);
  run_.candidates = duplicates::MarkCandidates(records_.list, run_.bySize);
  if (!run_.candidates.empty()) {
    SubmitLateCandidates();
    return;  // the last digest to arrive groups and reports
  }
  ShowInSizeOrder();
  duplicates::RenumberRows(records_.list);
  Finish("共找到" + std::to_string(n) + "项文件。没有发现重复文件。");
}

void DuplicateRun::ShowInSizeOrder() {
  if (run_.bySize.empty()) return;
  std::vector<std::size_t> placeBySize(run_.bySize.size());
  for (std::size_t i = 0; i < run_.bySize.size(); ++i) placeBySize[run_.bySize[i]] = i;
  if (records_.list.Size() >= 2) records_.list.Reorder(run_.bySize);
  for (duplicates::Candidate& c : run_.candidates) c.row = placeBySize[c.row];
  run_.bySize.clear();  // the list is in byte-size order itself now
}

void DuplicateRun::CoverList() {
  // A list the search did not list row by row (tests fill it themselves) gets its slots now.
  if (run_.rowSlots.size() == records_.list.Size()) return;
  std::uint64_t first = UINT64_MAX, last = 0;
  for (const auto& row : records_.list) {
    first = std::min(first, row.id);
    last = std::max(last, row.id);
  }
  if (first > last) return;
  run_.firstRowId = first;
  run_.rowSlots.assign(last - first + 1, Slot{});
  run_.sizes = {};
  run_.firstOfSize.clear();
}

void DuplicateRun::SubmitLateCandidates() {
  // Digests that came in as the walk ended count below.
  TakeReports();
  // Candidates the walk did not hand over yet (second names, lists made elsewhere) go now, in
  // reading order.
  std::vector<duplicates::Candidate> late;
  for (const duplicates::Candidate& c : run_.candidates) {
    const auto slot = SlotOf(c.rowId);
    if (!slot) continue;
    Slot& s = run_.rowSlots[*slot];
    s.candidate = true;
    if (!s.asked) late.push_back(c);
    run_.reported += s.reported;
  }
  // Every digest is in already (a repeat run over unchanged files): straight to the groups.
  if (run_.reported == run_.candidates.size()) return GroupAndReport();
  if (run_.reported > 0) ShowDigestProgress();
  // Handed over in one go, without letting events through: a digest that arrives meanwhile waits
  // in the inbox, and the run cannot end before every candidate is with the pool.
  for (const std::size_t k : duplicates::ReadingOrder(records_.list, late)) {
    const resultlist::ResultRow& row = records_.list[late[k].row];
    Ask(FileToRead::Of(*SlotOf(row.id), row));
  }
  HandOver();
  if (run_.reported == run_.candidates.size()) return GroupAndReport();
  // A run that ends within a moment (the last few files of a repeat run) moves its rows once,
  // into the grouped order; one that takes longer shows them in byte-size order meanwhile.
  sizeOrderTimer_.start(sizeOrderDelay_);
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

std::size_t DuplicateRun::TakeReports() {
  lastTake_ = std::chrono::steady_clock::now();
  std::size_t newlyReported = 0;
  for (const auto& report : inbox_.Take()) {
    if (report.run != run_.id || view_.Closing() || report.slot >= run_.rowSlots.size()) continue;
    Slot& slot = run_.rowSlots[report.slot];
    if (slot.reported) continue;
    slot.reported = true;
    slot.digest = report.digest;
    if (slot.candidate) ++newlyReported;
  }
  return newlyReported;
}

void DuplicateRun::OnDigestsReady() {
  const std::size_t newlyReported = TakeReports();
  run_.reported += newlyReported;
  if (newlyReported == 0 || !run_.active) return;
  ShowDigestProgress();
  if (run_.reported == run_.candidates.size()) GroupAndReport();
}

void DuplicateRun::ShowDigestProgress() {
  if (!run_.progressShown) status_.ShowProgressPanes("开始识别重复文件：", 150);
  run_.progressShown = true;
  status_.SetProgress(int(run_.reported), int(run_.candidates.size() + 3));
}

void DuplicateRun::GroupAndReport() {
  if (!run_.active) return;  // reported already
  sizeOrderTimer_.stop();
  cache_->Flush();  // every new digest is kept by the end of the run
  ShowDigestProgress();
  std::vector<std::optional<resultlist::Digest>> digests;
  digests.reserve(run_.candidates.size());
  for (const duplicates::Candidate& c : run_.candidates) {
    const auto slot = SlotOf(c.rowId);
    digests.push_back(slot ? run_.rowSlots[*slot].digest : std::nullopt);
  }
  const auto result =
      duplicates::GroupDuplicates(records_.list, run_.candidates, digests, run_.bySize);
  resultlist::ColourDuplicateGroups(records_.colours, records_.list);
  status_.SetProgress(int(run_.reported + 3), int(run_.candidates.size() + 3));
  status_.SetStatusText(0, "任务完成！");
  Finish("共找到" + std::to_string(result.files) + "项文件。其中发现重复文件：" +
         std::to_string(result.groups) + "组。");
}

void DuplicateRun::Finish(const std::string& summary) {
  // Late reports of files asked early but never needed find no slot.
  const std::uint64_t id = run_.id;
  run_ = Run{};
  run_.id = id;
  if (finished_) finished_(summary);
}

}  // namespace corvale::app
