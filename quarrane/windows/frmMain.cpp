/*
 * Builds the main browser window and keeps its five table views in step with the core's grids. A
 * user's selection goes from a view through readSelection into its Grid and on to the core's
 * handlers. Changes made by the core come back through syncGrids or the throttled processEvents,
 * which refresh the models and then reapply widths and selection; syncing_ is raised meanwhile so
 * that this direction doesn't set off the first. Menu slots run a core command or a dialog and
 * mostly resync afterwards. Events can be pumped during a load, so handlers can overlap, and
 * bLoading and scrolling_ tell a handler to back out.
 */
#include "quarrane/windows/frmMain.h"

#include "platform/gui/FormServices.h"
#include "platform/gui/Gui.h"
#include "platform/gui/Twips.h"
#include "quarrane/browser/Dumps.h"
#include "quarrane/browser/Views.h"
#include "quarrane/windows/Dialogs.h"
#include "quarrane/windows/GridModel.h"
#include "quarrane/windows/frmFind.h"
#include "quarrane/windows/frmVerify.h"
#include "suite/services/ProductEnvironment.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include <chrono>

namespace quarrane::windows {

using browser::Grid;
using browser::Icon;
using suite::services::ProductEnvironment;

namespace {

QString q(const std::string& s) {
  return QString::fromStdString(s);
}

// The view is made without a parent; the constructor puts it into a splitter or the page stack,
// which then owns it.
QTableView* makeView(const Grid& grid, const QFont& font) {
  auto* view = new QTableView;
  view->setObjectName(q(grid.name()));
  view->setFont(font);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setSelectionBehavior(QAbstractItemView::SelectItems);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setWordWrap(false);
  view->setAlternatingRowColors(false);
  view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // The row height is taken from the view's own font, so setFont has to come first.
  view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
  view->horizontalHeader()->setHighlightSections(false);
  // The right button is served by eventFilter, which opens the Actions menu when the button is
  // released.
  view->setContextMenuPolicy(Qt::NoContextMenu);
  return view;
}

// The grid's widths, but never narrower than the column's name: the fonts here are wider than
// the ones the widths were chosen for.
void applyWidths(QTableView* view, const Grid& grid) {
  const QFontMetrics header(view->horizontalHeader()->font());
  for (int c = 0; c < grid.cols(); ++c)
    if (grid.colWidth(c) >= 0) {
      // A name 60 pixels wide asks for 72. If the grid's own width comes to 50 pixels the column
      // gets 72, and if it comes to 90 it gets 90. A column with a negative grid width is skipped
      // and keeps the width the view has.
      const int name = header.horizontalAdvance(QString::fromStdString(grid.columns()[c])) + 12;
      view->setColumnWidth(c, std::max(platform::gui::px(grid.colWidth(c)), name));
    }
}

// The view's selection as the grid keeps it: Row and Col where the selection began, RowSel and
// ColSel where it ends (the current cell).
void readSelection(QTableView* view, Grid& grid) {
  // With no current cell the grid keeps the selection it had.
  QModelIndex cur = view->currentIndex();
  if (!cur.isValid())
    return;
  // The view knows where the selection ends but not where it began, so the beginning is taken as
  // the opposite corner of the range that holds the current cell. For view rows 2 to 5 with the
  // current cell in row 5, the anchor is row 2; with the current cell in row 2, it is row 5. A
  // Grid holds one rectangle, so other ranges picked with Ctrl are not recorded.
  int anchorRow = cur.row(), anchorCol = cur.column();
  for (const QItemSelectionRange& range : view->selectionModel()->selection())
    if (range.contains(cur)) {
      anchorRow = cur.row() == range.top() ? range.bottom() : range.top();
      anchorCol = cur.column() == range.left() ? range.right() : range.left();
      break;
    }
  // View rows count from 0 and grid records from 1, so view rows 2 to 5 become Row 3 and RowSel 6.
  // Columns have the same numbers on both sides.
  grid.row = anchorRow + 1;
  grid.col = anchorCol;
  grid.rowSel = cur.row() + 1;
  grid.colSel = cur.column();
}

// The grid's selection shown by the view.
void showSelection(QTableView* view, const Grid& grid) {
  auto* model = view->model();
  // std::clamp needs a lower bound no greater than its upper one, so an empty model has to leave
  // before the clamps below.
  if (!model || model->rowCount() == 0 || grid.cols() == 0)
    return;
  // Turns a grid row into a view row that exists: in a model of 100 rows, grid rows 0 and 1 both
  // give 0, and 500 gives 99.
  auto clampRow = [&](int64_t r) {
    return static_cast<int>(std::clamp<int64_t>(r - 1, 0, model->rowCount() - 1));
  };
  auto clampCol = [&](int c) { return std::clamp(c, 0, model->columnCount() - 1); };
  QModelIndex from = model->index(clampRow(grid.row), clampCol(grid.col));
  QModelIndex to = model->index(clampRow(grid.rowSel), clampCol(grid.colSel));
  QItemSelection selection(from, to);
  // NoUpdate moves the current cell without touching the selection, and the next call then
  // replaces the selection with the whole rectangle. The current cell is the far corner, so
  // readSelection would get the same Row and RowSel back from it.
  view->selectionModel()->setCurrentIndex(to, QItemSelectionModel::NoUpdate);
  view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

} // namespace

frmMain::frmMain(browser::QuarraneGlobals& globals, QWidget* parent)
    : QMainWindow(parent), globals_(globals), browser_(globals, *this), verifier_(browser_) {
  setObjectName("frmMain");
  setWindowTitle(browser::kProgramName);
  setFont(platform::gui::TahomaFont());

  // ---- the grids
  const QFont courier = platform::gui::CourierFont();
  const QFont tahoma = platform::gui::TahomaFont();
  fgTGS = makeView(browser_.fgTGS, courier);
  fgTGR = makeView(browser_.fgTGR, courier);
  fgTGA = makeView(browser_.fgTGA, courier);
  fgTGP = makeView(browser_.fgTGP, tahoma);
  fgSettings = makeView(browser_.fgSettings, tahoma);
  // Views are paired with their grids here, and views_ keeps each view with its model. The
  // lookups, the syncing and the event filter all go through that list, so a grid left out of it
  // would not be refreshed.
  for (auto [view, grid] : {std::pair{fgTGS, &browser_.fgTGS}, {fgTGR, &browser_.fgTGR},
                            {fgTGA, &browser_.fgTGA}, {fgTGP, &browser_.fgTGP},
                            {fgSettings, &browser_.fgSettings}}) {
    auto* m = new GridModel(*grid, this);
    view->setModel(m);
    applyWidths(view, *grid);
    views_.emplace_back(view, m);
    // A plain pointer for the lambdas, because a structured binding can't be captured before
    // C++20.
    QTableView* v = view;
    // setModel gives the view a new selection model, so these connections have to follow it. Both
    // signals are needed: the current cell can move without a change of selection, and the
    // selection can change around a cell that stays current.
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this, v] { viewSelectionChanged(v); });
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this, v] { viewSelectionChanged(v); });
    // Focus events arrive at the view itself but mouse events at its viewport, so eventFilter has
    // to watch both.
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
  }
  connect(fgTGS, &QTableView::doubleClicked, this, &frmMain::fgTGS_DblClick);
  connect(fgTGR, &QTableView::doubleClicked, this, &frmMain::fgTGR_DblClick);
  connect(fgTGP, &QTableView::doubleClicked, this, &frmMain::fgTGP_DblClick);
  connect(fgSettings, &QTableView::clicked, this, &frmMain::fgSettings_Click);
  connect(fgTGS->verticalScrollBar(), &QScrollBar::valueChanged, this, &frmMain::fgTGS_Scroll);

  // ---- the splitter: the entity grid beside the relations above the attributes
  Splitter = new QSplitter(Qt::Horizontal);
  Splitter->setObjectName("Splitter");
  splitTGRTGA = new QSplitter(Qt::Vertical);
  splitTGRTGA->setObjectName("TGR_TGA");
  Splitter->addWidget(fgTGS);
  splitTGRTGA->addWidget(fgTGR);
  splitTGRTGA->addWidget(fgTGA);
  Splitter->addWidget(splitTGRTGA);
  Splitter->setChildrenCollapsible(false);
  splitTGRTGA->setChildrenCollapsible(false);

  tsTables = new QTabBar;
  tsTables->setObjectName("tsTables");
  for (const char* key : {"TGS", "TGP", "Settings"}) {
    int i = tsTables->addTab(key);
    // tsTables_Click chooses the table by this key and not by the tab's position or text.
    tsTables->setTabData(i, key);
    tsTables->setTabToolTip(i, QString(key) + " Table");
  }
  tabPages = new QStackedWidget;
  tabPages->addWidget(Splitter);
  tabPages->addWidget(fgTGP);
  tabPages->addWidget(fgSettings);
  connect(tsTables, &QTabBar::currentChanged, this, [this] { tsTables_Click(); });
  // currentChanged is silent when the user clicks the tab already in front, so that click is
  // passed on here. The signal comes before the tab changes, so a click on another tab fails the
  // comparison and is left to currentChanged, and the handler runs once.
  connect(tsTables, &QTabBar::tabBarClicked, this, [this](int index) {
    if (index == tsTables->currentIndex())
      tsTables_Click();
  });

  frmOptions = new QGroupBox("Selection");
  lblSelected = new QLabel("Selected entity of record:");
  auto* frameBox = new QHBoxLayout(frmOptions);
  frameBox->addWidget(lblSelected);

  auto* central = new QWidget;
  auto* box = new QVBoxLayout(central);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  box->addWidget(tsTables);
  box->addWidget(tabPages, 1);
  box->addWidget(frmOptions);
  setCentralWidget(central);

  sbLoadPanel = new QLabel;
  statusBar()->addWidget(sbLoadPanel, 1);
  auto* toolbar = new QToolBar("Toolbar1");
  toolbar->setObjectName("Toolbar1");
  addToolBar(Qt::TopToolBarArea, toolbar);
  toolbar->hide(); // no command is bound to it

  // ---- the menus
  auto add = [this](QMenu* menu, const char* text, QKeySequence key, void (frmMain::*slot)()) {
    QAction* a = menu->addAction(text);
    if (!key.isEmpty()) {
      a->setShortcut(key);
      a->setShortcutContext(Qt::WindowShortcut);
    }
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  mnuFile = menuBar()->addMenu("&File");
  mnuOpen = add(mnuFile, "&Open...", Qt::Key_F3, &frmMain::mnuOpen_Click);
  mnuClose = add(mnuFile, "&Close", Qt::Key_F4, &frmMain::mnuClose_Click);
  mnuUpgrade = add(mnuFile, "&Upgrade", Qt::Key_F5, &frmMain::mnuUpgrade_Click);
  mnuSave = add(mnuFile, "Save", Qt::Key_F6, &frmMain::mnuSave_Click);
  mnuExit = add(mnuFile, "&Exit", {}, &frmMain::mnuExit_Click);
  mnuActions = menuBar()->addMenu("&Actions");
  mnuFind = add(mnuActions, "&Find...", QKeySequence(Qt::CTRL | Qt::Key_F), &frmMain::mnuFind_Click);
  mnuGenDumps =
      add(mnuActions, "&GenDump", QKeySequence(Qt::CTRL | Qt::Key_G), &frmMain::mnuGenDumps_Click);
  mnuGenDumpZjf = add(mnuActions, "&GenDumpZjf", QKeySequence(Qt::CTRL | Qt::Key_C),
                      &frmMain::mnuGenDumpZjf_Click);
  mnuDelEntity = add(mnuActions, "&Delete Entity", QKeySequence(Qt::CTRL | Qt::Key_D),
                     &frmMain::mnuDelEntity_Click);
  mnuVerify =
      add(mnuActions, "&Verify", QKeySequence(Qt::CTRL | Qt::Key_V), &frmMain::mnuVerify_Click);
  mnuVerFunctions = mnuActions->addMenu("Verify &Functions...");
  mnuAmbObject = add(mnuVerFunctions, "Get Ambient &Object", {}, &frmMain::mnuAmbObject_Click);
  mnuRelEntities =
      add(mnuVerFunctions, "Get &Related Entities", {}, &frmMain::mnuRelEntities_Click);
  mnuAncestor = add(mnuVerFunctions, "&Ancestor", {}, &frmMain::mnuAncestor_Click);
  mnuSubtree = add(mnuVerFunctions, "&Subtree", {}, &frmMain::mnuSubtree_Click);
  mnuChildren = add(mnuVerFunctions, "&Children", {}, &frmMain::mnuChildren_Click);
  mnuOptions = menuBar()->addMenu("&Options");
  mnuLoad = add(mnuOptions, "Full Load TGS", {}, &frmMain::mnuLoad_Click);
  mnuLoad->setCheckable(true);

  setMinimumSize(platform::gui::px(3000), platform::gui::px(3000));
  resize(platform::gui::px(12000), platform::gui::px(8000));
  // mnuOpen_Click and mnuUpgrade_Click ask for a file through this member, so another function can
  // take the dialog's place. An empty result means that the user cancelled.
  openDialog = [this]() -> std::optional<std::string> {
    QString name = QFileDialog::getOpenFileName(this, "Open", q(browser_.fileName),
                                                "Model table files (*.zjf);;All files (*)");
    if (name.isEmpty())
      return std::nullopt;
    return name.toStdString();
  };
  // This comes last because it uses the splitters, the menus and the full-load action made above.
  Form_Load();
}

frmMain::~frmMain() {
  closing_ = true;
  // The find window normally hides when it is closed; this flag lets it go for good.
  if (find_)
    find_->bDoUnload = true;
  // Both windows hold references into this object, the find window to the frame and the verify
  // window to verifier_, so they are deleted here while those still exist and not later as child
  // widgets.
  delete find_.data();
  delete verify_.data();
  // The views go before the grids they show: the core is a member, the widgets are children.
  for (const auto& [v, m] : views_) {
    // The view has to let go of the model before the model is deleted on the next line.
    v->setModel(nullptr);
    delete m;
  }
}

void frmMain::Form_Load() {
  platform::gui::FormServices::RegisterForm(this);
  const int w = width(), h = height();
  // The second size is what remains after the first, so rounding loses nothing: a width of 1000 is
  // split into 666 and 334.
  Splitter->setSizes({w * 2 / 3, w - w * 2 / 3});
  splitTGRTGA->setSizes({h / 2, h - h / 2});
  ShowEntityGrids(false);
  menusEnabled(false);
  mnuLoad->setChecked(false);
  browser_.fullLoadChecked = false;
  // A placement without a positive width and height is ignored, and the size set in the
  // constructor stands.
  if (auto p = ProductEnvironment::RestoreWindowPlacement(browser::kProgramName);
      p && p->width > 0 && p->height > 0) {
    setGeometry(p->left, p->top, p->width, p->height);
    // The geometry is set first and the maximized state after it, so that leaving the maximized
    // state returns to the saved rectangle.
    if (p->maximized)
      setWindowState(windowState() | Qt::WindowMaximized);
  }
  find(); // loaded, not shown
  loaded_ = true;
}

void frmMain::savePlacement() {
  // For a maximized window the rectangle it will return to is saved, not the one filling the
  // screen.
  QRect g = isMaximized() ? normalGeometry() : geometry();
  try {
    ProductEnvironment::SaveWindowPlacement({g.x(), g.y(), g.width(), g.height(), isMaximized()},
                                            browser::kProgramName);
  } catch (const std::exception&) {
    // An unwritable settings file costs the placement only.
  }
}

GridModel* frmMain::model(QTableView* view) const {
  for (const auto& [v, m] : views_)
    if (v == view)
      return m;
  return nullptr;
}

// Grids are matched by address, so a copy of a grid finds no view. The result is null for a grid
// that isn't shown here.
QTableView* frmMain::view(const Grid& grid) const {
  for (const auto& [v, m] : views_)
    if (&m->grid() == &grid)
      return v;
  return nullptr;
}

// ---- the core's window ---------------------------------------------------------------------

void frmMain::messageBox(const std::string& text, Icon icon) {
  // The text is kept as it came; the line breaks are changed just in the copy made for the box.
  shownMessages.push_back(text);
  const int style = icon == Icon::Critical ? 16 : icon == Icon::Information ? 64 : 0;
  // Texts whose lines end with a bare CR (the usage text) break their lines in the box too.
  std::string boxText = text;
  // In "a\rb" the CR becomes a line feed, while "a\r\nb" stays as it is.
  for (size_t i = 0; i < boxText.size(); ++i)
    if (boxText[i] == '\r' && (i + 1 == boxText.size() || boxText[i + 1] != '\n'))
      boxText[i] = '\n';
  // When the platform shows no box, the base class gets the unchanged text.
  if (!platform::gui::ShowMessageBox(boxText, style, browser::kProgramName))
    browser::Ui::messageBox(text, icon);
}

void frmMain::processEvents() {
  using Clock = std::chrono::steady_clock;
  static Clock::time_point last;
  const Clock::time_point now = Clock::now();
  // A call less than 20 ms after the last one that did its work returns at once, so a loading loop
  // can call this often at little cost. The title and status may lag behind until a later call or
  // syncGrids.
  if (now - last < std::chrono::milliseconds(20))
    return;
  last = now;
  setWindowTitle(q(browser_.caption));
  sbLoadPanel->setText(q(browser_.status));
  if (verify_)
    verify_->sync();
  syncing_ = true;
  // Hidden views are passed over to keep this cheap during a load; syncGrids brings them up to
  // date.
  for (const auto& [v, m] : views_)
    if (v->isVisible())
      syncView(v, m);
  syncing_ = false;
  // Events are pumped after syncing_ is lowered. Otherwise viewSelectionChanged would drop the
  // clicks and key presses handled here.
  platform::gui::PumpEvents();
}

void frmMain::syncView(QTableView* v, GridModel* m) {
  // Widths and selection are redone just when the model reports a change, so widths the user has
  // dragged survive a sync that changes nothing.
  if (m->sync()) {
    applyWidths(v, m->grid());
    showSelection(v, m->grid());
  }
  // A load while the scroll bar is dragged keeps the view usable: disabling it would end the drag.
  v->setEnabled(m->grid().enabled || scrolling_);
}

// The full refresh: unlike processEvents it has no time limit, includes hidden views and pumps no
// events. Slots call it when a command is done.
void frmMain::syncGrids() {
  syncing_ = true;
  for (const auto& [v, m] : views_)
    syncView(v, m);
  syncing_ = false;
  setWindowTitle(q(browser_.caption));
  sbLoadPanel->setText(q(browser_.status));
}

void frmMain::setBrowserEnabled(bool enabled) {
  centralWidget()->setEnabled(enabled);
  menuBar()->setEnabled(enabled);
}

bool frmMain::browserEnabled() const {
  return centralWidget()->isEnabled() && menuBar()->isEnabled();
}

void frmMain::selectionChanged() {
  fgCurrent_SelChange();
}

void frmMain::rowColChanged() {
  // The views are refreshed before the find window is filled, so both show the same state of the
  // grids.
  syncGrids();
  find().Fill();
}

void frmMain::currentTableChanged(Grid*) {
  find().Fill();
}

// Chooses the page from the core's current table, so setCurrentTable has to be called first. The
// three entity grids share the splitter page; with no current table the page stays as it is.
void frmMain::layout() {
  Grid* current = browser_.CurrentTable();
  if (current == &browser_.fgTGP)
    tabPages->setCurrentWidget(fgTGP);
  else if (current == &browser_.fgSettings)
    tabPages->setCurrentWidget(fgSettings);
  else if (current)
    tabPages->setCurrentWidget(Splitter);
  syncGrids();
}

void frmMain::menusEnabled(bool enabled) {
  // Disabling an action silences its shortcut too, so Ctrl+F, Ctrl+V and Ctrl+D stop working along
  // with the menu entries. The file commands are left alone.
  for (QAction* a : {mnuFind, mnuVerify, mnuDelEntity})
    a->setEnabled(enabled);
  mnuVerFunctions->setEnabled(enabled);
}

void frmMain::modelDefinitionLoaded() {
  verifier_.unload();
  // The verify window is deleted when it closes, so one whose run is still going is left open.
  if (verify_ && !verify_->running())
    verify_->close();
}

void frmMain::tableFileClosed() {
  if (find_)
    find_->close(); // hides unless the browser closes
  verifier_.unload();
  if (verify_ && !verify_->running())
    verify_->close();
}

// ---- window life -----------------------------------------------------------------------------

void frmMain::closeEvent(QCloseEvent* event) {
  // The placement is read while the window still has its final position and size, before anything
  // is taken down.
  savePlacement();
  closing_ = true;
  if (find_) {
    // This must be set before close(), or the find window would just hide.
    find_->bDoUnload = true;
    find_->close();
  }
  browser_.bLoading = false; // a full load stops at its next chunk
  browser_.CloseTableFile();
  browser_.releaseEntityCursor();
  // The program ends with its browser: the other windows close with it.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != this && w->isVisible())
      w->close();
  event->accept();
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
  for (const auto& [v, m] : views_) {
    // Focus in one of the entity grids makes it the current table, which decides what the menus
    // and the find window work on. For TGS the row handler runs as well, as if its row had just
    // been chosen.
    if (watched == v && event->type() == QEvent::FocusIn) {
      Grid& g = m->grid();
      if (&g == &browser_.fgTGS) {
        browser_.setCurrentTable(&g);
        fgCurrent_RowColChange();
        fgCurrent_SelChange();
      } else if (&g == &browser_.fgTGR || &g == &browser_.fgTGA) {
        browser_.setCurrentTable(&g);
        fgCurrent_SelChange();
      }
    }
    if (watched == v->viewport() && event->type() == QEvent::MouseButtonRelease) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // The menu's commands work on the current table, so a right click over any other grid opens
      // nothing. Returning true keeps the release from the view.
      if (mouse->button() == Qt::RightButton && browser_.CurrentTable() == &m->grid()) {
        mnuActions->popup(mouse->globalPosition().toPoint());
        return true;
      }
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---- tabs and selection ------------------------------------------------------------------------

void frmMain::ShowEntityGrids(bool visible) {
  // The core's flags and the widget are changed together, so the grids' visible state agrees with
  // the window.
  browser_.fgTGS.visible = browser_.fgTGR.visible = browser_.fgTGA.visible = visible;
  Splitter->setVisible(visible);
}

void frmMain::tsTables_Click() {
  // Without an open file there is nothing to load or show, and the click does nothing.
  if (!globals_.gTableFile)
    return;
  const std::string key = tsTables->tabData(tsTables->currentIndex()).toString().toStdString();
  // Brings up a table that needs no loading. The current table is set before layout(), which reads
  // it to choose the page.
  auto show = [this](Grid& grid, QWidget* page) {
    browser_.setCurrentTable(&grid);
    layout();
    fgCurrent_SelChange();
    grid.visible = true;
    tabPages->setCurrentWidget(page);
  };
  if (key == "TGS") {
    ShowEntityGrids(true);
    if (!browser_.tgsLoaded && !browser_.bLoading) {
      // The flag is up for the length of the load, so that scrolling, double clicks and the
      // full-load command back out if they arrive meanwhile. A click on this tab during a load
      // takes the other branch and just shows the grid.
      browser_.bLoading = true;
      bool ok = browser_.LoadTGS();
      browser_.bLoading = false;
      // A failed load leaves tgsLoaded false, so the next click on the tab tries again.
      if (ok)
        browser_.tgsLoaded = true;
      else
        browser_.report("Can not load TGS table", Icon::Critical);
      tabPages->setCurrentWidget(Splitter);
      syncGrids();
    } else {
      show(browser_.fgTGS, Splitter);
      browser_.fgCurrent_RowColChange();
    }
  } else if (key == "TGP" || key == "Settings") {
    ShowEntityGrids(false);
    const bool tgp = key == "TGP";
    // A reference, so that setting loadedFlag below sets the core's own flag for the chosen table.
    // As with TGS, a failure leaves it false and the next click loads again.
    bool& loadedFlag = tgp ? browser_.tgpLoaded : browser_.settingsLoaded;
    Grid& grid = tgp ? browser_.fgTGP : browser_.fgSettings;
    QWidget* page = tgp ? static_cast<QWidget*>(fgTGP) : fgSettings;
    if (loadedFlag) {
      show(grid, page);
    } else if (tgp ? browser_.LoadTGP() : browser_.LoadSettings()) {
      loadedFlag = true;
      tabPages->setCurrentWidget(page);
      syncGrids();
    } else {
      browser_.report(tgp ? "Can not load TGP table" : "Can not load Settings table",
                      Icon::Critical);
    }
  }
  syncGrids();
}

void frmMain::fgCurrent_SelChange() {
  Grid* g = browser_.CurrentTable();
  if (!g)
    return;
  // rows() includes the heading row, so a grid of 101 rows with rowSel 7 reads "Selected record: 7
  // of 100".
  lblSelected->setText(q("Selected record: " + std::to_string(g->rowSel) + " of " +
                         std::to_string(g->rows() - 1)));
}

void frmMain::fgCurrent_RowColChange() {
  browser_.fgCurrent_RowColChange();
}

void frmMain::viewSelectionChanged(QTableView* view) {
  // Selections set by the code itself come through here too. The grid already holds them, and
  // reading them back halfway through could overwrite it.
  if (syncing_)
    return;
  GridModel* m = model(view);
  if (!m)
    return;
  Grid& g = m->grid();
  const int64_t row = g.row;
  const int col = g.col;
  // The grid is updated even when it isn't the current one, so its position is right when it gets
  // the focus.
  readSelection(view, g);
  if (browser_.CurrentTable() != &g)
    return; // a grid reports its events once it is the current one
  // Row and Col are where the selection began. Extending it with Shift from row 3 to row 8 moves
  // just RowSel, so the row handler stays quiet and the record label alone changes.
  if (g.row != row || g.col != col)
    fgCurrent_RowColChange();
  fgCurrent_SelChange();
}

// Takes a grid row counted from 1. The callers that need the core's row and selection handlers run
// them themselves, because syncing_ mutes the view's signals here.
void frmMain::selectWholeRow(Grid& grid, int64_t row) {
  grid.row = grid.rowSel = row;
  grid.col = 0;
  grid.colSel = grid.cols() - 1;
  QTableView* v = view(grid);
  if (!v)
    return;
  syncing_ = true;
  // The model has to learn of newly loaded rows first, or showSelection would clamp the row to the
  // old last one.
  model(v)->sync();
  showSelection(v, grid);
  syncing_ = false;
  QModelIndex index = v->model()->index(static_cast<int>(row - 1), 0);
  const QRect r = v->visualRect(index);
  // The view scrolls just when the row is not wholly in sight. In a viewport 300 pixels high, a
  // row ending at 305 is brought to the top and one ending at 290 stays where it is.
  if (!r.isValid() || r.top() < 0 || r.bottom() > v->viewport()->height()) {
    grid.topRow = row;
    v->scrollTo(index, QAbstractItemView::PositionAtTop);
  }
  if (&grid == &browser_.fgTGS)
    syncGrids();
}

// Moves the end of the selection and leaves its beginning: with Row 3, a call for row 10 selects
// rows 3 to 10.
void frmMain::setRowSel(Grid& grid, int64_t row) {
  grid.rowSel = row;
  QTableView* v = view(grid);
  if (!v)
    return;
  syncing_ = true;
  showSelection(v, grid);
  syncing_ = false;
  v->scrollTo(v->model()->index(static_cast<int>(row - 1), grid.colSel));
  // syncing_ kept the view from reporting this change, so the record label is updated by hand.
  if (browser_.CurrentTable() == &grid)
    fgCurrent_SelChange();
}

void frmMain::fgTGS_Scroll() {
  // Loading rows can move the scroll bar and let further scroll events run. They return here, and
  // the loop below picks up the new position. syncView also reads scrolling_ to leave the view
  // enabled.
  if (scrolling_)
    return;
  scrolling_ = true;
  // The user may go on dragging while rows load: the rule is applied again to where the view
  // stands once the load is done.
  for (int round = 0; round < 8; ++round) {
    // rowAt gives -1 when no row lies at the top edge; with 1 added that is 0, which is raised to
    // the first record.
    int64_t top = fgTGS->rowAt(0) + 1;
    if (top < 1)
      top = 1;
    browser_.fgTGS.topRow = top;
    if (browser_.allLoaded() || browser_.bLoading || !browser_.needsLoad(top))
      break;
    fgTGS->setUpdatesEnabled(false);
    browser_.fgTGS_Scroll();
    fgTGS->setUpdatesEnabled(true);
    syncGrids();
    // The view still stands where the load was made for, so another round would have nothing new
    // to fetch.
    if (fgTGS->rowAt(0) + 1 == top)
      break;
  }
  scrolling_ = false;
}

void frmMain::fgTGS_DblClick() {
  if (browser_.bLoading)
    return;
  // Sorting a partly loaded table would order just the rows present, so the rest is fetched first.
  if (!browser_.allLoaded()) {
    browser_.bLoading = true;
    browser_.FullLoadTGS(browser_.fgTGS.rows());
    browser_.bLoading = false;
  }
  Grid& g = browser_.fgTGS;
  const int c = g.colSel;
  // The last selected column decides for the whole sort, and sortRows gets the opposite of this
  // flag. With columns 1 to 3 selected, column 3 counts and true is passed; with column 10 alone,
  // false is passed.
  const bool text = c == 0 || c == 1 || c == 2 || c == 10 || c == 12;
  g.sortRows(g.col, g.colSel, !text);
  syncGrids();
}

void frmMain::fgTGR_DblClick() {
  if (browser_.bLoading)
    return;
  Grid& r = browser_.fgTGR;
  std::string id = r.text(r.rowSel, 3);
  const size_t a = id.find_first_not_of(' ');
  if (a == std::string::npos)
    return;
  // Blanks around the id are cut so that it can match the entity grid's text. For "  42 " a is 2
  // and the last other character is at 3, so 3 - 2 + 1 = 2 characters remain: "42".
  id = id.substr(a, id.find_last_not_of(' ') - a + 1);
  Grid& s = browser_.fgTGS;
  // Row 0 is the heading, so 0 can stand for not found.
  int64_t found = 0;
  for (int64_t i = 1; i < s.rows(); ++i)
    if (browser_.GetTGSTextMatrix(i, 1) == id) {
      found = i;
      break;
    }
  if (!found)
    return;
  selectWholeRow(s, found);
  fgTGS->setFocus(); // its focus handler makes it the current grid
  // Qt sends no focus event while the window is inactive or when the view already has the focus,
  // so the current table is set and the handlers are run here as well.
  browser_.setCurrentTable(&s);
  fgCurrent_RowColChange();
  fgCurrent_SelChange();
}

void frmMain::fgTGP_DblClick() {
  browser_.fgTGP.sortRows(browser_.fgTGP.col, browser_.fgTGP.colSel, false);
  syncGrids();
}

void frmMain::fgSettings_Click() {
  // The mouse press has already moved the selection, so col and colSel hold the clicked column by
  // the time this slot runs.
  browser_.fgSettings.sortRows(browser_.fgSettings.col, browser_.fgSettings.colSel, false);
  syncGrids();
}

bool frmMain::IsSelectedType(const std::string& typeName) {
  for (const std::string& entry : selectTypes().entries())
    if (entry == typeName)
      return true;
  return false;
}

// ---- file commands -------------------------------------------------------------------------

void frmMain::mnuOpen_Click() {
  std::optional<std::string> chosen = openDialog();
  processEvents();
  // Nothing has been closed yet, so cancelling leaves the open file as it was.
  if (!chosen)
    return;
  browser_.fileName = *chosen;
  try {
    browser_.closeCommand();
    browser_.LoadTableFile();
  } catch (const std::exception& e) {
    messageBox(std::string("Error occured during opening ZJF-file: ") + e.what(), Icon::None);
  }
  // Going back to the first tab must not run tsTables_Click on top of the load just made.
  tsTables->blockSignals(true);
  tsTables->setCurrentIndex(0);
  tsTables->blockSignals(false);
  ShowEntityGrids(true);
  syncGrids();
}

void frmMain::mnuClose_Click() {
  browser_.closeCommand();
  ShowEntityGrids(false);
  syncGrids();
}

void frmMain::mnuUpgrade_Click() {
  std::optional<std::string> chosen = openDialog();
  processEvents();
  if (!chosen)
    return;
  browser_.upgradeCommand(*chosen);
  // The grids are shown just when the command leaves a file open.
  ShowEntityGrids(globals_.gTableFile != nullptr);
  syncGrids();
}

void frmMain::mnuSave_Click() {
  browser_.saveCommand();
}

void frmMain::mnuExit_Click() {
  close();
}

void frmMain::mnuDelEntity_Click() {
  browser_.deleteEntityCommand();
  syncGrids();
}

void frmMain::mnuGenDumps_Click() {
  for (int step = 0; step < 2; ++step) {
    // The try block stands inside the loop, so a failed entity dump is reported and the second
    // dump is still made.
    try {
      if (step == 0)
        browser::DumpEntities(browser_, browser_.fileName);
      else
        browser::DumpMdb(browser_.fileName);
    } catch (const std::exception& e) {
      messageBox(std::string("Error occured during dumping: ") + e.what(), Icon::Critical);
    }
  }
  syncGrids();
}

void frmMain::mnuGenDumpZjf_Click() {
  try {
    browser::DumpEntities(browser_, browser_.fileName);
  } catch (const std::exception& e) {
    messageBox(std::string("Error occured during dumping: ") + e.what(), Icon::Critical);
  }
  syncGrids();
}

void frmMain::mnuLoad_Click() {
  if (browser_.bLoading) {
    // A checkable action flips its own mark before this slot runs. During a load the command is
    // refused and the mark is put back to the core's setting.
    mnuLoad->setChecked(browser_.fullLoadChecked);
    return;
  }
  browser_.mnuLoad_Click();
  mnuLoad->setChecked(browser_.fullLoadChecked);
  syncGrids();
}

void frmMain::mnuFind_Click() {
  if (!browser_.CurrentTable())
    return;
  frmFind& f = find();
  const QRect me = frameGeometry();
  // Centres the find window over this one with their tops level: with left 100, width 800 and a
  // find window 300 wide, x is 100 + 400 - 150 = 350.
  f.move(me.left() + me.width() / 2 - f.width() / 2, me.top());
  f.show();
  f.raise();
  f.activateWindow();
}

frmFind& frmMain::find() {
  if (!find_)
    find_ = new frmFind(*this);
  return *find_;
}

// The owner counts just when the window is made; a window that already exists keeps its first one.
// Closing deletes it, so the next call after that makes a new one.
frmVerify& frmMain::verifyWindow(QWidget* owner) {
  if (!verify_) {
    verify_ = new frmVerify(verifier_, owner);
    verify_->setAttribute(Qt::WA_DeleteOnClose);
  }
  return *verify_;
}

void frmMain::mnuVerify_Click() {
  frmVerify& v = verifyWindow(this);
  v.show();
  v.raise();
  v.run(browser_.fileName);
}

// ---- views -----------------------------------------------------------------------------------

std::string frmMain::selectedEntityId() const {
  // The id is read from the entity grid whichever table is current. An empty text means there is
  // no entity to work on, and the callers return.
  return browser_.fgTGS.text(browser_.fgTGS.rowSel, 1);
}

frmSelectTypes& frmMain::selectTypes() {
  if (!selectTypes_)
    selectTypes_ = new frmSelectTypes(this);
  return *selectTypes_;
}

void frmMain::showList(QPointer<ListWindow>& window, const char* title,
                       const std::vector<std::string>& lines) {
  // The window is passed by reference so that the caller's own pointer receives the new one. While
  // it lives, later results are added below the earlier ones.
  if (!window)
    window = new ListWindow(title, this);
  window->show();
  window->raise();
  window->append(lines);
}

void frmMain::mnuSubtree_Click() {
  const std::string id = selectedEntityId();
  if (id.empty())
    return;
  try {
    frmSelectTypes& dialog = selectTypes();
    dialog.hide();
    dialog.lsListTypes->clear();
    std::vector<std::string> types = dialog.entries();
    browser::AddGridTypes(browser_.fgTGS, types);
    // types starts as the dialog's entries and AddGridTypes adds to it, so just the part beyond
    // the present count is new to the list.
    for (size_t i = static_cast<size_t>(dialog.lsListTypes->count()); i < types.size(); ++i)
      dialog.addEntry(types[i]);
    // The dialog is reused, and a "True" left from the last time would make closing it without a
    // choice look like OK.
    dialog.IsOK.clear();
    dialog.exec();
    if (dialog.IsOK != "True")
      return;
    const std::vector<std::string> chosen = dialog.chosen();
    // The heading is made without a result so that it can be shown before the subtree is read. The
    // lines are then built again with the result, and those already shown are skipped: after a
    // heading of 4 lines, appending starts at lines[4].
    std::vector<std::string> head = browser::SubTreeLines(chosen, id, nullptr);
    head.pop_back(); // the entity line follows the window's showing
    showList(subTree_, "SubTree", head);
    // sEntTypes carries one extra character in front, which is cut off. The test for empty is
    // needed because substr(1) throws on an empty string.
    const std::string types_ = dialog.sEntTypes.empty() ? "" : dialog.sEntTypes.substr(1);
    auto list = globals_.gTableFile->entityById(id).subTree(types_);
    std::vector<std::string> lines = browser::SubTreeLines(chosen, id, list.get());
    subTree_->append(std::vector<std::string>(lines.begin() + static_cast<long>(head.size()),
                                              lines.end()));
  } catch (const std::exception& e) {
    messageBox(std::string("Error occured:") + e.what(), Icon::Critical);
  }
}

void frmMain::mnuChildren_Click() {
  const std::string id = selectedEntityId();
  if (id.empty())
    return;
  try {
    auto list = globals_.gTableFile->entityById(id).children(1);
    showList(children_, "Children", browser::ChildrenLines(id, list.get()));
  } catch (const std::exception&) {
    messageBox("Error occured during Children visulization process...", Icon::None);
  }
}

void frmMain::mnuAncestor_Click() {
  const std::string id = selectedEntityId();
  if (id.empty())
    return;
  try {
    frmSelectTypes& dialog = selectTypes();
    dialog.hide();
    std::vector<std::string> types = dialog.entries();
    browser::AddGridTypes(browser_.fgTGS, types);
    // The list is not cleared here as it is for the subtree, so earlier entries stay. With 3
    // entries in the list and 5 in types, the ones at 3 and 4 are added.
    for (size_t i = static_cast<size_t>(dialog.lsListTypes->count()); i < types.size(); ++i)
      dialog.addEntry(types[i]);
    dialog.IsOK.clear();
    dialog.exec();
    const std::string typesText = dialog.sEntTypes.empty() ? "" : dialog.sEntTypes.substr(1);
    if (dialog.IsOK != "True")
      return;
    std::optional<suite::modeltable::ModelTableEntity> entity =
        globals_.gTableFile ? globals_.gTableFile->findEntity(id) : std::nullopt;
    std::optional<suite::modeltable::ModelTableEntity> ancestor;
    if (entity)
      ancestor = entity->ancestor(typesText);
    // A missing file, an unknown entity and an entity without a matching ancestor all end here
    // with the same message.
    if (!ancestor) {
      messageBox("Ancestor not found!", Icon::None);
      return;
    }
    const int64_t row = browser::RowOfKey(browser_.fgTGS, browser::EntityKeyText(*ancestor));
    // An ancestor whose row isn't found in the grid leaves the selection as it was.
    if (row > 0)
      setRowSel(browser_.fgTGS, row);
  } catch (const std::exception& e) {
    messageBox(std::string("Error occured:") + e.what(), Icon::Critical);
  }
}

frmSelRelTypes& frmMain::selRelTypes() {
  if (!selRelTypes_) {
    selRelTypes_ = new frmSelRelTypes(this);
    // The buttons are connected just when the dialog is made; doing it at each use would run the
    // slots several times for one click.
    connect(selRelTypes_->OKButton, &QPushButton::clicked, this, &frmMain::relTypesOK);
    connect(selRelTypes_->CancelButton, &QPushButton::clicked, this, &frmMain::relTypesCancel);
  }
  return *selRelTypes_;
}

void frmMain::mnuRelEntities_Click() {
  try {
    verifier::ModelInfo& info = verifier_.model();
    // The relation names are collected at the first use and kept for later ones.
    if (!info.RelNames) {
      if (!globals_.gModelDoc)
        throw std::runtime_error("The model definition is not loaded");
      info.CollectModelInfo(*globals_.gModelDoc);
    }
    const std::string id = selectedEntityId();
    if (id.empty())
      return;
    frmSelRelTypes& dialog = selRelTypes();
    dialog.hide();
    for (const auto& entry : *info.RelNames)
      dialog.lsListTypes->addItem(q(entry.second));
    // relTypesOK reads the id from the dialog, so it must be set before exec() lets the user press
    // OK.
    dialog.sId = id;
    dialog.exec();
  } catch (const std::exception&) {
    messageBox("Something wrong with your relations...", Icon::None);
  }
}

void frmMain::relTypesCancel() {
  try {
    // mnuRelEntities_Click adds the names afresh at each use, so they are removed here to keep
    // them from piling up.
    selRelTypes().lsListTypes->clear();
    selRelTypes().hide();
  } catch (const std::exception&) {
    messageBox("Just a error...", Icon::None);
  }
}

void frmMain::relTypesOK() {
  frmSelRelTypes& dialog = selRelTypes();
  try {
    QListWidget* list = dialog.lsListTypes;
    // With no items, item(0) below would be null, so this case leaves through the error message.
    if (list->count() == 0)
      throw std::runtime_error("There is no relation type to choose");
    if (list->selectedItems().isEmpty())
      list->item(0)->setSelected(true);
    std::string type;
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->isSelected()) {
        type = list->item(i)->text().toStdString();
        break;
      }
    // The count isn't known yet, so 0 stands in for it and just the two heading lines are used.
    // They appear before the relations are counted, and the lines are built again with the real
    // count for the other two.
    std::vector<std::string> lines = browser::RelationLines(type, false, dialog.sId, 0);
    showList(rels_, "Relations...", {lines[0], lines[1]});
    relTypesCancel();
    // relTypesCancel hides the dialog without deleting it, so the option and the id can still be
    // read.
    const bool left = dialog.Option1->isChecked();
    auto entity = globals_.gTableFile->entityById(dialog.sId);
    const int64_t count = entity.relationCount(type, left);
    lines = browser::RelationLines(type, left, dialog.sId, count);
    rels_->append({lines[2], lines[3]});
  } catch (const std::exception& e) {
    relTypesCancel();
    messageBox(e.what(), Icon::None);
  }
}

void frmMain::mnuAmbObject_Click() {
  try {
    if (!selAmbient_) {
      selAmbient_ = new frmSelAmbientObjects(this);
      connect(selAmbient_->btOk, &QPushButton::clicked, this, &frmMain::ambientConfirm);
    }
    // The dialog is shown without blocking, so its answer arrives later in ambientConfirm through
    // the button's signal.
    selAmbient_->show();
    selAmbient_->raise();
  } catch (const std::exception& e) {
    messageBox(e.what(), Icon::Critical);
  }
}

void frmMain::ambientConfirm() {
  frmSelAmbientObjects* dialog = selAmbient_;
  if (!dialog)
    return;
  const std::string fileId = dialog->fldFileId->text().toStdString();
  const std::string sel = dialog->fldSel->text().toStdString();
  if (!browser::ReadsAsNumber(fileId)) {
    // A field that isn't a number gets the focus and the dialog stays open for another try.
    dialog->fldFileId->setFocus();
    return;
  }
  if (!browser::ReadsAsNumber(sel)) {
    dialog->fldSel->setFocus();
    return;
  }
  try {
    std::optional<int32_t> position = browser::SelectionPosition(sel);
    // A text can read as a number and still not fit: 3000000000 is above 2147483647, the largest
    // 32-bit position. The catch below turns this into a message.
    if (!position)
      throw std::out_of_range("the selection position lies outside the 32-bit range");
    if (!globals_.gTableFile)
      throw std::runtime_error("No file is open");
    auto list = globals_.gTableFile->entitiesAt(fileId, *position);
    showList(ambObjects_, "Ambient Objects...", browser::AmbientLines(fileId, sel, list.get()));
    // Reached just when the lookup succeeded, so after an error the dialog stays open with what
    // was typed.
    dialog->close();
  } catch (const std::exception& e) {
    messageBox(std::string("GetAmbientObject: ") + e.what(), Icon::None);
  }
}

} // namespace quarrane::windows
