// The launcher: pick a job file, type its parameters, press Run. The job runs inside the click on
// the program's one thread; the event pump of the log and the request poll keeps the window
// painting and the ring turning meanwhile. The last job file and parameters are kept per user.
#pragma once

#include "strandel/windows/ProgressRing.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

namespace strandel::windows {

// The job box: a file name to type, or to pick with the button's file dialog.
class JobBox : public QWidget {
  Q_OBJECT
public:
  static constexpr const char* Filter = "ZQo Script (*.zqo);;Job Script (*.sj);;All files (*)";
  static constexpr const char* DialogTitle = "Select ZelvaQorn Job file";

  explicit JobBox(QWidget* parent = nullptr);
  QString Value() const { return edit_->text(); }
  void SetValue(const QString& value) { edit_->setText(value); }
  QLineEdit* Edit() { return edit_; }
  QToolButton* Browse() { return browse_; }

public slots:
  void BrowseForFile();

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  QLineEdit* edit_;
  QToolButton* browse_;
};

class frmMain : public QWidget {
  Q_OBJECT
public:
  explicit frmMain(QWidget* parent = nullptr);

  void CmdRun_Click();
  void CmdExit_Click();
  void Prm_Change();

  QLabel* Label1;
  JobBox* Job;
  QLabel* Label2;
  QPlainTextEdit* Prm;
  QWidget* pbHolder;
  QPushButton* CmdRun;
  QPushButton* CmdExit;
  QLabel* Out;
  ProgressRing* ProgressRing1;
  // The height the parameter box needs beyond its text (its frame and margins), in pixels.
  int BorderAllowance = 0;

  bool Running() const { return running_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  void Form_Load();
  void Form_Unload();
  int textHeight(const QString& text) const;

  bool running_ = false;
  bool centred_ = false;
};

} // namespace strandel::windows
