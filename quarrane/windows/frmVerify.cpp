/*
 * Shows a verifier's report and progress in a window and lets the user run, stop and copy it. The
 * window keeps no report of its own: sync() copies the verifier's state into the widgets, so
 * whatever changes that state is followed by a sync(). run() stays on the stack for the whole
 * verification, while clicks and closing may arrive in between.
 */
#include "quarrane/windows/frmVerify.h"

#include "platform/gui/FormServices.h"
#include "platform/gui/Twips.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStatusBar>
#include <QStyle>

namespace quarrane::windows {

frmVerify::frmVerify(verifier::Verifier& verifier, QWidget* owner)
    : QMainWindow(owner, Qt::Window), verifier_(verifier) {
  setWindowTitle("Verify");
  platform::gui::FormServices::RegisterForm(this);
  lstVerify = new QListWidget;
  lstVerify->setUniformItemSizes(true);
  lstVerify->setFont(platform::gui::CourierFont());
  setCentralWidget(lstVerify);
  mnuCopy = menuBar()->addAction("&Copy");
  connect(mnuCopy, &QAction::triggered, this, &frmVerify::mnuCopy_Click);
  stopPanel = new QLabel;
  stopPanel->setMinimumWidth(platform::gui::px(1500));
  stopPanel->setToolTip("Stop the verification");
  stopPanel->installEventFilter(this);
  pbVerify = new QProgressBar;
  pbVerify->setTextVisible(false);
  pbVerify->setVisible(false);
  statusBar()->addWidget(stopPanel);
  statusBar()->addWidget(pbVerify, 1);
  resize(platform::gui::px(9000), platform::gui::px(6000));
}

void frmVerify::sync() {
  const auto& report = verifier_.report();
  if (report.size() < shown_) {
    lstVerify->clear();
    shown_ = 0;
  }
  const bool added = report.size() > shown_;
  for (; shown_ < report.size(); ++shown_)
    lstVerify->addItem(QString::fromStdString(report[shown_]));
  if (added) {
    lstVerify->setCurrentRow(lstVerify->count() - 1);
    lstVerify->scrollToBottom();
  }
  pbVerify->setVisible(verifier_.progressVisible);
  if (verifier_.progressMax > 0) {
    // QProgressBar takes int, so the 64-bit counts are capped. A range of 0 to 0 would turn it
    // into a busy indicator, hence the check above.
    pbVerify->setRange(0, static_cast<int>(std::min<int64_t>(verifier_.progressMax, INT32_MAX)));
    pbVerify->setValue(static_cast<int>(std::min<int64_t>(verifier_.progressValue, INT32_MAX)));
  }
  if (running_ && verifier_.status.empty()) {
    const int side = stopPanel->fontMetrics().height();
    stopPanel->setPixmap(style()->standardIcon(QStyle::SP_DialogCancelButton).pixmap(side, side));
  } else {
    stopPanel->setPixmap({});
    stopPanel->setText(QString::fromStdString(verifier_.status));
  }
}

bool frmVerify::run(const std::string& fileName) {
  if (running_)
    return false;
  running_ = true;
  closedWhileRunning_ = false;
  // An empty status while running_ is set makes sync() show the cancel icon instead of the last
  // run's text.
  verifier_.status.clear();
  sync();
  bool ok = verifier_.DoVerify(fileName);
  running_ = false;
  sync();
  // Closed while it ran: the window is gone now, and so is what it held.
  if (closedWhileRunning_)
    verifier_.unload();
  return ok;
}

void frmVerify::mnuCopy_Click() {
  QClipboard* clipboard = QApplication::clipboard();
  clipboard->clear();
  clipboard->setText(QString::fromStdString(verifier_.reportText()));
}

void frmVerify::closeEvent(QCloseEvent* event) {
  // During a run the unload waits for run(), because DoVerify is still using the verifier.
  verifier_.stopFlag = true;
  if (running_)
    closedWhileRunning_ = true;
  else
    verifier_.unload();
  sync();
  event->accept();
}

bool frmVerify::eventFilter(QObject* watched, QEvent* event) {
  // QLabel has no click signal, so the release is caught here.
  if (watched == stopPanel && event->type() == QEvent::MouseButtonRelease) {
    verifier_.StopVerify(false);
    sync();
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

} // namespace quarrane::windows
