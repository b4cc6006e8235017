/*
 * Presents a browser grid through Qt's model interface without copying cells: text is read from
 * the grid at each call. Only the row count is cached, and sync() compares it with the grid to
 * choose between a reset and a repaint. Run sync() after the grid changes, or the view keeps the
 * old count.
 */
#include "quarrane/windows/GridModel.h"

#include <algorithm>

namespace quarrane::windows {

namespace {
int dataRows(const browser::Grid& g) {
  return static_cast<int>(std::max<int64_t>(g.rows() - 1, 0));
}
} // namespace

GridModel::GridModel(browser::Grid& grid, QObject* parent)
    : QAbstractTableModel(parent), grid_(grid), rows_(dataRows(grid)) {}

int GridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

int GridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : grid_.cols();
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
    return {};
  // Grid row 0 is the header, so view row 0 reads grid row 1.
  const std::string& text = grid_.text(index.row() + 1, index.column());
  if (role == Qt::ToolTipRole && text.size() < 40)
    return {};
  return QString::fromStdString(text);
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole)
    return {};
  if (orientation == Qt::Vertical)
    return section + 1;
  const std::string& text = grid_.text(0, section);
  if (!text.empty())
    return QString::fromStdString(text);
  return section < grid_.cols() ? QString::fromStdString(grid_.columns()[section]) : QVariant();
}

bool GridModel::sync() {
  const int rows = dataRows(grid_);
  if (rows != rows_) {
    beginResetModel();
    // The cached count changes only inside the reset, as Qt requires.
    rows_ = rows;
    endResetModel();
    return true;
  }
  if (rows_ > 0 && grid_.cols() > 0)
    emit dataChanged(index(0, 0), index(rows_ - 1, grid_.cols() - 1), {Qt::DisplayRole});
  emit headerDataChanged(Qt::Horizontal, 0, grid_.cols() - 1);
  return false;
}

} // namespace quarrane::windows
