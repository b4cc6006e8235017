// The navigation commands' dialogs and list windows: the entity-type choice, the relation-type
// choice, the ambient-object input and the windows that list what the commands found.
#pragma once

#include <QDialog>
#include <QWidget>

#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace quarrane::windows {

// "Selecting types...": several entity types can be chosen; the answer stays after the dialog
// is hidden. Closing it with its close box is Cancel.
class frmSelectTypes : public QDialog {
  Q_OBJECT
public:
  explicit frmSelectTypes(QWidget* owner);
  QLabel* Label1;
  QListWidget* lsListTypes;
  QPushButton* btOK;
  QPushButton* btCancel;
  std::string sEntTypes; // "|" before each chosen type
  std::string IsOK;      // "True" after OK, "False" after Cancel
  std::vector<std::string> entries() const;
  std::vector<std::string> chosen() const;
  void addEntry(const std::string& type);
  void btOK_Click();
  void btCancel_Click();

protected:
  void reject() override;
};

// "Please select types...": one relation type and a side.
class frmSelRelTypes : public QDialog {
  Q_OBJECT
public:
  explicit frmSelRelTypes(QWidget* owner);
  QLabel* Label1;
  QListWidget* lsListTypes;
  QRadioButton* Option1; // left
  QRadioButton* Option2; // right
  QPushButton* OKButton;
  QPushButton* CancelButton;
  std::string sId;

protected:
  void reject() override;
};

// "Input Data...": a source file id and a selection position.
class frmSelAmbientObjects : public QDialog {
  Q_OBJECT
public:
  explicit frmSelAmbientObjects(QWidget* owner);
  QLineEdit* fldFileId;
  QLineEdit* fldSel;
  QPushButton* btOk;
  QPushButton* btCancel;
};

// A window whose list fills it; commands append lines. Closing it discards it with its lines.
class ListWindow : public QWidget {
  Q_OBJECT
public:
  ListWindow(const char* caption, QWidget* owner);
  QListWidget* lsList;
  void append(const std::vector<std::string>& lines);
  std::vector<std::string> lines() const;
};

} // namespace quarrane::windows
