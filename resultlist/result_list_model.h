// Shows ResultList in 超级列表框1: nine columns, a tick box in column 0, colours from the cell
// colour table. It observes the list: commands change the list, never the model.
#pragma once

#include <QAbstractTableModel>
#include <unordered_map>
#include <vector>

#include "resultlist/cell_colours.h"
#include "resultlist/result_list.h"

namespace corvale::resultlist {

class ResultListModel : public QAbstractTableModel, private ResultListObserver {
  Q_OBJECT

 public:
  ResultListModel(ResultList& list, const CellColourTable& colours, QObject* parent = nullptr);
  ~ResultListModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // Rows dragged out of the list go as file URLs (text/uri-list), made from the paths' bytes, so
  // a file manager takes them as the files.
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override;

 private:
  void RowsAppended() override;
  void RowsAboutToMove() override;
  void RowsMoved() override;
  void CellsChanged(std::size_t firstRow, std::size_t lastRow, int firstColumn,
                    int lastColumn) override;
  void ListReset() override;

  ResultList& list_;
  const CellColourTable& colours_;
  int shownRows_ = 0;
  // Before a move, the id of each row a persistent index points at, by row: selections and the
  // current row follow their files.
  std::unordered_map<int, std::uint64_t> idsBeforeMove_;
};

}  // namespace corvale::resultlist
