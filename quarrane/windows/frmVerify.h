// The verifier window: the report of the verification as a list, the progress of the pass in the
// status bar, the stop panel and the Copy menu. The verifier core runs the passes; the window
// shows its report as it grows, each time the core lets window events run.
#pragma once

#include "quarrane/verifier/Verifier.h"

#include <QMainWindow>

class QLabel;
class QListWidget;
class QProgressBar;

namespace quarrane::windows {

class frmVerify : public QMainWindow {
  Q_OBJECT
public:
  frmVerify(verifier::Verifier& verifier, QWidget* owner);

  // The list, the progress bar and the stop panel follow the core.
  void sync();
  void mnuCopy_Click();
  // Runs DoVerify with the window shown; true when the passes ran.
  bool run(const std::string& fileName);
  bool running() const { return running_; }

  QListWidget* lstVerify;
  QProgressBar* pbVerify;
  QLabel* stopPanel;
  QAction* mnuCopy;

protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  verifier::Verifier& verifier_;
  size_t shown_ = 0;
  bool running_ = false;
  bool closedWhileRunning_ = false;
};

} // namespace quarrane::windows
