/*
 * Compares the exact bytes the console hands to its sink, with and without a terminal, then checks
 * line-ending conversion and signal handling.
 */
#include "platform/console/Console.h"

#include <gtest/gtest.h>

#include <csignal>

using platform::console::Console;

namespace {

struct Capture {
  std::string text;
  // The sink keeps a pointer to this Capture, which must therefore stay in place while the console
  // is used.
  Console console(bool terminal) {
    return Console([this](std::string_view t) { text.append(t); }, terminal);
  }
};

TEST(Console, ColoursOnlyOnATerminalAndOnlyOnChange) {
  struct Case {
    bool terminal;
    std::string expected;
  } cases[] = {
      {true, "\x1b]0;Strandel\x07"
             "\x1b[92mnote\n\x1b[0mplain\n\x1b[97mcmd\x1b[0mout\n"},
      {false, "note\nplain\ncmd"
              "out\n"},
  };
  for (const auto& c : cases) {
    Capture cap;
    Console con = cap.console(c.terminal);
    con.Title("Strandel");
    con.Attr(10);
    con.Stream("note");
    con.Attr(7);
    con.Attr(7); // no change, nothing written
    con.Stream("plain");
    con.Out("cmd", 15);
    // Attribute 0 adds no escape: 15 coloured only cmd, and the attribute is back at 7 afterwards.
    con.Out("out\n", 0);
    EXPECT_EQ(cap.text, c.expected) << "terminal " << c.terminal;
    EXPECT_EQ(con.attribute(), 7);
  }
}

TEST(Console, TitleDropsControlCharacters) {
  Capture cap;
  Console con = cap.console(true);
  con.Title("a\x1b]b\x07");
  EXPECT_EQ(cap.text, "\x1b]0;a]b\x07");
}

TEST(Console, MessageTextsEndEveryLineOnATerminal) {
  using platform::console::terminalLines;
  EXPECT_EQ(terminalLines("a\rb\r\nc\nd\r"), "a\nb\nc\nd\n");
  EXPECT_EQ(terminalLines("plain"), "plain");
  // The first CR stands alone and the CR LF pair is one end, so three characters give two line
  // ends.
  EXPECT_EQ(terminalLines("\r\r\n"), "\n\n");
}

TEST(Console, InterruptAndQuitAreSwallowedHangupSetsTheFlagOnce) {
  platform::console::installControlHandler();
  EXPECT_FALSE(platform::console::takeHangup());
  // By default either signal would end the test process.
  std::raise(SIGINT);
  std::raise(SIGQUIT);
  EXPECT_FALSE(platform::console::takeHangup());
  std::raise(SIGHUP);
  EXPECT_TRUE(platform::console::takeHangup());
  EXPECT_FALSE(platform::console::takeHangup());
}

} // namespace
