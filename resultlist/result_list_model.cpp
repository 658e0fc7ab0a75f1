/*
 * Presents the ResultList to Qt views as a flat nine-column table that follows the list through
 * its observer calls. The model keeps only shownRows_, the number of rows announced so far, so
 * rows appended but not yet published stay hidden and every access past that count returns
 * nothing. Check-box edits go to the list, and the model emits nothing for them itself. Around a
 * reorder, RowsAboutToMove records the id behind each persistent index, and RowsMoved finds those
 * ids again so selections follow their files.
 */
#include "resultlist/result_list_model.h"

#include <QColor>
#include <QMimeData>
#include <QUrl>
#include <set>
#include <unordered_map>

#include <algorithm>
#include "platform/qt_ui_seams.h"

namespace corvale::resultlist {
namespace {

// Colours are packed with red in the low byte, so 0x0000FF gives red 255, green 0, blue 0.
QColor ToQColor(std::uint32_t bgr) {
  return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

}  // namespace

ResultListModel::ResultListModel(ResultList& list, const CellColourTable& colours, QObject* parent)
    : QAbstractTableModel(parent), list_(list), colours_(colours), shownRows_(int(list.Size())) {
  list_.AddObserver(this);
}

// Unregistering here stops the list from calling a model that no longer exists.
ResultListModel::~ResultListModel() { list_.RemoveObserver(this); }

int ResultListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : shownRows_;
}

int ResultListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
  // Rows past shownRows_ may already exist in the list but have not been inserted into the views
  // yet.
  if (!index.isValid() || index.row() >= shownRows_) return {};
  const ResultRow& row = list_[std::size_t(index.row())];
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
      if (column == kTickColumn) return {};
      const std::string text = CellText(row, column);
      return QString::fromUtf8(text.data(), qsizetype(text.size()));
    }
    case Qt::CheckStateRole:
      if (column != kTickColumn) return {};
      return row.checked ? Qt::Checked : Qt::Unchecked;
    case Qt::TextAlignmentRole:
      return int((kColumnCentred[std::size_t(column)] ? Qt::AlignHCenter : Qt::AlignLeft) |
                 Qt::AlignVCenter);
    case Qt::ForegroundRole:
      // Only colours that differ from the list's defaults are returned, so default cells keep the
      // view's own text colour.
      if (auto c = colours_.Find(index.row(), column); c && c->text != kListTextColour) {
        return ToQColor(c->text);
      }
      return {};
    case Qt::BackgroundRole:
      // The list's own background is the view's palette, light or dark: never painted over.
      if (auto c = colours_.Find(index.row(), column); c && c->background != kListBackground) {
        return ToQColor(c->background);
      }
      return {};
    default:
      return {};
  }
}

bool ResultListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.column() != kTickColumn || role != Qt::CheckStateRole) {
    return false;
  }
  // Only the list is changed here: the views repaint only if the list reports the change back
  // through CellsChanged.
  list_.SetChecked(std::size_t(index.row()), Qt::CheckState(value.toInt()) == Qt::Checked);
  return true;
}

Qt::ItemFlags ResultListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Every valid cell can be dragged, but only the tick column takes a check state.
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
  if (index.column() == kTickColumn) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant ResultListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) return {};
  if (role == Qt::DisplayRole) return QString::fromUtf8(kColumnTitles[std::size_t(section)]);
  if (role == Qt::TextAlignmentRole) {
    return int((kColumnCentred[std::size_t(section)] ? Qt::AlignHCenter : Qt::AlignLeft) |
               Qt::AlignVCenter);
  }
  return {};
}

QStringList ResultListModel::mimeTypes() const { return {"text/uri-list"}; }

QMimeData* ResultListModel::mimeData(const QModelIndexList& indexes) const {
  // A std::set collapses the several columns of one selected row into a single URL and yields the
  // rows in ascending order.
  std::set<int> rows;
  for (const QModelIndex& index : indexes) {
    if (index.isValid() && index.row() < shownRows_) rows.insert(index.row());
  }
  QList<QUrl> urls;
  for (const int row : rows)
    urls.push_back(platform::FileUrl(std::string(list_[std::size_t(row)].Path())));
  auto* data = new QMimeData;
  data->setUrls(urls);
  return data;
}

Qt::DropActions ResultListModel::supportedDragActions() const {
  return Qt::CopyAction | Qt::LinkAction;  // never a move: the list's files stay where they are
}

void ResultListModel::RowsAppended() {
  const int total = int(list_.Size());
  // A batch with no new rows, or a list that shrank, inserts nothing, since shrinking comes
  // through ListReset.
  if (total <= shownRows_) return;
  beginInsertRows({}, shownRows_, total - 1);
  shownRows_ = total;
  endInsertRows();
}

void ResultListModel::ListReset() {
  beginResetModel();
  shownRows_ = int(list_.Size());
  endResetModel();
}

void ResultListModel::RowsAboutToMove() {
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Only the rows a persistent index points at (the selection, the current row) need finding
  // again; the views made theirs as the layout was about to change.
  idsBeforeMove_.clear();
  for (const QModelIndex& index : persistentIndexList()) {
    // Keyed by the old row, so every column index of one row shares a single id.
    idsBeforeMove_.emplace(index.row(), list_[std::size_t(index.row())].id);
  }
}

void ResultListModel::RowsMoved() {
  std::unordered_map<std::uint64_t, int> placeById;
  // Each place starts at -1, so an id that no row carries any more leaves its persistent indexes
  // invalid.
  for (const auto& [row, id] : idsBeforeMove_) placeById.emplace(id, -1);
  if (!placeById.empty()) {
    // The whole list is scanned only when some persistent index exists, giving one pass for all
    // ids.
    for (std::size_t r = 0; r < list_.Size(); ++r) {
      if (const auto found = placeById.find(list_[r].id); found != placeById.end()) {
        found->second = int(r);
      }
    }
  }
  const auto persistent = persistentIndexList();
  QModelIndexList moved;
  for (const QModelIndex& index : persistent) {
    const auto id = idsBeforeMove_.find(index.row());
    // This operator[] always finds the key, because the map was filled from the same
    // idsBeforeMove_.
    const int place = id == idsBeforeMove_.end() ? -1 : placeById[id->second];
    moved.push_back(place >= 0 ? createIndex(place, index.column()) : QModelIndex());
  }
  changePersistentIndexList(persistent, moved);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ResultListModel::CellsChanged(std::size_t firstRow, std::size_t lastRow, int firstColumn,
                                   int lastColumn) {
  // The range is clamped to the shown rows: with 10 shown, a change to rows 8 to 20 is reported as
  // rows 8 to 9, and the rest arrive with their insertion.
  if (firstRow > lastRow || firstRow >= std::size_t(shownRows_)) return;
  emit dataChanged(index(int(firstRow), firstColumn),
                   index(int(std::min(lastRow, std::size_t(shownRows_ - 1))), lastColumn));
}

}  // namespace corvale::resultlist
