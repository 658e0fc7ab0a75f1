// SearchCommand, "查找文件": walks the search folder with the file filter, fills the result list
// and reports; with "显示重复文件" it hands the list to the duplicate run first.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/app_records.h"
#include "app/duplicate_run.h"
#include "app/views.h"
#include "platform/event_pump.h"
#include "platform/file_system.h"
#include "platform/ui_seams.h"
#include "search/file_filter.h"

namespace corvale::app {

class SearchCommand {
 public:
  SearchCommand(AppRecords& records, platform::UiSeams& seams, StatusView& status, SearchView& view,
                DuplicateRun& duplicates);

  void Run();

 private:
  void ResetSearchView();
  // Decides one entry of the walk and lists it when it passes.
  void FilterFile(search::FileFilter& filter, std::string_view name, const std::string& folder,
                  int folderFd);
  void AppendResultRow(const std::string& folder, std::string_view name,
                       const platform::FileStat& facts);
  void FinishSearch();
  void ShowScannedCount();
  // Runs before the event loop at the fixed points of the walk: the counter repaints each time,
  // new rows reach the view in batches, each costing a repaint of the list.
  void OnPump();
  // The summary under the list and the final message; the button takes clicks again.
  void EndSearch(const std::string& summary);

  AppRecords& records_;
  platform::UiSeams& seams_;
  StatusView& status_;
  SearchView& view_;
  DuplicateRun& duplicates_;
  platform::EventPump pump_;
  std::int32_t scannedCount_ = 0;
  // Files that passed the filter but whose path is too long for any command to reach.
  std::size_t leftOut_ = 0;
  std::chrono::steady_clock::time_point lastRowSync_{};
};

}  // namespace corvale::app
