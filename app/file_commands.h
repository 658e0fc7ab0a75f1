// FileCommands: the "编辑：" commands and the row actions of the result list. Copy and move the
// ticked files into the target folder, delete ticked files or every further copy of each
// duplicate group, export the list, copy a row's texts, open a file or its folder, sort by a
// column.
#pragma once

#include <string>

#include "app/app_records.h"
#include "app/plan_job.h"
#include "app/views.h"
#include "fileops/transfer.h"
#include "platform/event_pump.h"
#include "platform/ui_seams.h"
#include "resultlist/result_list.h"

namespace corvale::app {

class FileCommands {
 public:
  FileCommands(AppRecords& records, platform::UiSeams& seams, StatusView& status, EditView& view);

  void CopyCheckedToTarget() { TransferCheckedToTarget(false); }
  void MoveCheckedToTarget() { TransferCheckedToTarget(true); }
  void DeleteCheckedFiles();
  void DeleteDuplicateFiles();
  void ExportToExcel();

  // The row menu and the double click act on the current row.
  void DeleteCurrentFile();
  void CopyRowText();
  void CopyFileName();
  void CopyFilePath();
  void ShowInFolder();
  void OpenCurrentFile();

  // A header click: one sort direction for all columns, flipped by every click.
  void SortByColumn(int column);

  // Carries out a duplicate plan off the window's thread, with progress in the status bar;
  // finished comes on the window's thread. One plan at a time: false when one is running.
  bool RunPlan(std::vector<fileops::DuplicateVictim> steps, fileops::RemoveWay way,
               const char* command, PlanJob::Finished finished);
  bool PlanRunning() const { return planJob_.Running(); }

 private:
  void TransferCheckedToTarget(bool move);
  // Deletes the file, or moves it to the Trash when 选择框2 says so, and records it once it went.
  bool Remove(const char* command, const fileops::ListedFile& file, const std::string& kept = {});
  // The current row, or nothing after showing the command's message for an empty selection.
  const resultlist::ResultRow* GuardCurrentRow(const char* command);

  AppRecords& records_;
  platform::UiSeams& seams_;
  StatusView& status_;
  EditView& view_;
  platform::EventPump pump_;
  bool sortDescendingNext_ = false;
  PlanJob planJob_;
};

}  // namespace corvale::app
