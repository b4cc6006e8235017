// Method launching, decision resolution and the objects that verification derives, over a real
// workspace: sources of every kind verified by the verification stand-in, a recording launcher
// that answers with chosen return codes, and the launcher stand-in over the analysis host.
#include "strandel/commands/Executor.h"
#include "strandel/commands/Slices.h"

#include "../../host/tests/HostFixture.h"
#include "platform/automation/ComponentRegistry.h"
#include "platform/script/ScriptEngine.h"
#include "strandel/host/Journal.h"
#include "strandel/host/KSWSGlobals.h"
#include "strandel/host/Metering.h"
#include "strandel/host/RunLog.h"
#include "strandel/workspace/KSWorkSpace.h"
#include "strandel/workspace/ServiceHelpers.h"
#include "suite/components/executor/ExecutorComponents.h"
#include "suite/components/launcher/Launcher.h"
#include "suite/components/slices/Slices.h"
#include "suite/components/workspace/WorkspaceComponents.h"
#include "suite/modeltable/ZjfFormat.h"
#include "suite/repository/RepositoryCreator.h"
#include "suite/services/OptionsManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace strandel::commands;
using namespace platform::automation;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAre;
namespace fs = std::filesystem;

namespace {

// Return codes by object name; a name without one gets no return code at all. A name in crash
// makes Run raise.
struct RecordingLauncher : Dispatch {
  // These point at the fixture's own containers, because the factory builds a new launcher on
  // every creation. The record of calls outlives each launcher, and codes set between two commands
  // reach the next one.
  std::vector<std::string>* calls;
  std::map<std::string, int32_t>* codes;
  std::set<std::string>* crash;
  Variant invoke(std::string_view member, CallKind, std::span<Variant> args) override {
    // Answered before args is touched, since the lines below index args[0] to args[2]. Any other
    // member name is handled as a launch with workspace, method and object id, in that order.
    if (equalsIgnoreCase(member, "ErrMsg"))
      return Variant("launch failed");
    // The launch passes an id, not a name, so the name is looked up through the repository of the
    // workspace it was given.
    DispatchPtr ws = args[0].toObject();
    DispatchPtr repository = getProperty(ws, "Repository").toObject();
    std::string name =
        getProperty(callMethod(repository, "ObjectFromId", {args[2]}).toObject(), "Name").toText();
    // Recorded before the crash check, so a launch that raises still appears in calls. Launching
    // Refresh on object A leaves "A:Refresh".
    calls->push_back(name + ":" + args[1].toText());
    if (crash->count(name))
      throw KsError(err::InvalidCall, "Launcher", "launcher broke");
    // The outcome travels through the workspace's ReturnCode property, not through the result of
    // the call. For a name without a code the property is left exactly as it was found.
    auto it = codes->find(name);
    if (it != codes->end())
      letProperty(ws, "ReturnCode", Variant(it->second));
    return {};
  }
  std::string typeName() const override { return "Launcher"; }
};

// Gives each test a new workspace with two projects, ws and P2, of which ws is current at the
// start. Unless a test calls recordLaunches, its launches go to the launcher that SetUp registers.
class Launching : public strandel::host::testing::HostTest {
protected:
  void SetUp() override {
    // The base class goes first, because everything below builds on its root_ and logPath_.
    HostTest::SetUp();
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    auto& registry = ComponentRegistry::instance();
    platform::script::registerScriptEngine(registry);
    suite::repository::registerRepositoryComponents(registry);
    suite::components::RegisterWorkspaceComponents();
    suite::components::registerExecutorComponents(registry);
    suite::components::registerLauncher(registry);
    suite::components::registerSliceComponents(registry);
    strandel::host::OpenLog(logPath_.string());

    ws_ = strandel::workspace::KSWorkSpace::Create();
    // The global holds a second reference to the workspace, which TearDown has to drop along with
    // ws_ and the executor.
    strandel::host::Globals().CurrentWorkspace = ws_;
    std::string folder = (root_ / "ws").string();
    // A fatal check, since every later step needs the workspace. On failure the test stops here
    // and prints the workspace's own Feedback.
    ASSERT_TRUE(ws_->NewWorkspace(folder)) << ws_->Feedback;
    std::string p2 = "P2";
    ASSERT_TRUE(ws_->NewProject(p2)) << ws_->Feedback;
    // ProjectID tells the current project, so P2's id has to be read before the switch below.
    p2Id_ = ws_->ProjectID();
    std::string p1 = "ws";
    // No NewProject call is made for this one: the project named like the workspace folder is
    // there already. Switching to it makes it the project that commands work on until a test
    // issues a Project command.
    ws_->ChangeProject(p1);
    p1Id_ = ws_->ProjectID();
    executor_ = std::make_shared<Executor>(ws_);
  }
  void TearDown() override {
    // The factory from recordLaunches captures this fixture. Left registered, it would hand a
    // later test a launcher that writes into destroyed containers.
    ComponentRegistry::instance().unregisterFactory("Dravoth.Launcher");
    executor_.reset();
    strandel::host::Globals().CurrentWorkspace.reset();
    // A test may have put its own script engine here; dropping it keeps that engine out of the
    // next test.
    strandel::host::Globals().ScriptEngine.reset();
    ws_->End();
    ws_.reset();
    // The test that opens a journal also closes it. This covers an early end between the two.
    strandel::host::CloseJournal();
    strandel::host::CloseLog();
    HostTest::TearDown();
  }

  // Call this before the command whose launches matter. From then on calls_ collects each launch
  // as "name:method", while codes_ and crash_ steer the results and may be changed between
  // commands.
  void recordLaunches() {
    ComponentRegistry::instance().registerFactory("Dravoth.Launcher", [this] {
      auto l = std::make_shared<RecordingLauncher>();
      l->calls = &calls_;
      l->codes = &codes_;
      l->crash = &crash_;
      return l;
    });
  }

  DispatchPtr repo() { return ws_->Repository(); }

  // A source in the workspace, registered in the project and verified.
  std::string addSource(const std::string& type, const std::string& file, const std::string& text,
                        const std::string& project) {
    fs::path path = root_ / "ws" / "Sources" / type / file;
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before any
    // verification reads it. Binary mode keeps the line ends exactly as the test wrote them.
    std::ofstream(path, std::ios::binary) << text;
    // Only the source object comes into being here. The programs, tables and maps derived from it
    // need a later Verify command.
    DispatchPtr o = callMethod(repo(), "CreateObject", {Variant(file), Variant(type)}).toObject();
    callMethod(o, "BeginUpdate");
    // The path is stored relative to the workspace folder, for example "Sources/CL/A.clp", with
    // the change enclosed between BeginUpdate and Update.
    callMethod(o, "SetValue", {Variant("Source"), Variant("Sources/" + type + "/" + file)});
    callMethod(o, "Update");
    // Membership is a BelongsTo relation to the project's id, so callers pass p1Id_ or p2Id_, not
    // a project name.
    callMethod(o, "AddRelation", {Variant("BelongsTo"), Variant(project)});
    // Tests compare this id with the Sid value of derived objects, which names the source they
    // came from.
    return getProperty(o, "Id").toText();
  }
  // Changes the file alone. The repository keeps what it derived from the old text until the next
  // Verify.
  void rewrite(const std::string& type, const std::string& file, const std::string& text) {
    std::ofstream(root_ / "ws" / "Sources" / type / file, std::ios::binary) << text;
  }

  DispatchPtr object(const std::string& type, const std::string& name) {
    return callMethod(repo(), "FindObject", {Variant(type), Variant(name)}).toObject();
  }
  // Walks the collection with its own cursor (EOF, Current, MoveNext) and returns the names in
  // that order. Tests use ElementsAre where the order counts and UnorderedElementsAre where it
  // does not.
  std::vector<std::string> related(const DispatchPtr& o, const std::string& relation) {
    std::vector<std::string> names;
    DispatchPtr c = callMethod(o, "RelatedObjects", {Variant(relation), Variant("")}).toObject();
    for (; !getProperty(c, "EOF").toBool(); callMethod(c, "MoveNext"))
      names.push_back(getProperty(getProperty(c, "Current").toObject(), "Name").toText());
    return names;
  }
  std::string value(const DispatchPtr& o, const std::string& attribute) {
    return callMethod(o, "Value", {Variant(attribute)}).toText();
  }

  // An Inventory entry of the global options, as an installation would assign it.
  void assign(const std::string& type, const std::string& word, const std::string& method) {
    // Works on the options document in memory, the one the executor reaches through the same
    // workspace, so an entry counts for the next command without any saving.
    pugi::xml_node list =
        ws_->GlobalOptions->Dom().select_node("//CASE[@ID='Inventory']/LIST").node();
    pugi::xml_node c = list.find_child_by_attribute("CASE", "NAME", type.c_str());
    // An entity type that already has a CASE keeps its place, and a new one goes to the end. This
    // matters because a generation for "*" takes the types in document order.
    if (!c) {
      c = list.append_child("CASE");
      c.append_attribute("NAME") = type.c_str();
    }
    // NAME holds the command word and VALUE the method to launch: for PROGRAM, the word GenCopy
    // leads to MakeCopy.
    pugi::xml_node t = c.append_child("TEXT");
    t.append_attribute("NAME") = word.c_str();
    t.append_attribute("VALUE") = method.c_str();
  }

  std::shared_ptr<strandel::workspace::KSWorkSpace> ws_;
  std::shared_ptr<Executor> executor_;
  std::string p1Id_, p2Id_;
  std::vector<std::string> calls_;
  std::map<std::string, int32_t> codes_;
  std::set<std::string> crash_;
};

const char* kPayroll = "/* Pay run */\n"
                       "             PGM        PARM(&DATE)\n"
                       "             DCL        VAR(&DATE) TYPE(*CHAR) LEN(8)\n"
                       "             DCL        VAR(&NEXT) TYPE(*CHAR) LEN(10)\n"
                       "             CALL       PGM(PAYCALC) PARM(&DATE) /* the calculation */\n"
                       "             CALL       PGM(PAYLIB/PAYPRT)\n"
                       "             CALL       PGM('REPORTS')\n"
                       "             CALL       PGM(&NEXT)\n"
                       "             TFRCTL     PGM(PAYEND)\n"
                       "             ENDPGM\n";

TEST_F(Launching, VerificationDerivesProgramsTablesAndMaps) {
  // Five transfers of control, four targets. The library in PAYLIB/PAYPRT is dropped, the quotes
  // around REPORTS are removed, TFRCTL counts like CALL, and the call through &NEXT yields
  // nothing.
  std::string cl = addSource("CL", "PAYROLL.clp", kPayroll, p1Id_);
  // The file name is in lower case, yet the program must be PAYCALC, the same object that
  // PAYROLL's call refers to. The commented CALL and the CALL through WS-PROGRAM must leave no
  // trace.
  addSource("COBOL", "paycalc.cbl",
            "       IDENTIFICATION DIVISION.\n"
            "       PROGRAM-ID. PAYCALC.\n"
            "      * CALL 'COMMENTED'\n"
            "       PROCEDURE DIVISION.\n"
            "           CALL 'TAXCALC' USING RUN-DATE.\n"
            "           CALL \"ROUNDER\".\n"
            "           CALL WS-PROGRAM.\n"
            "           GOBACK.\n",
            p1Id_);
  // STEP0 is a comment line and must not count as a step. STEP2 has two blanks after EXEC, so the
  // reader may not rely on a single one.
  addSource("JCL", "NIGHTLY.jcl",
            "//NIGHTLY  JOB (ACCT),'PAY'\n"
            "//* STEP0    EXEC PGM=OLDPAY\n"
            "//STEP1    EXEC PGM=PAYCALC,REGION=4M\n"
            "//STEP2    EXEC  PGM=PAYPRT\n",
            p1Id_);
  // Three spellings of table names are covered: with a schema (PAY.EMPLOYEE becomes EMPLOYEE), in
  // quotes, and in lower case (employee is the table EMPLOYEE). The commented table OLD must not
  // appear.
  std::string ddl = addSource("DDL", "PAY.sql",
                              "-- CREATE TABLE OLD (X INT);\n"
                              "CREATE TABLE PAY.EMPLOYEE (\n"
                              "  ID INT,\n"
                              "  DEPT INT REFERENCES DEPARTMENT(ID));\n"
                              "create table \"SALARY\" (EMP INT references employee);\n",
                              p1Id_);
  // Maps come from the labels of the DFHMDI lines. The two DFHMSD lines, the set's label PAYSET
  // included, produce none.
  std::string bms = addSource("BMS", "PAYMAP.bms",
                              "* the pay maps\n"
                              "PAYSET   DFHMSD TYPE=MAP,LANG=COBOL\n"
                              "PAYM1    DFHMDI SIZE=(24,80)\n"
                              "PAYM2    DFHMDI SIZE=(24,80)\n"
                              "         DFHMSD TYPE=FINAL\n",
                              p1Id_);
  // pgmName has the initial value 'DYNPGM', but it is still a variable, so neither the CALL nor
  // the EXTPGM that uses it yields a target.
  addSource("RPG", "TOTALS.rpgle",
            "     DTax              PR                  EXTPGM('TAXRPG')\n"
            "     D amount                         9P 2\n"
            "     DDyn              PR                  EXTPGM(pgmName)\n"
            "     DpgmName          S             10A   INZ('DYNPGM')\n"
            "     Dtotal            S              9P 2\n"
            "     C                   CALL      'RPGSUB'\n"
            "     C                   CALL      pgmName\n"
            "     C                   CALLP     Tax(total)\n"
            "     C                   CALLP     Dyn()\n"
            "     C                   RETURN\n",
            p1Id_);
  EXPECT_TRUE(executor_->Exec("Verify * *"));

  DispatchPtr payroll = object("PROGRAM", "PAYROLL");
  EXPECT_EQ(value(payroll, "Language"), "CL");
  // Sid leads back from a derived object to its source: it equals the id that addSource returned.
  EXPECT_EQ(value(payroll, "Sid"), cl);
  EXPECT_THAT(related(object("CL", "PAYROLL.clp"), "Produces"), ElementsAre("PAYROLL"));
  // Literal targets only: a variable names no program.
  EXPECT_THAT(related(payroll, "Calls"),
              UnorderedElementsAre("PAYCALC", "PAYPRT", "REPORTS", "PAYEND"));
  EXPECT_THAT(related(object("PROGRAM", "PAYCALC"), "Calls"),
              UnorderedElementsAre("TAXCALC", "ROUNDER"));
  EXPECT_EQ(value(object("PROGRAM", "PAYCALC"), "Language"), "COBOL");
  // ElementsAre, because the programs are expected in the order of the job's steps.
  EXPECT_THAT(related(object("JCL", "NIGHTLY.jcl"), "Runs"), ElementsAre("PAYCALC", "PAYPRT"));
  EXPECT_THAT(related(object("DDL", "PAY.sql"), "DefinesTable"),
              UnorderedElementsAre("EMPLOYEE", "SALARY"));
  // EMPLOYEE is both defined and referred to by this one source, and DEPARTMENT is referred to
  // without being defined in it. Both count as references.
  EXPECT_THAT(related(object("DDL", "PAY.sql"), "RefersTo"),
              UnorderedElementsAre("DEPARTMENT", "EMPLOYEE"));
  EXPECT_EQ(value(object("TABLE", "SALARY"), "Sid"), ddl);
  EXPECT_THAT(related(object("BMS", "PAYMAP.bms"), "Produces"), ElementsAre("PAYM1", "PAYM2"));
  EXPECT_EQ(value(object("MAP", "PAYM1"), "Sid"), bms);
  // RPG through its reader: literal CALL targets and EXTPGM literals, not variables.
  DispatchPtr totals = object("PROGRAM", "TOTALS");
  EXPECT_THAT(related(totals, "Calls"), UnorderedElementsAre("RPGSUB", "TAXRPG"));
  EXPECT_TRUE(callMethod(totals, "HasRelation", {Variant(p1Id_), Variant("BelongsTo")}).toBool());
  // PAYPRT has no source of its own and is known only as a target. It must still join the project
  // of the sources that name it.
  EXPECT_TRUE(
      callMethod(object("PROGRAM", "PAYPRT"), "HasRelation", {Variant(p1Id_), Variant("BelongsTo")})
          .toBool());
  EXPECT_FALSE(callMethod(payroll, "HasRelation", {Variant(p2Id_), Variant("BelongsTo")}).toBool());
  // Names found only in comments must not merely lack a relation; no object may exist for them at
  // all.
  EXPECT_FALSE(
      callMethod(repo(), "ObjectExists", {Variant("PROGRAM"), Variant("COMMENTED")}).toBool());
  EXPECT_FALSE(
      callMethod(repo(), "ObjectExists", {Variant("PROGRAM"), Variant("OLDPAY")}).toBool());
  EXPECT_FALSE(callMethod(repo(), "ObjectExists", {Variant("TABLE"), Variant("OLD")}).toBool());

  // Verifying again replaces what the last verification derived.
  rewrite("CL", "PAYROLL.clp", "PGM\n  CALL PGM(NEWCALC)\nENDPGM\n");
  rewrite("JCL", "NIGHTLY.jcl", "//STEP1 EXEC PGM=NEWCALC\n");
  EXPECT_TRUE(executor_->Exec("Verify * *"));
  // The handle was fetched before the second Verify, so the program object has to stay the same
  // one while its relations change. A single element here means the four earlier targets are gone.
  EXPECT_THAT(related(payroll, "Calls"), ElementsAre("NEWCALC"));
  EXPECT_THAT(related(object("JCL", "NIGHTLY.jcl"), "Runs"), ElementsAre("NEWCALC"));
}

// Follows one Exec command through its outputs: the launches, the log, the journal and the
// metering file.
TEST_F(Launching, ExecRunsTheNamedMethodOnEveryObjectOfTheProject) {
  recordLaunches();
  addSource("CL", "A.clp", "PGM\nENDPGM\n", p1Id_);
  addSource("CL", "B.clp", "PGM\nENDPGM\n", p1Id_);
  addSource("CL", "C.clp", "PGM\nENDPGM\n", p1Id_);
  // OTHER belongs to P2 while ws is current, so it must not turn up among the launches.
  addSource("CL", "OTHER.clp", "PGM\nENDPGM\n", p2Id_);
  EXPECT_TRUE(executor_->Exec("Verify * *"));
  // One object for each counter: 0 is success, 2 is errors and -1 is failure.
  codes_ = {{"A", 0}, {"B", 2}, {"C", -1}};
  strandel::host::OpenJournal((root_ / "journal.xml").string());
  strandel::host::OpenMetering((root_ / "metering").string());
  // The runs of blanks between the words are deliberate: they must not shift the parameters.
  EXPECT_TRUE(executor_->Exec("Exec   Refresh  PROGRAM *"));
  // Both files are closed before they are read below, so that their content is complete.
  strandel::host::CloseMetering();
  strandel::host::CloseJournal();
  EXPECT_THAT(calls_, ElementsAre("A:Refresh", "B:Refresh", "C:Refresh"));
  std::string log = logText();
  EXPECT_THAT(log, HasSubstr("A (success)\r\n"));
  EXPECT_THAT(log, HasSubstr("B (errors)\r\n"));
  // For a failed launch the log adds the text that the launcher gives for ErrMsg. With the journal
  // and metering open, the continuation lines carry a tab that the other tests' logs do not have.
  EXPECT_THAT(log, HasSubstr("C (failure)\r\n          \t         *FAIL* launch failed\r\n"));
  EXPECT_THAT(log, HasSubstr("Status of the step:\r\n          \t           successful  - 1\r\n"
                             "          \t           with errors - 1\r\n"
                             "          \t           failed      - 1\r\n"));
  std::string journal = readFile(root_ / "journal.xml");
  // The journal element takes its name from the launched method; the entity type and the condition
  // follow as attributes.
  EXPECT_THAT(journal, HasSubstr("<Refresh entity=\"PROGRAM\" cond=\"*\">"));
  EXPECT_THAT(journal, HasSubstr("<Object name=\"B\" entity=\"PROGRAM\" rc=\"2\"/>"));
  // OpenMetering was given the path without an extension; the file it writes ends in .csv.
  std::string metering = readFile(root_ / "metering.csv");
  EXPECT_THAT(metering, HasSubstr("\r\n0,\"Refresh command\"\r\n"));
  EXPECT_THAT(metering, HasSubstr("\"Refresh command\""));
  EXPECT_THAT(metering, HasSubstr("\"C\""));
}

TEST_F(Launching, SkippedObjectsAreNotCountedAndCrashedOnesFail) {
  recordLaunches();
  addSource("CL", "A.clp", "PGM\nENDPGM\n", p1Id_);
  addSource("CL", "B.clp", "PGM\nENDPGM\n", p1Id_);
  EXPECT_TRUE(executor_->Exec("Verify * *"));
  // The code -5 means the object was skipped. It gets no result line, and when all objects are
  // skipped the log says there was nothing to process instead of giving totals.
  codes_ = {{"A", -5}, {"B", -5}};
  EXPECT_TRUE(executor_->Exec("Exec M PROGRAM"));
  std::string log = logText();
  EXPECT_THAT(log, Not(HasSubstr("A (")));
  EXPECT_THAT(log, HasSubstr("There is nothing to process\r\n"));

  // A launcher that raises: two notes per object, each counted as failed.
  crash_ = {"A", "B"};
  // The first object's crash must not end the command: B is launched as well, and both are counted
  // as failed.
  EXPECT_TRUE(executor_->Exec("Exec M PROGRAM *"));
  log = logText();
  EXPECT_THAT(log, HasSubstr("launcher broke\r\n         A - internal crash\r\n"));
  EXPECT_THAT(log, HasSubstr("B - internal crash\r\n         Status of the step:\r\n"
                             "           successful  - 0\r\n"
                             "           with errors - 0\r\n"
                             "           failed      - 2\r\n"));

  // A launcher that leaves no return code has failed.
  crash_.clear();
  // Without codes the launcher returns and leaves ReturnCode alone. The last code it had set in
  // this test was -5, the one for a skipped object.
  codes_.clear();
  EXPECT_TRUE(executor_->Exec("Exec M PROGRAM *"));
  EXPECT_THAT(logText(), HasSubstr("  failed      - 2\r\n"));
}

TEST_F(Launching, ExecOfAnUnknownMethodFailsEachObject) {
  addSource("CL", "A.clp", "PGM\nENDPGM\n", p1Id_);
  EXPECT_TRUE(executor_->Exec("Verify * *"));
  // Exec's true says that the command ran, not that its objects succeeded: the method is unknown,
  // A fails, and the result is still true.
  EXPECT_TRUE(executor_->Exec("BackMethod Nonesuch PROGRAM *"));
  EXPECT_THAT(logText(), HasSubstr("A (failure)\r\n         *FAIL* Method 'Nonesuch' is not "
                                   "available\r\n"));
}

TEST_F(Launching, GenerationTakesTheMethodOfTheInventory) {
  recordLaunches();
  addSource("CL", "A.clp", "PGM\nENDPGM\n", p1Id_);
  addSource("BMS", "M.bms", "MAPA DFHMDI SIZE=(24,80)\n", p1Id_);
  EXPECT_TRUE(executor_->Exec("Verify * *"));
  // Being added after Verify, this source has no program, so GenCopy PROGRAM finds A alone.
  addSource("CL", "NEW.clp", "PGM\nENDPGM\n", p1Id_); // not verified: no program yet
  codes_ = {{"A", 0}, {"MAPA", 1}, {"M.bms", 0}, {"NEW.clp", 0}};
  assign("PROGRAM", "GenCopy", "MakeCopy");
  assign("MAP", "GenScreen", "MakeScreen");
  assign("BMS", "GenScreen", "MakeBmsScreen");

  EXPECT_TRUE(executor_->Exec("GenCopy PROGRAM"));
  // MAP has an entry for GenScreen but none for GenCopy, so nothing is launched and the command
  // still counts as run.
  EXPECT_TRUE(executor_->Exec("GenCopy MAP"));
  EXPECT_THAT(calls_, ElementsAre("A:MakeCopy"));
  calls_.clear();
  // Every entity type with a GenScreen entry, in document order, with one report.
  EXPECT_TRUE(executor_->Exec("GenScreen *"));
  // BMS comes first although it was assigned after MAP: the order of the options document decides,
  // not the order of the assign calls.
  EXPECT_THAT(calls_, ElementsAre("M.bms:MakeBmsScreen", "MAPA:MakeScreen"));
  std::string log = logText();
  // Warnings count as success in the totals: M.bms with code 0 and MAPA with code 1 make 2.
  EXPECT_THAT(log, HasSubstr("MAPA (warnings)\r\n         Status of the Generation step:\r\n"
                             "           successful  - 2\r\n"));
  calls_.clear();
  // No type was assigned a method for this word, which ends in a note and not in an error.
  EXPECT_TRUE(executor_->Exec("GenRPGCopy *"));
  EXPECT_TRUE(calls_.empty());
  EXPECT_THAT(logText(), HasSubstr("There is nothing to generate\r\n"));
  // A hostile entity name selects nothing and quotes nothing into the options query.
  // Hostile entity names select nothing: the options query quotes them, the repository refuses
  // an entity type it does not know.
  for (const char* line : {"GenCopy PROGRAM']|//*[@NAME='x", "GenCopy PROGRAM\"]", "GenCopy ]"})
    EXPECT_TRUE(executor_->Exec(line)) << line;
  EXPECT_FALSE(executor_->Exec("Exec M PROGRAM'or'1'='1 *"));
  EXPECT_TRUE(calls_.empty());
  EXPECT_THAT(logText(), HasSubstr("*FAIL* "));
}

TEST_F(Launching, ResolveDecisionsWritesEachCLProgramsDecisions) {
  // &PGM can hold just two values at the CALL, PGMA from the IF and PGMB from the ELSE, so the
  // decision is complete. The CALL is the sixth line of the source, which is the 6 in the output.
  addSource("CL", "ROUTE.clp",
            "             PGM        PARM(&MODE)\n"
            "             DCL        VAR(&MODE) TYPE(*CHAR) LEN(1)\n"
            "             DCL        VAR(&PGM) TYPE(*CHAR) LEN(10)\n"
            "             IF         COND(&MODE *EQ 'A') THEN(CHGVAR VAR(&PGM) VALUE('PGMA'))\n"
            "             ELSE       CMD(CHGVAR VAR(&PGM) VALUE('PGMB'))\n"
            "             CALL       PGM(&PGM)\n"
            "             ENDPGM\n",
            p1Id_);
  // The target is a parameter, so its value comes from outside and the decision stays partial.
  // That gives warnings, not errors.
  addSource("CL", "OPEN.clp",
            "PGM PARM(&T)\n DCL VAR(&T) TYPE(*CHAR) LEN(10)\n CALL PGM(&T)\nENDPGM\n", p2Id_);
  // The unclosed parentheses keep this source from being read, which gives the one result with
  // errors.
  addSource("CL", "BROKEN.clp", "PGM\n  CHGVAR VAR(&X) VALUE((\nENDPGM\n", p1Id_);
  addSource("COBOL", "PAYCALC.cbl", "       PROCEDURE DIVISION.\n           GOBACK.\n", p1Id_);
  // Verify works on the current project, so each project is made current and verified in turn.
  // ResolveDecisions below then runs just once, with ws current, and still reports OPEN from P2.
  EXPECT_TRUE(executor_->Exec("Project P2"));
  EXPECT_TRUE(executor_->Exec("Verify * *"));
  EXPECT_TRUE(executor_->Exec("Project ws"));
  EXPECT_TRUE(executor_->Exec("Verify * *"));
  EXPECT_TRUE(executor_->Exec("ResolveDecisions and further words"));
  std::string log = logText();
  // Every project's programs; the COBOL program has no CL source and is passed over.
  EXPECT_THAT(log, HasSubstr("ROUTE (success)\r\n"));
  EXPECT_THAT(log, HasSubstr("OPEN (warnings)\r\n"));
  EXPECT_THAT(log, HasSubstr("BROKEN (errors)\r\n14:03:07 Please, re-verify program with 'Perform "
                             "Program Analysis' option\r\n"));
  EXPECT_THAT(log, Not(HasSubstr("PAYCALC (")));
  // ROUTE and OPEN are the two successes, since warnings count as success, and BROKEN is the one
  // with errors. The request to verify again follows the totals because of BROKEN.
  EXPECT_THAT(log, HasSubstr("Status of the Decision Resolution step:\r\n"
                             "           successful  - 2\r\n"
                             "           with errors - 1\r\n"
                             "           failed      - 0\r\n"
                             "           Please, re-verify programs with 'Perform Program "
                             "Analysis' option\r\n"));
  std::string route = readFile(root_ / "ws" / "Output" / "Decisions" / "ROUTE.txt");
  EXPECT_THAT(route, HasSubstr("ROUTE.clp:6: &PGM = {PGMA, PGMB} complete\n"));
  EXPECT_THAT(readFile(root_ / "ws" / "Output" / "Decisions" / "OPEN.txt"), HasSubstr("partial"));
}

TEST_F(Launching, ResolveDecisionsWithoutProgramsWritesTheTotals) {
  EXPECT_TRUE(executor_->Exec("ResolveDecisions"));
  EXPECT_THAT(logText(), HasSubstr("Status of the Decision Resolution step:\r\n"
                                   "           successful  - 0\r\n"
                                   "           with errors - 0\r\n"
                                   "           failed      - 0\r\n"));
  // With no program in error, the request to verify again must be left out.
  EXPECT_THAT(logText(), Not(HasSubstr("re-verify")));
}

// ---- domain slices ----

const char* kPayCobol = "       IDENTIFICATION DIVISION.\n"
                        "       PROGRAM-ID. PAYROLL.\n"
                        "       DATA DIVISION.\n"
                        "       WORKING-STORAGE SECTION.\n"
                        "       PROCEDURE DIVISION.\n"
                        "       MAIN SECTION.\n"
                        "       START-UP.\n"
                        "           MOVE WS-A TO WS-B.\n"
                        "           IF WS-A > 5 DISPLAY 'BIG'.\n"
                        "           GOBACK.\n";

// Returns the extract byte for byte, so it can be compared with the source text. A file that is
// not there gives an empty string.
std::string extract(const fs::path& root, const std::string& slice) {
  std::ifstream in(root / "ws" / "Extracts" / (slice + ".txt"), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(Launching, DomainCutsExtractsAndConvertsASliceOfEveryProgramOfTheLanguage) {
  addSource("COBOL", "PAYROLL.cbl", kPayCobol, p1Id_);
  // There is no PROGRAM-ID here, so the program's name TAXES comes from the file name.
  addSource("COBOL", "TAXES.cbl", "       PROCEDURE DIVISION.\n           GOBACK.\n", p1Id_);
  addSource("CL", "NIGHT.clp", "PGM\nENDPGM\n", p1Id_);
  EXPECT_TRUE(executor_->Exec("Verify * *"));

  // The language is accepted in lower case. The star in the mask stands for the program's name, so
  // PAYROLL gets the slice DOM_PAYROLL.
  EXPECT_TRUE(executor_->Exec("Domain cobol DOM_*"));
  std::string log = logText();
  EXPECT_THAT(log, HasSubstr("Extract: PAYROLL (success)\r\n"));
  EXPECT_THAT(log, HasSubstr("Extract: TAXES (success)\r\n"));
  EXPECT_THAT(log, Not(HasSubstr("Extract: NIGHT")));
  EXPECT_THAT(log, HasSubstr("Status of the Domain Extraction step:\r\n"
                             "           successful  - 2\r\n"));
  // The project template switches conversion off.
  EXPECT_THAT(log, Not(HasSubstr("Convert")));
  DispatchPtr slice = object("SLICE", "DOM_PAYROLL");
  // The definition joins the language in capitals, however it was typed, with the command word.
  EXPECT_EQ(value(slice, "Definitions"), "COBOL:Domain");
  EXPECT_THAT(related(slice, "IsSliceOf"), ElementsAre("PAYROLL"));
  EXPECT_TRUE(callMethod(slice, "HasRelation", {Variant(p1Id_), Variant("BelongsTo")}).toBool());
  // No points were given, so the extract is the whole source.
  EXPECT_EQ(extract(root_, "DOM_PAYROLL"), kPayCobol);

  // The names are in use now; a name that cannot name a file is refused too.
  EXPECT_TRUE(executor_->Exec("Domain COBOL DOM_*"));
  // The star would turn this into ../TAXES, a name that leads out of the folder. It has to be
  // refused when the slice is created, before any file is named after it.
  EXPECT_TRUE(executor_->Exec("Domain COBOL ../*"));
  log = logText();
  EXPECT_THAT(log, HasSubstr("Cannot create slice DOM_PAYROLL for object 'PAYROLL'\r\n"));
  EXPECT_THAT(log, HasSubstr("Cannot create slice ../TAXES for object 'TAXES'\r\n"));
  EXPECT_THAT(log, HasSubstr("           failed      - 2\r\n"));
  EXPECT_FALSE(fs::exists(root_ / "TAXES.txt"));

  // Free names, never one in use or proposed before; conversion switched on ("TRUE").
  pugi::xml_node convert =
      ws_->ProjectOptions->Dom().select_node("//CASE[@NAME='COBOL']//BOOL[@NAME='Convert']").node();
  convert.attribute("VALUE") = "TRUE";
  // Takes the first free name in advance. The two programs of the command below must therefore get
  // SLICE2 and SLICE3.
  callMethod(repo(), "CreateObject", {Variant("SLICE1"), Variant("SLICE")});
  EXPECT_TRUE(executor_->Exec("DCE COBOL"));
  log = logText();
  EXPECT_TRUE(callMethod(repo(), "ObjectExists", {Variant("SLICE"), Variant("SLICE2")}).toBool());
  EXPECT_TRUE(callMethod(repo(), "ObjectExists", {Variant("SLICE"), Variant("SLICE3")}).toBool());
  EXPECT_THAT(log, HasSubstr("Convert: SLICE2 (failure)\r\n"));
  EXPECT_THAT(log, HasSubstr("Status of the DCE Extraction step:\r\n"));
  // Conversion is a step with its own totals, and both conversions fail here. The spelling
  // "Convertion" is the log's own text, so the match needs it as it stands.
  EXPECT_THAT(log, HasSubstr("Status of the DCE Convertion step:\r\n"
                             "           successful  - 0\r\n"
                             "           with errors - 0\r\n"
                             "           failed      - 2\r\n"));
}

TEST_F(Launching, DomainEndsOnMissingParametersEntitiesAndOptions) {
  addSource("COBOL", "PAYROLL.cbl", kPayCobol, p1Id_);
  EXPECT_TRUE(executor_->Exec("Verify * *"));
  // Three ways to end early: no language, a type the repository does not know, and a known type
  // without programs. Each is logged and Exec still returns true.
  EXPECT_TRUE(executor_->Exec("DCE"));
  EXPECT_TRUE(executor_->Exec("DCE FOO"));
  EXPECT_TRUE(executor_->Exec("Domain PLI"));
  std::string log = logText();
  EXPECT_THAT(log, HasSubstr("Parameter is required\r\n"));
  EXPECT_THAT(log, HasSubstr("Entity 'FOO' is not found in the repository\r\n"));
  EXPECT_THAT(log, HasSubstr(">Domain PLI\r\n         There is nothing to extract\r\n"));

  pugi::xml_node entry =
      ws_->GlobalOptions->Dom().select_node("//CASE[@NAME='Glemvar.Extract']").node();
  // Removes the entry from the options in memory, so the command below cannot find the name of its
  // extraction component.
  entry.parent().remove_child(entry);
  EXPECT_TRUE(executor_->Exec("Domain COBOL DOM_*"));
  EXPECT_THAT(logText(),
              HasSubstr("*ERROR* The global options name no component 'Glemvar.Extract'\r\n"));
  // The missing component must be noticed before any slice is created, or an empty DOM_PAYROLL
  // would stay behind.
  EXPECT_FALSE(
      callMethod(repo(), "ObjectExists", {Variant("SLICE"), Variant("DOM_PAYROLL")}).toBool());
}

// Answers FetchVar for the job's parameters.
struct FakeEngine : Dispatch {
  std::map<std::string, std::string> vars;
  Variant invoke(std::string_view member, CallKind, std::span<Variant> args) override {
    if (!equalsIgnoreCase(member, "FetchVar"))
      raiseNotSupported("FakeEngine", member);
    auto it = vars.find(args[0].toText());
    // An unknown variable raises instead of giving an empty text, so the code under test has to
    // cope with the error.
    if (it == vars.end())
      throw KsError(500, "FakeEngine", "Variable is undefined");
    // The value goes back through the second argument; the result of the call itself stays empty.
    args[1] = Variant(it->second);
    return {};
  }
  std::string typeName() const override { return "ScriptEngine"; }
};

// Adds to the base fixture a verified COBOL program with a stored model, against which the points
// of a list can be located.
class DBA : public Launching {
protected:
  void SetUp() override {
    Launching::SetUp();
    addSource("COBOL", "PAYROLL.cbl", kPayCobol, p1Id_);
    EXPECT_TRUE(executor_->Exec("Verify * *"));
    // The model of PAYROLL: the program, a section, a paragraph in it.
    fs::create_directories(root_ / "ws" / "Models");
    {
      // The writer lives in its own block, so it is gone before the source object is pointed at
      // the model below.
      suite::modeltable::ZjfWriter w(root_ / "ws" / "Models" / "PAYROLL.zjf");
      // The model keeps full paths, while the point lists give bare file names. A point matches by
      // the last part of the path in any letter case, so payroll.cbl is file 1.
      w.file("1", "C:\\Work\\Sources\\PAYROLL.cbl");
      w.file("2", "C:\\Work\\Copy\\WSDATA.cpy");
      auto row = [](const char* id, const char* type, int64_t level, int64_t fromRow, int64_t toRow,
                    int64_t fromCol, int64_t toCol, int64_t fromSel) {
        suite::modeltable::EntityRow e;
        e.entityId = id;
        e.entityType = type;
        e.nestLevel = level;
        e.fromRow = fromRow;
        e.toRow = toRow;
        e.fromCol = fromCol;
        e.toCol = toCol;
        e.fromSel = fromSel;
        return e;
      };
      w.entity(row("E1", "PROGRAM", 1, 1, 10, 1, 80, 0));
      w.entity(row("E2", "SECTION", 2, 6, 10, 8, 72, 150));
      w.entity(row("E3", "PARAGRAPH", 3, 7, 10, 8, 72, 170));
      w.entity(row("E4", "PARAGRAPH", 3, 7, 10, 8, 72, 999)); // the first one found stays
      w.commit();
    }
    DispatchPtr source = object("COBOL", "PAYROLL.cbl");
    callMethod(source, "BeginUpdate");
    callMethod(source, "SetValue", {Variant("Tessagram"), Variant("Models/PAYROLL.zjf")});
    callMethod(source, "Update");
  }
  // Writes the list and returns its path for the DBA command. Every call overwrites the same file,
  // so only one list exists at a time.
  std::string points(const std::string& text) {
    fs::path file = root_ / "points.txt";
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
  }
  // The stored parameters of a slice.
  pugi::xml_node parameters(const std::string& slice) {
    // The returned node points into stored_, so each call invalidates the nodes of the one before.
    // Finish with one slice before asking for the next.
    stored_.load_string(value(object("SLICE", slice), "Parameters").c_str());
    return stored_.child("Parameters");
  }
  pugi::xml_document stored_;
};

TEST_F(DBA, PointsBecomeLocatedSliceParameters) {
  // A record has ten fields: program, slice, data item, file, row, column, operator, value, and
  // the two ends of a range. The list covers quoted and padded fields, a blank line, a record
  // spread over two lines, an unknown program and a short last record.
  std::string file = points("PAYROLL,S1,WS-A,payroll.cbl,8,12,=,5,,\r\n"
                            "PAYROLL,S1,WS-A,PAYROLL.CBL,8,12,=,,1,9\r\n"
                            "  PAYROLL , S1 , WS-B ,,20,5,>,\"1,5\",,\r\n"
                            "\r\n"
                            "PAYROLL,,WS-C,PAYROLL.cbl,,,,,,\r\n"
                            "PAYROLL,,WS-E,PAYROLL.cbl,,,,,,\r\n"
                            "PAYROLL,S2,WS-D\r\n"
                            "   OTHER.cbl,8,10,=,3,,\r\n"
                            "NOPROG,S3,X,PAYROLL.cbl,1,1,=,1,,\r\n"
                            "PAYROLL,S1,WS-Z\r\n");
  EXPECT_TRUE(executor_->Exec("DBA " + file));
  std::string log = logText();
  EXPECT_THAT(log, HasSubstr("PAYROLL, S1, WS-A, payroll.cbl, 8, 12, =, 5, , \r\n"));
  // The quoted field "1,5" is one value; the log shows it without its quotes.
  EXPECT_THAT(log, HasSubstr("PAYROLL, S1, WS-B, , 20, 5, >, 1,5, , \r\n"));
  EXPECT_THAT(log, HasSubstr("*FAIL* The record at line 10 has 3 of 10 fields\r\n"));
  EXPECT_THAT(log, HasSubstr("Cannot create slice S3 for program 'NOPROG'\r\n"));
  // Row 20 lies below the model's last row, 10. The record names no file, and the program's own
  // source is used.
  EXPECT_THAT(log, HasSubstr("Point WS-B at 20:5 of C:\\Work\\Sources\\PAYROLL.cbl lies in no "
                             "construct of the model and keeps its position\r\n"));
  EXPECT_THAT(log, HasSubstr("ends with 'OTHER.cbl': its points of slice S2 stay unresolved"));
  // WS-B's row lies past the source's end: the extract warns of it.
  EXPECT_THAT(log, HasSubstr("Extract: S1 (warnings)\r\n14:03:07 Point WS-B at row '20' lies "
                             "outside the source\r\n"));
  // Free names are proposed while reading: a name proposed once is not proposed again.
  EXPECT_THAT(log, HasSubstr("Extract: SLICE1 (success)\r\n"));
  EXPECT_THAT(log, HasSubstr("Extract: SLICE2 (success)\r\n"));
  EXPECT_THAT(log, HasSubstr("Extract: S2 (success)\r\n"));
  EXPECT_THAT(log, HasSubstr("Status of the DOMAIN Extraction step:\r\n"));
  EXPECT_THAT(log, Not(HasSubstr("Convertion")));

  // One point of two records (the file in two letter cases), moved to the innermost construct.
  pugi::xml_node list = parameters("S1").find_child_by_attribute("List", "name", "points");
  std::vector<pugi::xml_node> entries(list.children("Entry").begin(), list.children("Entry").end());
  // Fatal, because entries is indexed below. Three records give two points, as both WS-A records
  // share one position.
  ASSERT_EQ(entries.size(), 2u);
  pugi::xml_node a = entries[0].find_child_by_attribute("Field", "name", "dataitem");
  EXPECT_STREQ(a.attribute("Value").value(), "WS-A");
  EXPECT_STREQ(a.attribute("FileID").value(), "1");
  EXPECT_STREQ(a.attribute("File").value(), "C:\\Work\\Sources\\PAYROLL.cbl");
  // The point at 8:12 lies inside the program, the section and the paragraph. The deepest of them,
  // E3, wins, so the point moves to row 7, column 8, offset 170.
  EXPECT_STREQ(a.attribute("Row").value(), "7");
  EXPECT_STREQ(a.attribute("Col").value(), "8");
  EXPECT_STREQ(a.attribute("Offset").value(), "170");
  pugi::xml_node values = entries[0].find_child_by_attribute("List", "name", "values");
  std::vector<std::string> kinds;
  for (pugi::xml_node v : values.children("Entry"))
    kinds.push_back(v.attribute("kind").value());
  // The first record gives the value 5, a single. The second leaves the value empty and gives 1
  // and 9, a range.
  EXPECT_THAT(kinds, ElementsAre("single", "range"));
  // Outside every construct: the position as read, no offset.
  pugi::xml_node b = entries[1].find_child_by_attribute("Field", "name", "dataitem");
  EXPECT_STREQ(b.attribute("Row").value(), "20");
  EXPECT_STREQ(b.attribute("Offset").value(), "");
  EXPECT_STREQ(entries[1]
                   .find_child_by_attribute("List", "name", "values")
                   .child("Entry")
                   .find_child_by_attribute("Field", "name", "value")
                   .attribute("Value")
                   .value(),
               "1,5");
  // Unresolved points keep the file as read and no file number.
  pugi::xml_node d = parameters("S2")
                         .find_child_by_attribute("List", "name", "points")
                         .child("Entry")
                         .find_child_by_attribute("Field", "name", "dataitem");
  EXPECT_STREQ(d.attribute("File").value(), "OTHER.cbl");
  EXPECT_STREQ(d.attribute("FileID").value(), "");
  // The extract holds the lines of the located points.
  EXPECT_EQ(extract(root_, "S1"), "       START-UP.\n");
}

TEST_F(DBA, HostileNamesAndExistingSlicesAndTheExport) {
  callMethod(repo(), "CreateObject", {Variant("OLD"), Variant("SLICE")});
  auto engine = std::make_shared<FakeEngine>();
  // The export folder is a job parameter, which the command fetches from the script engine by the
  // name Prm.Export.
  engine->vars["Prm.Export"] = (root_ / "export").string();
  strandel::host::Globals().ScriptEngine = engine;
  std::string file = points("PAYROLL,x' or '1'='1,A,PAYROLL.cbl,8,12,=,1,,\n"
                            "PAYROLL,\"a]b\",B,PAYROLL.cbl,8,12,=,1,,\n"
                            "PAYROLL,OLD,C,PAYROLL.cbl,8,12,=,1,,\n"
                            "PAYROLL,\"open,8\n");
  EXPECT_TRUE(executor_->Exec("DBA " + file));
  std::string log = logText();
  // An existing slice is left alone and reported; the other records of the list still go through.
  EXPECT_THAT(log, HasSubstr("Slice OLD already exists\r\n"));
  EXPECT_THAT(log, HasSubstr("*FAIL* The record at line 4 cannot be read: a quoted field is not "
                             "closed (line 4)\r\n"));
  EXPECT_TRUE(
      callMethod(repo(), "ObjectExists", {Variant("SLICE"), Variant("x' or '1'='1")}).toBool());
  EXPECT_THAT(log, HasSubstr("Extract: x' or '1'='1 (success)\r\n"));
  pugi::xml_document erd;
  // Loading the file again shows that the export is well-formed XML even with quotes in the
  // slice's name.
  EXPECT_TRUE(erd.load_file((root_ / "export" / "x' or '1'='1.xml").c_str()));
  EXPECT_THAT(readFile(root_ / "export" / "x' or '1'='1.xml"),
              HasSubstr("<SLICE Name=\"x' or '1'='1\" Program=\"PAYROLL\""));
  EXPECT_TRUE(fs::exists(root_ / "export" / "a]b.xml"));

  // A point list file that is not there ends the command.
  EXPECT_FALSE(executor_->Exec("DBA " + (root_ / "none.txt").string()));
  EXPECT_THAT(logText(), HasSubstr("*FAIL* Cannot open the point list file"));
}

TEST_F(DBA, WithoutProjectOptionsTheSlicesAreSavedAndNothingIsExtracted) {
  // Keeps the options alive while the workspace lacks them, so they can be put back below.
  auto options = ws_->ProjectOptions;
  ws_->ProjectOptions.reset();
  EXPECT_TRUE(executor_->Exec("Domain COBOL D_*"));
  // Here the two commands differ: Domain logs *ERROR* and returns true, while DBA logs *FAIL* and
  // returns false.
  EXPECT_FALSE(executor_->Exec("DBA " + points("PAYROLL,S1,WS-A,PAYROLL.cbl,8,12,=,5,,\n")));
  ws_->ProjectOptions = options;
  std::string log = logText();
  EXPECT_THAT(log, HasSubstr("*ERROR* There are no project options: no project is current\r\n"));
  EXPECT_THAT(log, HasSubstr("*FAIL* There are no project options: no project is current\r\n"));
  EXPECT_THAT(log, Not(HasSubstr("Extract:")));
  EXPECT_FALSE(
      callMethod(repo(), "ObjectExists", {Variant("SLICE"), Variant("D_PAYROLL")}).toBool());
  // DBA saves its slices before it needs the options, so S1 keeps its points although nothing was
  // extracted. Domain, by contrast, must have created no slice.
  EXPECT_NE(value(object("SLICE", "S1"), "Parameters").find("WS-A"), std::string::npos);
}

TEST(PointList, RecordsRunOverLinesAndNeverBorrowFields) {
  // A record takes ten fields wherever the lines break. The first line ends in a comma and so has
  // four fields, the last one empty; six more from the second line fill the record, and j is left
  // for the next.
  std::istringstream in("a,b,c,\n"
                        "d,e,f,g,h,i,j\n"
                        "1,2,3,4,5,6,7,8,9,10,11,12\n"
                        "x\n");
  strandel::commands::PointListReader reader(in);
  strandel::commands::PointListReader::Record r;
  std::string problem;
  ASSERT_TRUE(reader.next(r, problem));
  EXPECT_EQ(problem, "");
  EXPECT_THAT(r.fields, ElementsAre("a", "b", "c", "", "d", "e", "f", "g", "h", "i"));
  ASSERT_TRUE(reader.next(r, problem));
  EXPECT_EQ(r.line, 2);
  EXPECT_THAT(r.fields, ElementsAre("j", "1", "2", "3", "4", "5", "6", "7", "8", "9"));
  ASSERT_TRUE(reader.next(r, problem));
  EXPECT_EQ(problem, "The record at line 3 has 4 of 10 fields");
  EXPECT_FALSE(reader.next(r, problem));
}

} // namespace
