// The code search's line matcher: which lines an expression finds, with their numbers, over the
// line ends and expressions that sources and users bring.
#include "suite/components/reports/CodeSearch.h"

#include <gtest/gtest.h>

#include <string>

using namespace suite::components;

namespace {

std::string hits(const std::string& pattern, const std::string& text) {
  std::string error;
  auto expression = CompileSearch(pattern, error);
  EXPECT_TRUE(expression) << error;
  if (!expression)
    return "";
  std::string out;
  ForEachMatchingLine(*expression, text, [&](int64_t n, std::string_view line) {
    out += std::to_string(n) + ":" + std::string(line) + "|";
  });
  return out;
}

TEST(CodeSearchLines, ExpressionsFindTheirLinesWithTheirNumbers) {
  struct Case {
    const char* pattern;
    const char* text;
    const char* hits;
  } cases[] = {
      {"CALL", "  CALL 'A'\n  MOVE X\n  CALL 'B'\n", "1:  CALL 'A'|3:  CALL 'B'|"},
      {"CALL", "CALL A\r\nX\r\nCALL B", "1:CALL A|3:CALL B|"},
      {"^ +MOVE", "MOVE A\n   MOVE B\n", "2:   MOVE B|"},
      {"B$", "AB\nBA\nB", "1:AB|3:B|"},
      {"A.*B", "A\nB\nAxB\n", "3:AxB|"},  // no match across a line end
      {"\\s+B", "A\nB\n  B\n", "3:  B|"}, // nor through \s
      {"\\bPGM\\b", "PGMX\nCALL PGM\n", "2:CALL PGM|"},
      {"X", "X X X\n", "1:X X X|"},     // a line once, however often it matches
      {"^", "a\n\nb\n", "1:a|2:|3:b|"}, // every line, none after the last line end
      {"Z", "", ""},
      {"(?i)call", "Call x\n", "1:Call x|"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hits(c.pattern, c.text), c.hits) << c.pattern;
}

TEST(CodeSearchLines, LongLinesAndHostileExpressionsStayLinear) {
  // A line of a million characters with an expression that backtracking engines take
  // exponential time or deep recursion for.
  std::string text(1000000, 'a');
  text += "\nb\n";
  EXPECT_EQ(hits("(a|aa)*$", text).substr(0, 2), "1:");
  EXPECT_EQ(hits("(a*)*b", text), "2:b|");
  std::string error;
  EXPECT_FALSE(CompileSearch("(unclosed", error));
  EXPECT_EQ(error, "missing ): (unclosed");
}

} // namespace
