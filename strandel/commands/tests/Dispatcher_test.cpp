// The job-line dispatcher: what each line is echoed as, which operation it reaches with which
// arguments, its result, and how failures and stops end a line.
#include "strandel/commands/Executor.h"

#include "../../host/tests/HostFixture.h"
#include "strandel/host/KSWSGlobals.h"
#include "strandel/host/RunLog.h"

#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace strandel::commands;
using namespace platform::automation;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Tests Executor, which turns one job line into a call of one operation. RecordingExecutor
// overrides the operations so that Exec only leaves a text such as Verify(CL|*) in calls, and its
// onCall hook lets a test fail or stop inside an operation. FakeEngine stands for the script
// engine that a stop has to end. The later tests use a plain Executor to check TrimDir, the
// notification list and the redirection of standard output on real files and descriptors.
struct RecordingExecutor : Executor {
  RecordingExecutor() : Executor(nullptr) {}
  std::vector<std::string> calls;
  // Runs after the call has been recorded, so a call that throws is still in calls.
  std::function<void()> onCall;
  void record(std::string call) {
    calls.push_back(std::move(call));
    if (onCall)
      onCall();
  }
  void MeteringCmd(const std::string& a) override { record("Metering(" + a + ")"); }
  void ConCmd() override { record("Con()"); }
  void JournalCmd(const std::string& f) override { record("Journal(" + f + ")"); }
  void NotifyCmd(const std::string& f) override { record("Notify(" + f + ")"); }
  // The name is passed by reference because the real operation may change it; an empty name comes
  // back as "NUL".
  void StdOutCmd(std::string& f) override { record("StdOut(" + f + ")"); }
  void VerifyCmd(const std::string& e, const std::string& w) override {
    record("Verify(" + e + "|" + w + ")");
  }
  void ExecMethodCmd(const std::string& m, const std::string& e, const std::string& r) override {
    record("ExecMethod(" + m + "|" + e + "|" + r + ")");
  }
  // The first argument is the job word in its fixed spelling, so "gencopy" arrives as GenCopy.
  void GenerateCmd(const std::string& w, const std::string& e, const std::string& r) override {
    record("Generate(" + w + "|" + e + "|" + r + ")");
  }
  void ResolveDecisionsCmd() override { record("ResolveDecisions()"); }
  void DomainCmd(const std::string& w, const std::string& l, const std::string& p) override {
    record("Domain(" + w + "|" + l + "|" + p + ")");
  }
  void DBACmd(const std::string& f) override { record("DBA(" + f + ")"); }
  void VerifyXCmd(const std::string& e, const std::string& t) override {
    record("VerifyX(" + e + "|" + t + ")");
  }
  void BulkVerifyCmd(const std::string& e, const std::string& r) override {
    record("BulkVerify(" + e + "|" + r + ")");
  }
};

// Records what the dispatcher does to the engine after a stop.
struct FakeEngine : Dispatch {
  // Starts with some text, so an empty value later proves that the dispatcher has cleared the
  // program.
  std::string programText = "running";
  Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) override {
    if (equalsIgnoreCase(member, "ProgramText") && kind == CallKind::Let) {
      programText = args[0].toText();
      return {};
    }
    if (equalsIgnoreCase(member, "CurrentLine"))
      return Variant("x = Cuter.Collect(\"CL\", \"S\")");
    // Members other than these two raise an error and are not silently accepted.
    raiseNotSupported("FakeEngine", member);
  }
  std::string typeName() const override { return "FakeEngine"; }
};

class Dispatcher : public strandel::host::testing::HostTest {
protected:
  // The log can be opened only after the base SetUp, which provides logPath_.
  void SetUp() override {
    HostTest::SetUp();
    strandel::host::OpenLog(logPath_.string());
  }
  // Closes the log before the base class cleans up.
  void TearDown() override {
    strandel::host::CloseLog();
    HostTest::TearDown();
  }
};

TEST_F(Dispatcher, LinesReachTheirOperationsWithTheirArguments) {
  // Blanks are handled by operation. In "verify   PROGRAM   *" one blank after PROGRAM is taken as
  // the separator and the other two stay in the argument, which gives "  *"; Exec, DCE and Notify
  // trim theirs. Words match whole and without regard to case, so "Logger" is not Log and "Verif"
  // is not Verify. The language of DCE and Domain is turned to upper case.
  struct Case {
    std::string line;
    std::string call; // "" when no operation is called
    // True does not mean that an operation ran: Log and comment lines call nothing and still
    // succeed. Unknown words and the empty line give false.
    bool result;
  } cases[] = {
      {"  verify   PROGRAM   *", "Verify(PROGRAM|  *)", true},
      {"Verify CL", "Verify(CL|)", true},
      {"VERIFYX CL S Name = 'A'", "VerifyX(CL|S Name = 'A')", true},
      {"BulkVerify * E", "BulkVerify(*|E)", true},
      {"Exec Refresh  PROGRAM S", "ExecMethod(Refresh|PROGRAM|S)", true},
      {"backmethod M CL Name = 'A B'", "ExecMethod(M|CL|Name = 'A B')", true},
      {"Exec M", "ExecMethod(M||)", true},
      {"gencopy PROGRAM S", "Generate(GenCopy|PROGRAM|S)", true},
      {"GenRPGCopy *", "Generate(GenRPGCopy|*|)", true},
      {"GENSCREEN MAP *", "Generate(GenScreen|MAP|*)", true},
      {"ResolveDecisions all of them", "ResolveDecisions()", true},
      {"dce cobol  DOM_* ", "Domain(DCE|COBOL|DOM_*)", true},
      {"Domain Cobol", "Domain(Domain|COBOL|)", true},
      {"DBA points list.txt", "DBA(points list.txt)", true},
      {"Metering T|out/m", "Metering(T|out/m)", true},
      {"notify  out/n.txt ", "Notify(out/n.txt)", true},
      {"StdOut", "StdOut()", true},
      {"Journal j.xml", "Journal(j.xml)", true},
      {"con", "Con()", true},
      {"Log anything at all", "", true},
      {"* a comment", "", true},
      {"Logger x", "", false},
      {"Verif CL *", "", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    // A new executor for each line, so calls holds that line's call and no other.
    RecordingExecutor ex;
    EXPECT_EQ(ex.Exec(c.line), c.result) << c.line;
    std::vector<std::string> expected;
    if (!c.call.empty())
      expected.push_back(c.call);
    EXPECT_EQ(ex.calls, expected) << c.line;
  }
  std::string log = logText();
  // The echo keeps the line as written, leading blanks included. The empty line leaves a bare ">".
  EXPECT_THAT(log, HasSubstr("14:03:07 >  verify   PROGRAM   *\r\n"));
  EXPECT_THAT(log, HasSubstr("14:03:07 >\r\n"));
  EXPECT_THAT(log, HasSubstr("14:03:07 *UNKNOWN* Logger x\r\n"));
  EXPECT_THAT(log, HasSubstr("14:03:07 *UNKNOWN* \r\n"));
  EXPECT_THAT(log, Not(HasSubstr("*UNKNOWN* Log anything")));
}

TEST_F(Dispatcher, FailingLineIsReportedWithItsDetailsAndTheJobGoesOn) {
  RecordingExecutor ex;
  ex.onCall = [&] {
    // Set from inside the operation, as the step that was under way; the report adds it as the
    // Details line.
    ex.ActionText = "Register a.cbl";
    throw KsError(5, "Test", "boom");
  };
  EXPECT_FALSE(ex.Exec("Verify CL *"));
  // Exceptions that are not a KsError must be caught as well, or they would end the job.
  ex.onCall = [&] { throw std::runtime_error("plain"); };
  EXPECT_FALSE(ex.Exec("Verify CL *"));
  // The text is cleared after a failure, otherwise the second one would be reported with the
  // details of the first.
  EXPECT_EQ(ex.ActionText, "");
  std::string log = logText();
  EXPECT_THAT(log, HasSubstr("*FAIL* boom\r\n14:03:07 Details: Register a.cbl\r\n"));
  EXPECT_THAT(log, HasSubstr("*FAIL* plain\r\n"));
  // The second failure had no action text: one "Details" line in all.
  EXPECT_EQ(log.find("Details:"), log.rfind("Details:"));
}

TEST_F(Dispatcher, StopInsideALineEndsTheScriptAtTheNextLine) {
  auto engine = std::make_shared<FakeEngine>();
  strandel::host::Globals().ScriptEngine = engine;
  RecordingExecutor ex;
  // Sets the flag and then throws: the exception leaves the current line, and the flag is what the
  // next line sees.
  ex.onCall = [] {
    strandel::host::Globals().StopRequested = true;
    throw KsError(err::StopRequest, "StopRequest", "StopRequest");
  };
  // A stop is not a failure, so the line gives true and no *FAIL* is logged.
  EXPECT_TRUE(ex.Exec("Verify CL *"));
  std::string before = logText();
  EXPECT_THAT(before, Not(HasSubstr("*FAIL*")));
  // The next line is refused without an echo, and the script engine's program is emptied so that
  // no further lines follow.
  EXPECT_FALSE(ex.Exec("Log next"));
  EXPECT_EQ(engine->programText, "");
  EXPECT_EQ(logText(), before);
  // A new executor, as the next job run makes, starts without the stop.
  RecordingExecutor next;
  EXPECT_FALSE(strandel::host::Globals().StopRequested);
}

TEST_F(Dispatcher, TrimDirRemovesBlanksAndOneTrailingSeparator) {
  struct Case {
    std::string in, out;
  } cases[] = {{"  /data/ws/ ", "/data/ws"},
               {"C:\\ws\\\\", "C:\\ws\\"},
               {"\\", ""},
               {"/", ""},
               {"ws", "ws"},
               {"", ""}};
  for (const Case& c : cases)
    EXPECT_EQ(Executor::TrimDir(c.in), c.out) << c.in;
}

TEST_F(Dispatcher, NotifyFileHoldsTheTextsSinceTheLastNotify) {
  Executor ex(nullptr);
  ex.Notify("Workspace /data/ws");
  ex.Notify("There is nothing to verify");
  // The folders of the path do not exist yet; NotifyCmd has to make them.
  std::string first = (root_ / "deep/folder/first.txt").string();
  ex.NotifyCmd(first);
  ex.Notify("Status of the Verification step:");
  std::string second = (root_ / "second.txt").string();
  ex.NotifyCmd(second);
  // NotifyCmd empties the list after writing it. The date line stands at the head of the first
  // list only, so the second file has none.
  EXPECT_EQ(readFile(first),
            "Date: 2026-12-18\r\nWorkspace /data/ws\r\nThere is nothing to verify\r\n");
  EXPECT_EQ(readFile(second), "Status of the Verification step:\r\n");
  // Notes: no time, and the list is written to the log as it grows.
  EXPECT_THAT(logText(), HasSubstr("         There is nothing to verify\r\n"));
}

TEST_F(Dispatcher, NotifyThatCannotWriteFailsTheLineAndKeepsTheList) {
  Executor ex(nullptr);
  ex.Notify("Workspace /data/ws");
  try {
    // On Linux /dev/full opens normally and fails with "no space" when data is written, so the
    // error shows only if the write itself is checked.
    ex.NotifyCmd("/dev/full");
    ADD_FAILURE() << "a full device was reported as written";
  } catch (const KsError& e) {
    EXPECT_EQ(e.number(), 57);
    EXPECT_EQ(e.source(), "Notify");
  }
  // The date line and the one text: a failed write must not lose them.
  EXPECT_EQ(ex.Notifications.size(), 2u);
  // The same error through Exec becomes a *FAIL* line and the result false.
  EXPECT_FALSE(ex.Exec("Notify /dev/full"));
  EXPECT_THAT(logText(), HasSubstr("*FAIL* Device I/O error: '/dev/full'"));
  std::string later = (root_ / "later.txt").string();
  ex.NotifyCmd(later);
  EXPECT_EQ(readFile(later), "Date: 2026-12-18\r\nWorkspace /data/ws\r\n");
  EXPECT_TRUE(ex.Notifications.empty());
}

TEST_F(Dispatcher, StdOutKeepsTheOldOutputWhenTheNewFileCannotBeMade) {
  // Keeps the real standard output, which the test program writes its own report to; it is put
  // back before the last checks.
  int saved = ::dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  struct stat before {};
  ::fstat(STDOUT_FILENO, &before);
  Executor ex(nullptr);
  // Below a plain file no folder can be made (a missing folder is made, as the log's is).
  { std::ofstream(root_ / "plain") << ""; }
  std::string bad = (root_ / "plain/out.txt").string();
  ex.StdOutCmd(bad);
  struct stat after {};
  ASSERT_EQ(::fstat(STDOUT_FILENO, &after), 0);
  // The same inode as before means that the descriptor was not touched by the failed attempt.
  EXPECT_EQ(after.st_ino, before.st_ino);

  std::string good = (root_ / "made/out.txt").string();
  // The test writes to the descriptor directly, which shows where it points without any stream
  // buffer in between.
  ex.StdOutCmd(good);
  ::write(STDOUT_FILENO, "to the file\n", 12);
  std::string none;
  // An empty name throws the output away, so "to nowhere" must not turn up in the file read below.
  ex.StdOutCmd(none);
  EXPECT_EQ(none, "NUL");
  ::write(STDOUT_FILENO, "to nowhere\n", 11);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);

  EXPECT_EQ(readFile(good), "to the file\n");
  std::string log = logText();
  // 20 is ENOTDIR on Linux, the error for a path that goes through a plain file.
  EXPECT_THAT(log, HasSubstr("Cannot create file '" + bad + "'. RC=20\r\n"));
  EXPECT_THAT(log, HasSubstr("StdOut is redirected to " + good + "\r\n"));
  EXPECT_THAT(log, HasSubstr("StdOut is redirected to NUL\r\n"));
}

} // namespace
