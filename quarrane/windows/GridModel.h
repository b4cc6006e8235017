// A table view's model over one of the browser's grids: the grid's row 0 is the header, its data
// rows are the view's rows. The grid stays the one store of the cells: loading, sorting and the
// dumps change the grid, and sync() tells the view.
#pragma once

#include "quarrane/browser/Grid.h"

#include <QAbstractTableModel>

namespace quarrane::windows {

class GridModel : public QAbstractTableModel {
  Q_OBJECT
public:
  explicit GridModel(browser::Grid& grid, QObject* parent = nullptr);

  browser::Grid& grid() { return grid_; }
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The view follows the grid: a new row count resets it, else every shown cell is repainted.
  // True when the model was reset (the view's selection is gone).
  bool sync();

private:
  browser::Grid& grid_;
  int rows_ = 0;
};

} // namespace quarrane::windows
