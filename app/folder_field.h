// FolderField: the bytes behind a folder edit (编辑框1, 编辑框2). A folder chosen or loaded with a
// name that is not UTF-8 shows with U+FFFD, yet searches, receives files and is saved under its
// own bytes for as long as the user leaves the text as it was shown.
#pragma once

#include <QLineEdit>
#include <QMimeData>
#include <optional>
#include <string>

namespace corvale::app {

class FolderField {
 public:
  explicit FolderField(QLineEdit* edit) : edit_(edit) {}

  // A folder dropped on the edit (or a file, which gives its folder) becomes its folder, instead
  // of its URL's text at the cursor. The field must stay where it is while the edit lives.
  void AcceptDrops();
  // The local path a drop carries: the first file: URL's bytes, its folder for a file.
  static std::optional<std::string> DroppedFolder(const QMimeData& data);

  // Shows folder in the edit and keeps its bytes.
  void Set(const std::string& folder);
  // The kept bytes while the edit shows what Set put there, else the edit's text.
  std::string Get() const;

 private:
  QLineEdit* edit_;
  std::string bytes_;
  QString shown_;
};

}  // namespace corvale::app
