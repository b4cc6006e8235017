// The grid model behind the browser's tables: rows of text cells with a header row 0, the current
// cell, the selection and the top visible row. The window shows it; loading and dumps fill it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarrane::browser {

class Grid {
public:
  Grid(std::string name, std::vector<std::string> columns, std::vector<int> widths);

  const std::string& name() const { return name_; }
  const std::vector<std::string>& columns() const { return columns_; }
  int cols() const { return static_cast<int>(columns_.size()); }
  int64_t rows() const { return rows_; }
  void setRows(int64_t n);
  // Column widths in twips; -1 where none is set.
  int colWidth(int col) const { return widths_[static_cast<size_t>(col)]; }
  const std::vector<int>& initialWidths() const { return initialWidths_; }
  void setColWidth(int col, int twips) { widths_[static_cast<size_t>(col)] = twips; }

  const std::string& text(int64_t row, int col) const;
  void setText(int64_t row, int col, std::string text);
  // Writes the cells into the row, appending a row when it equals the row count. Cells beyond the
  // last column are dropped. Cells are given one by one, so a tab inside a value stays in its cell.
  void addRow(const std::vector<std::string>& cells, int64_t row);
  void clearCells();
  void writeHeader() { addRow(columns_, 0); }
  // Orders the data rows (the header stays) by the columns fromCol to toCol, ascending, keeping
  // the order of equal rows: as numbers (a cell that holds no number counts as 0) or as
  // case-sensitive text.
  void sortRows(int fromCol, int toCol, bool numeric);

  // Selection state, as the window's grid keeps it.
  int64_t row = 1, rowSel = 1, topRow = 1;
  int col = 0, colSel = 0;
  bool visible = false;
  bool enabled = true;

private:
  std::string name_;
  std::vector<std::string> columns_;
  std::vector<int> widths_, initialWidths_;
  int64_t rows_ = 2;
  std::vector<std::vector<std::string>> cells_; // a row without cells is all empty
};

} // namespace quarrane::browser
