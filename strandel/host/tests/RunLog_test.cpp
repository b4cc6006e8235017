/*
 * Compares what the run log writes to its file, its console and its broadcast, byte for byte.
 * OpenLog picks the target from its argument, the four line calls write with their own prefix and
 * colour, and CloseLog ends all outputs, the journal included. The fixed clock makes the time
 * stamps and the date change predictable. Further tests give targets that cannot be used and check
 * whether the log falls back to the console or raises an error.
 */
#include "HostFixture.h"

#include <fstream>

#include "strandel/host/Journal.h"
#include "strandel/host/RunLog.h"

#include "platform/automation/KsError.h"
#include "platform/mailslot/MailSlot.h"
#include "strandel/host/ServiceHelpers.h"

using namespace strandel::host;
using namespace strandel::host::testing;
using platform::automation::KsError;

namespace {

using RunLogTest = HostTest;

// The terminal sequence that sets the window title, which the host sends once when a console
// opens.
const std::string Title = "\x1b]0;Strandel\x07";
// Notes are shown in bright green and commands in bright white; Normal resets the colour after
// them.
const std::string Green = "\x1b[92m", White = "\x1b[97m", Normal = "\x1b[0m";

// Raw text gets no prefix, a note gets blanks as wide as the time stamp, and the other two get the
// time. Metering puts a tick column and a tab before all but the raw form, with blanks in place of
// the tick for a note. The file uses CR LF and no colours, the console LF.
TEST_F(RunLogTest, FourLineFormsByteForByteInFileAndConsole) {
  struct Case {
    bool metering;
    std::string file;
    std::string console;
  } cases[] = {
      {false,
       "raw\r\n"
       "         note\r\n"
       "14:03:07 line\r\n"
       "14:03:07 >Verify PROGRAM *\r\n",
       Title + "raw\n" + Green + "         note\n" + Normal + "14:03:07 line\n" + White +
           "14:03:07 >Verify PROGRAM *\n" + Normal},
      {true,
       "raw\r\n"
       "          \t         note\r\n"
       "       123456\t14:03:07 line\r\n"
       "       123456\t14:03:07 >Verify PROGRAM *\r\n",
       Title + "raw\n" + Green + "          \t         note\n" + Normal +
           "       123456\t14:03:07 line\n" + White +
           "       123456\t14:03:07 >Verify PROGRAM *\n" + Normal},
  };
  for (const auto& c : cases) {
    ResetHost();
    // The new set-up empties the captured console and names a new log file, so that each row
    // starts from nothing.
    SetUp();
    openFileAndConsole();
    // Only the switch is set, without OpenMetering, so the log's format changes but no metering
    // file comes into being.
    Globals().MeteringOn = c.metering;
    LogRaw("raw");
    LogNote("note");
    LogLine("line");
    LogCommand(">Verify PROGRAM *");
    CloseLog();
    EXPECT_EQ(logText(), c.file) << "metering " << c.metering;
    EXPECT_EQ(console_, c.console) << "metering " << c.metering;
  }
}

TEST_F(RunLogTest, DateLineOnlyWhenTheDayChangesAndTheEchoThenIsNormal) {
  OpenLog("con");
  LogLine("same day");
  // The day changes between two lines; the next line written has to notice it.
  clock_->now.day = 19;
  LogCommand(">Close");
  LogLine("again");
  // The command turns white before the date line is found necessary. That line goes out as a green
  // note and resets the colour, so the command after it appears in normal. The last line repeats
  // no date.
  EXPECT_EQ(console_, Title + "14:03:07 same day\n" + White + Green +
                          "         Date: 2026-12-19\n" + Normal + "14:03:07 >Close\n" +
                          "14:03:07 again\n");
}

// An empty target means the console too. Opening it again keeps the one that is there, hence one
// title.
TEST_F(RunLogTest, ConsoleTargetsInAnyCaseAndOnlyOneConsole) {
  for (const char* target : {"CON", "Con", "", "con"}) {
    OpenLog(target);
    EXPECT_NE(Globals().LogConsole, nullptr) << target;
    EXPECT_EQ(Globals().LogFile, nullptr) << target;
  }
  EXPECT_EQ(consolesMade_, 1);
  EXPECT_EQ(console_, Title);
  // Every OpenLog takes today as the last date, so no date line follows.
  clock_->now.day = 20;
  OpenLog("con");
  LogLine("x");
  EXPECT_EQ(console_, Title + "14:03:07 x\n");
}

TEST_F(RunLogTest, LogFileFolderIsCreatedAndEarlierContentReplaced) {
  auto path = root_ / "logs" / "deep" / "job.log";
  {
    // The old content makes sure that opening truncates the file and does not append to it.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "old content\n";
  }
  OpenLog(path.string());
  LogLine("new");
  CloseLog();
  EXPECT_EQ(readFile(path), "14:03:07 new\r\n");
  EXPECT_EQ(consolesMade_, 0);
}

TEST_F(RunLogTest, BareCarriageReturnsOfALineEndLines) {
  // The feedback texts of the workspace separate their lines with a bare CR.
  openFileAndConsole();
  LogLine("Cannot create workspace x\rError in NewWorkspace.zqo(Ln 2):\rCreator.Create x");
  CloseLog();
  // Each bare CR becomes CR LF, and only the first line carries the time stamp.
  const std::string lines = "Cannot create workspace x\r\nError in NewWorkspace.zqo(Ln 2):\r\n"
                            "Creator.Create x\r\n";
  EXPECT_EQ(logText(), "14:03:07 " + lines);
  // A CR alone would send the cursor back and let the next line overwrite this one, so on the
  // console each must have its LF.
  for (size_t i = 0; i < console_.size(); ++i)
    if (console_[i] == '\r')
      EXPECT_EQ(console_.substr(i, 2), "\r\n") << "a bare CR on the terminal at " << i;
}

TEST_F(RunLogTest, UnusableLogFileFallsBackToTheConsole) {
  // A file in the place of the folder makes the log impossible to create.
  std::ofstream(root_ / "plainfile") << "x";
  std::string target = (root_ / "plainfile" / "job.log").string();
  std::string message = "Wrong log filename '" + target + "'";
  // No notification program in this home: the message box says it.
  ::setenv("KESTRION_HOME", root_.c_str(), 1);
  OpenLog(target);
  EXPECT_EQ(Globals().LogFile, nullptr);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, message);
  EXPECT_EQ(boxes_[0].style, MsgExclamation);
  // The run goes on with the console as its log, which repeats the message of the box.
  EXPECT_EQ(console_, Title + "14:03:07 " + message + "\n");
}

TEST_F(RunLogTest, ParameterWhereTheLogBelongsNeedsTheNotifier) {
  // The equal sign marks the name as a job parameter put where the log file belongs. Such a name
  // is refused even though the file could be created.
  std::string target = (root_ / "a=1").string();
  ::setenv("KESTRION_HOME", root_.c_str(), 1);
  try {
    OpenLog(target);
    FAIL() << "no error without a notifier";
  } catch (const KsError& e) {
    EXPECT_EQ(e.number(), platform::automation::err::MailSlot);
    EXPECT_EQ(e.source(), "Create Log");
    EXPECT_EQ(e.description(), "Log filename is missing or invalid: '" + target + "'");
  }
  // The check has to come before the file is opened, or a stray file named after the parameter
  // would remain.
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(RunLogTest, NotifierFromTheInstallationIsStarted) {
  // The build's home has the stand-in notification program.
  ASSERT_NE(std::getenv("KESTRION_HOME"), nullptr);
  // A positive result means that the program was started; 0 means that this home has none, which
  // is what sends the tests above to the message box or the error.
  EXPECT_GT(StartNotifier("test message"), 0);
  ::setenv("KESTRION_HOME", root_.c_str(), 1);
  EXPECT_EQ(StartNotifier("test message"), 0);
}

TEST_F(RunLogTest, LogBroadcastCopiesEveryLineAndNeverFailsTheLine) {
  platform::mailslot::MailSlot listener;
  listener.Create("Strandel\\Log\\" + ComputerName());
  OpenLog(logPath_.string());
  OpenLogBroadcast();
  // An empty line is broadcast as an empty message. The text alone would not tell it from an empty
  // slot, so found is checked as well.
  LogRaw("");
  LogLine("copied");
  std::string m;
  bool found = false;
  listener.ReadSlot(m, found);
  EXPECT_TRUE(found);
  EXPECT_EQ(m, "");
  listener.ReadSlot(m, found);
  EXPECT_EQ(m, "14:03:07 copied");

  // A broadcast that cannot be written: the line is still logged and raises nothing.
  platform::mailslot::MailSlot gone;
  gone.Create("Gone");
  auto messenger = std::make_unique<platform::mailslot::Messenger>();
  messenger->AssignTo(".", "Gone");
  // The slot exists while the messenger is assigned to it and disappears afterwards, so the
  // failure comes at the write.
  gone.Destroy();
  Globals().LogMessenger = std::move(messenger);
  EXPECT_NO_THROW(LogLine("still here"));
  CloseLog();
  EXPECT_EQ(logText(), "\r\n14:03:07 copied\r\n14:03:07 still here\r\n");
  // CloseLog ends the broadcast along with the file.
  EXPECT_EQ(Globals().LogMessenger, nullptr);
}

TEST_F(RunLogTest, CloseLogClosesTheJournalToo) {
  OpenLog("con");
  OpenJournal((root_ / "j.xml").string());
  // The Cmd is still open when the log closes, so both end tags in the file must come from
  // CloseLog.
  LogCommand(">Verify");
  CloseLog();
  EXPECT_EQ(Globals().LogConsole, nullptr);
  EXPECT_EQ(Globals().JournalFile, nullptr);
  EXPECT_EQ(readFile(root_ / "j.xml"),
            "<Log date=\"2026-12-18\">\r\n  <Cmd cmd=\"&gt;Verify\">\r\n  </Cmd>\r\n</Log>\r\n");
}

// The text goes to the box through the hook, with no log open, as the syntax can be asked for
// before any target is known.
TEST_F(RunLogTest, SyntaxTextGoesToTheMessageBox) {
  ShowSyntax();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Command line syntax:\r\n\r\n"
                            "Strandel  [JobFilename  [{CON | LogFilename}  [ParameterList]]]");
  EXPECT_EQ(boxes_[0].style, MsgInformation);
}

} // namespace
