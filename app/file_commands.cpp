/*
 * Carries out the main window's commands on the checked or current rows of the shared result list:
 * copy or move to a target folder, export, deletion one by one or of every duplicate, clipboard
 * copies, opening a file and sorting. The copy, move and delete loops call pump_.Pump between
 * files so that events get through. Because those events can change the list, the loops either
 * look each row up by id or copy what they need before they start. Duplicate removal goes through
 * planJob_ instead, which reports progress and a final PlanReport through callbacks; RunPlan
 * refuses to start while a plan runs. A deletion is recorded only once the file is actually gone.
 */
#include "app/file_commands.h"

#include <algorithm>

#include "export/list_export.h"
#include "fileops/deletion_record.h"
#include "fileops/transfer.h"
#include "platform/file_ops.h"
#include "platform/file_system.h"
#include "resultlist/cell_colours.h"
#include "resultlist/sort.h"
#include "search/file_facts.h"

namespace corvale::app {

using platform::MessageButtons;
using platform::MessageIcon;
using platform::MessageResult;

namespace {

// The report of a deletion that left some files in place.
std::string DeletedAndKept(std::size_t deleted, std::size_t kept, const char* why) {
  // For example, DeletedAndKept(3, 2, "无法删除") gives "已删除3个文件，2个文件无法删除，未删除。"
  return "已删除" + std::to_string(deleted) + "个文件，" + std::to_string(kept) + "个文件" + why +
         "，未删除。";
}

}  // namespace

FileCommands::FileCommands(AppRecords& records, platform::UiSeams& seams, StatusView& status,
                           EditView& view)
    : records_(records), seams_(seams), status_(status), view_(view) {}

void FileCommands::TransferCheckedToTarget(bool move) {
  const CommandButton button = move ? CommandButton::Move : CommandButton::Copy;
  const std::string doneText = move ? "剪切完成。" : "复制完成。";
  const std::string target = view_.TargetFolder();
  // A target that is no folder (nothing typed, a file chosen, a typo) is refused before any
  // file is touched.
  if (target.empty() || !platform::IsFolder(target)) {
    seams_.Inform("请设置目标目录！");
    // A refused target still leaves the status line reading as done.
    status_.SetStatusText(0, doneText);
    return;
  }
  view_.ShowButton(button, move ? "移动中……" : "复制中……", false);
  status_.ShowProgressPanes(move ? "开始剪切：" : "开始复制：", 100);
  const std::size_t checkedCount = records_.list.CheckedCount();
  // A range of 0..0 is Qt's endless busy bar: with nothing ticked the bar stays empty instead.
  const int maximum = int(std::max<std::size_t>(checkedCount, 1));
  status_.SetProgress(0, maximum);

  // The rows are taken by identity: a sort or a new tick during the run, let through by the
  // pump, changes neither which file a row names nor whether it is still ticked when reached.
  std::vector<std::uint64_t> ids;
  ids.reserve(records_.list.Size());
  for (const auto& row : records_.list) ids.push_back(row.id);
  std::size_t handled = 0, transferred = 0, clashes = 0;
  for (const std::uint64_t id : ids) {
    // A copy pumps before it looks up the row, so a tick or sort made during that pump already
    // counts for this row. A move pumps only after its file is handled.
    if (!move) pump_.Pump();
    const auto place = records_.list.PlaceOf(id);
    const resultlist::ResultRow* row = place ? &records_.list[*place] : nullptr;
    if (row && row->checked) {
      const auto outcome = fileops::TransferToTarget(std::string(row->Path()),
                                                     std::string(row->Name()), target, move);
      transferred += outcome.done;
      clashes += outcome.clashed;
      ++handled;
    }
    if (move) pump_.Pump();
    // handled is capped because ticks added during the run can push it past checkedCount. For
    // example, with 3 ticked and 2 more ticked mid-run, the bar stops at 3 of 3.
    status_.SetProgress(int(std::min(handled, checkedCount)), maximum);
  }
  if (move) {
    seams_.Inform("移动文件任务完成，共完成移动文件：" + std::to_string(transferred) +
                  "个。其中目标文件夹中有重名的：" + std::to_string(clashes) + "个。");
    view_.ShowButton(button, "剪切到目标文件夹", true);
  } else {
    view_.ShowButton(button, "复制到目标文件夹", true);
    seams_.Inform("复制任务完成，共完成复制对象：" + std::to_string(transferred) +
                  "个。其中有重名的：" + std::to_string(clashes) + "个。");
  }
  status_.SetStatusText(0, doneText);
}

void FileCommands::ExportToExcel() {
  // A cancelled dialog exports nothing.
  const auto chosen = seams_.ChooseSaveFile("*.xls");
  // An empty name is treated like a cancel.
  if (!chosen || chosen->empty()) return;
  // Asked here, once the final name is known ("report" becomes "report.xls"); the dialog itself
  // does not ask.
  const std::string fileName = exporter::ExportFileName(*chosen);
  if (platform::PathExists(fileName) &&
      seams_.ShowMessage("文件已存在，是否替换？", platform::kDefaultCaption, MessageIcon::Question,
                         MessageButtons::OkCancel) != MessageResult::Ok) {
    return;
  }
  const bool written = exporter::WriteListToWorkbook(fileName, records_.list);
  seams_.Inform(written ? "导出完成！" : "导出失败！");
}

bool FileCommands::Remove(const char* command, const fileops::ListedFile& file,
                          const std::string& kept) {
  const bool toTrash = view_.DeletesToTrash();
  // A file that cannot go to the Trash stays: it is never deleted for good instead.
  const bool gone =
      toTrash ? platform::MoveToTrash(file.path) : platform::DeleteFileStrict(file.path);
  if (gone) {
    // The record holds the way the file went and the kept path the caller passed, if any.
    fileops::RecordDeletion({command, toTrash ? fileops::kWayTrash : fileops::kWayForGood,
                             file.size, file.digest, file.path, kept});
  }
  return gone;
}

void FileCommands::DeleteCheckedFiles() {
  status_.ClearStatus();
  const std::size_t n = records_.list.CheckedCount();
  if (seams_.ShowMessage("确定要删除列表框中选中的" + std::to_string(n) + "项文件？", "删除文件",
                         MessageIcon::Warning, MessageButtons::OkCancel) != MessageResult::Ok) {
    return;
  }
  // The ticked files are copied out before the loop, so events pumped below cannot change which
  // files get deleted.
  std::vector<fileops::ListedFile> files;
  for (const auto& row : records_.list) {
    if (row.checked) files.push_back(fileops::ListedFileOf(row));
  }
  view_.ShowButton(CommandButton::DeleteChecked, {}, false);
  std::size_t deleted = 0;
  for (const auto& file : files) {
    // The bool adds 1 for each file that is gone.
    deleted += Remove("删除选中文件", file);
    pump_.Pump();
  }
  view_.ShowButton(CommandButton::DeleteChecked, {}, true);
  // For example, 5 ticked and 4 deleted leave kept = 1, and the report uses DeletedAndKept.
  const std::size_t kept = files.size() - deleted;
  seams_.Inform(kept == 0 ? "完成删除任务，共删除文件：" + std::to_string(deleted) + "个。"
                          : DeletedAndKept(deleted, kept, "无法删除"));
}

void FileCommands::DeleteDuplicateFiles() {
  // A plan still running ignores the command before anything is asked.
  if (planJob_.Running()) return;
  auto victims = fileops::CollectDuplicateVictims(records_.list);
  if (seams_.ShowMessage("您确认要删除" + std::to_string(victims.size()) +
                             "个重复的文件吗？删除后您可以重新查找确认已删除。",
                         platform::kDefaultCaption, MessageIcon::Question,
                         MessageButtons::OkCancel) != MessageResult::Ok) {
    return;
  }
  view_.ShowButton(CommandButton::DeleteDuplicates, {}, false);
  const auto way =
      view_.DeletesToTrash() ? fileops::RemoveWay::kTrash : fileops::RemoveWay::kDelete;
  // The button comes back only in the report callback, so it stays disabled until the plan ends.
  RunPlan(std::move(victims), way, "一键删除重复文件", [this](const PlanReport& report) {
    view_.ShowButton(CommandButton::DeleteDuplicates, {}, true);
    const std::size_t kept = report.steps.size() - report.done;
    seams_.Inform(kept == 0 ? "删除成功！" : DeletedAndKept(report.done, kept, "已改变或无法删除"));
  });
}

bool FileCommands::RunPlan(std::vector<fileops::DuplicateVictim> steps, fileops::RemoveWay way,
                           const char* command, PlanJob::Finished finished) {
  // Returns false without starting, and finished is then never called.
  if (planJob_.Running()) return false;
  status_.ShowProgressPanes("正在处理重复文件：", 150);
  // A range of 0..0 is Qt's endless busy bar: with no file the bar stays empty instead.
  const int maximum = int(std::max<std::size_t>(steps.size(), 1));
  status_.SetProgress(0, maximum);
  planJob_.Start(
      std::move(steps), way, command,
      [this, maximum](std::size_t ended, std::size_t) {
        // ended is clamped to maximum. With no steps, maximum is 1 and the bar stays at 0 of 1.
        status_.SetProgress(int(std::min<std::size_t>(ended, std::size_t(maximum))), maximum);
      },
      [this, finished = std::move(finished)](const PlanReport& report) {
        status_.SetStatusText(0, "处理完成。");
        // finished may be empty; the status line is set either way.
        if (finished) finished(report);
      });
  return true;
}

// Gives the current row, or null after telling the user: when there is no current row, when its
// place is past the end of the list, or when its name is empty.
const resultlist::ResultRow* FileCommands::GuardCurrentRow(const char* command) {
  const auto current = view_.CurrentRow();
  const resultlist::ResultRow* row =
      current && *current < records_.list.Size() ? &records_.list[*current] : nullptr;
  if (!row || row->Name().empty()) {
    seams_.Inform(std::string("选中项内容为空，无法执行") + command + "命令！");
    return nullptr;
  }
  return row;
}

void FileCommands::DeleteCurrentFile() {
  const auto* row = GuardCurrentRow("删除");
  if (!row) return;
  const fileops::ListedFile file = fileops::ListedFileOf(*row);
  if (seams_.ShowMessage("确定要删除文件：  " + std::string(row->Name()), platform::kDefaultCaption,
                         MessageIcon::Warning, MessageButtons::OkCancel) == MessageResult::Ok &&
      !Remove("删除文件", file)) {
    seams_.Inform("删除失败！");
  }
}

void FileCommands::CopyRowText() {
  const auto* row = GuardCurrentRow("复制本行");
  if (!row) return;
  std::string text;
  // Joins the cells from the number column through the modified column with single spaces. This
  // assumes those column constants are consecutive and in that order.
  for (int c = resultlist::kNumberColumn; c <= resultlist::kModifiedColumn; ++c) {
    if (c > resultlist::kNumberColumn) text += ' ';
    text += resultlist::CellText(*row, c);
  }
  seams_.SetClipboardText(text);
}

void FileCommands::CopyFileName() {
  if (const auto* row = GuardCurrentRow("复制文件名"))
    seams_.SetClipboardText(std::string(row->Name()));
}

void FileCommands::CopyFilePath() {
  if (const auto* row = GuardCurrentRow("复制路径"))
    seams_.SetClipboardText(std::string(row->Path()));
}

void FileCommands::ShowInFolder() {
  if (const auto* row = GuardCurrentRow("打开所在文件夹"))
    seams_.ShowInFolder(std::string(row->Path()));
}

void FileCommands::OpenCurrentFile() {
  const auto current = view_.CurrentRow();
  // Unlike the guarded commands, a missing current row does nothing, with no message, and an empty
  // name is not refused.
  if (!current || *current >= records_.list.Size()) return;
  const std::string path(records_.list[*current].Path());
  if (search::FileExists(path)) {
    seams_.OpenPath(path);
  } else {
    seams_.Inform("该文件已不存在，是否移动了该文件？");
  }
}

void FileCommands::SortByColumn(int column) {
  // A click on a column that does not sort also leaves the direction flag as it was.
  if (!resultlist::HeaderSorts(column)) return;
  resultlist::SortResultList(records_.list, column, !sortDescendingNext_);
  // The colours are cleared once the rows have moved. While duplicates are shown, the groups are
  // coloured again in the new order.
  resultlist::ClearListColours(records_.colours, records_.list);
  if (records_.filter.showDuplicates) {
    resultlist::ColourDuplicateGroups(records_.colours, records_.list);
  }
  // One flag serves every column, so each sorting click reverses the direction whichever column it
  // is on.
  sortDescendingNext_ = !sortDescendingNext_;
}

}  // namespace corvale::app
