/*
 * Builds the frameless duplicate-handling dialog over the shared result list and turns its choices
 * into a plan: a keep rule from the combo box, a protected folder, and one of four radio buttons
 * for the further copies. The constructor builds the controls, binds the folder field to its edit,
 * wires the handlers and only then loads the saved choices, so loading finds every control in
 * place. PreviewAndTick and StartProcessing each rebuild the plan from the list as it stands. The
 * preview only ticks rows and writes a summary; StartProcessing takes the rows still ticked and
 * hands them to FileCommands::RunPlan. Choices are saved on close, on done, and once a run has
 * been handed over.
 */
#include "app/duplicates_window.h"

#include "chrome/shadow.h"
#include "platform/file_system.h"
#include "platform/qt_ui_seams.h"
#include "settings/filter_settings.h"

namespace corvale::app {

using platform::FromQt;
using platform::ToQt;

namespace {

constexpr const char* kSection = "重复文件处理";
constexpr const char* kCaption = "重复文件处理";
constexpr const char* kNoGroups = "列表中没有重复文件，请先查找重复文件。";
constexpr const char* kToTrash = "删除到回收站";
constexpr const char* kForGood = "彻底删除";
constexpr const char* kShareBlocks = "共享数据块（不删除文件，需 Btrfs/XFS）";
constexpr const char* kHardLink = "替换为硬链接（同一分区）";

QRadioButton* Radio(QWidget* parent, const char* name, const char* caption, QRect place) {
  auto* radio = chrome::Named(new QRadioButton(ToQt(caption), parent), name);
  radio->setGeometry(place);
  return radio;
}

}  // namespace

DuplicatesWindow::DuplicatesWindow(AppRecords& records, platform::UiSeams& seams,
                                   FileCommands& files, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      records_(records),
      seams_(seams),
      files_(files),
      protectedFolder_(nullptr) {
  setObjectName("DuplicatesWindow");
  setWindowTitle(ToQt(kCaption));
  setFixedSize(564, 430);
  setAttribute(Qt::WA_DeleteOnClose);
  chrome::ApplyWindowLook(this);
  BuildControls();
  // Must follow BuildControls: the field wraps the edit that BuildControls creates, and
  // LoadChoices writes the saved folder through it.
  protectedFolder_ = FolderField(受保护目录);
  ConnectHandlers();
  LoadChoices();
  chrome::AttachShadow(this, records_.shadows, 0, 4);
  保留规则->setFocus();  // the first control, not a picture of the strip
}

void DuplicatesWindow::BuildControls() {
  图片框1 = chrome::NamedPicture(this, "图片框1", chrome::pictures::TitleStrip, {0, 0, 564, 48});
  透明标签1 = chrome::NamedLabel(图片框1, "透明标签1", kCaption, {215, 4, 149, 40});
  透明标签1->setStyleSheet("color: white; font-size: 16px;");
  图片框3 = chrome::NamedPicture(图片框1, "图片框3", chrome::pictures::Minimise, {461, 8, 20, 14});
  图片框2 = chrome::NamedPicture(图片框1, "图片框2", chrome::pictures::Close, {539, 0, 24, 24});

  分组框1 = chrome::NamedGroup(this, "分组框1", "1.每组保留哪一个：", {17, 60, 525, 100});
  透明标签2 = chrome::NamedLabel(分组框1, "透明标签2", "保留规则：", {29, 25, 71, 32});
  保留规则 = chrome::Named(new QComboBox(分组框1), "保留规则");
  保留规则->setGeometry(104, 30, 180, 23);
  // LoadChoices uses the value of KeepRuleOfText directly as the combo index, so this table and
  // that enum must keep the same order.
  for (const char* item : fileops::kKeepRuleTexts) 保留规则->addItem(ToQt(item));
  透明标签3 = chrome::NamedLabel(分组框1, "透明标签3", "受保护目录：", {29, 61, 84, 32});
  受保护目录 = chrome::NamedEdit(分组框1, "受保护目录", {114, 64, 300, 24});
  chrome::SelectAllOnDoubleClick(受保护目录);
  超级按钮3 = chrome::NamedButton(分组框1, "超级按钮3", "浏览", {422, 63, 50, 26});

  分组框2 = chrome::NamedGroup(this, "分组框2", "2.多余的副本：", {17, 165, 525, 100});
  // The captions double as the saved value of 处理方式, and LoadChoices matches them by text. A
  // renamed caption makes an older saved choice fall back to the Trash.
  处理方式1 = Radio(分组框2, "处理方式1", kToTrash, {29, 25, 160, 24});
  处理方式2 = Radio(分组框2, "处理方式2", kForGood, {29, 60, 160, 24});
  处理方式3 = Radio(分组框2, "处理方式3", kShareBlocks, {200, 25, 300, 24});
  处理方式4 = Radio(分组框2, "处理方式4", kHardLink, {200, 60, 300, 24});

  分组框3 = chrome::NamedGroup(this, "分组框3", "3.预览：", {17, 270, 525, 100});
  透明标签4 = chrome::NamedLabel(分组框3, "透明标签4", "", {29, 22, 480, 70});
  透明标签4->setWordWrap(true);
  透明标签4->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  超级按钮1 = chrome::NamedButton(this, "超级按钮1", "预览并勾选", {141, 382, 130, 28});
  超级按钮2 = chrome::NamedButton(this, "超级按钮2", "开始处理", {287, 382, 130, 28});
}

void DuplicatesWindow::ConnectHandlers() {
  // The labels name their controls, for the keyboard and for screen readers.
  透明标签2->setBuddy(保留规则);
  透明标签3->setBuddy(受保护目录);
  保留规则->setAccessibleName(ToQt("保留规则"));
  受保护目录->setAccessibleName(ToQt("受保护目录"));
  透明标签4->setAccessibleName(ToQt("预览"));
  // Enter presses the focused button, never a default one the focus is not on.
  for (QPushButton* button : {超级按钮1, 超级按钮2, 超级按钮3}) button->setAutoDefault(true);
  connect(超级按钮1, &QPushButton::clicked, this, &DuplicatesWindow::PreviewAndTick);
  connect(超级按钮2, &QPushButton::clicked, this, &DuplicatesWindow::StartProcessing);
  connect(超级按钮3, &QPushButton::clicked, this, &DuplicatesWindow::ChooseProtectedFolder);
  chrome::DragWindowFrom(图片框1, records_.windowMover);
  chrome::DragWindowFrom(this, records_.windowMover);
  chrome::MakePictureButton(图片框3, "最小化", QEvent::MouseButtonRelease,
                            [this] { showMinimized(); });
  chrome::MakePictureButton(图片框2, "关闭", QEvent::MouseButtonRelease, [this] { close(); });
}

void DuplicatesWindow::LoadChoices() {
  const std::string rule = settings::ReadSetting(kSection, "保留规则");
  保留规则->setCurrentIndex(int(fileops::KeepRuleOfText(rule)));
  protectedFolder_.Set(settings::ReadSetting(kSection, "受保护目录"));
  const std::string way = settings::ReadSetting(kSection, "处理方式");
  QRadioButton* chosen = 处理方式1;  // missing or unknown: to the Trash
  // The first button is the fallback, so only the other three are compared. If two captions
  // matched, the later one would win.
  for (QRadioButton* radio : {处理方式2, 处理方式3, 处理方式4}) {
    if (FromQt(radio->text()) == way) chosen = radio;
  }
  chosen->setChecked(true);
}

void DuplicatesWindow::SaveChoices() {
  // Each write replaces the file and waits for the disk: only what changed is written.
  const auto save = [](const char* key, const std::string& value) {
    if (settings::ReadSetting(kSection, key) != value) settings::WriteSetting(kSection, key, value);
  };
  save("保留规则", FromQt(保留规则->currentText()));
  save("受保护目录", protectedFolder_.Get());
  // The four buttons share one parent and Qt makes such radio buttons exclusive, so at most one
  // value is saved here.
  for (QRadioButton* radio : {处理方式1, 处理方式2, 处理方式3, 处理方式4}) {
    if (radio->isChecked()) save("处理方式", FromQt(radio->text()));
  }
}

void DuplicatesWindow::closeEvent(QCloseEvent* event) {
  SaveChoices();
  QDialog::closeEvent(event);
}

void DuplicatesWindow::done(int result) {
  // Saving twice on one close costs only a read, because SaveChoices writes only values that
  // differ from the stored ones.
  SaveChoices();
  QDialog::done(result);
}

fileops::RemoveWay DuplicatesWindow::Way() const {
  if (处理方式2->isChecked()) return fileops::RemoveWay::kDelete;
  if (处理方式3->isChecked()) return fileops::RemoveWay::kShareBlocks;
  if (处理方式4->isChecked()) return fileops::RemoveWay::kHardLink;
  // No button checked gives the Trash, the same default that LoadChoices picks.
  return fileops::RemoveWay::kTrash;
}

void DuplicatesWindow::ChooseProtectedFolder() {
  // A cancelled picker keeps the folder the user had.
  if (auto folder = seams_.ChooseFolder("请选择受保护的目录:", false))
    protectedFolder_.Set(*folder);
}

std::optional<fileops::DuplicatePlan> DuplicatesWindow::PlanOfList() {
  const auto groups = fileops::CollectGroups(records_.list);
  if (groups.empty()) {
    seams_.Inform(kNoGroups);
    return std::nullopt;
  }
  // The rule is taken from the combo's text, not its index, so it goes through the same text
  // lookup as the saved setting.
  const auto rule = fileops::KeepRuleOfText(FromQt(保留规则->currentText()));
  return fileops::MakePlan(groups, rule, fileops::ResolveFolder(protectedFolder_.Get()));
}

void DuplicatesWindow::PreviewAndTick() {
  const auto plan = PlanOfList();
  if (!plan) return;
  // Every tick is cleared first, so afterwards the ticked rows are exactly the plan's further
  // copies, whatever the user had ticked before.
  records_.list.SetAllChecked(false);
  for (const auto& step : plan->steps) {
    // A step whose row is no longer in the list is skipped rather than ticked.
    if (const auto place = records_.list.PlaceOf(step.rowId))
      records_.list.SetChecked(*place, true);
  }
  // Shared blocks give back only what is not shared yet, and nothing where the file system
  // cannot share them.
  std::int64_t bytes = plan->bytes;
  std::size_t cannotShare = 0;
  if (Way() == fileops::RemoveWay::kShareBlocks) {
    bytes = 0;
    for (const auto& step : plan->steps) {
      // Reset for each step before BytesToShare may set it. Adding the bool counts 1 for each step
      // that cannot share.
      bool cannot = false;
      bytes += fileops::BytesToShare(step, cannot);
      cannotShare += cannot;
    }
  }
  // For example, 2 groups with 3 further copies give "共2组重复文件，将处理3个文件，可释放…", followed by the
  // formatted byte count.
  std::string summary = "共" + std::to_string(plan->groups) + "组重复文件，将处理" +
                        std::to_string(plan->steps.size()) + "个文件，可释放" +
                        platform::FormatByteSize(bytes) + "。";
  if (plan->protectedGroups > 0) {
    summary += "\n其中" + std::to_string(plan->protectedGroups) + "组的保留文件位于受保护目录中。";
  }
  if (cannotShare > 0) {
    summary += "\n其中" + std::to_string(cannotShare) + "个文件所在的文件系统不支持共享数据块。";
  }
  透明标签4->setText(ToQt(summary));
}

void DuplicatesWindow::StartProcessing() {
  // Nothing happens while a plan is still running: the click is dropped without a message.
  if (files_.PlanRunning()) return;
  const auto plan = PlanOfList();
  if (!plan) return;
  // The further copies ticked now: a preview is optional, and the user may untick after one.
  std::vector<fileops::DuplicateVictim> steps;
  for (const auto& step : plan->steps) {
    const auto place = records_.list.PlaceOf(step.rowId);
    // A step whose row has gone from the list, or was unticked, is left out.
    if (place && records_.list[*place].checked) steps.push_back(step);
  }
  if (steps.empty()) {
    seams_.Inform("没有要处理的文件。");
    return;
  }
  std::string question =
      "确定要处理" + std::to_string(steps.size()) + "个重复文件吗？每组至少保留一个文件。";
  if (Way() == fileops::RemoveWay::kHardLink) {
    question += "\n硬链接的文件共用同一份内容：修改其中一个，其他的也会改变。";
  }
  if (seams_.ShowMessage(question, kCaption, platform::MessageIcon::Question,
                         platform::MessageButtons::OkCancel) != platform::MessageResult::Ok) {
    return;
  }
  // Stays disabled until the report callback enables it again, and only if the window still exists
  // by then.
  超级按钮2->setEnabled(false);
  // The report reaches this window only while it is open; closing it never stops the work.
  QPointer<DuplicatesWindow> window(this);
  // The callback captures these by reference instead of through this, because the window deletes
  // itself on close and may be gone before the report comes.
  AppRecords& records = records_;
  platform::UiSeams& seams = seams_;
  files_.RunPlan(
      std::move(steps), Way(), kCaption, [window, &records, &seams](const PlanReport& r) {
        // Steps are matched to rows by id, since the list may have been sorted meanwhile. Rows
        // whose step ended kDone are unticked; the others stay ticked, so a later StartProcessing
        // picks them up again.
        for (std::size_t i = 0; i < r.steps.size(); ++i) {
          if (r.outcomes[i] != fileops::StepOutcome::kDone) continue;
          if (const auto place = records.list.PlaceOf(r.steps[i].rowId)) {
            records.list.SetChecked(*place, false);
          }
        }
        if (window) window->超级按钮2->setEnabled(true);
        // For example, 5 steps with 3 done give left = 2, and the text ends
        // "；2个文件已改变、内容不同或无法处理，未处理。"
        const std::size_t left = r.steps.size() - r.done;
        std::string text = "处理完成，共处理" + std::to_string(r.done) + "个文件，释放" +
                           platform::FormatByteSize(r.freedBytes);
        text += left == 0
                    ? "。"
                    : "；" + std::to_string(left) + "个文件已改变、内容不同或无法处理，未处理。";
        // Why files stayed, where the reason is more than a change.
        const struct {
          fileops::StepOutcome outcome;
          const char* why;
        } reasons[] = {
            {fileops::StepOutcome::kUnsupported,
             "个文件所在的文件系统不支持共享数据块或不在同一分区"},
            {fileops::StepOutcome::kRefused, "个文件不可修改或正在使用"},
            {fileops::StepOutcome::kOwnerOrMode, "个文件属主或权限不同"},
        };
        // Only reasons with a nonzero count add a sentence. Outcomes missing from this table are
        // covered by the general count above.
        for (const auto& reason : reasons) {
          if (const std::size_t n = r.Count(reason.outcome)) {
            text += "其中" + std::to_string(n) + reason.why + "。";
          }
        }
        seams.ShowMessage(text, kCaption, platform::MessageIcon::Information,
                          platform::MessageButtons::Ok);
      });
  SaveChoices();  // while the files are processed
}

}  // namespace corvale::app
