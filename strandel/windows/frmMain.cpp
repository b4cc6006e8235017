#include "strandel/windows/frmMain.h"

#include "platform/automation/KsError.h"
#include "strandel/host/Host.h"
#include "strandel/host/RunLog.h"
#include "strandel/windows/Twips.h"
#include "suite/services/ProductEnvironment.h"
#include "suite/services/StringUtility.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTextLayout>

#include <cmath>

namespace strandel::windows {

using suite::services::ProductEnvironment;

namespace {

constexpr const char* kTitle = "Strandel";

QLabel* label(QWidget* parent, const char* name, const char* text, int top) {
  auto* l = new QLabel(QString::fromUtf8(text), parent);
  l->setObjectName(name);
  l->setGeometry(px(120), px(top), px(375), px(255));
  return l;
}

QPushButton* button(QWidget* parent, const char* name, const char* text, int left) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(name);
  b->setGeometry(px(left), 0, px(1125), px(345));
  return b;
}

} // namespace

JobBox::JobBox(QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), browse_(new QToolButton(this)) {
  edit_->setObjectName("JobEdit");
  browse_->setObjectName("JobBrowse");
  browse_->setText("...");
  browse_->setToolTip(DialogTitle);
  browse_->setFocusPolicy(Qt::NoFocus);
  setFocusProxy(edit_);
  connect(browse_, &QToolButton::clicked, this, &JobBox::BrowseForFile);
}

void JobBox::resizeEvent(QResizeEvent*) {
  int h = height();
  edit_->setGeometry(0, 0, width() - h, h);
  browse_->setGeometry(width() - h, 0, h, h);
}

void JobBox::BrowseForFile() {
  QString start = QFileInfo(Value()).absolutePath();
  QString picked = QFileDialog::getOpenFileName(this, DialogTitle, start, Filter, nullptr,
                                                QFileDialog::DontUseNativeDialog);
  if (!picked.isEmpty())
    SetValue(picked);
}

frmMain::frmMain(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName("frmMain");
  setWindowTitle("Vendrila Strandel");
  setFont(TahomaFont());

  Label1 = label(this, "Label1", "&Job:", 270);
  Job = new JobBox(this);
  Job->setObjectName("Job");
  Job->setGeometry(px(600), px(240), px(4335), px(285));
  Label1->setBuddy(Job->Edit());
  Label2 = label(this, "Label2", "&Prm:", 630);
  Prm = new QPlainTextEdit(this);
  Prm->setObjectName("Prm");
  Prm->setGeometry(px(600), px(600), px(4335), px(285));
  Prm->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Prm->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Prm->setTabChangesFocus(true);
  Prm->document()->setDocumentMargin(2);
  Label2->setBuddy(Prm);

  pbHolder = new QWidget(this);
  pbHolder->setObjectName("pbHolder");
  pbHolder->setGeometry(0, px(1050), px(5055), px(435));
  CmdRun = button(pbHolder, "CmdRun", "&Run", 2640);
  CmdExit = button(pbHolder, "CmdExit", "E&xit", 3840);
  Out = new QLabel(pbHolder);
  Out->setObjectName("Out");
  Out->setGeometry(px(600), px(60), px(1935), px(255));
  QFont outFont("Verdana");
  outFont.setPointSizeF(9.75);
  outFont.setBold(true);
  Out->setFont(outFont);
  QPalette outColours = Out->palette();
  outColours.setColor(QPalette::WindowText, QColor(0, 0, 128));
  Out->setPalette(outColours);
  ProgressRing1 = new ProgressRing(pbHolder);
  ProgressRing1->move(px(120), px(30));

  // The tab order of the window: Run first, then the boxes.
  setTabOrder(CmdRun, Job->Edit());
  setTabOrder(Job->Edit(), Prm);
  setTabOrder(Prm, CmdExit);
  // The window sees the keys before its controls do.
  for (QWidget* w : std::initializer_list<QWidget*>{Job->Edit(), Prm, CmdRun, CmdExit})
    w->installEventFilter(this);

  connect(CmdRun, &QPushButton::clicked, this, [this] { CmdRun_Click(); });
  connect(CmdExit, &QPushButton::clicked, this, [this] { CmdExit_Click(); });
  connect(Prm, &QPlainTextEdit::textChanged, this, [this] { Prm_Change(); });

  setFixedSize(px(5040), px(1485));
  Form_Load();
  CmdRun->setFocus(); // first in the tab order: Enter runs at once
}

void frmMain::Form_Load() {
  ProgressRing1->Running(false);
  // The box scrolls unless its viewport holds the text, both margins and one pixel more.
  BorderAllowance = 2 * Prm->frameWidth() +
                    static_cast<int>(std::ceil(2 * Prm->document()->documentMargin())) + 1;
  Job->SetValue(QString::fromStdString(
      ProductEnvironment::GetSetting(kTitle, "", "RecentJob", "Test.zqo")));
  QString prm =
      QString::fromStdString(ProductEnvironment::GetSetting(kTitle, "", "RecentPrm", ""));
  prm.replace("\r\n", "\n");
  Prm->setPlainText(prm);
  Prm_Change(); // also for an empty text, so the box fits one line
  Prm->setToolTip(Prm->toPlainText());
}

void frmMain::Form_Unload() {
  QString prm = Prm->toPlainText();
  prm.replace("\n", "\r\n");
  try {
    ProductEnvironment::SaveSetting(kTitle, "", "RecentJob", Job->Value().toStdString());
    ProductEnvironment::SaveSetting(kTitle, "", "RecentPrm", prm.toStdString());
  } catch (const std::exception&) {
    // An unwritable settings file costs the recent job only; the window still closes.
  }
}

int frmMain::textHeight(const QString& text) const {
  // As the box lays its text out: its font, its wrapping, the width inside its margins.
  // (Its viewport is laid out only when shown, so the width comes from the box itself.)
  const qreal width =
      Prm->width() - 2 * Prm->frameWidth() - 2 * Prm->document()->documentMargin();
  QTextOption option = Prm->document()->defaultTextOption();
  option.setWrapMode(Prm->wordWrapMode());
  qreal height = 0;
  const QStringList paragraphs = text.split('\n');
  for (const QString& paragraph : paragraphs) {
    QTextLayout layout(paragraph, Prm->font());
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLeadingIncluded(true);
      line.setLineWidth(width);
      height += line.height();
    }
    layout.endLayout();
  }
  return static_cast<int>(std::ceil(height));
}

void frmMain::Prm_Change() {
  int wanted = textHeight(Prm->toPlainText()) + BorderAllowance;
  int delta = wanted - Prm->height();
  if (delta == 0)
    return;
  Prm->resize(Prm->width(), wanted);
  pbHolder->move(pbHolder->x(), pbHolder->y() + delta);
  setFixedSize(width(), height() + delta);
}

void frmMain::CmdRun_Click() {
  if (running_)
    return; // the job already running is the one this window runs
  running_ = true;
  CmdRun->setEnabled(false);
  CmdExit->setEnabled(false);
  ProgressRing1->Running(true);
  Out->setText("");
  Out->repaint();
  std::string job = Job->Value().toStdString();
  QString text = Prm->toPlainText();
  text.replace("\r\n", " ");
  text.replace("\n", " ");
  std::vector<std::string> params =
      suite::services::StringUtility::CommandLineArgs(text.toStdString());
  try {
    strandel::host::RunJob(job, params);
  } catch (const std::exception& e) {
    // Only what fails before the job runner's own report gets here; it goes to the run log too.
    auto* ks = dynamic_cast<const platform::automation::KsError*>(&e);
    try {
      strandel::host::LogLine("*ERROR* " + (ks ? ks->description() : std::string(e.what())));
    } catch (const std::exception&) {
      // a stop arriving with the report changes nothing: the run is over
    }
  }
  Out->setText("Finish");
  ProgressRing1->Running(false);
  CmdRun->setEnabled(true);
  CmdExit->setEnabled(true);
  running_ = false;
}

void frmMain::CmdExit_Click() {
  if (running_)
    return;
  strandel::host::CloseLog();
  close();
}

void frmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (centred_)
    return;
  centred_ = true;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    move(area.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
  }
}

void frmMain::closeEvent(QCloseEvent* event) {
  if (running_) {
    event->ignore(); // the log stays open until the job has ended
    return;
  }
  Form_Unload();
  event->accept();
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Prm && event->type() == QEvent::FocusOut)
    Prm->setToolTip(Prm->toPlainText());
  if (event->type() != QEvent::KeyPress)
    return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  switch (key->key()) {
  case Qt::Key_F1:
    strandel::host::ShowSyntax();
    return false; // the control still gets the key
  case Qt::Key_Escape:
    if (CmdExit->isEnabled())
      CmdExit->click();
    return true;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    if (watched == Prm)
      return false; // a line break in the parameters
    if (watched == CmdExit) {
      CmdExit->click();
      return true;
    }
    if (CmdRun->isEnabled())
      CmdRun->click();
    return true;
  default:
    return QWidget::eventFilter(watched, event);
  }
}

} // namespace strandel::windows
