// The narrow faces of the main window that its commands see: they show progress and results
// through these and read the folders and the current row, and never touch a widget. MainWindow
// implements them; a test builds a command with a small fake instead.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace corvale::app {

// 状态条1, a row of panes, and 进度条1, laid over pane 1 while a long command runs.
class StatusView {
 public:
  virtual void ClearStatus() = 0;
  virtual void AddStatusPane(const std::string& text, int width, bool border) = 0;
  virtual void RemoveStatusPane(int index) = 0;
  virtual void SetStatusText(int index, const std::string& text) = 0;
  virtual void SetStatusPaneWidth(int index, int width) = 0;
  virtual int StatusPaneCount() const = 0;
  // Rebuilds the bar as a caption pane of the given width and pane 1 with 进度条1 over it.
  virtual void ShowProgressPanes(const std::string& caption, int width) = 0;
  virtual void SetProgress(int value, int maximum) = 0;
  virtual void HideProgress() = 0;

 protected:
  ~StatusView() = default;
};

// What "查找文件" reads and shows besides the status bar.
class SearchView {
 public:
  // The bytes of 编辑框1.
  virtual std::string SearchFolder() const = 0;
  // 单选框1, the search method.
  virtual bool SearchMethodChosen() const = 0;
  // 超级按钮1: "正在查找" and disabled while true, "查找文件" and enabled after.
  virtual void ShowSearching(bool searching) = 0;
  // 透明标签7 under the list, repainted at once.
  virtual void ShowSummary(const std::string& text) = 0;
  // 选择框1 ("全选"), ticked when a search lists files.
  virtual void ShowAllTicked(bool ticked) = 0;
  // The window is closing: long work stops and late results are dropped.
  virtual bool Closing() const = 0;

 protected:
  ~SearchView() = default;
};

// The buttons of the "编辑：" group that a running command holds.
enum class CommandButton { Move, Copy, DeleteChecked, DeleteDuplicates };

// What the file commands read and show besides the status bar.
class EditView {
 public:
  // The bytes of 编辑框2.
  virtual std::string TargetFolder() const = 0;
  // An empty caption keeps the button's caption.
  virtual void ShowButton(CommandButton button, const std::string& caption, bool enabled) = 0;
  // The first selected row of 超级列表框1 in list order, or nothing.
  virtual std::optional<std::size_t> CurrentRow() const = 0;
  // 选择框2, "删除到回收站": deletions move files to the Trash instead of removing them.
  virtual bool DeletesToTrash() const = 0;

 protected:
  ~EditView() = default;
};

}  // namespace corvale::app
