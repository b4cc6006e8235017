// The history of the immediate window: the texts executed there, oldest first, and the place the
// user has browsed to. It lives as long as the process, so a window opened again finds it.
#pragma once

#include <QString>
#include <QStringList>

namespace strandel::windows {

class ImmediateHistory {
public:
  QStringList History;
  // The number of entries before the one shown; the count when none is shown.
  int HistoryPos = 0;
  // What was in the box when browsing backwards began.
  QString PendingInput;
  bool PrevEnabled = false;
  bool NextEnabled = false;

  // At every opening of the window: nothing shown, Previous enabled when there is a history.
  void Open();
  // A text executed (and not kept in the box): a shown entry executed unchanged moves to the end.
  void Executed(const QString& text);
  // Each returns true and the text the box shows next, or false when the box stays as it is.
  bool Prev(const QString& boxText, QString& show);
  bool Next(QString& show);
};

} // namespace strandel::windows
