// The find window: searches one column of the browser's current grid for cells that match a
// pattern, from the current row in the chosen direction, wrapping once, and selects the row it
// finds. The search lets the window's events run between rows, so Cancel stops it at once.
#pragma once

#include "quarrane/browser/Find.h"

#include <QDialog>

#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QStatusBar;

namespace quarrane::windows {

class frmMain;

class frmFind : public QDialog {
  Q_OBJECT
public:
  explicit frmFind(frmMain& main);

  void Fill();
  void cmdFind_Click();
  void cmdCancel_Click();
  bool searching() const { return searching_; }
  bool fresh() const { return search_.fresh; }
  const std::vector<std::string>& history() const { return history_; }

  bool bDoUnload = false;
  QLabel* lblFindIn;
  QComboBox* cbFields;
  QLabel* lblFindWhat;
  QComboBox* cbFind;
  QComboBox* cbDir;
  QPushButton* cmdFind;
  QPushButton* cmdCancel;
  QStatusBar* sbFind;
  QLabel* panel1;
  QLabel* panel2;

  void SetFindStatus(const std::string& p1, const std::string& p2);

protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  void changeEvent(QEvent* event) override;

private:
  void LockFindControls();
  void UnlockFindControls();
  void AddFindHistory();
  frmMain& main_;
  browser::FindSearch search_;
  std::vector<std::string> history_;
  bool searching_ = false;
  bool selecting_ = false;
};

} // namespace quarrane::windows
