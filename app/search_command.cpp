#include "app/search_command.h"

#include <climits>

#include "resultlist/cell_colours.h"
#include "search/walk.h"

namespace corvale::app {

namespace {

const char* const kUnsetFilterMessage =
    "请在左上角\"筛选设置\"图标进行设置，然后点击\"应用并关闭\"按钮。";

}  // namespace

SearchCommand::SearchCommand(AppRecords& records, platform::UiSeams& seams, StatusView& status,
                             SearchView& view, DuplicateRun& duplicates)
    : records_(records),
      seams_(seams),
      status_(status),
      view_(view),
      duplicates_(duplicates),
      pump_([this] { OnPump(); }) {}

void SearchCommand::Run() {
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

  if (filter.showDuplicates) duplicates_.Prepare();
  if (view_.SearchMethodChosen()) {
    search::FileFilter fileFilter(filter);
    const search::WalkHooks walkHooks{[this] { pump_.Pump(); }, [this] { return view_.Closing(); }};
    search::WalkFolder(
        folder, "", true,
        [&](std::string_view name, const std::string& folderPath, int folderFd) {
          ++scannedCount_;
          // Once per entry, so a long suffix list or a huge folder never holds the window.
          pump_.Pump();
          FilterFile(fileFilter, name, folderPath, folderFd);
        },
        walkHooks);
  }
  records_.list.PublishAppended();
  ShowScannedCount();  // the final count is exact, whatever the pump skipped
  FinishSearch();

  if (view_.Closing()) return;
  if (filter.showDuplicates) {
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

void SearchCommand::OnPump() {
  ShowScannedCount();
  const auto now = std::chrono::steady_clock::now();
  if (now - lastRowSync_ >= std::chrono::milliseconds(100)) {
    records_.list.PublishAppended();
    lastRowSync_ = now;
  }
}

void SearchCommand::ShowScannedCount() {
  if (status_.StatusPaneCount() > 1 && scannedCount_ > 0) {
    status_.SetStatusText(1, std::to_string(scannedCount_));
  }
}

void SearchCommand::FilterFile(search::FileFilter& filter, std::string_view name,
                               const std::string& folder, int folderFd) {
  if (!filter.MatchesSuffix(name)) return;
  // The walk's names end in NUL. A file that vanished since the walk found it leaves no row and
  // no gap in the numbering.
  const auto facts = platform::StatAt(folderFd, name.data());
  if (!facts || !filter.PassesSizeAndName(name, facts->size)) return;
  if (folder.size() + name.size() >= PATH_MAX) {
    ++leftOut_;  // no command could reach it by its path
    return;
  }
  AppendResultRow(folder, name, *facts);
}

void SearchCommand::AppendResultRow(const std::string& folder, std::string_view name,
                                    const platform::FileStat& facts) {
  resultlist::ResultRow& row = records_.list.Append(folder, name);
  row.byteSize = facts.size;
  row.createdSeconds = facts.created.tv_sec;
  row.modifiedNs = facts.ModifiedNs();
  row.changedNs = facts.ChangedNs();
  row.bornNs = facts.BornNs();
  row.device = facts.device;
  row.inode = facts.inode;
  if (records_.filter.showDuplicates) duplicates_.Listed(row);
}

void SearchCommand::FinishSearch() {
  const std::size_t n = records_.list.Size();
  if (n == 0) return;
  view_.ShowAllTicked(true);
  records_.list.SetAllChecked(true);
  status_.RemoveStatusPane(1);
  status_.SetStatusPaneWidth(0, 300);
  status_.SetStatusText(0, "  查找完成，共找到" + std::to_string(n) + "项文件。");
}

}  // namespace corvale::app
