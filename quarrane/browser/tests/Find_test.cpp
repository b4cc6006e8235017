/*
 * Checks the grid search in three layers: matching one text against a pattern, keeping the list of
 * past search texts, and walking the rows of a target. The walk runs against an in-memory column
 * that records which rows were read and which statuses were shown. Tests can therefore check the
 * path of a search as well as its result.
 */
#include "quarrane/browser/Find.h"

#include <gtest/gtest.h>

using namespace quarrane::browser;

// The pattern must cover the whole text, ignoring case, so S10 fails against s1. A star may stand
// for nothing, # takes one digit, and an unclosed bracket is an ordinary character. For "*ab?" on
// abcabd the matcher must give up the first ab and let the star take abc.
TEST(FindMatches, Patterns) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  } cases[] = {
      {"S1", "s1", true},       {"S10", "s1", false},      {"S10", "S1*", true},
      {"S1", "S1*", true},      {"abc", "a?c", true},      {"ac", "a?c", false},
      {"a7c", "a#c", true},     {"axc", "a#c", false},     {"b", "[a-c]", true},
      {"B", "[a-c]", true},     {"d", "[a-c]", false},     {"d", "[!a-c]", true},
      {"b", "[!a-c]", false},   {"[x", "[x", true},        {"", "*", true},
      {"", "", true},           {"x", "", false},          {"PGM.CBL", "*.cbl", true},
      {"abcabd", "*ab?", true}, {"Ärger", "ä*", true},     {"éa", "?a", true},
      {"a*b", "a[*]b", true},   {"aXb", "a[*]b", false},   {"x1y2", "*#*#", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindMatches(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
}

// A new text goes to the front. One that differs only in case from an entry is replaced by that
// entry's spelling, through the reference, and the entry keeps its place: abc becomes ABC, still
// behind x.
TEST(FindHistory, EqualApartFromCaseChoosesTheEntry) {
  std::vector<std::string> history;
  std::string text = "ABC";
  AddFindHistory(history, text);
  text = "x";
  AddFindHistory(history, text);
  text = "abc";
  AddFindHistory(history, text);
  EXPECT_EQ(text, "ABC");
  EXPECT_EQ(history, (std::vector<std::string>{"x", "ABC"}));
  text = "";
  AddFindHistory(history, text);
  EXPECT_EQ(history.front(), "");
}

namespace {

// A column of texts; row 0 is the header.
struct Column : FindTarget {
  std::vector<std::string> cells;
  int64_t current = 1;
  std::vector<std::pair<std::string, std::string>> statuses;
  std::vector<int64_t> read;
  // Number of the pump call that answers false; calls count from 1, so -1 cancels nothing.
  int64_t cancelAt = -1;
  int64_t pumps = 0;
  // The count includes the header, so the last data row is rows() - 1.
  int64_t rows() override { return static_cast<int64_t>(cells.size()); }
  int64_t currentRow() override { return current; }
  std::string cell(int64_t row, int) override {
    read.push_back(row);
    return cells[static_cast<size_t>(row)];
  }
  bool pump() override { return ++pumps != cancelAt; }
  void status(const std::string& a, const std::string& b) override { statuses.emplace_back(a, b); }
};

Column column(std::vector<std::string> data) {
  Column c;
  c.cells = {"Header"};
  c.cells.insert(c.cells.end(), data.begin(), data.end());
  return c;
}

} // namespace

TEST(FindSearch, DirectionsAndTheSingleWrap) {
  struct Case {
    int64_t current;
    bool down;
    bool fresh;
    FindOutcome outcome;
    int64_t row;
    int64_t firstRead;
  } cases[] = {
      {5, true, true, FindOutcome::Found, 7, 6},   // down begins after the current row
      {5, false, true, FindOutcome::Found, 2, 4},  // up begins before it
      {7, true, true, FindOutcome::Found, 2, 8},   // nothing below: wraps to row 1
      {7, true, false, FindOutcome::Searched, 0, 8}, // after a find: no wrap, "searched"
      {2, false, true, FindOutcome::Found, 7, 1},  // up wraps to the last row
  };
  for (const Case& c : cases) {
    // The matches sit in rows 2 and 7 of data rows 1 to 8.
    Column col = column({"a", "x1", "b", "c", "d", "e", "x2", "f"});
    col.current = c.current;
    FindSearch s;
    s.fresh = c.fresh;
    FindResult r = s.run(col, 0, "x*", c.down);
    EXPECT_EQ(r.outcome, c.outcome) << c.current << (c.down ? " down" : " up");
    EXPECT_EQ(r.row, c.row) << c.current;
    EXPECT_EQ(col.read.front(), c.firstRead) << c.current;
    // A find clears the flag, so the next run does not wrap; a run that ends without one sets it
    // again, and the search after that may wrap.
    EXPECT_EQ(s.fresh, c.outcome != FindOutcome::Found);
  }
}

TEST(FindSearch, NotFoundAfterOneWrapReadsEveryRowOnce) {
  Column col = column({"a", "b", "c", "d"});
  col.current = 2;
  FindSearch s;
  FindResult r = s.run(col, 0, "z", true);
  EXPECT_EQ(r.outcome, FindOutcome::NotFound);
  // Rows 3 and 4, then the wrap from 1 through the row where the search began.
  EXPECT_EQ(col.read, (std::vector<int64_t>{3, 4, 1, 2, 3}));
  EXPECT_EQ(col.statuses.back(), (std::pair<std::string, std::string>{"Done", "Not Found"}));

  // Starting at row 1 (current row 0) there is nothing to wrap to.
  Column top = column({"a", "b"});
  top.current = 0;
  EXPECT_EQ(FindSearch().run(top, 0, "z", true).outcome, FindOutcome::NotFound);
  EXPECT_EQ(top.read, (std::vector<int64_t>{1, 2}));
}

TEST(FindSearch, ProgressEveryThousandRowsAndCancel) {
  // The percentage is cut, not rounded: 1000 of 2501 is 39.98, shown as 39, and 2000 is 79.97,
  // shown as 79.
  Column col = column(std::vector<std::string>(2500, "a")); // n = 2501
  col.current = 0;
  FindSearch().run(col, 0, "z", true);
  std::vector<std::string> progress;
  for (const auto& [p1, p2] : col.statuses)
    if (p1 == "Finding...")
      progress.push_back(p2);
  EXPECT_EQ(progress, (std::vector<std::string>{"39%", "79%"}));

  Column cancelled = column(std::vector<std::string>(50, "a"));
  cancelled.cancelAt = 10;
  FindSearch s;
  EXPECT_EQ(s.run(cancelled, 0, "z", true).outcome, FindOutcome::Cancelled);
  // The tenth pump answers false before a tenth cell is read, which leaves nine reads.
  EXPECT_EQ(cancelled.read.size(), 9u);
}
