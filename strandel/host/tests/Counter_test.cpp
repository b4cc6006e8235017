/*
 * Checks the counter that sorts return codes into successful, erroneous and failed totals. Table
 * rows feed codes through Count and compare the totals, IsZero and Total, then Reset has to bring
 * the counter back to zero. Another test collects the report lines in a recording target, and the
 * last one drives the 32-bit totals to their limit.
 */
#include "strandel/host/Counter.h"

#include "platform/automation/KsError.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace strandel::host;

namespace {

struct Notes : NotifyTarget {
  std::vector<std::string> lines;
  void Notify(const std::string& text) override { lines.push_back(text); }
};

// Code -5 adds to no total: the six codes of the first row give 2 + 1 + 2 = 5, and a row of
// nothing but -5 leaves the counter at zero.
TEST(Counter, CodesFallIntoTheirTotals) {
  struct Case {
    std::vector<int32_t> codes;
    int32_t ok, err, fail;
    bool zero;
  } cases[] = {
      {{0, 1, 2, -1, -5, 7}, 2, 1, 2, false},
      {{-5, -5}, 0, 0, 0, true},
      {{-4, -3, -2, -6, 3}, 0, 0, 5, false},
      {{}, 0, 0, 0, true},
  };
  for (const auto& c : cases) {
    Counter counter;
    for (int32_t code : c.codes)
      counter.Count(code);
    EXPECT_EQ(counter.CntOK, c.ok);
    EXPECT_EQ(counter.CntErr, c.err);
    EXPECT_EQ(counter.CntFail, c.fail);
    EXPECT_EQ(counter.IsZero(), c.zero);
    EXPECT_EQ(counter.Total(), c.ok + c.err + c.fail);
    counter.Reset();
    EXPECT_TRUE(counter.IsZero());
  }
}

TEST(Counter, NotifyWritesTheTitleWhenGivenAndTheThreeTotals) {
  Counter counter;
  for (int32_t code : {0, 1, 2, -1, -5, 7})
    counter.Count(code);
  Notes plain, titled;
  counter.Notify(plain, "");
  counter.Notify(titled, "Status of the Decision Resolution step:");
  std::vector<std::string> totals = {"  successful  - 2", "  with errors - 1", "  failed      - 2"};
  EXPECT_EQ(plain.lines, totals);
  totals.insert(totals.begin(), "Status of the Decision Resolution step:");
  EXPECT_EQ(titled.lines, totals);
}

TEST(Counter, TotalsThatPass32BitsOverflow) {
  Counter counter;
  counter.CntOK = std::numeric_limits<int32_t>::max();
  // Count has to raise before it stores, so the full total keeps its value instead of wrapping.
  EXPECT_THROW(counter.Count(0), platform::automation::KsError);
  EXPECT_EQ(counter.CntOK, std::numeric_limits<int32_t>::max());
  // Each total fits by itself here; only their sum, the maximum plus 1, is out of range.
  counter.CntErr = 1;
  EXPECT_FALSE(counter.IsZero());
  try {
    counter.Total();
    FAIL() << "no overflow";
  } catch (const platform::automation::KsError& e) {
    EXPECT_EQ(e.number(), platform::automation::err::Overflow);
  }
}

} // namespace
