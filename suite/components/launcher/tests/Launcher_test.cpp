// The launcher stand-in: decision resolution of CL programs through the installation's analysis
// host, over a small fake workspace, and the return codes of the host's lines.
#include "suite/components/launcher/Launcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

using namespace suite::components;
using namespace platform::automation;
namespace fs = std::filesystem;

namespace {

// Checks the launcher from its small helpers up to whole runs. The first two tests call
// DecisionReturnCode and RunProgram directly. The others use a fixture that writes sources into a
// temporary folder, describes them with fake repository objects and calls Run as a client would.
// The fakes answer just the members the launcher asks for. Tests that expect decision lines start
// the analysis host found under the product home, so it has to be installed there.
TEST(Launcher, DecisionLinesGiveTheReturnCode) {
  struct Case {
    std::vector<std::string> lines;
    int exitCode;
    int32_t rc;
  } cases[] = {
      {{}, 0, 0},
      {{"P.clp:3: &PGM = {A, B} complete"}, 0, 0},
      {{"P.clp:3: &PGM = {A} complete", "P.clp:4: &X = {} partial", "P.clp:4: error 19501"}, 0, 1},
      {{"P.clp:9: &PGM = {A} dead", "P.clp:9: error 19500"}, 0, 1},
      // A value that reads "partial" is no state.
      {{"P.clp:3: &PGM = {partial} complete"}, 0, 0},
      {{}, 1, 2},
      {{"P.clp:1: error 19502: reason"}, 1, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DecisionReturnCode(c.lines, c.exitCode), c.rc) << ::testing::PrintToString(c.lines);
}

TEST(Launcher, RunProgramKeepsBothOutputsAndTheExitCode) {
  // More than a pipe holds on each stream, so that neither may block the other.
  ProgramRun run =
      RunProgram("/bin/sh", {"-c", "i=0; while [ $i -lt 20000 ]; do echo out$i; echo err$i >&2; "
                                   "i=$((i+1)); done; exit 3"});
  EXPECT_EQ(run.exitCode, 3);
  // The numbers 0 to 19999 make about 169,000 bytes on each stream, well over the 64 KiB a Linux
  // pipe holds by default. Reading one stream to its end before the other would hang here.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 20000);
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 20000);
  // The spawn fails, so RunProgram returns before it waits for a process and the initial -1
  // remains.
  EXPECT_EQ(RunProgram("/nonexistent/program", {}).exitCode, -1);
}

// Plays a PROGRAM, a source and also an entity type, which differ only in the fields that are
// filled in.
struct FakeObject : Dispatch {
  std::string id, name, type;
  std::map<std::string, std::string> values;
  Variant invoke(std::string_view member, CallKind, std::span<Variant> args) override {
    if (equalsIgnoreCase(member, "Value"))
      return Variant(values[args[0].toText()]);
    if (equalsIgnoreCase(member, "Name"))
      return Variant(name);
    if (equalsIgnoreCase(member, "Id"))
      return Variant(id);
    if (equalsIgnoreCase(member, "EntityType")) {
      // The launcher reads the type as the Name of the EntityType object, so the type text is
      // wrapped in a second object.
      auto t = std::make_shared<FakeObject>();
      t->name = type;
      return Variant(std::static_pointer_cast<Dispatch>(t));
    }
    return {};
  }
  std::string typeName() const override { return "RepositoryObject"; }
};
struct FakeRepository : Dispatch {
  std::map<std::string, std::shared_ptr<FakeObject>> objects;
  // The member name is ignored: whatever is called, the first argument is taken as an object id.
  Variant invoke(std::string_view, CallKind, std::span<Variant> args) override {
    auto it = objects.find(args[0].toText());
    // An unknown id throws, as the last case of RefusesWhatItCannotResolve needs.
    if (it == objects.end())
      throw KsError(err::InvalidCall, "Fake", "Object " + args[0].toText() + " does not exist");
    return Variant(std::static_pointer_cast<Dispatch>(it->second));
  }
  std::string typeName() const override { return "ObjectRepository"; }
};
struct FakeWorkspace : Dispatch {
  std::string dir;
  std::shared_ptr<FakeRepository> repository = std::make_shared<FakeRepository>();
  // 99 is not a code the launcher returns, so a run that fails to store its ReturnCode is noticed.
  int32_t rc = 99;
  Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) override {
    if (equalsIgnoreCase(member, "Repository"))
      return Variant(std::static_pointer_cast<Dispatch>(repository));
    if (equalsIgnoreCase(member, "WorkspaceDir"))
      return Variant(dir);
    // Only an assignment is recorded; reading the member gives an empty Variant.
    if (equalsIgnoreCase(member, "ReturnCode") && kind == CallKind::Let)
      rc = args[0].toInt32();
    return {};
  }
  std::string typeName() const override { return "KSWorkSpace"; }
};

class ResolveDecision : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side in separate folders.
    root_ = fs::temp_directory_path() / ("launcher-" + std::to_string(::getpid()));
    // A crashed run with the same process id may have left its folder behind.
    fs::remove_all(root_);
    fs::create_directories(root_ / "Sources" / "CL");
    ws_->dir = root_.string();
  }
  void TearDown() override { fs::remove_all(root_); }

  // A CL source and the PROGRAM it produces.
  void addProgram(const std::string& name, const std::string& type, const std::string& text) {
    std::string file = name + (type == "RPG" ? ".rpgle" : ".clp");
    // The unnamed stream is closed at the end of the statement, so the text is on disk before the
    // host reads it.
    std::ofstream(root_ / "Sources" / "CL" / file, std::ios::binary) << text;
    auto source = std::make_shared<FakeObject>();
    source->id = type + ":" + name;
    source->name = file;
    source->type = type;
    // The path is relative to the workspace folder, since the launcher refuses an absolute one.
    source->values["Source"] = "Sources/CL/" + file;
    auto program = std::make_shared<FakeObject>();
    program->id = "PROGRAM:" + name;
    program->name = name;
    program->type = "PROGRAM";
    // The Sid leads from the program to its source, and ResolveDecision looks it up as a second
    // repository object.
    program->values["Sid"] = source->id;
    ws_->repository->objects[source->id] = source;
    ws_->repository->objects[program->id] = program;
  }
  // A missing file gives an empty text, so the comparisons fail with a readable message and not
  // with an exception.
  std::string decisions(const std::string& name) {
    std::ifstream in(root_ / "Output" / "Decisions" / (name + ".txt"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Each run made through this helper also checks that the workspace received the same code that
  // Run returned.
  int32_t run(const std::string& method, const std::string& id) {
    int32_t rc = launcher_.Run(ws_, method, id);
    EXPECT_EQ(ws_->rc, rc);
    return rc;
  }

  fs::path root_;
  std::shared_ptr<FakeWorkspace> ws_ = std::make_shared<FakeWorkspace>();
  Launcher launcher_;
};

TEST_F(ResolveDecision, WritesTheHostsLinesAndItsReturnCode) {
  addProgram("ROUTE", "CL",
             "PGM PARM(&MODE)\n"
             "  DCL VAR(&MODE) TYPE(*CHAR) LEN(1)\n"
             "  DCL VAR(&PGM) TYPE(*CHAR) LEN(10)\n"
             "  IF COND(&MODE *EQ 'A') THEN(CHGVAR VAR(&PGM) VALUE('PGMA'))\n"
             "  ELSE CMD(CHGVAR VAR(&PGM) VALUE('PGMB'))\n"
             "  CALL PGM(&PGM)\n"
             "ENDPGM\n");
  EXPECT_EQ(run("ResolveDecision", "PROGRAM:ROUTE"), 0) << launcher_.ErrMsg();
  // The path is absolute because the launcher passes the host the joined workspace path. The 6 is
  // the line of the CALL, and the set holds the values of both branches.
  EXPECT_EQ(decisions("ROUTE"), root_.string() + "/Sources/CL/ROUTE.clp:6: &PGM = {PGMA, PGMB} "
                                                 "complete\n");

  addProgram("OPEN", "CL",
             "PGM PARM(&TARGET)\n"
             "  DCL VAR(&TARGET) TYPE(*CHAR) LEN(10)\n"
             "  CALL PGM(&TARGET)\n"
             "ENDPGM\n");
  // TARGET comes in as a parameter and is assigned no value in the program, so its set stays open
  // and the code is 1.
  EXPECT_EQ(run("ResolveDecision", "PROGRAM:OPEN"), 1);
  EXPECT_NE(decisions("OPEN").find("partial"), std::string::npos);
}

TEST_F(ResolveDecision, ResolvesRpgProgramsToo) {
  addProgram("ROUTER", "RPG",
             "     D Target          S             10A\n"
             "     C     *ENTRY        PLIST\n"
             "     C                   PARM                    Mode              1\n"
             "     C     Mode          IFEQ      'A'\n"
             "     C                   MOVEL     'PGMA'        Target\n"
             "     C                   ELSE\n"
             "     C                   MOVEL     'PGMB'        Target\n"
             "     C                   ENDIF\n"
             "     C                   CALL      Target\n"
             "     C                   SETON                                        LR\n");
  EXPECT_EQ(run("ResolveDecision", "PROGRAM:ROUTER"), 0) << launcher_.ErrMsg();
  EXPECT_EQ(decisions("ROUTER"), root_.string() + "/Sources/CL/ROUTER.rpgle:9: TARGET = "
                                                  "{PGMA, PGMB} complete\n");
  addProgram("OPENRPG", "RPG",
             "**free\n"
             "dcl-pi *n;\n  target char(10);\nend-pi;\n"
             "dcl-pr run extpgm(target);\nend-pr;\n"
             "run();\n");
  EXPECT_EQ(run("ResolveDecision", "PROGRAM:OPENRPG"), 1);
  EXPECT_NE(decisions("OPENRPG").find("} partial"), std::string::npos) << decisions("OPENRPG");
}

TEST_F(ResolveDecision, RefusesWhatItCannotResolve) {
  // The brackets are left unbalanced so that the host ends with an exit code other than 0.
  addProgram("BAD", "CL", "PGM\n  CHGVAR VAR(&X) VALUE((\nENDPGM\n");
  EXPECT_EQ(run("ResolveDecision", "PROGRAM:BAD"), 2);
  // The text is the first line of the host's error output, or the launcher's general message when
  // there is none.
  EXPECT_FALSE(launcher_.ErrMsg().empty());

  addProgram("TOTALS", "RPG", "**free\ndcl-s x char(3);\nx = ((;\n");
  EXPECT_EQ(run("ResolveDecision", "PROGRAM:TOTALS"), 2);
  EXPECT_FALSE(launcher_.ErrMsg().empty());

  auto cobol = std::make_shared<FakeObject>();
  cobol->id = "PROGRAM:PAYCALC";
  cobol->name = "PAYCALC";
  cobol->type = "PROGRAM";
  ws_->repository->objects[cobol->id] = cobol; // no Sid: no CL or RPG source
  EXPECT_EQ(run("ResolveDecision", "PROGRAM:PAYCALC"), -5);

  // The method name is checked before the object is looked up, so this answer does not depend on
  // PAYCALC.
  EXPECT_EQ(run("GenCopyAll", "PROGRAM:PAYCALC"), -1);
  EXPECT_EQ(launcher_.ErrMsg(), "Method 'GenCopyAll' is not available");
  // Here the repository throws, and the message of its error becomes ErrMsg.
  EXPECT_EQ(run("ResolveDecision", "PROGRAM:NONE"), -1);
  EXPECT_EQ(launcher_.ErrMsg(), "Object PROGRAM:NONE does not exist");
}

TEST_F(ResolveDecision, SourcesAndNamesStayInsideTheWorkspace) {
  addProgram("ESCAPE", "CL", "PGM\nENDPGM\n");
  // The file in the workspace still exists; the changed Source path alone causes the refusal.
  ws_->repository->objects["CL:ESCAPE"]->values["Source"] = "../outside.clp";
  EXPECT_EQ(run("ResolveDecision", "PROGRAM:ESCAPE"), -1);
  EXPECT_EQ(launcher_.ErrMsg(), "Source path is not inside the workspace: ../outside.clp");

  addProgram("SLASH", "CL", "PGM\nENDPGM\n");
  // The object keeps its key in the map, so the lookup still succeeds and the launcher gets as far
  // as checking the name.
  ws_->repository->objects["PROGRAM:SLASH"]->name = "../../SLASH";
  EXPECT_EQ(run("ResolveDecision", "PROGRAM:SLASH"), -1);
  EXPECT_FALSE(fs::exists(root_.parent_path() / "SLASH.txt"));
}

} // namespace
