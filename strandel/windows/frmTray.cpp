// The taskbar's notification area, which the notice covered where it came from, has no portable
// equivalent here: the notice takes the bottom right corner of the screen's available area.
#include "strandel/windows/frmTray.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace strandel::windows {

namespace {
const QColor kLightGreen(128, 255, 128);
constexpr int kWidth = 120;
constexpr int kHeight = 28;
} // namespace

frmTray::frmTray(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint) {
  setObjectName("frmTray");
  setWindowTitle("Window Information");
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  QFont font("Verdana");
  font.setPointSizeF(8.25);
  font.setBold(true);
  setFont(font);
  resize(kWidth, kHeight);
  tick_.setInterval(1000);
  tick_.setSingleShot(true);
  connect(&tick_, &QTimer::timeout, this, &frmTray::Tick_Timer);
}

void frmTray::Notice(const QString& word) {
  if (!isVisible()) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect area = screen->availableGeometry();
      move(area.right() + 1 - width(), area.bottom() + 1 - height());
    }
    show();
  }
  Text(word);
}

void frmTray::Text(const QString& word) {
  word_ = word;
  update();
  repaint();
}

void frmTray::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  tick_.start(); // once per showing: a new word does not restart it
}

void frmTray::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kLightGreen);
  p.setPen(Qt::black);
  p.drawText(rect(), Qt::AlignCenter, word_);
}

void frmTray::mousePressEvent(QMouseEvent*) {
  tick_.stop();
  close();
}

void frmTray::Tick_Timer() {
  tick_.stop();
  close();
}

} // namespace strandel::windows
