// Workspace commands over real workspaces: the lines each writes, the executor fields and script
// variables it leaves, and what Delete refuses to delete.
#include "CommandFixture.h"

#include <gmock/gmock.h>

using namespace strandel::commands::testing;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

// Sends command lines through run() and checks the log text that comes back, then reads the
// executor, the workspace object or the script variables to see what state a command left. Steps
// within a test build on each other: an earlier Create often supplies the workspace that later
// lines open, close or delete. The two helpers read the script variables of the current project.
class WorkspaceCommands : public CommandTest {
protected:
  std::string projectName() { return engine_->vars["Project.Name"].toText(); }
  Variant projectId() { return engine_->vars["Project.ID"]; }
};

TEST_F(WorkspaceCommands, OpenCreatesWhatIsMissingAndCreateOpensWhatExists) {
  // The folder is given with a trailing slash, yet the log line and WorkspaceFolder hold it
  // without one.
  EXPECT_EQ(run("Open " + folder_ + "/"),
            L("Workspace '" + folder_ + "' does not exist. It will be created."));
  EXPECT_TRUE(fs::exists(folder_ + "/Tamsel.mdb"));
  EXPECT_TRUE(fs::exists(folder_ + ".ksp"));
  EXPECT_EQ(executor_->WorkspaceFolder, folder_);
  EXPECT_EQ(executor_->LegacyMask, 1);
  EXPECT_EQ(ws_->ProjectName(), "ws");
  EXPECT_EQ(projectName(), "ws");
  EXPECT_EQ(projectId().type(), VarType::Int32);
  EXPECT_EQ(projectId().toInt32(), getProperty(object("FOLDER", "ws"), "NumericId").toInt32());

  // Set by hand, so that false afterwards shows Create resetting the flag even when the workspace
  // already exists.
  executor_->Updated = true;
  EXPECT_EQ(run("Create " + folder_), L("Workspace '" + folder_ + "' already exists."));
  EXPECT_FALSE(executor_->Updated);
  EXPECT_EQ(ws_->ProjectName(), "ws");
  // Every open or creation is told to the notification list, without a log line.
  EXPECT_EQ(executor_->Notifications,
            (std::vector<std::string>{"Date: 2026-12-18", "Workspace " + folder_,
                                      "Workspace " + folder_}));

  // Close leaves the folder and the mask, clears the project variables; twice writes nothing.
  for (int i = 0; i < 2; ++i) {
    // The second pass runs with no workspace open and must give the same result. Project.ID goes
    // from an Int32 to an Int16 zero, so its type is checked as well as its value.
    EXPECT_EQ(run("Close whatever"), "");
    EXPECT_EQ(ws_->WorkspaceDir(), "");
    EXPECT_EQ(projectName(), "");
    EXPECT_EQ(projectId().type(), VarType::Int16);
    EXPECT_EQ(projectId().toInt32(), 0);
  }
  EXPECT_EQ(executor_->WorkspaceFolder, folder_);
  EXPECT_EQ(executor_->LegacyMask, 1);
}

// The rows share one workspace and run in order. "Project  main " logs nothing because the first
// row already made Main: case and extra blanks do not matter, and the variable takes the name as
// typed. A name of 60 letters is cut to 50.
TEST_F(WorkspaceCommands, ProjectChoosesCreatesOrFallsBackToTheFirst) {
  ASSERT_EQ(run("Create " + folder_), "");
  const std::string sixty(60, 'p');
  struct Case {
    std::string line, log, current;
  } cases[] = {
      {"Project Main", L("Project Main has been created."), "Main"},
      {"Project  main ", "", "main"},
      {"Project", L("Current project ws"), "ws"},
      {"Project " + sixty, L("Project " + sixty.substr(0, 50) + " has been created."),
       sixty.substr(0, 50)},
      {"Project a/b", L("*ERROR* Cannot create project a/b") + L("Invalid project name 'a/b'"), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.line), c.log) << c.line;
    EXPECT_EQ(projectName(), c.current) << c.line;
  }
  // State after the last row, a/b: the failed choice clears the project instead of keeping the
  // 50-letter one, so that row has to stay last.
  EXPECT_EQ(projectId().toInt32(), 0);
  EXPECT_EQ(ws_->ProjectName(), "");
}

TEST_F(WorkspaceCommands, OpenOfAWorkspaceWithoutItsOwnProjectTakesTheFirst) {
  ASSERT_EQ(run("Create " + folder_), "");
  run("Close");
  // The project was named ws after its folder; no project is called moved, so Open falls back to
  // ws.
  fs::rename(folder_, root_ / "moved");
  EXPECT_EQ(run("Open " + (root_ / "moved").string()), L("Current project ws"));
  EXPECT_EQ(projectName(), "ws");
}

TEST_F(WorkspaceCommands, FailedProjectChoiceStillLeavesTheNewFolder) {
  // A workspace whose repository holds no project, and whose project cannot be made again:
  // choosing one fails after the open.
  std::string bare = (root_ / "bare").string();
  ASSERT_EQ(run("Create " + bare), "");
  callMethod(repository(), "DeleteObject", {Variant(ws_->ProjectID())});
  run("Close");
  fs::remove_all(bare + "/Projects");
  writeFile(bare + "/Projects", "a file where the project folders belong");
  // Another workspace in between moves WorkspaceFolder away from bare. Close leaves that field
  // alone, so without this step the last check would pass even if Open had not set it.
  ASSERT_EQ(run("Create " + folder_), "");
  std::string log = run("Open " + bare);
  EXPECT_THAT(log, HasSubstr("Cannot create project directory"));
  EXPECT_THAT(log, HasSubstr("*FAIL* "));
  EXPECT_EQ(executor_->WorkspaceFolder, bare);
}

TEST_F(WorkspaceCommands, FailedOpenReportsItsReasonAndLeavesNoWorkspaceOpen) {
  // A file where the repository should be a database.
  writeFile(root_ / "junk/Tamsel.mdb", "not a database");
  EXPECT_THAT(run("Open " + (root_ / "junk").string()),
              ::testing::StartsWith(L("*ERROR* Cannot open workspace")));
  EXPECT_EQ(ws_->WorkspaceDir(), "");
  EXPECT_EQ(executor_->WorkspaceFolder, "");
}

TEST_F(WorkspaceCommands, DeleteRemovesOnlyAClosedWorkspaceFolder) {
  ASSERT_EQ(run("Create " + folder_), "");
  std::string other = (root_ / "other").string();
  // Creating a second workspace makes it the open one, which leaves folder_ free to be deleted.
  ASSERT_EQ(run("Create " + other), "");
  writeFile(root_ / "plain/keep.txt", "keep");
  writeFile(root_ / "plain.ksp", "keep");
  // A .ksp file with no folder beside it: Delete reports the workspace as missing yet still
  // removes the file.
  writeFile(root_ / "gone.ksp", "stale");
  auto cannot = [](const std::string& f) {
    return L("Workspace '" + f + "' cannot be completely deleted.");
  };
  std::string plain = (root_ / "plain").string(), gone = (root_ / "gone").string();
  struct Case {
    std::string line, log;
  } cases[] = {
      {"Delete", cannot("")},
      {"Delete \\", cannot("")},
      {"Delete /", cannot("")},
      {"Delete " + plain, cannot(plain)},
      {"Delete " + other, cannot(other)}, // the open workspace
      {"Delete " + gone, L("Workspace '" + gone + "' does not exist.")},
      {"Delete " + folder_ + "/", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run(c.line), c.log) << c.line;
  EXPECT_TRUE(fs::exists(root_ / "plain/keep.txt"));
  EXPECT_TRUE(fs::exists(root_ / "plain.ksp"));
  EXPECT_TRUE(fs::exists(other + "/Tamsel.mdb"));
  EXPECT_TRUE(fs::exists(other + ".ksp"));
  EXPECT_FALSE(fs::exists(root_ / "gone.ksp"));
  EXPECT_FALSE(fs::exists(folder_));
  EXPECT_FALSE(fs::exists(folder_ + ".ksp"));
  EXPECT_EQ(ws_->WorkspaceDir(), other);
}

} // namespace
