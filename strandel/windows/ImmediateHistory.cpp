/*
 * Moves a cursor, HistoryPos, through the list from 0 to its size, where the size stands for the
 * user's own text. Prev keeps that text when it leaves the end, and Next gives it back there.
 */
#include "strandel/windows/ImmediateHistory.h"

namespace strandel::windows {

void ImmediateHistory::Open() {
  HistoryPos = static_cast<int>(History.size());
  PrevEnabled = HistoryPos >= 1;
  NextEnabled = false;
}

void ImmediateHistory::Executed(const QString& text) {
  // With A, B, C and B shown, executing B unchanged leaves A, C, B; an edited B is appended and
  // the old one stays.
  if (HistoryPos < History.size() && History[HistoryPos] == text)
    History.removeAt(HistoryPos);
  History.append(text);
  HistoryPos = static_cast<int>(History.size());
  PrevEnabled = true;
  NextEnabled = false;
}

bool ImmediateHistory::Prev(const QString& boxText, QString& show) {
  if (HistoryPos < 1)
    return false;
  if (HistoryPos == History.size())
    PendingInput = boxText;
  show = History[HistoryPos - 1];
  HistoryPos = HistoryPos - 1;
  PrevEnabled = HistoryPos >= 1;
  NextEnabled = true;
  return true;
}

bool ImmediateHistory::Next(QString& show) {
  bool moved = false;
  if (HistoryPos < History.size()) {
    HistoryPos = HistoryPos + 1;
    if (HistoryPos != History.size()) {
      show = History[HistoryPos];
    } else {
      show = PendingInput;
      NextEnabled = false;
    }
    moved = true;
  }
  PrevEnabled = true;
  return moved;
}

} // namespace strandel::windows
