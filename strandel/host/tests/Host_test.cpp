/*
 * Runs the host's Main with whole command lines and checks what it opens, starts and leaves
 * behind. Hooks stand in for the job and the launcher; the job hook also notes which of the
 * command slot, console and log file exist while a job runs, because Main has closed the log again
 * by the time it returns. The other tests cover the syntax box, the signals of an unattended run
 * and the rebuilt command line text.
 */
#include "HostFixture.h"

#include "strandel/host/Host.h"
#include "strandel/host/RunLog.h"

#include <csignal>

using namespace strandel::host;
using namespace strandel::host::testing;

namespace {

class MainTest : public HostTest {
protected:
  void SetUp() override {
    // The base set-up resets the host and fills the common hooks, so the two hooks of this class
    // have to come after it.
    HostTest::SetUp();
    job_ = "<none>";
    params_.clear();
    slotDuringRun_ = consoleDuringRun_ = fileDuringRun_ = launcher_ = false;
    Hooks().runJob = [this](const std::string& job, const std::vector<std::string>& params) {
      job_ = job;
      params_ = params;
      slotDuringRun_ = Globals().CmdSlot != nullptr;
      consoleDuringRun_ = Globals().LogConsole != nullptr;
      fileDuringRun_ = Globals().LogFile != nullptr;
      // The line shows where the log goes during the run: into the file or onto the console.
      LogLine("running");
    };
    Hooks().showLauncher = [this] { launcher_ = true; };
  }
  std::string job_ = "<none>";
  std::vector<std::string> params_;
  bool slotDuringRun_ = false, consoleDuringRun_ = false, fileDuringRun_ = false, launcher_ = false;
};

// The second argument names the log and the rest go to the job unchanged. So "/?" in third place
// is an ordinary parameter, and without any argument the launcher comes up instead of a job.
TEST_F(MainTest, CommandLineShapes) {
  struct Case {
    std::vector<std::string> args;
    std::string job;
    std::vector<std::string> params;
    bool console;
    bool launcher;
  } cases[] = {
      {{}, "<none>", {}, true, true},
      {{"weekly"}, "weekly", {}, true, false},
      {{"job", "CON", "a=1", "b"}, "job", {"a=1", "b"}, true, false},
      {{"job", "con"}, "job", {}, true, false},
      {{"job", "@log", "/?"}, "job", {"/?"}, false, false},
  };
  for (const auto& c : cases) {
    ResetHost();
    // Each row needs its own set-up, as consolesMade_ and the recorded job would otherwise carry
    // over from the row before.
    SetUp();
    std::vector<std::string> args = c.args;
    // The log path is known only after SetUp has made the folder, so the table holds a placeholder
    // for it.
    for (auto& a : args)
      if (a == "@log")
        a = logPath_.string();
    EXPECT_EQ(Main(args), 0);
    EXPECT_EQ(job_, c.job);
    EXPECT_EQ(params_, c.params);
    EXPECT_EQ(launcher_, c.launcher);
    EXPECT_EQ(consolesMade_, c.console ? 1 : 0);
    if (!c.launcher) {
      EXPECT_TRUE(slotDuringRun_);
      EXPECT_EQ(consoleDuringRun_, c.console);
      EXPECT_EQ(fileDuringRun_, !c.console);
      // An unattended run closes the log at its end.
      EXPECT_EQ(Globals().LogConsole, nullptr);
      EXPECT_EQ(Globals().LogFile, nullptr);
    }
    if (!c.console) {
      EXPECT_EQ(logText(), "14:03:07 running\r\n");
    }
    EXPECT_EQ(CommandLineArgs(), args);
  }
}

TEST_F(MainTest, SyntaxFirstOpensNothing) {
  EXPECT_EQ(Main({"-h"}), 0);
  EXPECT_EQ(Main({"--help"}), 0);
  ASSERT_EQ(boxes_.size(), 2u);
  boxes_.clear();
  // A syntax switch in first place wins over the job and log that follow it: one box, no console,
  // no slot and no job.
  EXPECT_EQ(Main({"/?", "job", "CON"}), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].style, MsgInformation);
  EXPECT_EQ(consolesMade_, 0);
  EXPECT_EQ(Globals().CmdSlot, nullptr);
  EXPECT_EQ(job_, "<none>");
}

TEST_F(MainTest, InterruptsAndHangUpsNeverEndAJobWithALogFile) {
  // The default actions are put back first, so that a handler found afterwards must come from Main
  // and not from an earlier test.
  struct sigaction none {};
  none.sa_handler = SIG_DFL;
  for (int sig : {SIGINT, SIGQUIT, SIGHUP})
    ::sigaction(sig, &none, nullptr);
  Main({"job", logPath_.string()});
  for (int sig : {SIGINT, SIGQUIT, SIGHUP}) {
    struct sigaction now {};
    ::sigaction(sig, nullptr, &now);
    EXPECT_NE(now.sa_handler, SIG_DFL) << sig;
  }
  ::raise(SIGINT); // this process goes on
  SUCCEED();
}

TEST_F(MainTest, CommandLineTextQuotesArgumentsWithBlanks) {
  Main({"job", logPath_.string(), "name=two words"});
  // Only the argument with a blank gets quotes. The log path is expected bare, which needs a
  // temporary folder without blanks in its name.
  EXPECT_EQ(CommandLineText(), "job " + logPath_.string() + " \"name=two words\"");
}

} // namespace
