// MainWindow as the commands see it: the status bar and its progress bar, the search button, the
// summary under the list, the edit buttons and the list's current row.
#include "app/main_window.h"
#include "platform/qt_ui_seams.h"

namespace corvale::app {

using platform::ToQt;

void MainWindow::ClearStatus() { 状态条1->Clear(); }

void MainWindow::AddStatusPane(const std::string& text, int width, bool border) {
  状态条1->AddPane(ToQt(text), width, border);
}

void MainWindow::RemoveStatusPane(int index) { 状态条1->RemovePane(index); }

void MainWindow::SetStatusText(int index, const std::string& text) {
  状态条1->SetPaneText(index, ToQt(text));
}

void MainWindow::SetStatusPaneWidth(int index, int width) { 状态条1->SetPaneWidth(index, width); }

int MainWindow::StatusPaneCount() const { return 状态条1->PaneCount(); }

// Pane 1 is added before PaneRect(1) is read, and 进度条1 is moved onto 状态条1 each time, so after
// Clear it sits exactly over the new second pane.
void MainWindow::ShowProgressPanes(const std::string& caption, int width) {
  状态条1->Clear();
  状态条1->AddPane(ToQt(caption), width);
  状态条1->AddPane({}, -1);
  进度条1->setParent(状态条1);
  进度条1->setGeometry(状态条1->PaneRect(1));
  进度条1->show();
}

// The maximum goes first because QProgressBar ignores a value outside its current range: 80 of 100
// set while the maximum is still 50 would be lost.
void MainWindow::SetProgress(int value, int maximum) {
  进度条1->setMaximum(maximum);
  进度条1->setValue(value);
}

void MainWindow::HideProgress() { 进度条1->hide(); }

bool MainWindow::SearchMethodChosen() const { return 单选框1->isChecked(); }

void MainWindow::ShowSearching(bool searching) {
  超级按钮1->setText(ToQt(searching ? "正在查找" : "查找文件"));
  超级按钮1->setEnabled(!searching);
}

void MainWindow::ShowSummary(const std::string& text) {
  透明标签7->setText(ToQt(text));
  透明标签7->repaint();
}

void MainWindow::ShowAllTicked(bool ticked) { 选择框1->setChecked(ticked); }

void MainWindow::ShowButton(CommandButton button, const std::string& caption, bool enabled) {
  // Indexed by the CommandButton value, so this order must match the enum's: Move, Copy,
  // DeleteChecked, DeleteDuplicates.
  QPushButton* const buttons[] = {超级按钮2, 超级按钮5, 超级按钮7, 超级按钮10};
  QPushButton* target = buttons[int(button)];
  if (!caption.empty()) target->setText(ToQt(caption));
  target->setEnabled(enabled);
}

std::optional<std::size_t> MainWindow::CurrentRow() const {
  const auto selected = 超级列表框1->selectionModel()->selectedRows();
  int first = -1;
  // selectedRows() is not in row order, so the smallest row is searched for: rows 7 and 3 selected
  // give 3.
  for (const QModelIndex& index : selected) {
    if (first < 0 || index.row() < first) first = index.row();
  }
  // No selection, or a row at or past the list's size, gives nothing, so a returned row always
  // indexes records_.list.
  if (first < 0 || std::size_t(first) >= records_.list.Size()) return std::nullopt;
  return std::size_t(first);
}

}  // namespace corvale::app
