// The immediate window: a small console of the job language. Typed lines run through the job
// wrapper on the engine of the run that opened the window, so their output lines become batch
// commands and the run's variables stay bound between executions.
#pragma once

#include "strandel/windows/ImmediateHistory.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <functional>
#include <memory>
#include <string>

namespace strandel::commands {
class Executor;
}

namespace strandel::windows {

class frmImmediate : public QDialog {
  Q_OBJECT
public:
  // How a text is run; RunImmediate unless a test puts its own.
  using RunText = std::function<void(const std::string& text)>;

  explicit frmImmediate(QWidget* parent = nullptr);

  // Shows the window modally for the run of the executor; returns when it is closed.
  void ShowFor(const std::shared_ptr<strandel::commands::Executor>& executor);
  void ExecuteInput(bool keep);
  void HistoryPrev();
  void HistoryNext();

  std::shared_ptr<strandel::commands::Executor> Cuter;
  ImmediateHistory History;
  RunText Run;
  // The window moved along with this one's top-left corner (the launcher), when it is open.
  QPointer<QWidget> Follower;

  QPlainTextEdit* txtInput;
  QWidget* pbButtonBar;
  QPushButton* CmdExec;
  QPushButton* CmdExit;
  QToolButton* CmdPrev;
  QToolButton* CmdNext;

  bool Running() const { return running_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

private:
  void Form_Load();
  void Form_Unload();
  void Form_Resize();
  void showText(const QString& text);
  void syncButtons();
  bool inputKey(int key, Qt::KeyboardModifiers modifiers);

  bool running_ = false;
};

} // namespace strandel::windows
