// The windows' layouts are given in twips: 15 to a pixel at the usual 96 dots per inch (the
// device pixel ratio of a dense screen scales them further).
#pragma once

#include <QFont>

namespace strandel::windows {

constexpr int px(int twips) {
  return (twips + 7) / 15;
}

// The font of the windows (Tahoma 8.25 pt, or what the system puts in its place).
inline QFont TahomaFont() {
  QFont font("Tahoma");
  font.setPointSizeF(8.25);
  return font;
}

} // namespace strandel::windows
