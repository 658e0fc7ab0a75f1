// DuplicatesWindow, "重复文件处理": what happens to the duplicate groups of a finished run. Which
// copy of each group stays (a keep rule, a protected folder that is never touched), what happens to
// the further copies (the Trash, or deleted for good), a preview that ticks exactly the further
// copies, and "开始处理", which processes the further copies ticked at the click. A view over the
// main window's list: the work itself runs through FileCommands::RunPlan.
#pragma once

#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include "app/app_records.h"
#include "app/file_commands.h"
#include "app/folder_field.h"
#include "chrome/window_parts.h"
#include "platform/ui_seams.h"

namespace corvale::app {

class DuplicatesWindow : public QDialog {
 public:
  DuplicatesWindow(AppRecords& records, platform::UiSeams& seams, FileCommands& files,
                   QWidget* parent = nullptr);

  chrome::PictureBox* 图片框1;
  QLabel* 透明标签1;
  chrome::PictureBox* 图片框3;
  chrome::PictureBox* 图片框2;
  QGroupBox* 分组框1;
  QLabel* 透明标签2;
  QComboBox* 保留规则;
  QLabel* 透明标签3;
  QLineEdit* 受保护目录;
  QPushButton* 超级按钮3;
  QGroupBox* 分组框2;
  QRadioButton* 处理方式1;
  QRadioButton* 处理方式2;
  QRadioButton* 处理方式3;
  QRadioButton* 处理方式4;
  QGroupBox* 分组框3;
  QLabel* 透明标签4;
  QPushButton* 超级按钮1;
  QPushButton* 超级按钮2;

  // Handlers, public so that tests reach them as the buttons do.
  void PreviewAndTick();
  void StartProcessing();
  void ChooseProtectedFolder();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Escape ends the dialog without a close event: it keeps the choices as closing does.
  void done(int result) override;

 private:
  void BuildControls();
  void ConnectHandlers();
  void LoadChoices();
  void SaveChoices();
  // The plan of the list as it is now, or nothing after saying that it holds no groups.
  std::optional<fileops::DuplicatePlan> PlanOfList();
  fileops::RemoveWay Way() const;

  AppRecords& records_;
  platform::UiSeams& seams_;
  FileCommands& files_;
  FolderField protectedFolder_;
};

}  // namespace corvale::app
