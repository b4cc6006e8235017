// Job runs end to end through Strandel's entry: a sample workspace with three CL sources (one
// text, one with a NUL byte, one missing), a job file, and the run log, journal, metering and
// notify files it leaves.
#include "strandel/runner/JobRunner.h"

#include "../../host/tests/HostFixture.h"
#include "platform/automation/ComponentRegistry.h"
#include "platform/mailslot/MailSlot.h"
#include "platform/script/ScriptEngine.h"
#include "strandel/commands/Executor.h"
#include "strandel/host/Host.h"
#include "strandel/host/KSWSGlobals.h"
#include "strandel/host/RunLog.h"
#include "strandel/host/ServiceHelpers.h"
#include "strandel/workspace/KSWorkSpace.h"
#include "suite/components/executor/ExecutorComponents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace strandel::runner;
using namespace platform::automation;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

namespace {

// Creates the parent folders first. Binary mode writes the CRLF line ends and NUL bytes of the
// test texts unchanged.
void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Gives each test a fresh setup: a workspace "ws" that has been ended, an output folder, and a
// client slot that collects the notices of the run. The base class supplies the root folder, the
// log path and the log reader.
class JobRun : public strandel::host::testing::HostTest {
protected:
  void SetUp() override {
    // The base set-up runs first because the lines below build their paths on root_.
    HostTest::SetUp();
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    // Registers the components without calling Install, which would also give the log a console on
    // the test program's own standard output.
    RegisterComponents();
    strandel::host::Hooks().runJob = RunJob;
    ws_ = (root_ / "ws").string();
    out_ = (root_ / "out").string();
    fs::create_directories(out_);
    prepareWorkspace();
    // Created before a job starts, so that the start notice already finds a slot to land in.
    client_.Create("Strandel\\Client");
  }
  void TearDown() override {
    // One test registers its own factory for this ProgId. Removing it here keeps that factory from
    // serving the next test, whose SetUp registers the components again.
    ComponentRegistry::instance().unregisterFactory(suite::components::Verification::ProgId);
    ::unsetenv("StrandelScripts");
    HostTest::TearDown();
  }

  // A workspace with the project "ws" and three CL sources in it.
  void prepareWorkspace() {
    auto ws = strandel::workspace::KSWorkSpace::Create();
    std::string folder = ws_;
    ASSERT_TRUE(ws->NewWorkspace(folder)) << ws->Feedback;
    DispatchPtr repository = ws->Repository();
    // Three objects are created but only A.clp and B.clp get a file below. C.clp stays an object
    // without a source, which is the failure case.
    for (const char* name : {"A.clp", "B.clp", "C.clp"}) {
      DispatchPtr object =
          callMethod(repository, "CreateObject", {Variant(name), Variant("CL")}).toObject();
      callMethod(object, "BeginUpdate");
      // The source path is stored relative to the workspace folder; the log later names the
      // missing one as that folder plus Sources/CL/C.clp.
      callMethod(object, "SetValue",
                 {Variant("Source"), Variant(std::string("Sources/CL/") + name)});
      callMethod(object, "Update");
      callMethod(object, "AddRelation", {Variant("BelongsTo"), Variant(ws->ProjectID())});
    }
    writeFile(ws_ + "/Sources/CL/A.clp", "PGM\r\n  DCL VAR(&A)\r\nENDPGM\r\n");
    // The length is passed explicitly because a plain C string would end at the NUL byte, after
    // the first line.
    writeFile(ws_ + "/Sources/CL/B.clp", std::string("PGM\n\0\nENDPGM", 13));
    // Ended here because each job opens the same folder again through a workspace object of its
    // own.
    ws->End();
  }

  // Runs the job text through the entry, as `strandel job.sj run.log ws=... out=...` does.
  void runJob(const std::string& jobText) {
    // The order of the arguments matters: job file, log file, then the name=value parameters that
    // become Prm.ws and Prm.out.
    writeFile(root_ / "job.sj", jobText);
    strandel::host::Main(
        {(root_ / "job.sj").string(), logPath_.string(), "ws=" + ws_, "out=" + out_});
  }

  // Every notice waiting on the client slot.
  std::vector<std::string> notices() {
    // Reads until the slot reports nothing found. Reading empties the slot, so a second call
    // returns only what arrived since the first.
    std::vector<std::string> out;
    for (;;) {
      std::string message;
      bool found = false;
      client_.ReadSlot(message, found);
      if (!found)
        return out;
      out.push_back(message);
    }
  }

  std::string ws_, out_;
  platform::mailslot::MailSlot client_;
};

// Mixes statements that the engine runs itself, such as KSWS.OpenWorkSpace, with command lines
// that go to the executor as output. "Frobnicate" is no command and the first Notify names a
// folder that cannot be created; both must leave a line in the log and let the job go on.
const char* const kSampleJob = "' The sample job: verify every CL source of the workspace.\r\n"
                               "KSWS.OpenWorkSpace Prm.ws\r\n"
                               "KSWS.ChangeProject \"ws\"\r\n"
                               "Metering T|[Prm.out]/metering\r\n"
                               "Journal [Prm.out]/journal.xml\r\n"
                               "* CL sources\r\n"
                               "Log checking [Prm.ws]\r\n"
                               "Verify CL *\r\n"
                               "Frobnicate CL\r\n"
                               "Notify /proc/no-such-folder/notify.txt\r\n"
                               "Notify [Prm.out]/notify.txt\r\n";

// The three sources cover the three outcomes: A.clp succeeds, B.clp has errors because of its NUL
// byte, and C.clp fails because its file is missing. That is why each count in the status block is
// 1.
TEST_F(JobRun, SampleJobWritesLogJournalMeteringAndNotifyFiles) {
  runJob(kSampleJob);
  std::string log = logText();
  EXPECT_THAT(log, HasSubstr("ZVP Strandel. Version "));
  EXPECT_THAT(log, HasSubstr("Job:  " + (root_ / "job.sj").string() + "\r\n"));
  EXPECT_THAT(log, HasSubstr(">* CL sources\r\n"));
  EXPECT_THAT(log, HasSubstr(">Verify CL *\r\n"));
  EXPECT_THAT(log, HasSubstr("A.clp (success)\r\n"));
  EXPECT_THAT(log, HasSubstr("B.clp (errors)\r\n"));
  EXPECT_THAT(log, HasSubstr("C.clp (failure)\r\n"));
  EXPECT_THAT(log, HasSubstr("*FAIL* Source file not found: " + ws_ + "/Sources/CL/C.clp\r\n"));
  EXPECT_THAT(log, HasSubstr("Status of the Verification step:\r\n"));
  EXPECT_THAT(log, HasSubstr("  successful  - 1\r\n"));
  EXPECT_THAT(log, HasSubstr("  with errors - 1\r\n"));
  EXPECT_THAT(log, HasSubstr("  failed      - 1\r\n"));
  EXPECT_THAT(log, HasSubstr("*UNKNOWN* Frobnicate CL\r\n"));
  EXPECT_THAT(log, HasSubstr("*FAIL* "));
  EXPECT_THAT(log, HasSubstr("---Finished---\r\n"));
  std::string computer = strandel::host::ComputerName();
  // ElementsAre also fixes the order and the number: one start notice and one finish notice. The
  // job name appears as it was passed in.
  EXPECT_THAT(notices(), ElementsAre("Strandel started on computer " + computer +
                                         ". Job: " + (root_ / "job.sj").string(),
                                     "Strandel finished on computer " + computer));

  std::string journal = readFile(out_ + "/journal.xml");
  EXPECT_THAT(journal, HasSubstr("<Verify entity=\"CL\" cond=\"*\">"));
  // The journal records the outcome as a number, 0 for the successful A.clp and -1 for C.clp,
  // whose source is missing.
  EXPECT_THAT(journal, HasSubstr("<Object name=\"A.clp\" entity=\"CL\" rc=\"0\"/>"));
  EXPECT_THAT(journal, HasSubstr("<Object name=\"C.clp\" entity=\"CL\" rc=\"-1\"/>"));
  EXPECT_THAT(journal, HasSubstr("</Verify>"));

  // The job names the metering file without an extension; the command adds ".csv".
  std::string metering = readFile(out_ + "/metering.csv");
  EXPECT_THAT(metering, HasSubstr("\"Verify command\""));
  EXPECT_THAT(metering, HasSubstr("\"B.clp\""));

  // The whole file is compared, so nothing from the failed Notify before it may appear here.
  EXPECT_EQ(readFile(out_ + "/notify.txt"), "Date: 2026-12-18\r\n"
                                            "Status of the Verification step:\r\n"
                                            "  successful  - 1\r\n"
                                            "  with errors - 1\r\n"
                                            "  failed      - 1\r\n");
  // The verification left its findings in the repository: a second run finds nothing
  // unverified.
  runJob("KSWS.OpenWorkSpace Prm.ws\r\nVerify CL R\r\nVerify CL S\r\n");
  // The first run logged B.clp, so its absence below also depends on each run starting its log
  // afresh. Of the two Verify lines, one finds nothing to do and the other takes up A.clp again.
  std::string second = logText();
  EXPECT_THAT(second, HasSubstr("There is nothing to verify"));
  EXPECT_THAT(second, HasSubstr("A.clp (success)"));
  EXPECT_THAT(second, Not(HasSubstr("B.clp")));
}

// Checks when a stop takes effect: the object in progress is completed, the next one is not
// started, and the status block is left out. The job still ends with the finish line, and the flag
// file is gone afterwards.
TEST_F(JobRun, StopFileDuringVerificationEndsTheJob) {
  // The first object's verification drops Stop.flg into the workspace.
  std::string flag = ws_ + "/Stop.flg";
  // Takes the place of the registered factory. The flag is written when the component is created,
  // so it exists before the first verification ends.
  ComponentRegistry::instance().registerFactory(suite::components::Verification::ProgId, [flag] {
    writeFile(flag, "");
    return std::make_shared<suite::components::Verification>();
  });
  runJob("KSWS.OpenWorkSpace Prm.ws\r\nVerify CL *\r\nLog not reached\r\n");
  std::string log = logText();
  EXPECT_THAT(log, HasSubstr("A.clp (success)"));
  EXPECT_THAT(log, HasSubstr("'Stop.flg' has been detected."));
  EXPECT_THAT(log, HasSubstr("Verification was aborted"));
  EXPECT_THAT(log, Not(HasSubstr("B.clp")));
  EXPECT_THAT(log, Not(HasSubstr("Status of the Verification step:")));
  EXPECT_THAT(log, Not(HasSubstr("not reached")));
  EXPECT_THAT(log, HasSubstr("---Finished---"));
  EXPECT_FALSE(fs::exists(flag));
}

TEST_F(JobRun, ScriptErrorIsReportedWithTheJobFilesLineNumber) {
  runJob("x = Cuter.NoSuchMember\r\nLog after\r\n");
  std::string computer = strandel::host::ComputerName();
  EXPECT_THAT(notices(), ElementsAre("Strandel started on computer " + computer +
                                         ". Job: " + (root_ / "job.sj").string(),
                                     "Strandel failed on computer " + computer));
  std::string log = logText();
  EXPECT_THAT(log, HasSubstr("*ERROR* job.sj, Line 1: \r\nx = Cuter.NoSuchMember\r\n["));
  EXPECT_THAT(log, Not(HasSubstr("---Finished---")));
  EXPECT_THAT(log, Not(HasSubstr(">Log after")));
}

// The name has no extension, so nothing.sj is searched for, but the message repeats the name as it
// was given.
TEST_F(JobRun, MissingJobFileEndsTheRunAtOnce) {
  strandel::host::Main({(root_ / "nothing").string(), logPath_.string()});
  std::string log = logText();
  EXPECT_THAT(log, HasSubstr("Job file '" + (root_ / "nothing").string() + "' does not exist"));
  EXPECT_THAT(log, Not(HasSubstr("---Finished---")));
}

// Opening a FIFO for reading can wait for ever for a writer, so the refusal has to come before any
// read. The names cover both tests in RunJob: "pipe.sj" exists as given, while "folder" exists
// only once ".sj" is added.
TEST_F(JobRun, AJobFileThatIsNoRegularFileIsRefusedAtOnce) {
  ASSERT_EQ(::mkfifo((root_ / "pipe.sj").c_str(), 0600), 0);
  fs::create_directories(root_ / "folder.sj");
  for (const char* name : {"pipe.sj", "folder"}) {
    strandel::host::Main({(root_ / name).string(), logPath_.string()});
    std::string log = logText();
    EXPECT_THAT(log, HasSubstr("Job file '" + (root_ / name).string() + "' is not a regular file"));
    EXPECT_THAT(log, Not(HasSubstr("---Finished---")));
  }
}

// No immediate window is set here, so RunJob goes straight to the finish line. The log is opened
// and closed by hand because the call does not go through Main.
TEST_F(JobRun, EmptyJobNameRunsNoTextAndFinishes) {
  strandel::host::OpenLog(logPath_.string());
  RunJob("", {});
  strandel::host::CloseLog();
  std::string log = logText();
  EXPECT_THAT(log, Not(HasSubstr("Job:")));
  EXPECT_THAT(log, HasSubstr("---Finished---"));
}

// Each case ends at a different point of the search: the current folder, $StrandelScripts, a full
// path with its own extension, and no match at all.
TEST_F(JobRun, FindJobFileTriesEachFolderInTurn) {
  fs::path here = root_ / "here";
  fs::path scripts = root_ / "scripts";
  writeFile(here / "weekly.sj", "");
  writeFile(scripts / "nightly.sj", "");
  writeFile(scripts / "report.zqo", "");
  ::setenv("StrandelScripts", scripts.c_str(), 1);
  auto cwd = fs::current_path();
  // Plain names are looked up relative to the current folder, which is restored at the end because
  // the whole test process shares it.
  fs::current_path(here);
  struct Case {
    std::string name, expected;
  } cases[] = {
      {"weekly", "weekly.sj"},
      {"nightly", scripts.string() + "/nightly.sj"},
      {scripts.string() + "/report.zqo", scripts.string() + "/report.zqo"},
      {"report", ""}, // .sj is added; report.sj exists nowhere
      {"absent", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindJobFile(c.name), c.expected) << c.name;
  // A set but empty folder is no folder: the name is not looked for under the root folder.
  ::setenv("StrandelScripts", "", 1);
  EXPECT_EQ(FindJobFile("nightly"), "");
  // This name has an extension, so no ".sj" is added, and "/" in front of it would name a real
  // file. The check runs only on systems that have that file.
  if (fs::exists("/etc/ld.so.conf"))
    EXPECT_EQ(FindJobFile("etc/ld.so.conf"), "");
  EXPECT_EQ(FindJobFile("weekly"), "weekly.sj");
  fs::current_path(cwd);
}

TEST_F(JobRun, StdOutRedirectionLeavesTheLogOnItsTerminal) {
  // The "terminal" is a file here; Install keeps its own copy of it for the log's console.
  int saved = ::dup(STDOUT_FILENO);
  // The redirection has to come before Install, which copies the descriptor into a static on its
  // first call. A call of Install earlier in the same process would have fixed the copy on another
  // target.
  fs::path terminal = root_ / "terminal.txt";
  int fd = ::open(terminal.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
  Install();
  strandel::host::OpenLog("");
  // The executor has no workspace, and StdOutCmd needs none.
  strandel::commands::Executor executor(nullptr);
  std::string redirected = (root_ / "stdout.txt").string();
  executor.StdOutCmd(redirected);
  strandel::host::LogLine("a log line");
  ::write(STDOUT_FILENO, "program output\n", 15);
  strandel::host::CloseLog();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  // Checked only after the real standard output is back, so that a failure message does not end up
  // in one of the files under test.
  EXPECT_THAT(readFile(terminal), HasSubstr("a log line"));
  // Equality, not a substring, shows that no log line strayed into the redirected output.
  EXPECT_EQ(readFile(redirected), "program output\n");
}

TEST_F(JobRun, LoopWithoutBatchLinesEndsAtAStop) {
  // The job drops Stop.flg itself, then loops without a batch line: the engine's poll sees it.
  auto start = std::chrono::steady_clock::now();
  // The loop body only counts and outputs nothing, so no command gets a chance to look for the
  // flag. Only the poll hook that SetupEngine installs can end this job.
  runJob("KSWS.OpenWorkSpace Prm.ws\r\nNotify [Prm.ws]/Stop.flg\r\nwhile 1\r\ni = i + 1\r\n"
         "wend\r\nLog not reached\r\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  std::string log = logText();
  EXPECT_THAT(log, HasSubstr("'Stop.flg' has been detected."));
  EXPECT_THAT(log, Not(HasSubstr("not reached")));
  // A stop counts as a regular end: there is no error line, the finish line is written and the
  // flag file is removed.
  EXPECT_THAT(log, Not(HasSubstr("*ERROR*")));
  EXPECT_THAT(log, HasSubstr("---Finished---\r\n"));
  EXPECT_FALSE(fs::exists(ws_ + "/Stop.flg"));
}

// Covers reading fields and setting an option that takes an argument from within a job, before and
// after a workspace is open.
TEST_F(JobRun, JobsReachTheExecutorsFieldsAndSetOptionsWithArguments) {
  runJob("Log [Prm.Count] [Cuter.WorkspaceFolder]\r\n"
         "Verify CL *\r\n"
         "Open [Prm.ws]\r\n"
         "Cuter.WorkspaceOption(\"Registration/DefSourceDir\") = Prm.out\r\n"
         "Log [Cuter.WorkspaceOption(\"Registration/DefSourceDir\")] [Cuter.WorkspaceFolder]\r\n");
  std::string log = logText();
  // No workspace is open yet, so the folder is empty and the line ends with the blank that stood
  // before it.
  EXPECT_THAT(log, HasSubstr(">Log 2 \r\n")); // ws= and out= (the log name is no parameter)
  // Verify without a workspace leaves a *FAIL* line and does not end the job, as the lines after
  // it still run.
  EXPECT_THAT(log, HasSubstr(">Verify CL *\r\n14:03:07 *FAIL* No workspace is open\r\n"));
  EXPECT_THAT(log, HasSubstr(">Log " + out_ + " " + ws_ + "\r\n"));
  // Without parameters Prm.Count is 0.
  writeFile(root_ / "bare.sj", "Log [Prm.Count]\r\n");
  strandel::host::Main({(root_ / "bare.sj").string(), logPath_.string()});
  EXPECT_THAT(logText(), HasSubstr(">Log 0\r\n"));
}

TEST_F(JobRun, WorkspaceOptionsFieldsAndFlagsAreReachedByName) {
  runJob("Open [Prm.ws]\r\n"
         "KSWS.WorkspaceOptions.Option(\"Registration/DefSourceDir\") = \"/a\"\r\n"
         "Log [Cuter.WorkspaceOption(\"Registration/DefSourceDir\")]\r\n"
         "Options.Option(\"Workspace\", \"Registration/DefSourceDir\") = \"/b\"\r\n"
         "Log [KSWS.Options.Document(\"OptionsWorkspace\").Option(\"Registration/DefSourceDir\")]"
         "\r\n"
         "Log [KSWS.Options.HasDocument(\"OptionsProject\")] [KSWS.ProjectOptions.File]\r\n"
         "Log [KSWS.GlobalOptions.File] [KSWS.UserOptions.File]\r\n"
         "Log [KSWS.Methods.NoSuchMember]\r\n");
  std::string log = logText();
  EXPECT_THAT(log, HasSubstr(">Log /a\r\n"));
  EXPECT_THAT(log, HasSubstr(">Log /b\r\n"));
  EXPECT_THAT(log, HasSubstr(">Log True " + ws_ + "/Projects/ws/Options.Project.xml\r\n"));
  EXPECT_THAT(log, HasSubstr("Options.Global.xml "));
  // The methods object exists; it has no members of its own.
  EXPECT_THAT(log, HasSubstr("*ERROR* job.sj, Line 8"));
  EXPECT_THAT(log, HasSubstr("Grelvantis"));
  // Without a workspace there is no workspace document; the flags file has no path yet.
  writeFile(root_ / "flags.sj",
            "Log [KSWS.TsnFlags.Path]|[KSWS.Options.HasDocument(\"OptionsWorkspace\")]"
            "|[IsEmpty(KSWS.WorkspaceOptions)]\r\n");
  strandel::host::Main({(root_ / "flags.sj").string(), logPath_.string()});
  // The first field is the empty path and the second the missing document. The match ends before
  // the third field, whose value is not checked.
  EXPECT_THAT(logText(), HasSubstr(">Log |False|"));
}

// The workspace and the source folder are both given relative to the current folder. They must be
// resolved against it once and not again inside the new workspace, which is why made / "build"
// must not exist.
TEST_F(JobRun, RelativeWorkspaceRegistersEachSourceOnceUnderItsTypes) {
  fs::path here = root_ / "here";
  writeFile(here / "src" / "A.clp", "PGM\nENDPGM\n");
  writeFile(here / "src" / ".gitkeep", "");
  writeFile(here / "src" / ".A.clp.swp", "PGM\n");
  auto cwd = fs::current_path();
  fs::current_path(here);
  runJob("Create build/ws2\r\nSync * src\r\nVerify CL *\r\nLog [Cuter.WorkspaceFolder]\r\n");
  // Restored before the checks; the paths below are built on root_ and do not depend on the
  // current folder.
  fs::current_path(cwd);
  std::string log = logText();
  fs::path made = here / "build" / "ws2";
  EXPECT_THAT(log, HasSubstr(">Log " + made.string() + "\r\n"));
  EXPECT_THAT(log, HasSubstr("A.clp (success)"));
  EXPECT_THAT(log, Not(HasSubstr("not found")));
  EXPECT_TRUE(fs::exists(made / "Sources"));
  EXPECT_FALSE(fs::exists(made / "build"));
  // One registration line, for the one source of a CL extension; hidden files are no sources.
  size_t lines = 0;
  // Counts the occurrences by searching on from one character past the last match. A second
  // registration line would mean that the source was registered again under another type.
  for (size_t at = log.find("object(s) have been registered"); at != std::string::npos;
       at = log.find("object(s) have been registered", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u);
  EXPECT_THAT(log, HasSubstr(" 1 object(s) have been registered"));
}

// Covers the three forms: a pair with blanks around "=", a plain word, and a pair with nothing
// after "=".
TEST(BindParameters, NamedAndPlainParametersAreBoundByNameAndPosition) {
  auto engine = std::make_shared<platform::script::ScriptEngine>();
  std::vector<std::string> params{"a = 1", "b", "x="};
  BindParameters(engine, &params);
  EXPECT_EQ(engine->fetchVar("Prm.Count")->toInt32(), 3);
  EXPECT_EQ(engine->fetchVar("Prm.a")->toText(), "1");
  EXPECT_EQ(engine->fetchVar("Prm1")->toText(), "1");
  // A plain word gives an Empty variant under its name and its text under its position, whereas
  // "x=" gives an empty text under both.
  EXPECT_TRUE(engine->fetchVar("Prm.b")->isEmpty());
  EXPECT_EQ(engine->fetchVar("Prm2")->toText(), "b");
  EXPECT_EQ(engine->fetchVar("Prm.x")->toText(), "");
  EXPECT_EQ(engine->fetchVar("Prm3")->toText(), "");

  auto none = std::make_shared<platform::script::ScriptEngine>();
  BindParameters(none, nullptr);
  // With a null list the variable does not exist at all; an empty list would set it to 0.
  EXPECT_FALSE(none->fetchVar("Prm.Count").has_value());
}

// Pins the two lines in front of the job text. Adding or removing one must go together with the 2
// that RunJob takes off the reported line number.
TEST(JobWrapper, SendsEveryOutputLineToExec) {
  EXPECT_EQ(JobWrapper("Log a"),
            "Stream = Cuter service \"Exec\"\r\noutput Stream\r\nLog a\r\nclose Stream");
}

} // namespace
