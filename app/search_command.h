// SearchCommand, "查找文件": walks the search folder with the file filter, fills the result list
// and reports; with "显示重复文件" it hands the list to the duplicate run first.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <QTimer>
#include <memory>
#include "app/app_records.h"
#include "app/duplicate_run.h"
#include "app/views.h"

#include "platform/file_system.h"
#include "platform/ui_seams.h"
#include "search/parallel_walk.h"

namespace corvale::app {

class SearchCommand {
 public:
  SearchCommand(AppRecords& records, platform::UiSeams& seams, StatusView& status, SearchView& view,
                DuplicateRun& duplicates);

  // Starts the search: the walk runs on threads of its own, and its rows come to the list on
  // this thread as they are found, in the walk's order.
  void Run();
  // The walk is still going (the duplicate run that follows it is DuplicateRun's).
  bool Walking() const { return walk_ != nullptr; }

 private:
  void ResetSearchView();
  // Takes the rows the walk has ready, for a few milliseconds at a time: the window answers
  // between two turns.
  void TakeRows();
  void ShowProgress();
  void AppendResultRow(const std::string& folder, std::string_view name,
                       const search::FoundFacts& facts);
  void EndWalk();
  void FinishSearch();
  void ShowScannedCount();
  // The summary under the list and the final message; the button takes clicks again.
  void EndSearch(const std::string& summary);

  AppRecords& records_;
  platform::UiSeams& seams_;
  StatusView& status_;
  SearchView& view_;
  DuplicateRun& duplicates_;
  bool showDuplicates_ = false;  // as the filter said when the search began
  std::uint64_t scannedCount_ = 0;
  // Files that passed the filter but whose path is too long for any command to reach.
  std::size_t leftOut_ = 0;
  std::chrono::steady_clock::time_point lastStatus_{};
  std::chrono::steady_clock::time_point lastPublish_{};
  QTimer takeTimer_;
  // Goes first when the command goes: its walkers stop and are waited for.
  std::unique_ptr<search::ParallelWalk> walk_;
};

}  // namespace corvale::app
