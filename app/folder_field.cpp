/*
 * Ties a folder edit's text to the exact path bytes behind it, and turns drops into folders. Set
 * keeps the bytes and the text the edit shows for them. Get returns those bytes until that text
 * changes. A DropFilter on the edit hands dropped folders to Set.
 */
#include "app/folder_field.h"

#include <QDropEvent>
#include <QUrl>

#include "platform/file_ops.h"
#include "platform/file_system.h"
#include "platform/qt_ui_seams.h"

namespace corvale::app {
namespace {

class DropFilter : public QObject {
 public:
  // The edit is its parent, so the filter goes with the edit; field_ must outlive it.
  DropFilter(QLineEdit* edit, FolderField* field) : QObject(edit), field_(field) {
    edit->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      // False leaves a drag that carries no local path to the edit's own handling.
      if (!FolderField::DroppedFolder(*drag->mimeData())) return false;
      drag->acceptProposedAction();
      return true;
    }
    if (event->type() == QEvent::Drop) {
      auto* drop = static_cast<QDropEvent*>(event);
      const auto folder = FolderField::DroppedFolder(*drop->mimeData());
      if (!folder) return false;
      field_->Set(*folder);
      drop->acceptProposedAction();
      return true;
    }
    return false;
  }

 private:
  FolderField* field_;
};

}  // namespace

void FolderField::AcceptDrops() {
  edit_->setAcceptDrops(true);
  new DropFilter(edit_, this);
}

std::optional<std::string> FolderField::DroppedFolder(const QMimeData& data) {
  for (const QUrl& url : data.urls()) {
    if (!url.isLocalFile()) continue;
    // The path's own bytes, not Qt's text of them: a name that is not UTF-8 stays as it is.
    const QByteArray bytes =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    std::string path = bytes.toStdString();
    if (path.empty()) continue;
    // A dropped file gives the folder that holds it.
    if (!platform::IsFolder(path)) path = platform::FolderOfPath(path);
    return path;
  }
  return std::nullopt;
}

void FolderField::Set(const std::string& folder) {
  edit_->setText(platform::ToQt(folder));
  bytes_ = folder;
  // Read back from the edit, so Get compares against what the edit really holds.
  shown_ = edit_->text();
}

std::string FolderField::Get() const {
  const QString text = edit_->text();
  // Once the user changes the text, the kept bytes are dropped and the text's own conversion is
  // returned.
  return text == shown_ ? bytes_ : platform::FromQt(text);
}

}  // namespace corvale::app
