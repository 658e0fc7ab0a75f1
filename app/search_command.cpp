#include "app/search_command.h"

#include <climits>

#include "resultlist/cell_colours.h"

namespace corvale::app {

namespace {

const char* const kUnsetFilterMessage =
    "请在左上角\"筛选设置\"图标进行设置，然后点击\"应用并关闭\"按钮。";

}  // namespace

SearchCommand::SearchCommand(AppRecords& records, platform::UiSeams& seams, StatusView& status,
                             SearchView& view, DuplicateRun& duplicates)
    : records_(records), seams_(seams), status_(status), view_(view), duplicates_(duplicates) {
  takeTimer_.setSingleShot(true);
  takeTimer_.callOnTimeout([this] { TakeRows(); });
}

void SearchCommand::Run() {
  walk_.reset();  // a walk still going stops first
  takeTimer_.stop();
  status_.ClearStatus();
  status_.HideProgress();
  resultlist::ClearListColours(records_.colours, records_.list);
  const std::string folder = view_.SearchFolder();
  const settings::FilterSettings& filter = records_.filter;
  if (folder.empty()) {
    seams_.Inform("请添加查找目录！");
    return;
  }
  if (filter.suffixText == settings::kSuffixPlaceholder) {
    seams_.Inform(kUnsetFilterMessage);
    return;
  }
  if (filter.suffixText.empty()) {
    seams_.Inform("请先点击左上方的筛选设置，进行设置！");
    return;
  }
  view_.ShowSearching(true);
  view_.ShowSummary({});
  ResetSearchView();

  // The filter in force now counts for the whole search, the duplicate run included.
  showDuplicates_ = filter.showDuplicates;
  if (showDuplicates_) duplicates_.Prepare();
  if (!view_.SearchMethodChosen()) return EndWalk();
  walk_ = std::make_unique<search::ParallelWalk>(folder, filter);
  lastStatus_ = std::chrono::steady_clock::now();
  takeTimer_.start(0);
}

void SearchCommand::TakeRows() {
  if (!walk_) return;
  if (view_.Closing()) {
    walk_.reset();  // the window is going: the walkers stop, nothing more is said
    return;
  }
  // Rows for a few milliseconds, then the window's other events: it repaints and answers.
  constexpr auto kTurn = std::chrono::milliseconds(3);
  const auto start = std::chrono::steady_clock::now();
  if (start - lastPublish_ >= std::chrono::milliseconds(25)) {
    ShowProgress();
    lastPublish_ = start;
    takeTimer_.start(0);
    return;
  }
  bool idle = false;
  while (!idle && std::chrono::steady_clock::now() - start < kTurn) {
    search::WalkOutput out = walk_->Take(1024);
    for (const search::FoundFolder& found : out.folders) {
      std::size_t at = 0;
      for (const search::FoundFacts& facts : found.facts) {
        const std::string_view name(found.names.c_str() + at);
        AppendResultRow(found.folder, name, facts);
        at += name.size() + 1;
      }
    }
    scannedCount_ = out.scanned;
    leftOut_ = out.leftOut;
    if (out.finished) {
      walk_.reset();
      return EndWalk();
    }
    idle = out.folders.empty();
  }
  // Nothing ready: look again shortly; else at once, after the events that waited.
  takeTimer_.start(idle ? 2 : 0);
}

void SearchCommand::ShowProgress() {
  // The counter repaints at most every 100 ms, and new rows reach the view in batches: each
  // batch costs the view time in proportion to its rows, so they go often and small, in a turn
  // of their own.
  const auto now = std::chrono::steady_clock::now();
  if (now - lastStatus_ >= std::chrono::milliseconds(100)) {
    ShowScannedCount();
    lastStatus_ = now;
  }
  records_.list.PublishAppended();
}

void SearchCommand::EndWalk() {
  records_.list.PublishAppended();
  ShowScannedCount();  // the final count is exact
  FinishSearch();
  if (view_.Closing()) return;
  if (showDuplicates_) {
    // The button stays disabled until the run reports.
    duplicates_.Start([this](const std::string& summary) { EndSearch(summary); });
    return;
  }
  EndSearch("共找到" + std::to_string(records_.list.Size()) + "项文件。");
}

void SearchCommand::EndSearch(const std::string& summary) {
  view_.ShowSummary(summary);
  std::string message = "查找完成，" + summary;
  if (leftOut_ > 0) {
    message +=
        "另有" + std::to_string(leftOut_) + "项文件的路径达到或超过4096字节，无法操作，未列出。";
  }
  seams_.Inform(message);
  view_.ShowSearching(false);
}

void SearchCommand::ResetSearchView() {
  status_.ClearStatus();
  records_.list.Clear();
  scannedCount_ = 0;
  leftOut_ = 0;
  status_.AddStatusPane(" 开始查找：", 100, false);
  status_.AddStatusPane({}, -1, false);
}

void SearchCommand::ShowScannedCount() {
  if (status_.StatusPaneCount() > 1 && scannedCount_ > 0) {
    status_.SetStatusText(1, std::to_string(scannedCount_));
  }
}

void SearchCommand::AppendResultRow(const std::string& folder, std::string_view name,
                                    const search::FoundFacts& facts) {
  resultlist::ResultRow& row = records_.list.Append(folder, name);
  row.byteSize = facts.size;
  row.createdSeconds = facts.createdSeconds;
  row.modifiedNs = facts.modifiedNs;
  row.changedNs = facts.changedNs;
  row.bornNs = facts.bornNs;
  row.device = facts.device;
  row.inode = facts.inode;
  row.readable = facts.readable;
  row.checked = true;  // every found file is ticked, from the moment it shows
  if (showDuplicates_) duplicates_.Listed(row);
}

void SearchCommand::FinishSearch() {
  const std::size_t n = records_.list.Size();
  if (n == 0) return;
  view_.ShowAllTicked(true);  // the rows were ticked as they came
  status_.RemoveStatusPane(1);
  status_.SetStatusPaneWidth(0, 300);
  status_.SetStatusText(0, "  查找完成，共找到" + std::to_string(n) + "项文件。");
}

}  // namespace corvale::app
