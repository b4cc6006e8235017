// Real workspaces: the directive script runs through the script engine and creates a repository
// file, which is opened, upgraded, closed and opened again.
#include "platform/automation/ComponentRegistry.h"
#include "platform/db/Sqlite.h"
#include "platform/script/ScriptEngine.h"
#include "strandel/workspace/KSWorkSpace.h"
#include "strandel/workspace/OptionPaths.h"
#include "strandel/workspace/tests/TestFolder.h"
#include "suite/components/workspace/SchemaUpgrade.h"
#include "suite/components/workspace/WorkspaceComponents.h"
#include "suite/repository/RepositoryCreator.h"
#include "suite/repository/Schema.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace strandel::workspace;
using namespace strandel::workspace::testing;
using namespace platform::automation;
using platform::db::Database;
namespace fs = std::filesystem;

namespace {
struct RecordingHost : WorkspaceHost {
  std::vector<std::string> lines;
  void LogLine(std::string_view text) override { lines.emplace_back(text); }
};

// Uses the real repository, script engine and components in a temporary folder. The script engine
// has to be registered because creating a workspace runs a script.
struct RealWorkspace : TempFolderTest {
  RecordingHost host;
  // Read when the fixture is built, before a test can point the variable elsewhere, so that
  // TearDown can restore it for the tests that follow. The variable has to be set, as a string
  // cannot be made from a null pointer.
  std::string home = std::getenv("KESTRION_HOME");

  void SetUp() override {
    TempFolderTest::SetUp();
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    auto& registry = ComponentRegistry::instance();
    suite::components::RegisterWorkspaceComponents();
    suite::repository::registerRepositoryComponents(registry);
    platform::script::registerScriptEngine(registry);
  }
  void TearDown() override {
    ::setenv("KESTRION_HOME", home.c_str(), 1);
    TempFolderTest::TearDown();
  }
  std::shared_ptr<KSWorkSpace> create() { return KSWorkSpace::Create(&host); }
  DispatchPtr folderObject(KSWorkSpace& ws, const std::string& name) {
    return callMethod(ws.Repository(), "FindObject",
                      {Variant("FOLDER"), Variant(name), Variant("")})
        .toObject();
  }
};

// Makes a repository look as if it were written by another schema version. It changes an existing
// row and adds none, so the file must already be a created repository.
void setSchemaVersion(const fs::path& db, int version) {
  Database d(db, Database::Mode::ReadWrite);
  d.prepare("UPDATE meta SET value = ? WHERE key = 'schema_version'")
      .bind(1, std::to_string(version))
      .run();
}
} // namespace

// Follows one workspace through two lifetimes of the object, with only the files in its folder
// carried from the first to the second.
TEST_F(RealWorkspace, NewWorkspaceIsCreatedOpenedClosedAndReopened) {
  std::string folder = (dir / "Alpha").string();
  {
    auto ws = create();
    // Beyond creating and opening the workspace, this makes a project with the workspace's name
    // and leaves it current.
    ASSERT_TRUE(ws->NewWorkspace(folder)) << ws->Feedback;
    EXPECT_TRUE(fs::exists(folder + "/Tamsel.mdb"));
    EXPECT_TRUE(fs::exists(folder + "/Options.Workspace.xml"));
    EXPECT_TRUE(fs::exists(folder + "/Projects/Alpha/Options.Project.xml"));
    EXPECT_EQ(ws->WorkspaceName(), "Alpha");
    EXPECT_EQ(ws->ProjectName(), "Alpha");
    // Looked up in the repository separately, to compare the stored object with what the workspace
    // reports about its project.
    DispatchPtr project = folderObject(*ws, "Alpha");
    EXPECT_EQ(ws->ProjectID(), getProperty(project, "Id").toText());
    EXPECT_EQ(callMethod(project, "Value", {Variant("Source")}).toText(), "Projects/Alpha");
    EXPECT_EQ(getProperty(ws->ProjectObject(), "Id").toText(), ws->ProjectID());
    SetOption(ws->WorkspaceOptions->Dom(), "GTV/Slice", "Kept");
    ws->AppendLog("StartSeries", "VerifyAll", 0, "", "");
    ws->AppendLog("Object", "VerifyAll", 1, ws->ProjectID(), "warned");
    ws->AppendLog("EndSeries", "", 1, "", "");
    // The job ends here: no explicit close.
  }
  {
    auto ws = create();
    ASSERT_TRUE(ws->OpenWorkSpace(folder)) << ws->Feedback;
    // Opening a workspace selects no project, even though one was current when it was last in use.
    EXPECT_EQ(ws->ProjectName(), "");
    EXPECT_EQ(GetOption(ws->WorkspaceOptions->Dom(), "GTV/Slice"), "Kept");
    // Found in spite of the different case; the name reported is the stored one.
    std::string project = "alpha";
    ws->ChangeProject(project);
    EXPECT_EQ(ws->ProjectName(), "Alpha");
    std::string second = "Second";
    ASSERT_TRUE(ws->NewProject(second)) << ws->Feedback;
    EXPECT_EQ(ws->ProjectName(), "Second");
    std::string missing = "NoSuchProject";
    // Unlike NewProject, which returns false for a bad name, changing to an unknown project
    // throws.
    EXPECT_THROW(ws->ChangeProject(missing), KsError);
    ws->CloseWorkspace();
    EXPECT_EQ(ws->WorkspaceDir(), "");
  }
  // Opened after the workspace is closed; the entry was written during the first lifetime and must
  // have lasted through the second.
  Database db(folder + "/Tamsel.mdb", Database::Mode::ReadOnly);
  auto entries = db.prepare("SELECT Message FROM WorkspaceLogEntry");
  ASSERT_TRUE(entries.step());
  EXPECT_EQ(entries.getText(0), "warned");
}

TEST_F(RealWorkspace, UpgradeRunsBeforeTheRepositoryOpens) {
  std::string folder = (dir / "Beta").string();
  auto ws = create();
  ASSERT_TRUE(ws->CreateWorkspace(folder)) << ws->Feedback;
  fs::path db = folder + "/Tamsel.mdb";

  // One version above what the program knows: such a repository cannot be upgraded and must be
  // refused.
  setSchemaVersion(db, suite::repository::kSchemaVersion + 1);
  EXPECT_FALSE(ws->OpenWorkSpace(folder));
  EXPECT_EQ(ws->Feedback, "Error upgrading workspace");

  // One version below, with a single migration registered for exactly that version. What the
  // migration creates does not matter; it only has to run.
  int older = suite::repository::kSchemaVersion - 1;
  setSchemaVersion(db, older);
  ComponentRegistry::instance().registerFactory(suite::components::SchemaUpgrade::ProgId, [older] {
    return std::make_shared<suite::components::SchemaUpgrade>(
        std::vector<suite::components::SchemaUpgrade::Migration>{
            {older, "CREATE TABLE upgraded(x);"}});
  });
  ws->Feedback.clear();
  // The result is kept in a variable so that the replacement factory is removed before anything is
  // checked.
  bool opened = ws->OpenWorkSpace(folder);
  ComponentRegistry::instance().unregisterFactory(suite::components::SchemaUpgrade::ProgId);
  EXPECT_TRUE(opened) << ws->Feedback;
  // Exactly one line: the refused open before it logged nothing.
  EXPECT_EQ(host.lines, std::vector<std::string>{"The workspace has been successfully upgraded"});
  EXPECT_TRUE(ws->Repository());
}

TEST_F(RealWorkspace, AFileThatIsNoRepositoryIsNotOpened) {
  writeFile(dir / "Gamma/Tamsel.mdb", "not a repository");
  auto ws = create();
  std::string folder = (dir / "Gamma").string();
  EXPECT_FALSE(ws->OpenWorkSpace(folder));
  // The message tells why and which file.
  EXPECT_EQ(ws->Feedback, "Repository initialization failed: " +
                              (dir / "Gamma/Tamsel.mdb").string() + ": file is not a database");
  // A failed open must not replace or initialise a file it does not recognise.
  EXPECT_EQ(readFile(dir / "Gamma/Tamsel.mdb"), "not a repository");
}

TEST_F(RealWorkspace, AFailingDirectiveTellsWhereItStopped) {
  // An installation whose directive fails on its second line.
  fs::path other = dir / "home";
  fs::create_directories(other);
  // The Scripts folder is left out of the copy, so the only directive in this installation is the
  // one written below.
  for (const char* sub : {"Data", "Templates", "Model"})
    fs::copy(fs::path(home) / sub, other / sub, fs::copy_options::recursive);
  std::string script = (other / "Scripts/Directive/NewWorkspace.zqo").string();
  // The first line is a comment and the second asks for a component that does not exist, which is
  // why the expected message says "Ln 2" and quotes that line.
  writeFile(script, "' makes nothing\nCreator = CreateObject(\"No.Such.Component\")\n");
  ::setenv("KESTRION_HOME", other.c_str(), 1);
  auto ws = create();

  std::string folder = (dir / "Delta").string();
  EXPECT_FALSE(ws->CreateWorkspace(folder));
  EXPECT_EQ(ws->Feedback, "Cannot create workspace " + folder + "\rError in " + script +
                              "(Ln 2):\rCreator = CreateObject(\"No.Such.Component\")");
  EXPECT_FALSE(fs::exists(folder + "/Tamsel.mdb"));
  EXPECT_FALSE(ws->NewWorkspace(folder));

  // A folder that holds a repository is not created again: the directive does not run.
  suite::repository::createRepository(folder, fs::path(home) / "Model/Repository/Model.xml");
  ws->Feedback.clear();
  // The failing directive is still in place, so success with no feedback is possible only if it
  // was not run.
  EXPECT_TRUE(ws->CreateWorkspace(folder));
  EXPECT_EQ(ws->Feedback, "");
}

TEST_F(RealWorkspace, AFolderThatCannotBeMadeIsAFalseResultNotAnError) {
  // The workspace's parent is a plain file, so no folder can be created below it.
  writeFile(dir / "plainfile", "x");
  auto ws = create();
  std::string folder = (dir / "plainfile" / "ws").string();
  // Starts as true so that the false checked below has to come from the call.
  bool created = true;
  EXPECT_NO_THROW(created = ws->CreateWorkspace(folder));
  EXPECT_FALSE(created);
  // Searching backwards from position 0 can match only at the start, so this tests the beginning
  // of the message and leaves the rest of its text open.
  EXPECT_EQ(ws->Feedback.rfind("Cannot create workspace " + folder + "\rError in ", 0), 0u)
      << ws->Feedback;
}

TEST_F(RealWorkspace, ScriptsUseTheWorkspaceAsKSWS) {
  auto ws = create();
  platform::script::ScriptEngine engine;
  engine.updateVar("KSWS", Variant(ws));
  engine.updateVar("True", Variant(true)); // as the job runner binds it
  // The script sets ReturnCode to 2 and translates it without an argument. For -6, a code without
  // a text of its own, it expects the placeholder with the number. Kind 17 must be the Scripts
  // folder below kind 3.
  engine.setProgramText("KSWS.ReturnCode = 2\n"
                        "text = KSWS.TranslateReturnCode()\n"
                        "other = KSWS.TranslateReturnCode(-6)\n"
                        "KSWS.Bulk = True\n"
                        "data = KSWS.GetTamselName(17)\n");
  engine.run();
  EXPECT_EQ(engine.fetchVar("text")->toText(), "errors");
  EXPECT_EQ(engine.fetchVar("other")->toText(), "???? (RC = -6)");
  EXPECT_EQ(engine.fetchVar("data")->toText(), ws->GetTamselName(3) + "/Scripts");
  // Checked on the object itself, to show that the script's assignments reached this workspace.
  EXPECT_TRUE(ws->Bulk);
  EXPECT_EQ(ws->ReturnCode(), 2);
}
