#include "app/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QShortcut>
#include <QWindow>

#include "app/list_table.h"
#include "platform/qt_ui_seams.h"
#include "settings/filter_settings.h"

namespace corvale::app {

using platform::FromQt;
using namespace chrome;
using platform::ToQt;

MainWindow::MainWindow(AppRecords& records, platform::UiSeams& seams, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      records_(records),
      seams_(seams),
      model_(std::make_unique<resultlist::ResultListModel>(records.list, records.colours)),
      duplicates_(std::make_unique<DuplicateRun>(records, *this, *this)),
      search_(std::make_unique<SearchCommand>(records, seams, *this, *this, *duplicates_)),
      files_(std::make_unique<FileCommands>(records, seams, *this, *this)),
      requests_(new online::ServiceRequests(this)) {
  setObjectName("MainWindow");
  setWindowTitle("Corvale");
  setGeometry(50, 50, 1146, 664);
  setFixedSize(1146, 664);
  ApplyWindowLook(this);

  BuildTitleStrip();
  BuildResultList();
  BuildFolderGroup();
  BuildEditGroup();
  BuildSearchGroup();
  BuildStatusBar();
  ConnectHandlers();
  ConnectCommands();
  ConnectKeys();
  超级列表框1->setFocus();  // the list, not a picture of the strip
  OnMainWindowCreated();
}

MainWindow::~MainWindow() {
  // No request or digest may report to this window once it is gone.
  delete requests_;
  duplicates_.reset();
  delete tutorial_;
}

void MainWindow::BuildTitleStrip() {
  图片框1 = NamedPicture(this, "图片框1", pictures::TitleStrip, {0, 0, 1152, 88});
  图片框4 = NamedPicture(图片框1, "图片框4", pictures::Settings, {49, 7, 54, 54});
  透明标签1 = NamedLabel(图片框1, "透明标签1", "筛选设置", {49, 60, 67, 24});
  图片框6 = NamedPicture(图片框1, "图片框6", pictures::Tutorial, {224, 10, 50, 50});
  透明标签11 = NamedLabel(图片框1, "透明标签11", "使用教程", {218, 61, 67, 24});
  图片框5 = NamedPicture(图片框1, "图片框5", pictures::Update, {308, 9, 52, 52});
  透明标签2 = NamedLabel(图片框1, "透明标签2", "检查更新", {307, 61, 67, 24});
  图片框8 = NamedPicture(图片框1, "图片框8", pictures::Duplicates, {392, 9, 52, 52});
  透明标签8 = NamedLabel(图片框1, "透明标签8", "处理重复", {386, 61, 67, 24});
  图片框7 = NamedPicture(图片框1, "图片框7", pictures::Emblem, {741, 16, 50, 50});
  图片框9 = NamedPicture(图片框1, "图片框9", pictures::Logo, {791, 17, 216, 36});
  透明标签6 =
      NamedLabel(图片框1, "透明标签6", "—— 筛选文件类型、大小、名称、重复文件", {835, 52, 358, 35});
  透明标签5 = NamedLabel(图片框1, "透明标签5", "1.3", {1008, -5, 61, 83});
  图片框3 = NamedPicture(图片框1, "图片框3", pictures::Minimise, {1090, 7, 22, 16});
  图片框2 = NamedPicture(图片框1, "图片框2", pictures::Close, {1118, 2, 24, 24});
  for (QLabel* label : {透明标签1, 透明标签11, 透明标签2, 透明标签8, 透明标签6, 透明标签5}) {
    label->setStyleSheet("color: white;");
  }
  透明标签1->setCursor(Qt::PointingHandCursor);
}

void MainWindow::BuildResultList() {
  超级列表框1 = Named(new ListTable(this), "超级列表框1");
  超级列表框1->setGeometry(3, 89, 1140, 415);
  超级列表框1->setModel(model_.get());
  超级列表框1->setSelectionBehavior(QAbstractItemView::SelectRows);
  超级列表框1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  超级列表框1->setDragEnabled(true);
  超级列表框1->setDragDropMode(QAbstractItemView::DragOnly);
  超级列表框1->setDefaultDropAction(Qt::CopyAction);
  超级列表框1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  超级列表框1->setShowGrid(false);
  超级列表框1->setWordWrap(false);
  超级列表框1->setContextMenuPolicy(Qt::CustomContextMenu);
  超级列表框1->verticalHeader()->hide();
  超级列表框1->verticalHeader()->setDefaultSectionSize(22);
  超级列表框1->horizontalHeader()->setSectionsClickable(true);
  超级列表框1->horizontalHeader()->setMinimumSectionSize(10);
  超级列表框1->horizontalHeader()->setHighlightSections(false);
  // A header click sorts; it must not select a column (and with it every row).
  QObject::disconnect(超级列表框1->horizontalHeader(), SIGNAL(sectionPressed(int)), 超级列表框1,
                      nullptr);
  QObject::disconnect(超级列表框1->horizontalHeader(), SIGNAL(sectionEntered(int)), 超级列表框1,
                      nullptr);
  for (int c = 0; c < resultlist::kColumnCount; ++c) {
    超级列表框1->setColumnWidth(c, resultlist::kColumnWidths[std::size_t(c)]);
  }

  选择框1 = Named(new QCheckBox(ToQt("全选"), this), "选择框1");
  选择框1->setGeometry(11, 508, 62, 16);
  透明标签7 = NamedLabel(this, "透明标签7", "", {83, 502, 405, 32});
}

void MainWindow::BuildFolderGroup() {
  分组框2 = NamedGroup(this, "分组框2", "设置目录：", {3, 527, 509, 112});
  透明标签3 = NamedLabel(分组框2, "透明标签3", "查找目录：", {7, 22, 56, 32});
  编辑框1 = NamedEdit(分组框2, "编辑框1", {70, 25, 295, 26});
  超级按钮3 = NamedButton(分组框2, "超级按钮3", "浏览", {374, 25, 50, 26});
  超级按钮8 = NamedButton(分组框2, "超级按钮8", "打开文件夹", {431, 25, 70, 26});
  透明标签4 = NamedLabel(分组框2, "透明标签4", "目标目录：", {7, 62, 56, 32});
  编辑框2 = NamedEdit(分组框2, "编辑框2", {70, 66, 295, 26});
  超级按钮4 = NamedButton(分组框2, "超级按钮4", "浏览", {374, 66, 50, 26});
  超级按钮9 = NamedButton(分组框2, "超级按钮9", "打开文件夹", {431, 66, 70, 26});
  searchFolder_ = FolderField(编辑框1);
  targetFolder_ = FolderField(编辑框2);
  searchFolder_.AcceptDrops();
  targetFolder_.AcceptDrops();
}

void MainWindow::BuildEditGroup() {
  分组框3 = NamedGroup(this, "分组框3", "编辑：", {513, 527, 372, 112});
  超级按钮2 = NamedButton(分组框3, "超级按钮2", "剪切到目标文件夹", {17, 25, 115, 26});
  超级按钮5 = NamedButton(分组框3, "超级按钮5", "复制到目标文件夹", {17, 66, 115, 26});
  超级按钮7 = NamedButton(分组框3, "超级按钮7", "删除选中文件", {145, 25, 90, 26});
  超级按钮6 = NamedButton(分组框3, "超级按钮6", "导出excel", {145, 64, 90, 26});
  超级按钮10 = NamedButton(分组框3, "超级按钮10", "一键删除重复文件", {248, 25, 115, 26});
  选择框2 = Named(new QCheckBox(ToQt("删除到回收站"), 分组框3), "选择框2");
  选择框2->setGeometry(248, 66, 115, 26);
}

void MainWindow::BuildSearchGroup() {
  分组框4 = NamedGroup(this, "分组框4", "查找：", {888, 527, 256, 112});
  超级按钮1 = NamedButton(分组框4, "超级按钮1", "查找文件", {24, 25, 207, 66});
  单选框1 = Named(new QRadioButton(ToQt("方式1"), 分组框4), "单选框1");
  单选框1->setGeometry(167, 16, 72, 24);
  单选框1->setChecked(true);  // the only search method; a lone radio button cannot be cleared
}

void MainWindow::BuildStatusBar() {
  状态条1 = Named(new StatusBar(this), "状态条1");
  状态条1->setGeometry(0, 622, 1146, 20);
  进度条1 = Named(new QProgressBar(this), "进度条1");
  进度条1->setGeometry(241, 625, 899, 16);
  进度条1->setTextVisible(false);
  进度条1->hide();
  编辑菜单 = Named(new QMenu(this), "编辑菜单");
  BuildEditMenu();
}

void MainWindow::ConnectHandlers() {
  for (QWidget* handle : {static_cast<QWidget*>(图片框1), static_cast<QWidget*>(图片框7),
                          static_cast<QWidget*>(透明标签5), static_cast<QWidget*>(透明标签6),
                          static_cast<QWidget*>(状态条1)}) {
    DragWindowFrom(handle, records_.windowMover);
  }
  DragWindowFrom(this, records_.windowMover);  // the window's own background
  MakePictureButton(图片框4, "筛选设置", QEvent::MouseButtonRelease,
                    [this] { OpenSettingsWindow(false); });
  OnClick(透明标签1, QEvent::MouseButtonRelease, [this] { OpenSettingsWindow(true); });
  MakePictureButton(图片框6, "使用教程", QEvent::MouseButtonRelease,
                    [this] { OpenTutorialWindow(); });
  MakePictureButton(图片框5, "检查更新", QEvent::MouseButtonPress, [this] { CheckForUpdate(); });
  MakePictureButton(图片框8, "处理重复", QEvent::MouseButtonRelease,
                    [this] { OpenDuplicatesWindow(); });
  MakePictureButton(图片框3, "最小化", QEvent::MouseButtonRelease, [this] { Minimise(); });
  MakePictureButton(图片框2, "关闭", QEvent::MouseButtonRelease, [this] { CloseByPicture(); });
  // The captions under the update and tutorial pictures do nothing, but they are no drag
  // surface either.
  OnClick(透明标签11, QEvent::MouseButtonRelease, [] {});
  OnClick(透明标签2, QEvent::MouseButtonRelease, [] {});
  OnClick(透明标签8, QEvent::MouseButtonRelease, [] {});
  SelectAllOnDoubleClick(编辑框1);
  connect(超级按钮3, &QPushButton::clicked, this, &MainWindow::ChooseSearchFolder);
  connect(超级按钮4, &QPushButton::clicked, this, &MainWindow::ChooseTargetFolder);
  connect(超级按钮8, &QPushButton::clicked, this, [this] { seams_.OpenPath(searchFolder_.Get()); });
  connect(超级按钮9, &QPushButton::clicked, this, [this] { seams_.OpenPath(targetFolder_.Get()); });
  // The end of the desktop session may end the program without closing its windows.
  connect(qApp, &QGuiApplication::commitDataRequest, this, &MainWindow::SaveFolders);
}

void MainWindow::ConnectKeys() {
  const auto onKey = [this](QKeySequence keys, QWidget* where, auto action) {
    auto* shortcut = new QShortcut(keys, where);
    if (where != this) shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, action);
  };
  onKey(QKeySequence(Qt::CTRL | Qt::Key_Comma), this, [this] { OpenSettingsWindow(true); });
  onKey(QKeySequence(Qt::Key_F1), this, [this] { OpenTutorialWindow(); });
  onKey(QKeySequence(Qt::CTRL | Qt::Key_D), this, [this] { OpenDuplicatesWindow(); });
  // A disabled button (a search under way) does not click.
  onKey(QKeySequence(Qt::Key_F5), this, [this] { 超级按钮1->click(); });
  // The row menu's keys, on the current row as its items act.
  onKey(QKeySequence(Qt::SHIFT | Qt::Key_F10), 超级列表框1, [this] {
    const auto row = CurrentRow();
    const QRect place = row ? 超级列表框1->visualRect(model_->index(int(*row), 2)) : QRect();
    OpenRowMenu(place.isValid() ? place.center() : QPoint(-1, -1));  // no row: none is chosen
  });
  onKey(QKeySequence::Copy, 超级列表框1, [this] { files_->CopyRowText(); });
  onKey(QKeySequence(Qt::Key_Delete), 超级列表框1, [this] { files_->DeleteCurrentFile(); });
  // What screen readers call the controls that have no text of their own.
  透明标签3->setBuddy(编辑框1);
  透明标签4->setBuddy(编辑框2);
  编辑框1->setAccessibleName(ToQt("查找目录"));
  编辑框2->setAccessibleName(ToQt("目标目录"));
  超级列表框1->setAccessibleName(ToQt("查找结果"));
}

void MainWindow::ConnectCommands() {
  connect(超级按钮1, &QPushButton::clicked, this, [this] { search_->Run(); });
  connect(超级列表框1->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    // A duplicate run keeps its candidates by place until its summary: no sort meanwhile.
    if (!duplicates_->Active()) files_->SortByColumn(column);
  });
  connect(超级按钮5, &QPushButton::clicked, this, [this] { files_->CopyCheckedToTarget(); });
  connect(超级按钮2, &QPushButton::clicked, this, [this] { files_->MoveCheckedToTarget(); });
  connect(超级按钮7, &QPushButton::clicked, this, [this] { files_->DeleteCheckedFiles(); });
  connect(超级按钮6, &QPushButton::clicked, this, [this] { files_->ExportToExcel(); });
  connect(超级按钮10, &QPushButton::clicked, this, [this] { files_->DeleteDuplicateFiles(); });
  connect(选择框2, &QCheckBox::toggled, this, &MainWindow::SaveTrashChoice);
  connect(选择框1, &QCheckBox::clicked, this,
          [this](bool ticked) { records_.list.SetAllChecked(ticked); });
  connect(超级列表框1, &QTableView::doubleClicked, this, [this] { files_->OpenCurrentFile(); });
  connect(超级列表框1, &QWidget::customContextMenuRequested, this, &MainWindow::OpenRowMenu);
}

void MainWindow::BuildEditMenu() {
  const auto add = [this](const char* text, void (FileCommands::*action)()) {
    编辑菜单->addAction(ToQt(text), this, [this, action] { (files_.get()->*action)(); });
  };
  add("复制本行", &FileCommands::CopyRowText);
  add("复制文件名", &FileCommands::CopyFileName);
  add("复制路径", &FileCommands::CopyFilePath);
  add("删除文件", &FileCommands::DeleteCurrentFile);
  编辑菜单->addSeparator();
  add("打开所在文件夹", &FileCommands::ShowInFolder);
}

void MainWindow::OpenRowMenu(const QPoint& position) {
  // The row under the mouse becomes the current row, so the item acts on what was clicked.
  const QModelIndex index = 超级列表框1->indexAt(position);
  if (index.isValid()) 超级列表框1->selectRow(index.row());
  编辑菜单->popup(超级列表框1->viewport()->mapToGlobal(position));
}

void MainWindow::OnMainWindowCreated() {
  chrome::AttachShadow(this, records_.shadows, 0, 5);
  targetFolder_.Set(settings::ReadSetting("保存目录", "保存目录"));
  const QSignalBlocker loading(选择框2);  // loading is no change to write back
  选择框2->setChecked(settings::TextToFlag(settings::ReadSetting("删除到回收站", "删除到回收站")));
  searchFolder_.Set(settings::ReadSetting("载入目录", "载入目录"));
}

void MainWindow::SaveTrashChoice() {
  settings::WriteSetting("删除到回收站", "删除到回收站",
                         settings::FlagToText(选择框2->isChecked()));
}

void MainWindow::SaveFolders() {
  settings::WriteSetting("载入目录", "载入目录", searchFolder_.Get());
  settings::WriteSetting("保存目录", "保存目录", targetFolder_.Get());
  SaveTrashChoice();
}

void MainWindow::ChooseSearchFolder() {
  // A cancelled picker keeps the folder the user had.
  if (auto folder = seams_.ChooseFolder("请选择要搜索的文件夹:", false)) {
    searchFolder_.Set(*folder);
  }
}

void MainWindow::ChooseTargetFolder() {
  if (auto folder = seams_.ChooseFolder("请添加目标目录:", true)) {
    targetFolder_.Set(*folder);  // blanks at either end belong to a Linux name
  }
}

settings::SettingsWindow* MainWindow::OpenSettingsWindow(bool modal) {
  auto* window = new settings::SettingsWindow(records_.filter, seams_, records_.shadows,
                                              records_.windowMover, this);
  // A place of its own, centred over the main window. Left at 0,0, the window manager places it
  // and Qt may not learn where: its lists, its shadow and its moves then start from 0,0.
  window->move(geometry().center() - window->rect().center());
  if (modal) {
    window->exec();
    return nullptr;  // closed and gone
  }
  window->show();
  return window;
}

DuplicatesWindow* MainWindow::OpenDuplicatesWindow() {
  // A window closed just now is still there until its deletion: a new one takes its place.
  if (!duplicatesWindow_ || !duplicatesWindow_->isVisible()) {
    duplicatesWindow_ = new DuplicatesWindow(records_, seams_, *files_, this);
    duplicatesWindow_->move(geometry().center() - duplicatesWindow_->rect().center());
  }
  duplicatesWindow_->show();
  duplicatesWindow_->raise();
  duplicatesWindow_->activateWindow();
  return duplicatesWindow_;
}

online::TutorialWindow* MainWindow::OpenTutorialWindow() {
  if (!tutorial_) {
    // No owner: it is a window of its own on the task bar, closed with the main window.
    tutorial_ = new online::TutorialWindow(seams_, records_.endpoints, records_.shadows,
                                           records_.windowMover);
    tutorial_->move(geometry().center() - tutorial_->rect().center());
  }
  tutorial_->show();
  tutorial_->raise();
  tutorial_->activateWindow();
  return tutorial_;
}

void MainWindow::StartUpdateCheck() {
  if (!records_.endpoints.configured) return;
  // A current version stays silent at start-up.
  online::UpdateCheck(seams_, records_.endpoints, false, requests_->Runner());
}

void MainWindow::CheckForUpdate() {
  // One check at a time: the picture takes no click until the answer has been shown.
  if (updateCheckPending_) return;
  updateCheckPending_ = true;
  online::UpdateCheck(seams_, records_.endpoints, true, requests_->Runner(),
                      [this] { updateCheckPending_ = false; });
}

void MainWindow::Minimise() {
  showMinimized();
  setWindowTitle("Corvale1.3");
}

void MainWindow::CloseByPicture() {
  SaveFolders();
  close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  SaveFolders();
  if (duplicatesWindow_) duplicatesWindow_->close();  // it keeps its choices as it closes
  closing_ = true;
  event->accept();
  emit closed();
}

}  // namespace corvale::app
