// Keys reach the window before the input box, so Tab, Ctrl+Enter, Alt+Enter and Esc never
// reach the text. While a text runs, the event pump keeps the window alive: it then refuses to
// close and to start a second text, and the box is read-only so the text that ran is the one
// that goes into the history.
#include "strandel/windows/frmImmediate.h"

#include "platform/automation/KsError.h"
#include "strandel/host/KSWSGlobals.h"
#include "strandel/host/RunLog.h"
#include "strandel/runner/JobRunner.h"
#include "strandel/windows/Twips.h"
#include "suite/services/ProductEnvironment.h"
#include "suite/services/ReturnCodeRules.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

namespace strandel::windows {

using suite::services::ProductEnvironment;

namespace {

constexpr const char* kTitle = "Strandel";
const int kBarHeight = px(435);

// Line ends are first brought to LF, so that an existing CR LF does not become CR CR LF:
// "a\r\nb\nc" gives "a\r\nb\r\nc".
std::string withCrLf(const QString& text) {
  QString t = text;
  t.replace("\r\n", "\n");
  t.replace("\n", "\r\n");
  return t.toStdString();
}

QPushButton* button(QWidget* parent, const char* name, const char* text, int left, const char* tip) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(name);
  b->setGeometry(px(left), px(60), px(1125), px(345));
  b->setToolTip(tip);
  b->setFocusPolicy(Qt::NoFocus); // Tab stays with the input box
  return b;
}

QToolButton* arrow(QWidget* parent, const char* name, Qt::ArrowType type, int left,
                   const char* tip) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setArrowType(type);
  b->setGeometry(px(left), px(60), px(345), px(345));
  b->setToolTip(tip);
  b->setFocusPolicy(Qt::NoFocus);
  b->setEnabled(false);
  return b;
}

} // namespace

frmImmediate::frmImmediate(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      Run(strandel::runner::RunImmediate) {
  setObjectName("frmImmediate");
  setWindowTitle("Job Immediate Input");
  setModal(true);
  setFont(TahomaFont());
  resize(px(4680), px(3195));

  txtInput = new QPlainTextEdit(this);
  txtInput->setObjectName("txtInput");
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fixed.setPointSizeF(9.75);
  txtInput->setFont(fixed);
  txtInput->setTabChangesFocus(false);
  txtInput->installEventFilter(this);

  pbButtonBar = new QWidget(this);
  pbButtonBar->setObjectName("pbButtonBar");
  CmdExec = button(pbButtonBar, "CmdExec", "&Execute", 45, "Execute commands (Ctrl+Enter)");
  CmdExit = button(pbButtonBar, "CmdExit", "&Close", 1260, "Close window");
  CmdPrev = arrow(pbButtonBar, "CmdPrev", Qt::LeftArrow, 2490,
                  "Previous input (Ctrl+Up, Alt+Left)");
  CmdNext = arrow(pbButtonBar, "CmdNext", Qt::RightArrow, 2820,
                  "Next input (Ctrl+Down, Alt+Right)");
  connect(CmdExec, &QPushButton::clicked, this, [this] { ExecuteInput(false); });
  connect(CmdExit, &QPushButton::clicked, this, [this] { close(); });
  connect(CmdPrev, &QToolButton::clicked, this, [this] { HistoryPrev(); });
  connect(CmdNext, &QToolButton::clicked, this, [this] { HistoryNext(); });
  setFocusProxy(txtInput);
}

// Blocks in exec() until closeEvent calls done(). Form_Load runs on the way in, from showEvent,
// and Form_Unload on the way out, where this window lets go of the executor.
void frmImmediate::ShowFor(const std::shared_ptr<strandel::commands::Executor>& executor) {
  Cuter = executor;
  exec();
}

// A stored placement counts only with a positive width and height; otherwise the window is centred
// on the primary screen. The box starts empty at each opening, with the history placed after its
// newest entry.
void frmImmediate::Form_Load() {
  if (auto p = ProductEnvironment::RestoreWindowPlacement(kTitle);
      p && p->width > 0 && p->height > 0) {
    setGeometry(p->left, p->top, p->width, p->height);
    if (p->maximized)
      setWindowState(windowState() | Qt::WindowMaximized);
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  txtInput->clear();
  History.Open();
  syncButtons();
  txtInput->setFocus();
  Form_Resize(); // in its restored place, which may differ from the one it was sized in
}

void frmImmediate::Form_Unload() {
  Cuter.reset();
  // A maximized window saves its normal place, so that leaving the maximized state next time gives
  // back the former size and not one that fills the screen.
  QRect g = isMaximized() ? normalGeometry() : geometry();
  try {
    ProductEnvironment::SaveWindowPlacement({g.x(), g.y(), g.width(), g.height(), isMaximized()},
                                            kTitle);
  } catch (const std::exception&) {
    // An unwritable settings file costs the placement only.
  }
}

void frmImmediate::showEvent(QShowEvent* event) {
  // Spontaneous show events come from the window system, for example on restoring a minimized
  // window; loading then would wipe the text being typed.
  if (!event->spontaneous())
    Form_Load();
  QDialog::showEvent(event);
}

void frmImmediate::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  Form_Resize();
}

void frmImmediate::Form_Resize() {
  int inner = height() - kBarHeight;
  txtInput->setGeometry(0, 0, width(),
                        static_cast<int>(suite::services::ReturnCodeRules::BoundedNumber(inner)));
  pbButtonBar->setGeometry(0, height() - kBarHeight, width(), kBarHeight);
  // move() places a window by its frame, so the frame's corner is used; that of geometry() would
  // put the launcher lower by the title bar.
  if (Follower && Follower->isVisible())
    Follower->move(frameGeometry().topLeft());
}

void frmImmediate::closeEvent(QCloseEvent* event) {
  // The pump can deliver a close while ExecuteInput is still on the stack; ending the dialog then
  // would drop the executor during the run.
  if (running_) {
    event->ignore();
    return;
  }
  Form_Unload();
  event->accept();
  // QDialog::closeEvent would call reject(), which here refuses while the box holds text, so the
  // dialog is ended directly.
  QDialog::done(QDialog::Rejected);
}

// Goes through close() so that closeEvent also saves the placement and releases the executor.
void frmImmediate::reject() {
  // Esc closes only an empty input.
  if (!running_ && txtInput->toPlainText().isEmpty())
    close();
}

void frmImmediate::syncButtons() {
  CmdPrev->setEnabled(History.PrevEnabled);
  CmdNext->setEnabled(History.NextEnabled);
}

void frmImmediate::showText(const QString& text) {
  txtInput->setPlainText(text);
  txtInput->moveCursor(QTextCursor::End);
}

// With keep (Alt+Enter) the text stays in the box and is not added to the history. Without it the
// text is recorded and the box cleared, but only after Run returns: when Run throws, both steps
// are skipped and the failed text is still there to correct.
void frmImmediate::ExecuteInput(bool keep) {
  if (running_)
    return;
  running_ = true;
  const QString text = txtInput->toPlainText();
  pbButtonBar->setEnabled(false);
  txtInput->setReadOnly(true);
  try {
    std::string script = withCrLf(text);
    strandel::host::LogRaw(script);
    Run(script);
    if (!keep) {
      // The box's own text is recorded, not the CR LF script, because Executed compares it with
      // entries taken from the box.
      History.Executed(text);
      syncButtons();
      txtInput->clear();
    }
  } catch (const std::exception& e) {
    auto* ks = dynamic_cast<const platform::automation::KsError*>(&e);
    try {
      strandel::host::LogLine("*ERROR* " + (ks ? ks->description() : std::string(e.what())));
      std::string line;
      if (auto& engine = strandel::host::Globals().ScriptEngine)
        line = platform::automation::getProperty(engine, "CurrentLine").toText();
      strandel::host::LogNote(line);
    } catch (const std::exception&) {
      // A stop arriving with the report: the report is cut short, the window stays usable.
    }
  }
  txtInput->setReadOnly(false);
  running_ = false;
  txtInput->setFocus();
  // Enabling the bar does not turn on an arrow that syncButtons has switched off: Qt keeps a
  // child's own disabled state.
  pbButtonBar->setEnabled(true);
}

// The box's text goes along because Prev may have to keep it. With A and B executed and x typed,
// Previous shows B, then A; Next shows B, then x. Changes made to a shown entry are lost on moving
// on.
void frmImmediate::HistoryPrev() {
  QString show;
  if (History.Prev(txtInput->toPlainText(), show))
    showText(show);
  syncButtons();
}

void frmImmediate::HistoryNext() {
  QString show;
  if (History.Next(show))
    showText(show);
  syncButtons();
}

// True means the key is used up and does not reach the box, which holds for the history keys
// during a run too, though they then do nothing. Modifiers are compared exactly, so a plain Enter
// or Ctrl+Shift+Enter goes on to the box.
bool frmImmediate::inputKey(int key, Qt::KeyboardModifiers mods) {
  if (mods == Qt::NoModifier && key == Qt::Key_Tab) {
    if (!running_)
      txtInput->insertPlainText("  "); // replaces the selection; the caret follows the blanks
    return true;
  }
  bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  if (enter && mods == Qt::ControlModifier) {
    ExecuteInput(false);
    return true;
  }
  if (enter && mods == Qt::AltModifier) {
    ExecuteInput(true);
    return true;
  }
  if (key == Qt::Key_Escape) {
    reject();
    return true;
  }
  if (mods == Qt::ControlModifier) {
    switch (key) {
    case Qt::Key_A: txtInput->selectAll(); return true;
    case Qt::Key_Up: case Qt::Key_E: if (!running_) HistoryPrev(); return true;
    // Ctrl+X is taken for the history, so it does not cut.
    case Qt::Key_Down: case Qt::Key_X: if (!running_) HistoryNext(); return true;
    default: return false;
    }
  }
  if (mods == Qt::AltModifier) {
    switch (key) {
    case Qt::Key_Left: case Qt::Key_Comma: if (!running_) HistoryPrev(); return true;
    case Qt::Key_Right: case Qt::Key_Period: if (!running_) HistoryNext(); return true;
    default: return false;
    }
  }
  return false;
}

bool frmImmediate::eventFilter(QObject* watched, QEvent* event) {
  if (watched == txtInput && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Enter on the number pad carries KeypadModifier; with it left in, Ctrl+Enter from there would
    // not equal ControlModifier in inputKey.
    Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (inputKey(key->key(), mods))
      return true;
  }
  return QDialog::eventFilter(watched, event);
}

} // namespace strandel::windows
