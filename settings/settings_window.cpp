/*
 * Builds the frameless settings dialog, keeps its controls in step with the shared FilterSettings
 * record and dmconfig.ini, and checks a choice before closing. On creation the controls are loaded
 * from the file, set to placeholders when the three edits come back empty, and captured into the
 * record. The size and name controls are then disabled where their switch reads the off text.
 * Choosing a preset fills the suffix edit, the switches enable or disable their controls, and kind
 * and unit reach the record at once. The apply button rebuilds the record from the controls, saves
 * it, and closes once the size choices are complete.
 */
#include "settings/settings_window.h"

#include "chrome/window_parts.h"
#include "platform/qt_ui_seams.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWindow>
#include <array>

namespace corvale::settings {

using platform::FromQt;
using platform::ToQt;

namespace {

// One entry of the type combo: the item text, and the suffix list that choosing it puts into the
// suffix edit.
struct Preset {
  const char* item;
  const char* suffixes;
};
constexpr std::array<Preset, 9> kPresets = {{
    {"音频文件", "mp3,wav,wma,aac,flac"},
    {"视频文件", "mp4,mov,avi,mkv,flv,wmv,asf,rmvb"},
    {"图片文件", "jpg,bmp,gif,png"},
    {"word文件", "doc,docx"},
    {"excel文件", "xls,xlsx"},
    {"压缩文件", "rar,zip,cab,iso,7z"},
    {"可执行程序（.exe）", "exe"},
    {"纯文本文件", "txt"},
    {"自定义文件类型", "自定义文件类型用,隔开。（删除此文字）"},
}};

// Texts shown in empty controls; ApplySettings tells the compare, value and unit placeholders from
// a real choice by exact comparison.
constexpr const char* kTypePlaceholder = "请选择内容";
constexpr const char* kComparePlaceholder = "请选择";
constexpr const char* kValuePlaceholder = "填写整数";
constexpr const char* kUnitPlaceholder = "请选择单位";
constexpr const char* kKeywordPlaceholder = "关键词用英文逗号隔开。如：预览视频,样片";

QComboBox* Combo(QWidget* parent, const char* name, QRect place,
                 std::initializer_list<const char*> items) {
  auto* box = chrome::Named(new QComboBox(parent), name);
  box->setGeometry(place);
  // Editable, so that it can show a text that is none of its items (the placeholders). Without a
  // completer a text is never completed or changed in letter case to match an item.
  box->setEditable(true);
  // NoInsert keeps typed text out of the item list, so findText in SetComboText matches only the
  // fixed items.
  box->setInsertPolicy(QComboBox::NoInsert);
  box->setCompleter(nullptr);
  for (const char* item : items) box->addItem(ToQt(item));
  return box;
}

// Shows text in a combo box. A text that is one of its items also makes that item current: an
// editable combo box that loses the focus while its text names an item other than the current
// one reports that item as chosen, which would apply a preset nobody picked.
void SetComboText(QComboBox* box, const QString& text) {
  // An exact, case-sensitive match: "kb" is not "KB" and is only shown as edit text.
  const int item = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (item >= 0) {
    box->setCurrentIndex(item);
  } else {
    box->setEditText(text);
  }
}

QLineEdit* Edit(QWidget* parent, const char* name, QRect place) {
  QLineEdit* edit = chrome::NamedEdit(parent, name, place);
  chrome::SelectAllOnDoubleClick(edit);
  return edit;
}

}  // namespace

const char* PresetSuffixes(std::string_view fileType) {
  // A linear search over the presets; a placeholder or typed text gives nullptr.
  for (const Preset& preset : kPresets) {
    if (fileType == preset.item) return preset.suffixes;
  }
  return nullptr;
}

SettingsWindow::SettingsWindow(FilterSettings& settings, platform::UiSeams& seams,
                               chrome::ShadowImages& shadows, chrome::WindowMover mover,
                               QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      settings_(settings),
      seams_(seams),
      shadows_(shadows),
      mover_(mover) {
  setObjectName("SettingsWindow");
  setWindowTitle(ToQt("查找文件设置"));
  setFixedSize(564, 517);
  // close() then destroys the window; the record survives it, since the window holds it only by
  // reference.
  setAttribute(Qt::WA_DeleteOnClose);
  chrome::ApplyWindowLook(this);

  // The Build steps create every control before ConnectHandlers and OnSettingsWindowCreated use
  // them. The handlers hang on activated and clicked, which only a user's action emits, so loading
  // values into the controls fires none of them.
  BuildTitleStrip();
  BuildTypeGroup();
  BuildSizeGroup();
  BuildNameGroup();
  BuildDuplicatesGroup();
  ConnectHandlers();
  OnSettingsWindowCreated();
  文件类型->setFocus();  // the first control, not a picture of the strip
}

void SettingsWindow::BuildTitleStrip() {
  图片框1 = chrome::NamedPicture(this, "图片框1", chrome::pictures::TitleStrip, {0, 0, 568, 48});
  透明标签6 = chrome::NamedLabel(图片框1, "透明标签6", "文件筛选设置", {215, 4, 149, 40});
  透明标签6->setStyleSheet("color: white; font-size: 16px;");
  图片框3 = chrome::NamedPicture(图片框1, "图片框3", chrome::pictures::Minimise, {461, 8, 20, 14});
  图片框2 = chrome::NamedPicture(图片框1, "图片框2", chrome::pictures::Close, {539, 0, 24, 24});
}

void SettingsWindow::BuildTypeGroup() {
  分组框1 = chrome::NamedGroup(this, "分组框1", "1.类型筛选（必选）", {17, 60, 525, 100});
  透明标签2 = chrome::NamedLabel(分组框1, "透明标签2", "*", {123, -6, 24, 32});
  透明标签2->setStyleSheet("color: #c00000;");  // a red that stays readable
  透明标签5 = chrome::NamedLabel(分组框1, "透明标签5", "文件类型：", {29, 25, 71, 32});
  文件类型 = Combo(分组框1, "文件类型", {98, 30, 151, 23}, {});
  for (const Preset& preset : kPresets) 文件类型->addItem(ToQt(preset.item));
  透明标签11 = chrome::NamedLabel(分组框1, "透明标签11", "注：后缀越少，搜索越快，最好一个后缀。",
                                  {247, 33, 240, 34});
  透明标签3 = chrome::NamedLabel(分组框1, "透明标签3", "文件后缀：", {29, 61, 61, 32});
  文件后缀 = Edit(分组框1, "文件后缀", {98, 64, 300, 24});
}

void SettingsWindow::BuildSizeGroup() {
  分组框2 = chrome::NamedGroup(this, "分组框2", "2.大小筛选（选填）：", {16, 165, 525, 100});
  透明标签9 = chrome::NamedLabel(分组框2, "透明标签9", "是否筛选：", {31, 22, 59, 32});
  // The items are exactly the kFilterOff and kFilterOn texts, so the switch comparisons in this
  // file and in the filter record match them.
  是否筛选大小 = Combo(分组框2, "是否筛选大小", {100, 27, 120, 20}, {"不筛选", "筛选"});
  透明标签4 = chrome::NamedLabel(分组框2, "透明标签4", "跳过大小：", {31, 58, 59, 32});
  限制大小类型 = Combo(分组框2, "限制大小类型", {100, 63, 80, 26}, {"小于", "等于", "大于"});
  大小数值 = Edit(分组框2, "大小数值", {188, 63, 72, 24});
  单位 = Combo(分组框2, "单位", {267, 63, 95, 26}, {"B", "KB", "MB", "GB"});
  透明标签8 = chrome::NamedLabel(分组框2, "透明标签8", "的文件。", {366, 60, 49, 32});
}

void SettingsWindow::BuildNameGroup() {
  分组框3 = chrome::NamedGroup(this, "分组框3", "3.名称筛选（选填）：", {15, 270, 525, 100});
  透明标签10 = chrome::NamedLabel(分组框3, "透明标签10", "是否筛选：", {32, 25, 59, 32});
  // The items are exactly kFilterOff, kKeywordsInclude and kKeywordsSkip; SaveSettingsFile maps
  // the latter two to 1 and 2.
  是否限制名称 = Combo(分组框3, "是否限制名称", {99, 28, 120, 20},
                       {"不筛选", "包含以下关键词", "跳过以下关键词"});
  透明标签7 = chrome::NamedLabel(分组框3, "透明标签7", "关键字：", {32, 61, 49, 32});
  限制名称 = Edit(分组框3, "限制名称", {99, 63, 300, 24});
  透明标签12 = chrome::NamedLabel(分组框3, "透明标签12", "英文逗号隔开", {405, 63, 80, 24});
}

void SettingsWindow::BuildDuplicatesGroup() {
  分组框4 = chrome::NamedGroup(this, "分组框4", "4.重复文件筛选（选填）：", {14, 377, 525, 50});
  显示相同 = chrome::Named(new QCheckBox(ToQt("显示重复文件"), 分组框4), "显示相同");
  显示相同->setGeometry(34, 21, 99, 24);
  超级按钮2 = chrome::NamedButton(this, "超级按钮2", "应用并关闭", {141, 462, 130, 28});
  超级按钮1 = chrome::NamedButton(this, "超级按钮1", "初始化参数", {287, 462, 130, 28});
}

void SettingsWindow::ConnectHandlers() {
  // Enter applies and closes, as the dialog's default button; an open combo list takes its own
  // Enter first.
  超级按钮2->setDefault(true);
  // The labels name their controls, for the keyboard and for screen readers.
  透明标签5->setBuddy(文件类型);
  透明标签3->setBuddy(文件后缀);
  透明标签9->setBuddy(是否筛选大小);
  透明标签4->setBuddy(限制大小类型);
  透明标签10->setBuddy(是否限制名称);
  透明标签7->setBuddy(限制名称);
  // The accessible names follow the labels' texts without the colon, which differ from some object
  // names.
  for (auto [control, name] : {std::pair<QWidget*, const char*>{文件类型, "文件类型"},
                               {文件后缀, "文件后缀"},
                               {是否筛选大小, "是否筛选大小"},
                               {限制大小类型, "跳过大小"},
                               {大小数值, "大小数值"},
                               {单位, "单位"},
                               {是否限制名称, "是否筛选名称"},
                               {限制名称, "关键字"}}) {
    control->setAccessibleName(ToQt(name));
  }
  connect(超级按钮2, &QPushButton::clicked, this, &SettingsWindow::ApplySettings);
  connect(超级按钮1, &QPushButton::clicked, this, &SettingsWindow::ResetSettingsControls);
  connect(文件类型, &QComboBox::activated, this, &SettingsWindow::FileTypeChosen);
  connect(是否筛选大小, &QComboBox::activated, this, &SettingsWindow::SizeFilterSwitched);
  connect(是否限制名称, &QComboBox::activated, this, &SettingsWindow::NameFilterSwitched);
  // Kind and unit take effect at once, applied or not.
  connect(限制大小类型, &QComboBox::activated, this,
          [this] { settings_.sizeCompareText = FromQt(限制大小类型->currentText()); });
  connect(单位, &QComboBox::activated, this,
          [this] { settings_.sizeUnitText = FromQt(单位->currentText()); });
  connect(显示相同, &QCheckBox::clicked, this, &SettingsWindow::DuplicatesClicked);
  // The strip and the window's own background move it.
  chrome::DragWindowFrom(图片框1, mover_);
  chrome::DragWindowFrom(this, mover_);
  chrome::MakePictureButton(图片框3, "最小化", QEvent::MouseButtonRelease,
                            [this] { showMinimized(); });
  chrome::MakePictureButton(图片框2, "关闭", QEvent::MouseButtonRelease, [this] { close(); });
}

// For an editable combo, currentText is the edit text, so a placeholder reads back as itself.
SettingsControls SettingsWindow::ReadControls() const {
  SettingsControls c;
  c.fileType = FromQt(文件类型->currentText());
  c.suffix = FromQt(文件后缀->text());
  c.sizeSwitch = FromQt(是否筛选大小->currentText());
  c.sizeCompare = FromQt(限制大小类型->currentText());
  c.sizeValue = FromQt(大小数值->text());
  c.sizeUnit = FromQt(单位->currentText());
  c.nameSwitch = FromQt(是否限制名称->currentText());
  c.keywords = FromQt(限制名称->text());
  c.showDuplicates = 显示相同->isChecked();
  return c;
}

// The checkbox is not set here, because the settings file holds no duplicates setting.
void SettingsWindow::WriteControls(const SettingsControls& c) {
  SetComboText(文件类型, ToQt(c.fileType));
  文件后缀->setText(ToQt(c.suffix));
  SetComboText(是否筛选大小, ToQt(c.sizeSwitch));
  SetComboText(限制大小类型, ToQt(c.sizeCompare));
  大小数值->setText(ToQt(c.sizeValue));
  SetComboText(单位, ToQt(c.sizeUnit));
  SetComboText(是否限制名称, ToQt(c.nameSwitch));
  限制名称->setText(ToQt(c.keywords));
}

void SettingsWindow::OnSettingsWindowCreated() {
  chrome::AttachShadow(this, shadows_, 0, 4);
  SettingsControls controls;
  LoadSettingsFile(controls, settings_);
  WriteControls(controls);
  // When all three edits are empty after loading, every control gets its placeholder, the suffix
  // edit included.
  if (文件后缀->text().isEmpty() && 限制名称->text().isEmpty() && 大小数值->text().isEmpty()) {
    ResetSettingsControls();
  }
  // With false, the record keeps its own showDuplicates, and the checkbox, which was never loaded,
  // is not read into it.
  CaptureSettings(ReadControls(), settings_, false);
  // Only the exact off text disables the controls; a placeholder or any other text leaves them
  // enabled.
  if (是否筛选大小->currentText() == ToQt(kFilterOff)) {
    for (QWidget* w : {static_cast<QWidget*>(限制大小类型), static_cast<QWidget*>(单位),
                       static_cast<QWidget*>(大小数值)}) {
      w->setEnabled(false);
    }
  }
  if (是否限制名称->currentText() == ToQt(kFilterOff)) 限制名称->setEnabled(false);
}

// Only the controls change here; the record and the file change on the next apply.
void SettingsWindow::ResetSettingsControls() {
  SetComboText(文件类型, ToQt(kTypePlaceholder));
  SetComboText(限制大小类型, ToQt(kComparePlaceholder));
  SetComboText(单位, ToQt(kUnitPlaceholder));
  限制名称->setText(ToQt(kKeywordPlaceholder));
  大小数值->setText(ToQt(kValuePlaceholder));
  文件后缀->setText(ToQt(kSuffixPlaceholder));
  SetComboText(是否筛选大小, ToQt(kFilterOff));
  SetComboText(是否限制名称, ToQt(kFilterOff));
}

void SettingsWindow::SizeFilterSwitched() {
  // Any text but the exact off text counts as on.
  const bool on = 是否筛选大小->currentText() != ToQt(kFilterOff);
  for (QWidget* w : {static_cast<QWidget*>(限制大小类型), static_cast<QWidget*>(单位),
                     static_cast<QWidget*>(大小数值)}) {
    w->setEnabled(on);
  }
  // Switching off puts the placeholders back, so an apply saves placeholders rather than the old
  // numbers; ApplySettings checks the size fields only when the switch reads the on text.
  if (on) return;
  SetComboText(限制大小类型, ToQt(kComparePlaceholder));
  SetComboText(单位, ToQt(kUnitPlaceholder));
  大小数值->setText(ToQt(kValuePlaceholder));
}

void SettingsWindow::NameFilterSwitched() {
  // Unlike the size group, the keywords stay in the edit while it is disabled.
  限制名称->setEnabled(是否限制名称->currentText() != ToQt(kFilterOff));
}

void SettingsWindow::FileTypeChosen() {
  if (const char* suffixes = PresetSuffixes(FromQt(文件类型->currentText()))) {
    文件后缀->setText(ToQt(suffixes));
    // repaint draws the new text at once, rather than at the next pass of the event loop.
    文件后缀->repaint();
  }
}

void SettingsWindow::DuplicatesClicked() {
  // Only checking the box shows the note; the record changes at the next apply.
  if (!显示相同->isChecked()) return;
  seams_.ShowMessage(
      "选中该选项将显示重复文件。如您的文件比较多或者比较大将比较耗时，您可以去泡杯茶或先忙其他事情"
      "，"
      "过会在来查看结果！",
      "显示重复文件：", platform::MessageIcon::Information, platform::MessageButtons::Ok);
}

void SettingsWindow::ApplySettings() {
  const SettingsControls controls = ReadControls();
  // Nothing is captured or saved when the suffix is empty or still the placeholder.
  if (controls.suffix.empty() || controls.suffix == kSuffixPlaceholder) {
    seams_.Inform("请选择或填写文件类型!");
    return;
  }
  // The record is rebuilt from defaults, keeping only nameFilterChoice. SaveSettingsFile changes
  // that number only for the include and skip texts, so with the name switch off the previous
  // choice is kept and saved.
  const std::int32_t nameFilterChoice = settings_.nameFilterChoice;
  settings_ = FilterSettings{};
  settings_.nameFilterChoice = nameFilterChoice;
  CaptureSettings(controls, settings_, true);
  // Saving comes before the size checks: when one of them fails, the record and the file already
  // hold the new texts, and only the window stays open.
  SaveSettingsFile(controls, settings_);
  // An exact comparison with the on text; a placeholder or any other switch text skips these
  // checks.
  if (controls.sizeSwitch == kFilterOn) {
    if (controls.sizeCompare == kComparePlaceholder) {
      seams_.Inform("您选择了筛选大小，但却未设置筛选大小参数，请选择下面参数！");
      return;
    }
    if (controls.sizeValue == kValuePlaceholder) {
      seams_.Inform("请填写筛选大小！");
      return;
    }
    if (controls.sizeUnit == kUnitPlaceholder) {
      seams_.Inform("请选择单位！");
      return;
    }
  }
  // With WA_DeleteOnClose set, this also deletes the window.
  close();
}

}  // namespace corvale::settings
