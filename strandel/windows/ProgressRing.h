// The busy ring: eight frames of a turning ring shown one after the other while a job runs.
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <array>

namespace strandel::windows {

class ProgressRing : public QWidget {
  Q_OBJECT
public:
  static constexpr int FrameCount = 8;
  static constexpr int FramePixels = 20;

  explicit ProgressRing(QWidget* parent = nullptr);

  // Milliseconds between frames (100 unless set).
  void Interval(int milliseconds);
  // True turns the ring and shows it; False stops it and hides it at once.
  void Running(bool running);

  // The frame shown last, 1 to 8; 0 before the first tick. A stopped ring keeps it, so a
  // restarted one goes on with the next frame.
  int FrameIndex = 0;

  QTimer* Tick() { return &tick_; }
  QLabel* Image1() { return image1_; }
  // The picture of a frame, 1 to 8.
  static const QPixmap& RingImage(int frame);

public slots:
  void Tick_Timer();

private:
  QLabel* image1_;
  QTimer tick_;
};

} // namespace strandel::windows
