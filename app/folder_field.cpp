#include "app/folder_field.h"

#include "platform/qt_ui_seams.h"

namespace corvale::app {

void FolderField::Set(const std::string& folder) {
  edit_->setText(platform::ToQt(folder));
  bytes_ = folder;
  shown_ = edit_->text();
}

std::string FolderField::Get() const {
  const QString text = edit_->text();
  return text == shown_ ? bytes_ : platform::FromQt(text);
}

}  // namespace corvale::app
