#include "app/list_table.h"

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

}  // namespace corvale::app
