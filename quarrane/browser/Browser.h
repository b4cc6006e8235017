// The browser window's logic without its widgets: the open table file and its model definition,
// the five grids with the chunked loading of the entity grid, the file commands and the id
// renumbering. The window shows these grids and forwards its events here.
#pragma once

#include "quarrane/browser/Global.h"
#include "quarrane/browser/Grid.h"
#include "quarrane/browser/Ui.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quarrane::browser {

// Rows of the window's entity grid, header included.
inline constexpr int64_t kWindowGridRows = 21875;
inline constexpr int64_t kChunk = 1000;

class Browser {
public:
  Browser(QuarraneGlobals& globals, Ui& ui);
  ~Browser();

  QuarraneGlobals& globals() { return g_; }
  Ui& ui() { return ui_; }

  // Reports a failure: a log line in quiet mode, else a message box.
  void report(const std::string& text, Icon icon);
  int reportedFailures() const { return failures_; }

  // ---- the table file and its model definition
  bool OpenTableFile(const std::string& path);
  void CloseTableFile();
  // The empty text when the document is loaded, else the error text.
  std::string LoadModelDefinition();
  void ReleaseModelDefinition();
  std::filesystem::path modelDefinitionPath(std::string& error) const;

  void Open_File(const std::string& name, bool quiet);
  void LoadTableFile(const std::optional<std::string>& name = std::nullopt);
  void closeCommand();
  void saveCommand();
  void deleteEntityCommand();
  // The upgrade of the file the Open dialog chose.
  void upgradeCommand(const std::string& fileName);

  // ---- grids and loading
  Grid fgTGS, fgTGR, fgTGA, fgTGP, fgSettings;
  bool bLoading = false;
  bool fullLoadChecked = false; // the check mark of "Full Load TGS"
  bool tgsLoaded = false, tgpLoaded = false, settingsLoaded = false;
  std::string caption;
  std::string status;
  std::string fileName; // the Open dialog's file name: the full path of the current file
  bool menusEnabled = false;

  // The entity grid's row limit, header included (0: none). The window keeps kWindowGridRows;
  // batch mode lifts it so that its steps see every entity.
  int64_t rowLimit = kWindowGridRows;

  bool LoadTGS();
  bool LoadTGR();
  bool LoadTGA();
  bool LoadTGP();
  bool LoadSettings();
  void LoadNext(int64_t start);
  void FullLoadTGS(int64_t end);
  void LoadUpTo(int64_t row);
  std::string GetTGSTextMatrix(int64_t row, int col);
  void mnuLoad_Click();
  // The entity grid scrolled (its top row changed).
  void fgTGS_Scroll();
  // The current cell changed: the relations and attributes follow the entity grid.
  void fgCurrent_RowColChange();
  void ClearGrids();
  Grid* CurrentTable() const { return current_; }
  void setCurrentTable(Grid* grid);
  // Empties a grid, writes its header and makes it the shown, current table.
  void showEmpty(Grid& grid);
  // The load-window rule: rows around this row must be loaded.
  bool needsLoad(int64_t row) const;

  int64_t nextRow() const { return nextRow_; }
  bool allLoaded() const { return allLoaded_; }
  void releaseEntityCursor() { cursor_.reset(); }

  // Renumbers the EntityId cells from the row of the id on.
  void RenumberFrom(const std::string& id);

  // The cells of one entity row, in the entity grid's column order.
  static std::vector<std::string> entityCells(const suite::modeltable::ModelTableEntity& e);

private:
  void setMenus(bool enabled);
  QuarraneGlobals& g_;
  Ui& ui_;
  Grid* current_ = nullptr;
  std::unique_ptr<suite::modeltable::ModelTableCursor> cursor_;
  int64_t nextRow_ = 1;
  int64_t filled_ = 1;
  // Which rows of the entity grid hold their entity, and the first row that may not: a full load
  // fills every row still empty, also those that loads around far rows passed over.
  std::vector<bool> rowFilled_;
  int64_t firstGap_ = 1;
  // Moves the cursor, with the next row, to the entity of the row.
  void moveCursorToRow(int64_t row);
  bool allLoaded_ = false;
  int failures_ = 0;
};

} // namespace quarrane::browser
