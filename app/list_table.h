// The result list's table: a QTableView whose keys move by rows, as a list view's do, and which
// does not repaint for rows appended out of sight.
#pragma once

#include <QTableView>

namespace corvale::app {

// Whole rows are selected, so Home and End (with or without Ctrl) go to the first and last row
// and select it as the arrow keys do; a plain table would move to the first or last column and
// leave the selected row where it was.
//
// A search appends rows in batches, ten a second; a plain table lays itself out again after each
// and repaints every row in sight, which cost the window several milliseconds a batch. Rows
// appended below the last row in sight change only the scroll bar, so for them only the scroll
// bar's range is brought up to date.
class ListTable : public QTableView {
 public:
  using QTableView::QTableView;

  void setModel(QAbstractItemModel* model) override;
  void doItemsLayout() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void rowsInserted(const QModelIndex& parent, int start, int end) override;

 private:
  // Since the last layout: rows were appended out of sight, and nothing else asked for one.
  bool appendedOutOfSight_ = false;
  bool otherChange_ = false;
};

}  // namespace corvale::app
