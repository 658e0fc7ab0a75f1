#include "app/list_table.h"

#include <QHeaderView>
#include <QKeyEvent>

namespace corvale::app {

void ListTable::keyPressEvent(QKeyEvent* event) {
  const bool homeOrEnd = event->key() == Qt::Key_Home || event->key() == Qt::Key_End;
  if (homeOrEnd && (event->modifiers() & Qt::ControlModifier)) {
    // Ctrl would move the current row without selecting it; here it means what Home alone does.
    QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ControlModifier,
                    event->text(), event->isAutoRepeat(), ushort(event->count()));
    QTableView::keyPressEvent(&plain);
    event->setAccepted(plain.isAccepted());
    return;
  }
  QTableView::keyPressEvent(event);
}

QModelIndex ListTable::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  // The table's Ctrl+Home and Ctrl+End go to the first and last row.
  if (action == MoveHome || action == MoveEnd) modifiers |= Qt::ControlModifier;
  return QTableView::moveCursor(action, modifiers);
}

void ListTable::setModel(QAbstractItemModel* model) {
  otherChange_ = true;
  QTableView::setModel(model);
  if (!model) return;
  // Any change but an append lays the view out and repaints it as a table does.
  const auto other = [this] { otherChange_ = true; };
  connect(model, &QAbstractItemModel::modelReset, this, other);
  connect(model, &QAbstractItemModel::layoutChanged, this, other);
  connect(model, &QAbstractItemModel::rowsRemoved, this, other);
  connect(model, &QAbstractItemModel::rowsMoved, this, other);
  connect(model, &QAbstractItemModel::columnsInserted, this, other);
  connect(model, &QAbstractItemModel::columnsRemoved, this, other);
  connect(model, &QAbstractItemModel::columnsMoved, this, other);
  connect(model, &QAbstractItemModel::headerDataChanged, this, other);
}

void ListTable::rowsInserted(const QModelIndex& parent, int start, int end) {
  QTableView::rowsInserted(parent, start, end);
  // Every row is as high as the header's default (no row is resized or hidden), so the new rows'
  // place follows from the scroll offset: asking the header for a row's place would add up the
  // heights of every row, a million after a big search, at each batch.
  const QHeaderView& rows = *verticalHeader();
  const bool outOfSight =
      !parent.isValid() &&
      qint64(start) * rows.defaultSectionSize() - rows.offset() >= viewport()->height();
  if (outOfSight) {
    appendedOutOfSight_ = true;
  } else {
    otherChange_ = true;
  }
}

void ListTable::doItemsLayout() {
  const bool onlyScrollBar = appendedOutOfSight_ && !otherChange_;
  appendedOutOfSight_ = otherChange_ = false;
  if (onlyScrollBar) {
    updateGeometries();  // the scroll bar's range; every row in sight stays as it is
    return;
  }
  QTableView::doItemsLayout();
}

}  // namespace corvale::app
