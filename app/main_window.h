// MainWindow: the frameless main window with its drawn title strip, the result list, the folder
// group, the edit and search groups and the status bar. Controls keep their system names. It builds
// the controls, wires them to the commands, keeps the folders, and is the view the commands see.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "app/app_records.h"
#include "app/duplicate_run.h"
#include "app/duplicates_window.h"
#include "app/file_commands.h"
#include "app/folder_field.h"
#include "app/search_command.h"
#include "app/status_bar.h"
#include "app/views.h"
#include "chrome/window_parts.h"
#include "online/service_requests.h"
#include "online/tutorial_window.h"
#include "platform/ui_seams.h"
#include "resultlist/result_list_model.h"
#include "settings/settings_window.h"

namespace corvale::app {

using chrome::PictureBox;

class MainWindow : public QWidget, public StatusView, public SearchView, public EditView {
  Q_OBJECT

 public:
  MainWindow(AppRecords& records, platform::UiSeams& seams, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Title strip.
  PictureBox* 图片框1;
  PictureBox* 图片框4;
  QLabel* 透明标签1;
  PictureBox* 图片框6;
  QLabel* 透明标签11;
  PictureBox* 图片框5;
  QLabel* 透明标签2;
  PictureBox* 图片框8;
  QLabel* 透明标签8;
  PictureBox* 图片框7;
  PictureBox* 图片框9;
  QLabel* 透明标签6;
  QLabel* 透明标签5;
  PictureBox* 图片框3;
  PictureBox* 图片框2;
  // Result list and what sits under it.
  QTableView* 超级列表框1;
  QCheckBox* 选择框1;
  QLabel* 透明标签7;
  // 设置目录：
  QGroupBox* 分组框2;
  QLabel* 透明标签3;
  QLineEdit* 编辑框1;
  QPushButton* 超级按钮3;
  QPushButton* 超级按钮8;
  QLabel* 透明标签4;
  QLineEdit* 编辑框2;
  QPushButton* 超级按钮4;
  QPushButton* 超级按钮9;
  // 编辑：
  QGroupBox* 分组框3;
  QPushButton* 超级按钮2;
  QPushButton* 超级按钮5;
  QPushButton* 超级按钮7;
  QPushButton* 超级按钮6;
  QPushButton* 超级按钮10;
  QCheckBox* 选择框2;
  // 查找：
  QGroupBox* 分组框4;
  QPushButton* 超级按钮1;
  QRadioButton* 单选框1;
  QProgressBar* 进度条1;
  StatusBar* 状态条1;
  QMenu* 编辑菜单;

  resultlist::ResultListModel& Model() { return *model_; }
  resultlist::ResultList& List() { return records_.list; }
  // The commands the controls are wired to.
  SearchCommand& Search() { return *search_; }
  DuplicateRun& Duplicates() { return *duplicates_; }
  FileCommands& Files() { return *files_; }

  // The window's own actions.
  // The two folders and the Trash choice into dmconfig.ini, as every close does.
  void SaveFolders();
  void SaveTrashChoice();
  void ChooseSearchFolder();
  void ChooseTargetFolder();
  void Minimise();
  void CloseByPicture();
  // A new SettingsWindow each time; modal waits until it is closed.
  settings::SettingsWindow* OpenSettingsWindow(bool modal);
  // One TutorialWindow at a time: opening it again brings the open one to the front.
  online::TutorialWindow* OpenTutorialWindow();
  // One DuplicatesWindow at a time, modeless: opening it again raises the open one.
  DuplicatesWindow* OpenDuplicatesWindow();
  // The start-up update check, in the background: its message, if any, comes when the answer
  // arrives. A build without a configured service does none.
  void StartUpdateCheck();
  // "检查更新": the same check on the user's request, one at a time.
  void CheckForUpdate();

  // StatusView.
  void ClearStatus() override;
  void AddStatusPane(const std::string& text, int width, bool border) override;
  void RemoveStatusPane(int index) override;
  void SetStatusText(int index, const std::string& text) override;
  void SetStatusPaneWidth(int index, int width) override;
  int StatusPaneCount() const override;
  void ShowProgressPanes(const std::string& caption, int width) override;
  void SetProgress(int value, int maximum) override;
  void HideProgress() override;
  // SearchView.
  std::string SearchFolder() const override { return searchFolder_.Get(); }
  bool SearchMethodChosen() const override;
  void ShowSearching(bool searching) override;
  void ShowSummary(const std::string& text) override;
  void ShowAllTicked(bool ticked) override;
  bool Closing() const override { return closing_; }
  // EditView.
  std::string TargetFolder() const override { return targetFolder_.Get(); }
  void ShowButton(CommandButton button, const std::string& caption, bool enabled) override;
  std::optional<std::size_t> CurrentRow() const override;
  bool DeletesToTrash() const override { return 选择框2->isChecked(); }

 signals:
  void closed();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildTitleStrip();
  void BuildResultList();
  void BuildFolderGroup();
  void BuildEditGroup();
  void BuildSearchGroup();
  void BuildStatusBar();
  void BuildEditMenu();
  void ConnectHandlers();
  void ConnectCommands();
  // Shortcuts, and the names screen readers give the controls.
  void ConnectKeys();
  void OnMainWindowCreated();
  // The row under the pointer becomes the current row, and the row menu opens there.
  void OpenRowMenu(const QPoint& position);

  AppRecords& records_;
  platform::UiSeams& seams_;
  // The bytes behind 编辑框1 and 编辑框2.
  FolderField searchFolder_{nullptr};
  FolderField targetFolder_{nullptr};
  std::unique_ptr<resultlist::ResultListModel> model_;
  bool closing_ = false;
  std::unique_ptr<DuplicateRun> duplicates_;
  std::unique_ptr<SearchCommand> search_;
  std::unique_ptr<FileCommands> files_;
  QPointer<online::TutorialWindow> tutorial_;
  QPointer<DuplicatesWindow> duplicatesWindow_;
  // The service's answers come back to the window through it; it goes first when the window goes.
  online::ServiceRequests* requests_;
  bool updateCheckPending_ = false;
};

}  // namespace corvale::app
