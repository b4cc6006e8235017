/*
 * Builds the dialogs that ask for entity types, a relation type with a side, or a file id with a
 * position, and the windows that list lines of text. Each constructor registers its form with
 * FormServices, then creates and lays out the widgets. frmSelectTypes wires both its buttons here:
 * the handlers store the answer in public fields and hide the dialog, so the caller reads the
 * fields afterwards. frmSelRelTypes connects neither button and frmSelAmbientObjects only Cancel,
 * which leaves the confirming action to the code that opens them.
 */
#include "quarrane/windows/Dialogs.h"

#include "platform/gui/FormServices.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace quarrane::windows {

namespace {
QString q(const std::string& s) {
  return QString::fromStdString(s);
}

// The returned layout has no parent until the caller passes it to addLayout, which takes
// ownership. The stretch comes first, so it pushes both buttons to the right.
QHBoxLayout* buttonRow(QPushButton* a, QPushButton* b) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(a);
  row->addWidget(b);
  return row;
}
} // namespace

frmSelectTypes::frmSelectTypes(QWidget* owner) : QDialog(owner) {
  setWindowTitle("Selecting types...");
  platform::gui::FormServices::RegisterForm(this);
  Label1 = new QLabel("Please, select types of entities (nothing ~ everything):");
  lsListTypes = new QListWidget;
  lsListTypes->setSelectionMode(QAbstractItemView::MultiSelection);
  btOK = new QPushButton("OK");
  btCancel = new QPushButton("Cancel");
  btOK->setDefault(true);
  // Setting the layout on the dialog makes the dialog the parent of the widgets added to it, so
  // they are deleted with it although they were created without a parent.
  auto* box = new QVBoxLayout(this);
  box->addWidget(Label1);
  box->addWidget(lsListTypes);
  box->addLayout(buttonRow(btOK, btCancel));
  connect(btOK, &QPushButton::clicked, this, &frmSelectTypes::btOK_Click);
  connect(btCancel, &QPushButton::clicked, this, &frmSelectTypes::btCancel_Click);
  resize(360, 300);
}

std::vector<std::string> frmSelectTypes::entries() const {
  std::vector<std::string> out;
  for (int i = 0; i < lsListTypes->count(); ++i)
    out.push_back(lsListTypes->item(i)->text().toStdString());
  return out;
}

// Walks the rows from top to bottom, so the result follows list order, not the order of the
// clicks. No selection gives an empty vector.
std::vector<std::string> frmSelectTypes::chosen() const {
  std::vector<std::string> out;
  for (int i = 0; i < lsListTypes->count(); ++i)
    if (lsListTypes->item(i)->isSelected())
      out.push_back(lsListTypes->item(i)->text().toStdString());
  return out;
}

void frmSelectTypes::addEntry(const std::string& type) {
  lsListTypes->addItem(q(type));
}

// Rebuilds sEntTypes from nothing, so an earlier answer doesn't pile up. With A and C selected it
// becomes "|A|C"; with no selection it is empty, which the label presents as everything.
void frmSelectTypes::btOK_Click() {
  sEntTypes.clear();
  for (const std::string& t : chosen())
    sEntTypes += "|" + t;
  IsOK = "True";
  hide();
}

// sEntTypes keeps what the last OK stored, so IsOK has to be checked before it is read.
void frmSelectTypes::btCancel_Click() {
  IsOK = "False";
  hide();
}

// Esc and the close box answer as Cancel, so a command never reads an answer left from before.
void frmSelectTypes::reject() {
  btCancel_Click();
  QDialog::reject();
}

frmSelRelTypes::frmSelRelTypes(QWidget* owner) : QDialog(owner) {
  setWindowTitle("Please select types...");
  platform::gui::FormServices::RegisterForm(this);
  Label1 = new QLabel("Please select types of relations that will be shown(nothing ~ everything):");
  lsListTypes = new QListWidget;
  lsListTypes->setSelectionMode(QAbstractItemView::SingleSelection);
  Option1 = new QRadioButton("Left relations will be showen");
  Option2 = new QRadioButton("Right relations will be showen");
  Option2->setChecked(true);
  OKButton = new QPushButton("OK");
  CancelButton = new QPushButton("Cancel");
  OKButton->setDefault(true);
  auto* box = new QVBoxLayout(this);
  box->addWidget(Label1);
  box->addWidget(lsListTypes);
  box->addWidget(Option1);
  box->addWidget(Option2);
  box->addLayout(buttonRow(OKButton, CancelButton));
  resize(420, 320);
}

// The close box is the Cancel button (the owner connects it).
void frmSelRelTypes::reject() {
  // click() emits the same signal as a mouse click, so the owner's handler also runs for Esc. It
  // does nothing while the button is disabled.
  CancelButton->click();
  QDialog::reject();
}

frmSelAmbientObjects::frmSelAmbientObjects(QWidget* owner) : QDialog(owner) {
  setWindowTitle("Input Data...");
  platform::gui::FormServices::RegisterForm(this);
  // The dialog is deleted when it closes, so the field texts must be read before that and no
  // pointer to it kept afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  fldFileId = new QLineEdit;
  fldSel = new QLineEdit;
  btOk = new QPushButton("Confirm");
  btCancel = new QPushButton("Cancel");
  btOk->setDefault(true);
  btOk->setAutoDefault(true);
  auto* box = new QVBoxLayout(this);
  box->addWidget(new QLabel("Please, enter input data:"));
  auto* fields = new QHBoxLayout;
  fields->addWidget(new QLabel("FileId:"));
  fields->addWidget(fldFileId);
  fields->addWidget(new QLabel("Sel:"));
  fields->addWidget(fldSel);
  box->addLayout(fields);
  box->addLayout(buttonRow(btOk, btCancel));
  connect(btCancel, &QPushButton::clicked, this, &QDialog::close);
}

// Qt::Window makes this a top-level window even with an owner, which still deletes it if it is
// open when the owner goes.
ListWindow::ListWindow(const char* caption, QWidget* owner) : QWidget(owner, Qt::Window) {
  setWindowTitle(caption);
  platform::gui::FormServices::RegisterForm(this);
  setAttribute(Qt::WA_DeleteOnClose);
  lsList = new QListWidget;
  lsList->setUniformItemSizes(true);
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(lsList);
  resize(420, 300);
}

void ListWindow::append(const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    lsList->addItem(q(line));
  lsList->scrollToBottom();
}

std::vector<std::string> ListWindow::lines() const {
  std::vector<std::string> out;
  for (int i = 0; i < lsList->count(); ++i)
    out.push_back(lsList->item(i)->text().toStdString());
  return out;
}

} // namespace quarrane::windows
