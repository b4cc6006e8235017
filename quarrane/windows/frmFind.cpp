/*
 * Searches one column of the browser's current grid and selects the row it finds. cmdFind_Click
 * reads the controls, locks them and passes a GridTarget to search_.run, which reads cells and
 * reports progress through it. searching_ links the parts: it is set for the run, cleared by
 * Cancel or by closing, and returned from pump(). User changes to field, direction or text set
 * search_.fresh.
 */
#include "quarrane/windows/frmFind.h"

#include "platform/automation/Dispatch.h"
#include "platform/gui/FormServices.h"
#include "platform/gui/Gui.h"
#include "platform/gui/Twips.h"
#include "quarrane/windows/frmMain.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>

namespace quarrane::windows {

namespace {

QString q(const std::string& s) {
  return QString::fromStdString(s);
}

// The search as the core runs it, over the browser's current grid.
struct GridTarget : browser::FindTarget {
  frmMain& main;
  frmFind& find;
  browser::Grid& grid;
  bool entityGrid;
  // Must stay a reference: frmFind clears its flag while pump() handles events, and a copy would
  // never show that.
  const bool& searching;
  GridTarget(frmMain& m, frmFind& f, browser::Grid& g, const bool& s)
      : main(m), find(f), grid(g),
        entityGrid(platform::automation::equalsIgnoreCase(g.name(), "fgTGS")), searching(s) {}
  int64_t rows() override { return grid.rows(); }
  int64_t currentRow() override { return grid.row; }
  std::string cell(int64_t row, int col) override {
    if (!entityGrid)
      return grid.text(row, col);
    // The entity grid is loaded in chunks, so its cells come through the browser instead of
    // straight from the grid.
    std::string text = main.browser().GetTGSTextMatrix(row, col);
    return text;
  }
  bool pump() override {
    // Events are handled before the flag is returned, so a Cancel click among them is reported by
    // this same call.
    main.processEvents();
    return searching;
  }
  void status(const std::string& a, const std::string& b) override { find.SetFindStatus(a, b); }
};

} // namespace

frmFind::frmFind(frmMain& main) : QDialog(&main), main_(main) {
  setWindowTitle("Find");
  platform::gui::FormServices::RegisterForm(this);
  lblFindIn = new QLabel("Find &In:");
  cbFields = new QComboBox;
  lblFindWhat = new QLabel("&Find What:");
  cbFind = new QComboBox;
  cbFind->setEditable(true);
  cbFind->setInsertPolicy(QComboBox::NoInsert);
  cbFind->setFont(platform::gui::CourierFont());
  cbDir = new QComboBox;
  cbDir->addItems({"Down", "Up"});
  lblFindIn->setBuddy(cbFields);
  lblFindWhat->setBuddy(cbFind);
  cmdFind = new QPushButton("Find &Next");
  cmdFind->setDefault(true);
  cmdCancel = new QPushButton("Cancel");
  sbFind = new QStatusBar;
  sbFind->setSizeGripEnabled(false);
  panel1 = new QLabel;
  panel2 = new QLabel;
  sbFind->addWidget(panel1, 1);
  sbFind->addWidget(panel2, 1);
  auto* grid = new QGridLayout(this);
  grid->addWidget(lblFindIn, 0, 0);
  grid->addWidget(cbFields, 0, 1);
  grid->addWidget(cmdFind, 0, 2);
  grid->addWidget(lblFindWhat, 1, 0);
  grid->addWidget(cbFind, 1, 1);
  grid->addWidget(cmdCancel, 1, 2);
  grid->addWidget(cbDir, 2, 1);
  grid->addWidget(sbFind, 3, 0, 1, 3);
  grid->setColumnStretch(1, 1);
  connect(cmdFind, &QPushButton::clicked, this, &frmFind::cmdFind_Click);
  connect(cmdCancel, &QPushButton::clicked, this, &frmFind::cmdCancel_Click);
  // The signals connected to this fire for user actions only. When AddFindHistory refills the
  // combo box from code, fresh is left alone; otherwise each click on Find Next would set it.
  auto changed = [this] { search_.fresh = true; };
  connect(cbFields, &QComboBox::activated, this, changed);
  connect(cbDir, &QComboBox::activated, this, changed);
  connect(cbFind->lineEdit(), &QLineEdit::textEdited, this, changed);
  resize(platform::gui::px(6000), sizeHint().height());
}

void frmFind::SetFindStatus(const std::string& p1, const std::string& p2) {
  panel1->setText(q(p1));
  panel2->setText(q(p2));
}

// Takes the field list, the chosen field and the search text from the current grid and its
// selected cell. Calls made while cmdFind_Click selects a found row are ignored, so the user's
// pattern and field survive the selection.
void frmFind::Fill() {
  browser::Grid* g = main_.browser().CurrentTable();
  if (selecting_ || !g)
    return;
  cbFields->clear();
  for (int c = 0; c < g->cols(); ++c)
    cbFields->addItem(q(g->text(0, c)));
  cbFields->setCurrentIndex(g->colSel);
  cbFind->setEditText(q(g->text(g->rowSel, g->colSel)));
  cbDir->setCurrentIndex(0);
  // Drops the first two characters of the grid's name: "fgTGS" gives "Find in TGS table".
  setWindowTitle(q("Find in " + (g->name().size() > 2 ? g->name().substr(2) : "") + " table"));
  SetFindStatus("", "");
  search_.fresh = true;
}

void frmFind::AddFindHistory() {
  // The text is copied first because clear() also empties the edit field; setEditText puts it back
  // at the end.
  std::string text = cbFind->currentText().toStdString();
  browser::AddFindHistory(history_, text);
  cbFind->clear();
  for (const std::string& entry : history_)
    cbFind->addItem(q(entry));
  cbFind->setCurrentIndex(cbFind->findText(q(text), Qt::MatchExactly | Qt::MatchCaseSensitive));
  cbFind->setEditText(q(text));
}

void frmFind::LockFindControls() {
  // Focus moves to Cancel before the other controls are disabled, so the keyboard can still stop
  // the search.
  cmdCancel->setFocus();
  // The browser's own widgets, not the window: its owned windows, this one with its Cancel
  // button among them, would go with it.
  main_.setBrowserEnabled(false);
  cbFields->setEnabled(false);
  cbFind->setEnabled(false);
  cbDir->setEnabled(false);
  cmdFind->setEnabled(false);
}

void frmFind::UnlockFindControls() {
  main_.setBrowserEnabled(true);
  cbFields->setEnabled(true);
  cbFind->setEnabled(true);
  cbDir->setEnabled(true);
  cmdFind->setEnabled(true);
  cmdFind->setFocus();
}

void frmFind::cmdFind_Click() {
  // The search handles events while it runs, so this handler can be entered again; the second call
  // must not start another run.
  if (searching_)
    return;
  if (main_.isMinimized()) {
    main_.showNormal();
    activateWindow();
  }
  AddFindHistory();
  browser::Grid* g = main_.browser().CurrentTable();
  if (!g)
    return;
  // The index is -1 when no field is selected, and the run then uses column 0.
  const int col = cbFields->currentIndex();
  const std::string pattern = cbFind->currentText().toStdString();
  const bool down = cbDir->currentIndex() != 1;
  searching_ = true;
  LockFindControls();
  GridTarget target(main_, *this, *g, searching_);
  browser::FindResult result = search_.run(target, col < 0 ? 0 : col, pattern, down);
  const bool quiet = main_.browser().globals().gQuiet;
  switch (result.outcome) {
  case browser::FindOutcome::Found: {
    selecting_ = true;
    browser::Browser& b = main_.browser();
    // The found row's chunk is loaded before the row is selected, so the selection shows it.
    if (g == &b.fgTGS && !b.allLoaded() && b.needsLoad(result.row)) {
      g->topRow = result.row;
      b.fgTGS_Scroll();
    }
    main_.selectWholeRow(*g, result.row);
    main_.fgCurrent_RowColChange();
    main_.fgCurrent_SelChange();
    selecting_ = false;
    SetFindStatus("Done", "Found");
    break;
  }
  case browser::FindOutcome::Searched:
    if (!quiet)
      main_.messageBox("The specified field has been searched.", browser::Icon::Information);
    break;
  case browser::FindOutcome::NotFound:
    if (!quiet)
      main_.messageBox("The search item was not found.", browser::Icon::Information);
    break;
  case browser::FindOutcome::Cancelled:
    break;
  }
  searching_ = false;
  UnlockFindControls();
}

// During a search this only clears the flag and the status. cmdFind_Click is still on the call
// stack and unlocks the controls once run() returns. With no search running, it hides the dialog
// and brings back the browser.
void frmFind::cmdCancel_Click() {
  if (searching_) {
    searching_ = false;
    SetFindStatus("", "");
    return;
  }
  hide();
  main_.show();
}

// Esc follows the Cancel button: the first press stops a running search, the next one hides the
// dialog.
void frmFind::reject() {
  cmdCancel_Click();
}

void frmFind::closeEvent(QCloseEvent* event) {
  // Only with bDoUnload set does the window really close. Otherwise the close is refused and the
  // window hidden, so the history and controls are kept.
  if (bDoUnload) {
    searching_ = false;
    event->accept();
    return;
  }
  event->ignore();
  searching_ = false;
  if (isVisible()) { // the browser's unload of a hidden find window changes nothing
    hide();
    main_.show();
  }
}

void frmFind::changeEvent(QEvent* event) {
  // The grid can change while another window is active, so coming back sets fresh. The same event
  // arrives on losing activation, which isActiveWindow() filters out.
  if (event->type() == QEvent::ActivationChange && isActiveWindow())
    search_.fresh = true;
  QDialog::changeEvent(event);
}

} // namespace quarrane::windows
