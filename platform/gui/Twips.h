// The windows' layouts are given in twips: 15 to a pixel at the usual 96 dots per inch (the
// device pixel ratio of a dense screen scales them further).
#pragma once

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>

namespace platform::gui {

constexpr int px(int twips) {
  return (twips + 7) / 15;
}

// The font of the windows (Tahoma 8.25 pt, or what the system puts in its place).
inline QFont TahomaFont() {
  QFont font("Tahoma");
  font.setPointSizeF(8.25);
  return font;
}

// The fixed-width font of the grids and pattern boxes (Courier New, or the system's fixed font).
inline QFont CourierFont() {
  QFont font("Courier New");
  font.setStyleHint(QFont::TypeWriter);
  font.setPointSizeF(8.25);
  if (!QFontInfo(font).fixedPitch()) {
    font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(8.25);
  }
  return font;
}

} // namespace platform::gui
