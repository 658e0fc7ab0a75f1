// The result list's table: a QTableView whose keys move by rows, as a list view's do.
#pragma once

#include <QTableView>

namespace corvale::app {

// Whole rows are selected, so Home and End (with or without Ctrl) go to the first and last row
// and select it as the arrow keys do; a plain table would move to the first or last column and
// leave the selected row where it was.
class ListTable : public QTableView {
 public:
  using QTableView::QTableView;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
};

}  // namespace corvale::app
