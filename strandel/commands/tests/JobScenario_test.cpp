// The road from an empty folder to verified objects, as jobs run it through Strandel's entry:
// create a workspace, make a project, register and verify sources, then reopen it, refresh a
// changed source and run an operation list.
#include "../../host/tests/HostFixture.h"
#include "strandel/host/Host.h"
#include "strandel/runner/JobRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Runs whole jobs through strandel::host::Main and judges them by the log and by the files in the
// workspace. runJob writes the job text, starts Main with the parameters the job reads as
// [Prm.ws], [Prm.src] and [Prm.list], and returns the log of that run. The workspace folder stays
// between two runs of one test, so a second job can open what the first one created. Expected logs
// are put together with L for stamped lines and N for notes, mostly as one unbroken piece, so an
// extra line in between would fail the test.
void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // Binary mode keeps the line ends exactly as the test gives them.
  std::ofstream(path, std::ios::binary) << text;
}

class JobScenario : public strandel::host::testing::HostTest {
protected:
  void SetUp() override {
    HostTest::SetUp();
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    strandel::runner::RegisterComponents();
    // Main reaches the job runner through this hook, so it has to be set before runJob is called.
    strandel::host::Hooks().runJob = strandel::runner::RunJob;
  }
  std::string runJob(const std::string& text) {
    writeFile(root_ / "job.sj", text);
    // The first two arguments are the job and the log; the rest are name=value pairs, so "ws=..."
    // is what [Prm.ws] yields in the job text.
    strandel::host::Main({(root_ / "job.sj").string(), logPath_.string(),
                          "ws=" + (root_ / "ws").string(), "src=" + (root_ / "src").string(),
                          "list=" + (root_ / "list.txt").string()});
    return logText(); // each run writes its log anew
  }
  std::string L(const std::string& text) { return "14:03:07 " + text + "\r\n"; }
  // Nine blanks, the width of "14:03:07 ", so a note lines up under the text of stamped lines.
  std::string N(const std::string& text) { return "         " + text + "\r\n"; }
};

TEST_F(JobScenario, FromAnEmptyFolderToVerifiedAndRefreshedSources) {
  std::string ws = (root_ / "ws").string(), src = (root_ / "src").string();
  // Two extensions, .clp and .clle, that Add CL both takes as CL sources.
  writeFile(src + "/PAYROLL.clp", "PGM\r\n  CALL PAYCALC\r\nENDPGM\r\n");
  writeFile(src + "/ORDERS.clle", "PGM\r\nENDPGM\r\n");
  // Values in brackets are worked out when their line runs: [Project.Name] gives Main while the
  // project is open and nothing after Close, which leaves the blank at the end of "Log closed ".
  std::string log = runJob("Create [Prm.ws]\r\n"
                           "Project Main\r\n"
                           "Log project [Project.Name]\r\n"
                           "Add CL [Prm.src]\r\n"
                           "Verify CL *\r\n"
                           "Close\r\n"
                           "Log closed [Project.Name]\r\n");
  EXPECT_THAT(log,
              HasSubstr(L(">Create " + ws) + L(">Project Main") +
                        L("Project Main has been created.") + L(">Log project Main") +
                        L(">Add CL " + src) + L("2 object(s) have been registered") +
                        L(">Verify CL *") + L("ORDERS.clle (success)") +
                        L("PAYROLL.clp (success)") + N("Status of the Verification step:") +
                        N("  successful  - 2") + N("  with errors - 0") + N("  failed      - 0") +
                        L(">Close") + L(">Log closed ") + L("---Finished---")));
  EXPECT_TRUE(fs::exists(ws + "/Sources/CL/PAYROLL.clp"));

  // Changes one of the two sources, so Refresh has to report 1 object and leave ORDERS alone.
  writeFile(src + "/PAYROLL.clp", "PGM\r\n  CALL PAYCALC2\r\nENDPGM\r\n");
  writeFile(src + "/NEW.rpgle", "C                   RETURN\r\n");
  // One line for each operation: a new file, a file that has not changed, and one to be removed.
  writeFile(root_ / "list.txt", "Add " + src +
                                    "/NEW.rpgle\r\n"
                                    "Update " +
                                    src +
                                    "/ORDERS.clle\r\n"
                                    "Delete " +
                                    src + "/PAYROLL.clp\r\n");
  log = runJob("Open [Prm.ws]\r\n"
               "Project Main\r\n"
               "Refresh CL\r\n"
               "Verify CL\r\n"
               "RIO [Prm.list]\r\n"
               "Verify * *\r\n"
               "Close\r\n");
  // PAYROLL follows the echo directly, while the full verification of the first job named ORDERS
  // before it.
  EXPECT_THAT(log, HasSubstr(L(">Open " + ws) + L(">Project Main") + L(">Refresh CL") +
                             L("1 object(s) have been refreshed") + L(">Verify CL") +
                             L("PAYROLL.clp (success)")));
  // Update finds the same content and says so, but ORDERS is still among the objects verified
  // afterwards.
  EXPECT_THAT(log,
              HasSubstr(L(">RIO " + (root_ / "list.txt").string()) +
                        L("Add " + src + "/NEW.rpgle") + L("Update " + src + "/ORDERS.clle") +
                        N("File is the same") + L("Delete " + src + "/PAYROLL.clp") +
                        L(">Verify * *") + L("ORDERS.clle (success)") + L("NEW.rpgle (success)")));
  // ORDERS and NEW; PAYROLL was deleted by the list before this step.
  EXPECT_THAT(log, HasSubstr(N("  successful  - 2")));
  EXPECT_THAT(log, HasSubstr(L("---Finished---")));
  // Delete also removes the workspace's copy of the source.
  EXPECT_FALSE(fs::exists(ws + "/Sources/CL/PAYROLL.clp"));
  // The extension decides the folder: .rpgle goes to RPG.
  EXPECT_TRUE(fs::exists(ws + "/Sources/RPG/NEW.rpgle"));
}

TEST_F(JobScenario, ImportIncludeAndCompactInOneJob) {
  std::string ws = (root_ / "ws").string();
  std::string good = (root_ / "good.erd").string(), broken = (root_ / "broken.erd").string();
  // PAY names TAX only as the target of a call. That is enough to make TAX an object, so the later
  // steps count two programs.
  writeFile(good, "<?xml version=\"1.0\"?><ERD><Repository><Objects>"
                  "<PROGRAM Name=\"PAY\" Language=\"CL\"><Calls Entity=\"PROGRAM\" Name=\"TAX\"/>"
                  "<BelongsTo Entity=\"FOLDER\" Name=\"Main\"/></PROGRAM>"
                  "<RULE Name=\"R1\" Validated=\"2026-01-02 03:04:05\"/>"
                  "</Objects></Repository></ERD>");
  writeFile(broken, "<ERD><Repository><Objects>\n<PROGRAM Name=\"X\">\n</Objects></ERD>");
  // The broken file comes first, to show that its failure does not keep the next one from being
  // imported.
  writeFile(root_ / "list.txt", broken + "\n" + good + "\n");
  // Mixes job commands with script statements that share the variable set. The workspace is
  // compacted and opened again before the RULE is counted, so the 1 in the log shows that the rule
  // is still there afterwards.
  std::string log = runJob("Create [Prm.ws]\r\n"
                           "Cuter.Populate \"@[Prm.list]\"\r\n"
                           "Project Main\r\n"
                           "set = Cuter.Collect(\"PROGRAM\", \"*\")\r\n"
                           "Cuter.Include set\r\n"
                           "Cuter.Invalidate set\r\n"
                           "Cuter.ErrorRecord = \"imported\"\r\n"
                           "OptimizeDB\r\n"
                           "Compact [Prm.ws]\r\n"
                           "Open [Prm.ws]\r\n"
                           "Log [Cuter.Collect(\"RULE\", \"*\").Count] rule\r\n"
                           "Close\r\n");
  EXPECT_THAT(log, HasSubstr(L("Cuter.Populate \"@[Prm.list]\"") + L(broken) +
                             L("Failed: " + broken +
                               ": The document is not well-formed: Opening and ending "
                               "tag mismatch: PROGRAM line 2 and Objects (line 3)") +
                             L(good) + L(">Project Main")));
  // The note "imported" follows the two invalidated objects directly: assigning ErrorRecord writes
  // its text but no echo of the statement.
  EXPECT_THAT(log, HasSubstr(L("Cuter.Include set") + L("Current project Main") +
                             L("Cuter.Invalidate set") + L("Invalidate 2 objects") + N("imported") +
                             L(">OptimizeDB") + L(">Compact " + ws) + L("Invalidate 0 objects") +
                             L("Unregister 2 objects") + L(">Open " + ws)));
  EXPECT_THAT(log, HasSubstr(L(">Log 1 rule")));
  // An import file that fails is reported in the log, but it must count neither as a script error
  // nor as a failed line.
  EXPECT_THAT(log, ::testing::Not(HasSubstr("*ERROR*")));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("*FAIL*")));
}

} // namespace

namespace {

TEST_F(JobScenario, OneJobLineResolvesTheDecisionsOfAWorkspaceOfCLPrograms) {
  std::string ws = (root_ / "ws").string(), src = (root_ / "src").string();
  writeFile(src + "/ROUTE.clp", "/* which program runs */\r\n"
                                "             PGM        PARM(&MODE)\r\n"
                                "             DCL        VAR(&MODE) TYPE(*CHAR) LEN(1)\r\n"
                                "             DCL        VAR(&PGM) TYPE(*CHAR) LEN(10)\r\n"
                                "             IF         COND(&MODE *EQ 'A') +\r\n"
                                "                          THEN(CHGVAR VAR(&PGM) VALUE('PAYA'))\r\n"
                                "             ELSE       CMD(CHGVAR VAR(&PGM) VALUE('PAYB'))\r\n"
                                "             CALL       PGM(&PGM)\r\n"
                                "             ENDPGM\r\n");
  // Here the target comes in as a parameter, so the source alone can't tell its values; this
  // program ends with warnings.
  writeFile(src + "/ANY.clp", "PGM PARM(&P)\r\n DCL &P *CHAR 10\r\n CALL PGM(&P)\r\nENDPGM\r\n");
  std::string log = runJob("Create [Prm.ws]\r\n"
                           "Project Main\r\n"
                           "Add CL [Prm.src]\r\n"
                           "Verify CL *\r\n"
                           "ResolveDecisions\r\n"
                           "Exec Nonesuch PROGRAM *\r\n"
                           "Close\r\n");
  // A program with warnings counts as successful, hence 2 and no errors. A method that does not
  // exist fails for the object, with the reason as a note below its name, and the job goes on.
  EXPECT_THAT(log, HasSubstr(L(">ResolveDecisions") + L("ANY (warnings)") + L("ROUTE (success)") +
                             N("Status of the Decision Resolution step:") + N("  successful  - 2") +
                             N("  with errors - 0") + N("  failed      - 0") +
                             L(">Exec Nonesuch PROGRAM *") + L("ANY (failure)") +
                             N("*FAIL* Method 'Nonesuch' is not available")));
  std::ifstream in(ws + "/Output/Decisions/ROUTE.txt");
  // The extra parentheses around the first iterator keep this from being read as a function
  // declaration. If the file could not be opened, the text is empty and the check below fails.
  std::string decisions((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Both values are found and the set is marked complete, since the two branches cover each way to
  // the CALL.
  EXPECT_THAT(decisions, HasSubstr("ROUTE.clp:8: &PGM = {PAYA, PAYB} complete\n"));
}

} // namespace
