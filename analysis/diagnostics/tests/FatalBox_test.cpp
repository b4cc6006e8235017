/*
 * Checks the message text through the formatter, and the function that ends the process through
 * death tests, because it never returns. Those run the call in a child process and compare its
 * exit code and standard error with what is expected.
 */
#include "analysis/diagnostics/FatalBox.h"
#include "analysis/diagnostics/dbg_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>

using namespace analysis::diagnostics;

// The kind -7 gives the same wording as 1, since only 0 selects the deadlock text. Null names must
// come out as empty quotes.
TEST(FatalBox, TextNamesTheKindTheProgramAndTheReportFile) {
  struct Case {
    int kind;
    const char* program;
    const char* report;
    std::string expected;
  } cases[] = {
      {0, "analysis-host", "/opt/app/CrashReport.txt",
       "Deadlock detected in the program \"analysis-host\".\r\n\r\n"
       "See the report file \"/opt/app/CrashReport.txt\" for more info."},
      {1, "host", "r.txt",
       "Unexpected problem detected in the program \"host\".\r\n\r\n"
       "See the report file \"r.txt\" for more info."},
      {-7, "host", "r.txt",
       "Unexpected problem detected in the program \"host\".\r\n\r\n"
       "See the report file \"r.txt\" for more info."},
      {0, nullptr, nullptr,
       "Deadlock detected in the program \"\".\r\n\r\nSee the report file \"\" for more info."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(formatFatalText(c.kind, c.program, c.report), c.expected) << c.kind;
}

TEST(FatalBox, LongTextIsCutTo255Characters) {
  std::string program(300, 'p');
  std::string text = formatFatalText(0, program.c_str(), "r.txt");
  EXPECT_EQ(text.size(), kFatalTextCapacity - 1);
  // The text before the program name takes 34 characters, so 221 of the 300 letters fit into 255
  // and the report part is lost.
  EXPECT_EQ(text, "Deadlock detected in the program \"" + std::string(255 - 34, 'p'));
}

TEST(FatalBoxDeathTest, WritesCaptionAndTextToStandardErrorAndExitsWithOne) {
  // The threadsafe style starts the test binary anew for the child, so the child does not depend
  // on what other threads held at a fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(fatalBox(0, -1, "/opt/app/CrashReport.txt", nullptr, "Analysis", "analysis-host"),
              testing::ExitedWithCode(1),
              "Analysis\nDeadlock detected in the program \"analysis-host\"\\.\r\n\r\n"
              "See the report file \"/opt/app/CrashReport.txt\" for more info\\.");
}

TEST(FatalBoxDeathTest, TheModuleEntryReachesTheBoxWithAnOpenHandle) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ModuleValues values;
  ASSERT_EQ(values.fatalBoxEntry, &fatalBox);
  // Exit code 3 keeps a failed open apart from the expected 1. The empty caption must not write
  // even a line break, which the ^ in the pattern checks by tying the text to the start of the
  // output.
  EXPECT_EXIT(
      {
        int handle = ::open("/dev/null", O_RDONLY);
        if (handle < 0)
          ::_exit(3);
        values.fatalBoxEntry(2, handle, "r.txt", nullptr, "", "p");
      },
      testing::ExitedWithCode(1), "^Unexpected problem detected in the program \"p\"");
}
