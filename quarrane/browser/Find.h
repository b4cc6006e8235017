// The find window's search without its widgets: the pattern rule, the search history and the
// passes over one column of a grid, from the current row in either direction, with one wrap.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarrane::browser {

// True when the pattern matches the whole text, letter case ignored: "?" any one character, "*"
// any run (also none), "#" one digit, "[list]" one character of the list (ranges a-z allowed),
// "[!list]" one character not in it; every other character matches itself. A "[" without its
// "]" stands for itself.
bool FindMatches(std::string_view text, std::string_view pattern);

// Puts the search text into the history (newest first). An entry equal to it apart from case is
// chosen instead, and the text becomes that entry's text exactly.
void AddFindHistory(std::vector<std::string>& history, std::string& text);

// What a search reads and tells while it runs.
class FindTarget {
public:
  virtual ~FindTarget() = default;
  // The grid's row count, header included.
  virtual int64_t rows() = 0;
  virtual int64_t currentRow() = 0;
  // The cell's text; the entity grid loads the rows around the row first.
  virtual std::string cell(int64_t row, int col) = 0;
  // Lets the window's events run once; false when the search was cancelled meanwhile.
  virtual bool pump() = 0;
  // The status bar's two panels.
  virtual void status(const std::string& panel1, const std::string& panel2) = 0;
};

enum class FindOutcome { Found, NotFound, Searched, Cancelled };

struct FindResult {
  FindOutcome outcome = FindOutcome::NotFound;
  int64_t row = 0; // the matching row when found
};

class FindSearch {
public:
  // Set when the next search may wrap: after Fill, activation or a change of the boxes; cleared
  // by a search that finds a row.
  bool fresh = true;
  FindResult run(FindTarget& target, int col, const std::string& pattern, bool down);
};

} // namespace quarrane::browser
