/*
 * Pins the exact results of string helpers that split text, parse and join command lines, fill
 * message templates, escape XML and convert dates. Literal inputs go in and whole results are
 * compared, so edge cases count as much as ordinary ones. The tests share no state and can run in
 * any order.
 */
#include "suite/services/StringUtility.h"

#include "platform/automation/Variant.h"

#include <gtest/gtest.h>

using suite::services::StringUtility;

TEST(StringUtility, SplitFirstAndLast) {
  struct Case {
    const char* text;
    const char* sep;
    bool last;
    bool found;
    const char* head;
    const char* tail;
  } cases[] = {
      {"1.2.3.4", ".", true, true, "1.2.3", "4"},
      {"1.2.3.4", ".", false, true, "1", "2.3.4"},
      {"Verify CL *", " ", false, true, "Verify", "CL *"},
      {"Close", " ", false, false, "Close", ""},
      {"a|b", "|", true, true, "a", "b"},
      {"", ".", true, false, "", ""},
  };
  for (const auto& c : cases) {
    // Junk starting values prove both outputs are written even without a match: "Close" must leave
    // tail empty, not "y".
    std::string head = "x", tail = "y";
    bool found = c.last ? StringUtility::SplitLast(c.text, c.sep, head, tail)
                        : StringUtility::SplitFirst(c.text, c.sep, head, tail);
    EXPECT_EQ(found, c.found) << c.text;
    EXPECT_EQ(head, c.head) << c.text;
    EXPECT_EQ(tail, c.tail) << c.text;
  }
  // CutFirst shortens its argument in place; with no separator left it returns the whole text and
  // empties it.
  std::string text = "GTV/Reports/Weekly";
  EXPECT_EQ(StringUtility::CutFirst(text, "/"), "GTV");
  EXPECT_EQ(text, "Reports/Weekly");
  text = "Weekly";
  EXPECT_EQ(StringUtility::CutFirst(text, "/"), "Weekly");
  EXPECT_EQ(text, "");
}

TEST(StringUtility, CommandLineArgsGroupQuotes) {
  using V = std::vector<std::string>;
  EXPECT_EQ(StringUtility::CommandLineArgs("  job.sj   run.log ws=/data/ws "),
            (V{"job.sj", "run.log", "ws=/data/ws"}));
  EXPECT_EQ(StringUtility::CommandLineArgs("\"my job.sj\" CON a=\"b c\""),
            (V{"my job.sj", "CON", "a=b c"}));
  // An empty quoted pair still counts as an argument, while runs of blanks add none.
  EXPECT_EQ(StringUtility::CommandLineArgs("\"\" x"), (V{"", "x"}));
  EXPECT_EQ(StringUtility::CommandLineArgs(""), V{});
  EXPECT_EQ(StringUtility::JoinCommandLine({"strandel", "my job.sj", ""}),
            "strandel \"my job.sj\" \"\"");
}

TEST(StringUtility, FormatMessageKeepsMultiDigitPlaceholders) {
  std::vector<std::string> ten{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
  // Replacing %1 before %10 would give "a0-a" here.
  EXPECT_EQ(StringUtility::FormatMessage("%10-%1", ten), "j-a");
  EXPECT_EQ(StringUtility::FormatMessage("Extract: %1 (%2)", {"X", "Y"}), "Extract: X (Y)");
  // Placeholders beyond the supplied values stay as written, and %10 must not become "x0".
  EXPECT_EQ(StringUtility::FormatMessage("%10 %3 100%", {"x"}), "%10 %3 100%");
}

TEST(StringUtility, PaddingEscapingAndPatterns) {
  EXPECT_EQ(StringUtility::PadText("42", 1, 13), "           42");
  // Text longer than the width is kept whole, not cut.
  EXPECT_EQ(StringUtility::PadText("12345", 1, 3), "12345");
  EXPECT_EQ(StringUtility::XmlEscape("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&apos;");
  // Inside a double-quoted attribute line ends and tabs must survive a parser's normalisation.
  EXPECT_EQ(StringUtility::EscapeXmlAttribute("a<b>&\"c'\r\n\t"),
            "a&lt;b&gt;&amp;&quot;c'&#13;&#10;&#9;");
  // Pattern characters are delimiters matched in order: "(" ends P, "|" ends a, the commas end 1
  // and 2, ")" ends b.
  auto parts = StringUtility::ParseByPattern("P(a|1,2,b)", "(|,,)");
  EXPECT_EQ(parts, (std::vector<std::string>{"P", "a", "1", "2", "b"}));
  EXPECT_THROW(StringUtility::ParseByPattern("P(a|1)", "(|,,)"), std::invalid_argument);
}

TEST(StringUtility, DateTextRoundTripsExactly) {
  using platform::automation::makeDate;
  for (double d : {makeDate(2026, 12, 18, 13, 5, 9), makeDate(1899, 12, 30), makeDate(1850, 1, 2, 3, 4, 5),
                   makeDate(2100, 2, 28, 23, 59, 59)}) {
    std::string text = StringUtility::DateToText(d);
    // Exact equality on doubles, so parsing must rebuild the identical value, including for dates
    // before 1899-12-30.
    EXPECT_EQ(StringUtility::TextToDate(text), d) << text;
    EXPECT_EQ(StringUtility::DateToText(StringUtility::TextToDate(text)), text);
  }
  EXPECT_EQ(StringUtility::DateToText(makeDate(2026, 1, 2)), "2026-01-02 00:00:00");
  EXPECT_THROW(StringUtility::TextToDate("yesterday"), std::invalid_argument);
  EXPECT_EQ(StringUtility::DateStamp(makeDate(2026, 12, 18, 13, 5, 9)), "20261218130509");
}
