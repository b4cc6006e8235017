/*
 * Checks the helpers that the rest of the program shares: looking up command line options, base 36
 * numbers, the usage text and the log file. The log test sets the arguments first, because the
 * log's name is the first argument plus ".log".
 */
#include "quarrane/browser/Global.h"

#include "suite/modeltable/tests/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace quarrane::browser;

// The index is the following item's position counted from 1: the first -quiet is item 2 and gives
// 3. A miss gives 6, one past the five items, so callers must look at the result before using the
// index.
TEST(Global, FindOptionIsExactAndNamesTheNextItem) {
  const std::vector<std::string> items = {"a.zjf", "-quiet", "-TGID", "S1-S2", "-quiet"};
  struct Case {
    const char* option;
    bool found;
    int64_t index;
  } cases[] = {{"-quiet", true, 3},
               {"-TGID", true, 4},
               {"-Quiet", false, 6},
               {"a.zjf", true, 2},
               {"S1", false, 6}};
  for (const Case& c : cases) {
    int64_t index = 0;
    EXPECT_EQ(FindOption(items, c.option, index), c.found) << c.option;
    EXPECT_EQ(index, c.index) << c.option;
  }
}

TEST(Global, Base36BothWays) {
  struct Case {
    int64_t number;
    const char* text;
  } cases[] = {{54, "1I"}, {36, "10"}, {35, "Z"}, {0, ""}, {-5, ""}, {2147483648LL, "ZIK0ZK"}};
  for (const Case& c : cases) {
    EXPECT_EQ(ToBase36(c.number), c.text) << c.number;
    // Negative numbers give an empty text, which reads back as 0, so they cannot make the round
    // trip.
    if (c.number >= 0) {
      EXPECT_EQ(FromBase36(c.text), c.number) << c.text;
    }
  }
  // Lower case, other characters and values beyond 64 bits have no value.
  for (const char* bad : {"a", "1-2", " 1", "ZZZZZZZZZZZZZZ"})
    EXPECT_FALSE(FromBase36(bad)) << bad;
  EXPECT_EQ(FromBase36("1Y2P0IJ32E8E7"), INT64_MAX);
}

TEST(Global, UsageMessageLines) {
  std::vector<std::string> lines;
  std::stringstream in(usageMessage());
  for (std::string line; std::getline(in, line, '\r');)
    lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Format of comand line: <quarrane> <zjf filename> <options> ",
                       "   <options>: ", "           -dump to generate xml files;",
                       "           -verify to verify file;", "           -log  to create log file;",
                       "           -quiet to hide all windows;"}));
  EXPECT_EQ(usageMessage().find('\n'), std::string::npos);
  // getline drops a final separator without a trace, so the list above would not reveal one.
  EXPECT_NE(usageMessage().back(), '\r');
}

TEST(Global, AppendLineAppendsAndIgnoresFailures) {
  TempDir dir;
  QuarraneGlobals g;
  g.arguments = {(dir / "m.zjf").string(), "-quiet"};
  EXPECT_EQ(logFileName(g), (dir / "m.zjf.log").string());
  WriteLog(g, "first");
  WriteLog(g, "two\nlines");
  AppendLine("", logFileName(g));
  // The folder does not exist; the call must return quietly and the line is lost.
  AppendLine("lost", (dir / "no-such-folder" / "x.log").string());
  std::ifstream in(dir / "m.zjf.log", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "first\r\ntwo\nlines\r\n\r\n");
}
