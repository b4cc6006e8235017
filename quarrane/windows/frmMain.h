// Quarrane's browser window: the tables of the open model-table file on three tabs, the entity
// grid with its relations and attributes in a splitter, the selection frame and the status bar,
// and the menus of the file, find, dump, verify and navigation commands. The grids are views of
// the browser core's grid models; loading, sorting and the commands' logic stay in the core.
#pragma once

#include "quarrane/browser/Browser.h"
#include "quarrane/verifier/Verifier.h"
#include "quarrane/windows/Dialogs.h"
#include "quarrane/windows/frmVerify.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QSplitter;
class QStackedWidget;
class QTabBar;
class QTableView;

namespace quarrane::windows {

class GridModel;
class frmFind;

class frmMain : public QMainWindow, public browser::Ui {
  Q_OBJECT
public:
  explicit frmMain(browser::QuarraneGlobals& globals, QWidget* parent = nullptr);
  ~frmMain() override;

  browser::Browser& browser() { return browser_; }
  verifier::Verifier& verifier() { return verifier_; }

  // ---- what the core asks of its window
  void messageBox(const std::string& text, browser::Icon icon) override;
  void processEvents() override;
  void selectionChanged() override;
  void rowColChanged() override;
  void currentTableChanged(browser::Grid*) override;
  void layout() override;
  void menusEnabled(bool enabled) override;
  void modelDefinitionLoaded() override;
  void tableFileClosed() override;

  // ---- menu commands
  void mnuOpen_Click();
  void mnuClose_Click();
  void mnuUpgrade_Click();
  void mnuSave_Click();
  void mnuExit_Click();
  void mnuFind_Click();
  void mnuGenDumps_Click();
  void mnuGenDumpZjf_Click();
  void mnuDelEntity_Click();
  void mnuVerify_Click();
  void mnuAmbObject_Click();
  void mnuRelEntities_Click();
  void mnuAncestor_Click();
  void mnuSubtree_Click();
  void mnuChildren_Click();
  void mnuLoad_Click();

  // ---- tabs, selection and grid events
  void tsTables_Click();
  void ShowEntityGrids(bool visible);
  void fgCurrent_SelChange();
  void fgCurrent_RowColChange();
  void fgTGS_DblClick();
  void fgTGR_DblClick();
  void fgTGP_DblClick();
  void fgSettings_Click();
  void fgTGS_Scroll();
  bool IsSelectedType(const std::string& typeName);
  // Row := row, Col := 0, ColSel := last column, and the row scrolled to the top when hidden.
  void selectWholeRow(browser::Grid& grid, int64_t row);
  // The end of the selection moves to the row; the current cell stays.
  void setRowSel(browser::Grid& grid, int64_t row);
  // Every view follows its grid; the caption, the status and the selection text follow the core.
  void syncGrids();
  // The grids, the tabs and the menus switched together (the find window's lock).
  void setBrowserEnabled(bool enabled);
  bool browserEnabled() const;

  frmFind& find();
  frmVerify& verifyWindow(QWidget* owner);
  frmVerify* verifyWindowIfLoaded() { return verify_; }
  frmSelectTypes& selectTypes();
  frmSelRelTypes& selRelTypes();
  ListWindow* subTreeWindow() { return subTree_; }
  ListWindow* childrenWindow() { return children_; }
  ListWindow* relsWindow() { return rels_; }
  ListWindow* ambObjectsWindow() { return ambObjects_; }
  frmSelAmbientObjects* selAmbientObjects() { return selAmbient_; }
  QTableView* view(const browser::Grid& grid) const;

  // The Open dialog: the chosen file, or none when cancelled. Tests put their own.
  std::function<std::optional<std::string>()> openDialog;
  // Every message the window showed or would have shown, in order.
  std::vector<std::string> shownMessages;

  QTabBar* tsTables;
  QStackedWidget* tabPages;
  QSplitter* Splitter;
  QSplitter* splitTGRTGA;
  QTableView *fgTGS, *fgTGR, *fgTGA, *fgTGP, *fgSettings;
  QGroupBox* frmOptions;
  QLabel* lblSelected;
  QLabel* sbLoadPanel;
  QMenu *mnuFile, *mnuActions, *mnuVerFunctions, *mnuOptions;
  QAction *mnuOpen, *mnuClose, *mnuUpgrade, *mnuSave, *mnuExit;
  QAction *mnuFind, *mnuGenDumps, *mnuGenDumpZjf, *mnuDelEntity, *mnuVerify;
  QAction *mnuAmbObject, *mnuRelEntities, *mnuAncestor, *mnuSubtree, *mnuChildren;
  QAction* mnuLoad;

protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void Form_Load();
  void savePlacement();
  void viewSelectionChanged(QTableView* view);
  // A new row count resets the view: its widths and the grid's selection are shown again.
  void syncView(QTableView* view, GridModel* model);
  void showList(QPointer<ListWindow>& window, const char* title,
                const std::vector<std::string>& lines);
  void relTypesOK();
  void relTypesCancel();
  void ambientConfirm();
  // The selected entity's EntityId cell (RowSel of the entity grid).
  std::string selectedEntityId() const;
  GridModel* model(QTableView* view) const;

  browser::QuarraneGlobals& globals_;
  browser::Browser browser_;
  verifier::Verifier verifier_;
  std::vector<std::pair<QTableView*, GridModel*>> views_;
  QPointer<frmFind> find_;
  QPointer<frmVerify> verify_;
  QPointer<frmSelectTypes> selectTypes_;
  QPointer<frmSelRelTypes> selRelTypes_;
  QPointer<frmSelAmbientObjects> selAmbient_;
  QPointer<ListWindow> subTree_, children_, rels_, ambObjects_;
  bool syncing_ = false;
  bool scrolling_ = false;
  bool verifying_ = false;
  bool closing_ = false;
  bool loaded_ = false;
};

} // namespace quarrane::windows
