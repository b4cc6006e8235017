// Quarrane's windows on the offscreen platform: the menus and their shortcuts, the tabs, the
// entity grid's chunked loading as the view scrolls, sorting, following a relation, the find
// window, the navigation commands with their dialogs, and the verifier window.
#include "platform/db/Sqlite.h"
#include "quarrane/browser/Browser.h"
#include "quarrane/windows/Dialogs.h"
#include "quarrane/windows/frmFind.h"
#include "quarrane/windows/frmMain.h"
#include "quarrane/windows/frmVerify.h"
#include "suite/modeltable/ZjfFormat.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSplitter>
#include <QGroupBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>

using namespace quarrane::windows;
using quarrane::browser::QuarraneGlobals;
namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Runs fn once the modal dialog that the next call opens is showing.
template <class Fn> void whenModal(Fn fn) {
  QTimer::singleShot(0, [fn] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) { // not up yet: try again
      whenModal(fn);
      return;
    }
    fn(modal);
  });
}

std::vector<std::string> column(const quarrane::browser::Grid& g, int col) {
  std::vector<std::string> out;
  for (int64_t i = 1; i < g.rows(); ++i)
    out.push_back(g.text(i, col));
  return out;
}

} // namespace

class WindowsTest : public QObject {
  Q_OBJECT

  fs::path root_;
  std::unique_ptr<QuarraneGlobals> globals_;
  std::unique_ptr<frmMain> main_;

  std::string sample() {
    for (const char* name : {"Sample.zjf", "Sample.mdb"}) {
      platform::db::Database db(root_ / name, platform::db::Database::Mode::Create);
      db.exec(readFile(fs::path(QUARRANE_TEST_DATA) / (std::string(name) + ".sql")));
    }
    return (root_ / "Sample.zjf").string();
  }

  // n entities S1.. of the types T0, T1, T2 in turn, with captions that sort as numbers.
  std::string large(int n) {
    suite::modeltable::ZjfWriter w(root_ / "Large.zjf");
    w.setting("ModelName", "Cobol");
    w.file("1", "BIG.cbl", "BIG");
    for (int i = 1; i <= n; ++i) {
      suite::modeltable::EntityRow e;
      e.entityId = "S" + std::to_string(i);
      e.entityType = "T" + std::to_string(i % 3);
      e.seqNo = i;
      e.caption = std::to_string(n - i);
      w.entity(e);
    }
    w.commit();
    return (root_ / "Large.zjf").string();
  }

  frmMain& open(const std::string& file) {
    main_->browser().Open_File(file, false);
    main_->ShowEntityGrids(true);
    main_->syncGrids();
    main_->show();
    QTest::qWait(10);
    return *main_;
  }

  // Clicks a data row's cell (row from 1) of a view.
  void clickCell(QTableView* view, int64_t row, int col) {
    QModelIndex index = view->model()->index(static_cast<int>(row - 1), col);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
  }

private slots:
  void init() {
    static int serial = 0;
    root_ = fs::temp_directory_path() /
            ("qw-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    fs::remove_all(root_);
    fs::create_directories(root_);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    globals_ = std::make_unique<QuarraneGlobals>();
    main_ = std::make_unique<frmMain>(*globals_);
  }

  void cleanup() {
    main_.reset();
    globals_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void menusCaptionsAndShortcuts() {
    frmMain& w = *main_;
    struct Item {
      QAction* action;
      const char* text;
      const char* key;
    } items[] = {
        {w.mnuOpen, "&Open...", "F3"},          {w.mnuClose, "&Close", "F4"},
        {w.mnuUpgrade, "&Upgrade", "F5"},       {w.mnuSave, "Save", "F6"},
        {w.mnuExit, "&Exit", ""},               {w.mnuFind, "&Find...", "Ctrl+F"},
        {w.mnuGenDumps, "&GenDump", "Ctrl+G"},  {w.mnuGenDumpZjf, "&GenDumpZjf", "Ctrl+C"},
        {w.mnuDelEntity, "&Delete Entity", "Ctrl+D"}, {w.mnuVerify, "&Verify", "Ctrl+V"},
        {w.mnuAmbObject, "Get Ambient &Object", ""}, {w.mnuRelEntities, "Get &Related Entities", ""},
        {w.mnuAncestor, "&Ancestor", ""},       {w.mnuSubtree, "&Subtree", ""},
        {w.mnuChildren, "&Children", ""},       {w.mnuLoad, "Full Load TGS", ""},
    };
    for (const Item& i : items) {
      QCOMPARE(i.action->text(), QString(i.text));
      QCOMPARE(i.action->shortcut().toString(), QString(i.key));
    }
    QStringList top;
    for (QAction* a : w.menuBar()->actions())
      top << a->text();
    QCOMPARE(top, (QStringList{"&File", "&Actions", "&Options"}));
    QCOMPARE(w.mnuVerFunctions->title(), QString("Verify &Functions..."));
    QCOMPARE(w.windowTitle(), QString("Quarrane"));
    QStringList tabs;
    for (int i = 0; i < w.tsTables->count(); ++i)
      tabs << w.tsTables->tabText(i) + "/" + w.tsTables->tabToolTip(i);
    QCOMPARE(tabs, (QStringList{"TGS/TGS Table", "TGP/TGP Table", "Settings/Settings Table"}));
    // Without a file the commands that need the entity table are off.
    QVERIFY(!w.mnuFind->isEnabled());
    QVERIFY(!w.mnuVerify->isEnabled());
    QVERIFY(!w.mnuVerFunctions->isEnabled());
    QVERIFY(!w.mnuDelEntity->isEnabled());

    std::string file = sample();
    open(file);
    QCOMPARE(w.windowTitle(), QString::fromStdString(file + " - Quarrane"));
    QVERIFY(w.mnuFind->isEnabled() && w.mnuVerFunctions->isEnabled());
    QCOMPARE(w.sbLoadPanel->text(), QString("Ready"));
    // Ctrl+F from the grid opens the find window; F4 closes the file.
    w.activateWindow();
    w.fgTGS->setFocus();
    QTest::keyClick(w.fgTGS, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(w.find().isVisible());
    QCOMPARE(w.find().windowTitle(), QString("Find in TGS table"));
    w.find().cmdCancel_Click(); // hides it
    // Ctrl+C over the grid is the entity dump, not the grid's own copy.
    w.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&w));
    w.fgTGS->setFocus();
    QTest::keyClick(w.fgTGS, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(fs::exists(file + ".xml"));
    QTest::keyClick(w.fgTGS, Qt::Key_F4);
    QCOMPARE(w.windowTitle(), QString("Quarrane"));
    QVERIFY(!w.mnuFind->isEnabled());
    QCOMPARE(w.browser().fgTGS.rows(), 2);
    QVERIFY(!globals_->gTableFile);
    // F3 asks for a file; cancelling changes nothing.
    bool asked = false;
    w.openDialog = [&]() -> std::optional<std::string> {
      asked = true;
      return std::nullopt;
    };
    w.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&w));
    QTest::keyClick(w.tsTables, Qt::Key_F3);
    QVERIFY(asked);
    w.openDialog = [&]() -> std::optional<std::string> { return file; };
    w.mnuOpen->trigger();
    QCOMPARE(w.browser().fgTGS.rows(), 6);
  }

  void tabsLoadTheirTableOnce() {
    // Without a file a tab click does nothing.
    main_->show();
    QTest::mouseClick(main_->tsTables, Qt::LeftButton, {}, main_->tsTables->tabRect(1).center());
    QVERIFY(!main_->browser().tgpLoaded);
    QVERIFY(!main_->browser().CurrentTable());
    main_->tsTables->setCurrentIndex(0);
    frmMain& w = open(sample());
    QCOMPARE(w.tabPages->currentWidget(), static_cast<QWidget*>(w.Splitter));
    QVERIFY(!w.browser().tgpLoaded);
    QTest::mouseClick(w.tsTables, Qt::LeftButton, {}, w.tsTables->tabRect(1).center());
    QVERIFY(w.browser().tgpLoaded);
    QCOMPARE(w.tabPages->currentWidget(), static_cast<QWidget*>(w.fgTGP));
    QCOMPARE(column(w.browser().fgTGP, 1), (std::vector<std::string>{"PAYROLL.cbl", "EMPREC.cpy"}));
    QCOMPARE(w.fgTGP->model()->rowCount(), 2);
    // A second visit shows the grid as it was: no second load.
    w.browser().fgTGP.setText(1, 1, "kept");
    w.tsTables->setCurrentIndex(2);
    QCOMPARE(column(w.browser().fgSettings, 0),
             (std::vector<std::string>{"CreatedTime", "ModelName", "ByteSize"}));
    QCOMPARE(w.lblSelected->text(), QString("Selected record: 1 of 3"));
    w.tsTables->setCurrentIndex(1);
    QCOMPARE(w.browser().fgTGP.text(1, 1), std::string("kept"));
    w.tsTables->setCurrentIndex(0);
    QCOMPARE(w.tabPages->currentWidget(), static_cast<QWidget*>(w.Splitter));
    QCOMPARE(w.browser().CurrentTable(), &w.browser().fgTGS);
    QVERIFY(w.Splitter->isVisible());
  }

  void selectionReloadsRelationsAndFollowsThem() {
    frmMain& w = open(sample());
    auto& b = w.browser();
    w.fgTGS->setFocus();
    clickCell(w.fgTGS, 3, 1); // S3: PERFORMS S2, USES S4 and SA
    QCOMPARE(b.fgTGS.rowSel, 3);
    QCOMPARE(w.lblSelected->text(), QString("Selected record: 3 of 5"));
    QCOMPARE(column(b.fgTGR, 3), (std::vector<std::string>{"S2", "S4", "SA"}));
    QCOMPARE(column(b.fgTGA, 0), (std::vector<std::string>{"Verb", "Note"}));
    QCOMPARE(w.fgTGR->model()->rowCount(), 3);
    QCOMPARE(w.fgTGR->model()->data(w.fgTGR->model()->index(0, 0)).toString(),
             QString("PERFORMS"));
    // Double-clicking the second relation selects S4's whole row in the entity grid.
    w.fgTGR->setFocus();
    QCOMPARE(b.CurrentTable(), &b.fgTGR);
    QModelIndex rel = w.fgTGR->model()->index(1, 3);
    QTest::mouseClick(w.fgTGR->viewport(), Qt::LeftButton, {}, w.fgTGR->visualRect(rel).center());
    QTest::mouseDClick(w.fgTGR->viewport(), Qt::LeftButton, {}, w.fgTGR->visualRect(rel).center());
    QCOMPARE(b.CurrentTable(), &b.fgTGS);
    QCOMPARE(b.fgTGS.row, 4);
    QCOMPARE(b.fgTGS.rowSel, 4);
    QCOMPARE(b.fgTGS.colSel, 15);
    QCOMPARE(w.fgTGS->selectionModel()->selectedIndexes().size(), 16);
    QCOMPARE(w.lblSelected->text(), QString("Selected record: 4 of 5"));
    QCOMPARE(column(b.fgTGR, 1), std::vector<std::string>{"Right"}); // S3 uses S4
    // The right button opens the Actions menu over the current grid; the left one does not.
    QTimer::singleShot(50, [&] {
      QVERIFY(w.mnuActions->isVisible());
      w.mnuActions->close();
    });
    QTest::mouseClick(w.fgTGS->viewport(), Qt::RightButton, {}, QPoint(20, 20));
    QTest::qWait(100);
    QVERIFY(!w.mnuActions->isVisible());
  }

  void sortingRules() {
    frmMain& w = open(large(12));
    auto& b = w.browser();
    auto dbl = [&](int col) {
      QModelIndex i = w.fgTGS->model()->index(0, col);
      w.fgTGS->scrollTo(i);
      QTest::mouseClick(w.fgTGS->viewport(), Qt::LeftButton, {}, w.fgTGS->visualRect(i).center());
      QTest::mouseDClick(w.fgTGS->viewport(), Qt::LeftButton, {}, w.fgTGS->visualRect(i).center());
    };
    w.fgTGS->setFocus();
    dbl(13); // Caption sorts as numbers: 0, 1, ... 11
    std::vector<std::string> numbers;
    for (int i = 0; i < 12; ++i)
      numbers.push_back(std::to_string(i));
    QCOMPARE(column(b.fgTGS, 13), numbers);
    dbl(1); // EntityId sorts as text: S1, S10, S11, S12, S2 ...
    std::vector<std::string> ids = column(b.fgTGS, 1);
    QCOMPARE(std::vector<std::string>(ids.begin(), ids.begin() + 5),
             (std::vector<std::string>{"S1", "S10", "S11", "S12", "S2"}));
    QCOMPARE(w.fgTGS->model()->data(w.fgTGS->model()->index(1, 1)).toString(), QString("S10"));
  }

  void scrollingLoadsTheNextChunk() {
    frmMain& w = open(large(5000));
    auto& b = w.browser();
    QCOMPARE(b.fgTGS.rows(), 5001);
    QCOMPARE(b.nextRow(), 1002);
    QCOMPARE(b.fgTGS.text(1001, 1), std::string("S1001"));
    QVERIFY(b.fgTGS.text(1002, 1).empty());
    QCOMPARE(w.fgTGS->model()->rowCount(), 5000);
    // Rows 800 before the next row: nothing to load.
    w.fgTGS->scrollTo(w.fgTGS->model()->index(1001 - 800, 0), QAbstractItemView::PositionAtTop);
    QCOMPARE(b.nextRow(), 1002);
    // 400 before it: the next chunk comes in.
    w.fgTGS->scrollTo(w.fgTGS->model()->index(1001 - 400, 0), QAbstractItemView::PositionAtTop);
    QCOMPARE(b.fgTGS.topRow, 602);
    QCOMPARE(b.nextRow(), 2002);
    QCOMPARE(b.fgTGS.text(2001, 1), std::string("S2001"));
    QCOMPARE(w.fgTGS->model()->data(w.fgTGS->model()->index(2000, 1)).toString(),
             QString("S2001"));
    QVERIFY(w.fgTGS->isEnabled());
    QCOMPARE(w.sbLoadPanel->text(), QString("Ready"));
    // The scroll bar dragged to its end loads the rows there.
    w.fgTGS->verticalScrollBar()->setValue(w.fgTGS->verticalScrollBar()->maximum());
    QCOMPARE(b.fgTGS.text(5000, 1), std::string("S5000"));
    QVERIFY(!b.fgTGS.text(4500, 1).empty());
  }

  void findWindowSearchesAndCancels() {
    frmMain& w = open(large(3000));
    auto& b = w.browser();
    frmFind& f = w.find();
    w.fgTGS->setFocus();
    clickCell(w.fgTGS, 1, 1);
    w.mnuFind->trigger();
    QVERIFY(f.isVisible());
    QCOMPARE(f.cbFields->currentText(), QString("EntityId"));
    QCOMPARE(f.cbFind->currentText(), QString("S1"));
    // Cancel while it runs (the rows still load as it goes): it stops without a message, leaves
    // the selection and the panels empty, and the windows are usable again.
    QTimer poll;
    connect(&poll, &QTimer::timeout, &f, [&] {
      if (f.searching())
        QTest::mouseClick(f.cmdCancel, Qt::LeftButton);
    });
    poll.start(0);
    f.cbFind->setEditText("nothing*");
    f.cmdFind_Click();
    poll.stop();
    QVERIFY(!f.searching());
    QVERIFY(w.shownMessages.empty());
    QCOMPARE(f.panel1->text() + f.panel2->text(), QString());
    QCOMPARE(b.fgTGS.rowSel, 1);
    QVERIFY(!b.allLoaded());
    QVERIFY(w.browserEnabled() && f.cmdFind->isEnabled());
    QCOMPARE(f.history(), std::vector<std::string>{"nothing*"});
    // A row beyond the loaded chunk: the search loads it through the grid model.
    f.cbFind->setEditText("s2500");
    f.cmdFind_Click();
    QCOMPARE(f.panel2->text(), QString("Found"));
    QCOMPARE(b.fgTGS.rowSel, 2500);
    QCOMPARE(b.fgTGS.text(2500, 1), std::string("S2500"));
    QCOMPARE(w.lblSelected->text(), QString("Selected record: 2500 of 3000"));
    QVERIFY(w.browserEnabled());
    QCOMPARE(f.history(), (std::vector<std::string>{"s2500", "nothing*"}));
    // Again from the find: nothing further down, so "searched", no wrap.
    f.cmdFind_Click();
    QCOMPARE(w.shownMessages.back(), std::string("The specified field has been searched."));
    QCOMPARE(b.fgTGS.rowSel, 2500);
    // The next search wraps and finds it again.
    f.cmdFind_Click();
    QCOMPARE(b.fgTGS.rowSel, 2500);
    QCOMPARE(f.panel2->text(), QString("Found"));
    // A pattern that matches nothing: "Not Found" after the wrap.
    f.cbFind->lineEdit()->clear();
    QTest::keyClicks(f.cbFind->lineEdit(), "nothing"); // typing makes the search fresh
    f.cmdFind_Click();
    QCOMPARE(f.panel1->text() + "/" + f.panel2->text(), QString("Done/Not Found"));
    QCOMPARE(w.shownMessages.back(), std::string("The search item was not found."));
    // The close box hides the window; it keeps its history.
    f.close();
    QVERIFY(!f.isVisible());
    w.mnuFind->trigger();
    QCOMPARE(f.cbFind->count(), 3); // s2500, nothing, nothing*
  }

  void viewsAndTheirDialogs() {
    frmMain& w = open(sample());
    auto& b = w.browser();
    w.fgTGS->setFocus();
    clickCell(w.fgTGS, 1, 1); // S1, the program
    // Subtree with PARAGRAPH and STATEMENT chosen.
    whenModal([&](QWidget* d) {
      auto* dialog = qobject_cast<frmSelectTypes*>(d);
      QVERIFY(dialog);
      QCOMPARE(dialog->entries(), (std::vector<std::string>{"PROGRAM", "PARAGRAPH", "STATEMENT",
                                                             "VARI\"ABLE", "VARIABLE"}));
      dialog->lsListTypes->item(1)->setSelected(true);
      dialog->lsListTypes->item(2)->setSelected(true);
      dialog->btOK->click();
    });
    w.mnuSubtree->trigger();
    QVERIFY(w.subTreeWindow());
    QCOMPARE(w.subTreeWindow()->lines(),
             (std::vector<std::string>{"Selected types:", " PARAGRAPH", " STATEMENT",
                                       "SubTree for entity: S1", "  0:1:S2:PARAGRAPH",
                                       "  1:1:S3:STATEMENT"}));
    // The close box of the type dialog is Cancel: no output.
    whenModal([](QWidget* d) { d->close(); });
    w.mnuSubtree->trigger();
    QCOMPARE(w.subTreeWindow()->lines().size(), 6u);
    QCOMPARE(w.selectTypes().IsOK, std::string("False"));

    w.mnuChildren->trigger();
    QCOMPARE(w.childrenWindow()->lines(),
             (std::vector<std::string>{"Children for entity: S1",
                                       "0: SeqNo=2: EntityId=1:S2: Type=PARAGRAPH",
                                       "1: SeqNo=5: EntityId=2:SA: Type=VARIABLE"}));

    // Ancestor of S3 of type PROGRAM: the selection ends on S1's row.
    clickCell(w.fgTGS, 3, 1);
    whenModal([](QWidget* d) {
      auto* dialog = qobject_cast<frmSelectTypes*>(d);
      for (int i = 0; i < dialog->lsListTypes->count(); ++i)
        dialog->lsListTypes->item(i)->setSelected(dialog->lsListTypes->item(i)->text() ==
                                                  "PROGRAM");
      dialog->btOK->click();
    });
    w.mnuAncestor->trigger();
    QCOMPARE(b.fgTGS.rowSel, 1);
    QCOMPARE(b.fgTGS.row, 3);
    QCOMPARE(w.lblSelected->text(), QString("Selected record: 1 of 5"));

    // Related entities: S3's relations on the left, one type chosen.
    clickCell(w.fgTGS, 3, 1);
    whenModal([](QWidget* d) {
      auto* dialog = qobject_cast<frmSelRelTypes*>(d);
      QVERIFY(dialog && dialog->lsListTypes->count() > 0);
      QVERIFY(dialog->Option2->isChecked());
      for (int i = 0; i < dialog->lsListTypes->count(); ++i)
        if (dialog->lsListTypes->item(i)->text() == "USES")
          dialog->lsListTypes->item(i)->setSelected(true);
      dialog->Option1->setChecked(true);
      dialog->OKButton->click();
    });
    w.mnuRelEntities->trigger();
    QVERIFY(w.relsWindow());
    QCOMPARE(w.relsWindow()->lines(),
             (std::vector<std::string>{"Selected types:", " USES", "Left relations for entity: S3",
                                       " - encountered: 2"}));
    QCOMPARE(w.selRelTypes().lsListTypes->count(), 0);

    // Ambient objects: letters in FileId keep the dialog open; 12.5 asks for 12.
    w.mnuAmbObject->trigger();
    frmSelAmbientObjects* amb = w.selAmbientObjects();
    QVERIFY(amb && amb->isVisible());
    amb->fldFileId->setText("abc");
    amb->fldSel->setText("12.5");
    amb->btOk->click();
    QVERIFY(amb->isVisible());
    QVERIFY(!w.ambObjectsWindow());
    amb->fldFileId->setText("1");
    amb->btOk->click();
    QTest::qWait(10);
    QVERIFY(!w.selAmbientObjects());
    std::vector<std::string> lines = w.ambObjectsWindow()->lines();
    QVERIFY(lines.size() >= 3);
    QCOMPARE(std::vector<std::string>(lines.begin(), lines.begin() + 3),
             (std::vector<std::string>{"Ambient Objects for", "  File = 1", "  FromSel = 12.5"}));
  }

  void verifierWindowReportCopyAndStop() {
    frmMain& w = open(sample());
    // A run before the window is shown (the command line's) keeps its report.
    QVERIFY(w.verifyWindow(nullptr).run(w.browser().fileName));
    QVERIFY(w.verifier().report().size() > 3);
    QCOMPARE(w.verifyWindow(nullptr).lstVerify->count(),
             static_cast<int>(w.verifier().report().size()));
    w.mnuVerify->trigger();
    frmVerify* v = w.verifyWindowIfLoaded();
    QVERIFY(v && v->isVisible());
    const auto& report = w.verifier().report();
    QVERIFY(report.size() > 3);
    QCOMPARE(report.front(), std::string("--------------------Verification: TGS--------------------"));
    QCOMPARE(v->lstVerify->count(), static_cast<int>(report.size()));
    for (int i = 0; i < v->lstVerify->count(); ++i)
      QCOMPARE(v->lstVerify->item(i)->text().toStdString(), report[static_cast<size_t>(i)]);
    QCOMPARE(v->lstVerify->currentRow(), v->lstVerify->count() - 1);
    QCOMPARE(v->stopPanel->text(), QString("Done"));
    QVERIFY(!v->pbVerify->isVisible());
    v->mnuCopy->trigger();
    QCOMPARE(QApplication::clipboard()->text().toStdString(), w.verifier().reportText());
    QVERIFY(QApplication::clipboard()->text().endsWith("\r\n"));
    // The stop panel between runs shows "Cancel"; the next run still runs to its end.
    QTest::mouseClick(v->stopPanel, Qt::LeftButton);
    QCOMPARE(v->stopPanel->text(), QString("Cancel"));
    QVERIFY(w.verifier().stopFlag);
    w.mnuVerify->trigger();
    QCOMPARE(v->stopPanel->text(), QString("Done"));
    // A click on the stop panel during a run stops it within the pass.
    w.mnuClose->trigger();
    QTest::qWait(10);
    open(large(4000));
    QTimer poll;
    bool clicked = false;
    connect(&poll, &QTimer::timeout, this, [&] {
      frmVerify* running = w.verifyWindowIfLoaded();
      if (!clicked && running && running->running() && !w.verifier().report().empty()) {
        clicked = true;
        QTest::mouseClick(running->stopPanel, Qt::LeftButton);
      }
    });
    poll.start(0);
    w.mnuVerify->trigger();
    poll.stop();
    v = w.verifyWindowIfLoaded();
    QVERIFY(clicked);
    QCOMPARE(v->stopPanel->text(), QString("Cancel"));
    QCOMPARE(v->lstVerify->count(), static_cast<int>(w.verifier().report().size()));
    for (const std::string& line : w.verifier().report())
      QVERIFY(line.find("Verification: TGR") == std::string::npos);
    // Closing the file unloads the window and its report.
    w.mnuClose->trigger();
    QTest::qWait(10);
    QVERIFY(!w.verifyWindowIfLoaded());
    QVERIFY(w.verifier().report().empty());
  }
};

QTEST_MAIN(WindowsTest)
#include "Windows_test.moc"
