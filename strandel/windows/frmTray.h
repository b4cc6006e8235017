// The stop notice: a light-green strip with one word ("Stopped", "Stop.flg") at the bottom right of
// the screen, above every window and never taking the focus. It closes itself one second after it
// appeared, or at once when clicked.
#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

namespace strandel::windows {

class frmTray : public QWidget {
  Q_OBJECT
public:
  explicit frmTray(QWidget* parent = nullptr);

  // Shows the window (its timer starts when it appears) and draws the word centred on it.
  // Setting a word while the notice is open only redraws it.
  void Notice(const QString& word);
  // Draws the word; the caller shows the window first.
  void Text(const QString& word);
  const QString& Word() const { return word_; }
  QTimer* Tick() { return &tick_; }

public slots:
  void Tick_Timer();

protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

private:
  QString word_;
  QTimer tick_;
};

} // namespace strandel::windows
