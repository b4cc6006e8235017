// Rows keep their cells only once written, so a grid of many unfilled rows costs little.
#include "quarrane/browser/Grid.h"

#include <algorithm>
#include <cstdlib>

namespace quarrane::browser {

namespace {
// Lives as long as the program, so text() can return a reference to it for cells that were never
// written.
const std::string kEmpty;
}

// The initial widths are copied from widths_, not from the moved parameter; this relies on widths_
// being declared first. Both are then cut or padded with -1 to the column count.
Grid::Grid(std::string name, std::vector<std::string> columns, std::vector<int> widths)
    : name_(std::move(name)), columns_(std::move(columns)), widths_(std::move(widths)),
      initialWidths_(widths_) {
  widths_.resize(columns_.size(), -1);
  initialWidths_.resize(columns_.size(), -1);
}

void Grid::setRows(int64_t n) {
  if (n < 0)
    n = 0;
  rows_ = n;
  // Only shrinking touches the cells. Rows cut off lose their text, and growing again shows them
  // empty.
  if (static_cast<int64_t>(cells_.size()) > n)
    cells_.resize(static_cast<size_t>(n));
}

// The returned reference points into the cell storage, so a later write or resize can invalidate
// it.
const std::string& Grid::text(int64_t row, int col) const {
  if (row < 0 || row >= static_cast<int64_t>(cells_.size()) || col < 0)
    return kEmpty;
  const auto& r = cells_[static_cast<size_t>(row)];
  return static_cast<size_t>(col) < r.size() ? r[static_cast<size_t>(col)] : kEmpty;
}

void Grid::setText(int64_t row, int col, std::string text) {
  // Cells outside the current row count are dropped; writing never makes the grid longer.
  if (row < 0 || row >= rows_ || col < 0 || col >= cols())
    return;
  if (static_cast<int64_t>(cells_.size()) <= row)
    cells_.resize(static_cast<size_t>(row) + 1);
  auto& r = cells_[static_cast<size_t>(row)];
  if (r.size() < columns_.size())
    r.resize(columns_.size());
  r[static_cast<size_t>(col)] = std::move(text);
}

void Grid::addRow(const std::vector<std::string>& cells, int64_t row) {
  // The count must grow before the cells are written, or setText would refuse the new row. A row
  // further beyond the end is dropped, and columns not given keep their text.
  if (row == rows_)
    ++rows_;
  for (int c = 0; c < cols() && c < static_cast<int>(cells.size()); ++c)
    setText(row, c, cells[static_cast<size_t>(c)]);
}

void Grid::clearCells() {
  // The row count stays, so the grid keeps its length with empty rows.
  cells_.clear();
}

void Grid::sortRows(int fromCol, int toCol, bool numeric) {
  if (rows_ <= 2)
    return;
  if (fromCol > toCol)
    std::swap(fromCol, toCol);
  fromCol = std::max(fromCol, 0);
  toCol = std::min(toCol, cols() - 1);
  // Unwritten rows get storage here so that they take part in the sort; as text, their empty cells
  // come first.
  cells_.resize(static_cast<size_t>(rows_));
  auto value = [](const std::string& s) { return std::strtod(s.c_str(), nullptr); };
  auto cell = [](const std::vector<std::string>& r, int c) -> const std::string& {
    return static_cast<size_t>(c) < r.size() ? r[static_cast<size_t>(c)] : kEmpty;
  };
  std::stable_sort(cells_.begin() + 1, cells_.end(),
                   [&](const std::vector<std::string>& a, const std::vector<std::string>& b) {
                     // A later column decides only when the earlier ones are equal.
                     for (int c = fromCol; c <= toCol; ++c) {
                       if (numeric) {
                         double x = value(cell(a, c)), y = value(cell(b, c));
                         if (x != y)
                           return x < y;
                       } else {
                         int order = cell(a, c).compare(cell(b, c));
                         if (order != 0)
                           return order < 0;
                       }
                     }
                     return false;
                   });
}

} // namespace quarrane::browser
