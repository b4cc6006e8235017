// The frames are drawn once: eight dots on a circle, one of them dark, the dark one moving on by
// one place each frame, with the two before it fading behind.
#include "strandel/windows/ProgressRing.h"

#include <QPainter>

#include <cmath>

namespace strandel::windows {

namespace {

// The square the ring's layout gives it (about 35 pixels).
constexpr int kControlPixels = 35;

QPixmap drawFrame(int frame) {
  QPixmap pixmap(ProgressRing::FramePixels, ProgressRing::FramePixels);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const double centre = ProgressRing::FramePixels / 2.0;
  const double radius = 7.0;
  for (int dot = 0; dot < ProgressRing::FrameCount; ++dot) {
    double angle = (dot * 45.0 - 90.0) * M_PI / 180.0;
    int behind = (frame - 1 - dot + ProgressRing::FrameCount) % ProgressRing::FrameCount;
    int shade = behind == 0 ? 40 : behind == 1 ? 110 : behind == 2 ? 160 : 210;
    p.setBrush(QColor(shade, shade, std::min(255, shade + 40)));
    p.drawEllipse(QPointF(centre + radius * std::cos(angle), centre + radius * std::sin(angle)),
                  2.2, 2.2);
  }
  return pixmap;
}

} // namespace

const QPixmap& ProgressRing::RingImage(int frame) {
  static const std::array<QPixmap, FrameCount> images = [] {
    std::array<QPixmap, FrameCount> out;
    for (int i = 0; i < FrameCount; ++i)
      out[static_cast<size_t>(i)] = drawFrame(i + 1);
    return out;
  }();
  return images[static_cast<size_t>((frame - 1 + FrameCount) % FrameCount)];
}

ProgressRing::ProgressRing(QWidget* parent) : QWidget(parent), image1_(new QLabel(this)) {
  setObjectName("ProgressRing1");
  image1_->setObjectName("Image1");
  image1_->setGeometry(0, 0, FramePixels, FramePixels);
  image1_->setPixmap(RingImage(1));
  resize(kControlPixels, kControlPixels);
  tick_.setInterval(100);
  connect(&tick_, &QTimer::timeout, this, &ProgressRing::Tick_Timer);
  tick_.start();
}

void ProgressRing::Interval(int milliseconds) {
  tick_.setInterval(milliseconds);
}

void ProgressRing::Running(bool running) {
  if (running)
    tick_.start();
  else
    tick_.stop();
  image1_->setVisible(running);
}

void ProgressRing::Tick_Timer() {
  FrameIndex = FrameIndex + 1;
  if (FrameIndex > FrameCount)
    FrameIndex = 1;
  image1_->setPixmap(RingImage(FrameIndex));
}

} // namespace strandel::windows
