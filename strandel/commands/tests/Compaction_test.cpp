// Compact, Compress and OptimizeDB over real workspaces: what Compact keeps and clears, a
// compaction that is refused or killed midway leaving a repository that opens, and an index
// rebuild that keeps every index.
#include "CommandFixture.h"

#include "suite/repository/Database.h"
#include "suite/repository/RepositoryDatabase.h"

#include <gmock/gmock.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace strandel::commands::testing;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Each test begins with a workspace just created in folder_, whose first project takes the
// folder's name, ws. Tests that look at the file itself close the workspace first and read it
// through a separate connection, while the others go through the repository of the open workspace.
class Compaction : public CommandTest {
protected:
  void SetUp() override {
    CommandTest::SetUp();
    ASSERT_EQ(run("Create " + folder_), "");
  }
  void make(const char* type, const std::string& name) {
    callMethod(repository(), "CreateObject", {Variant(name), Variant(type)});
  }
  // The object rows of a closed workspace's repository, read through a connection of its own.
  std::vector<std::string> objectsOf(const std::string& folder) {
    suite::repository::RepositoryDatabase db;
    // A failed open is reported with EXPECT because the ASSERT macros cannot be used in a function
    // that returns a value.
    EXPECT_EQ(db.open(folder + "/Tamsel.mdb", "test"), 0) << db.lastError();
    std::vector<std::string> out;
    auto st = db.repository()->store()->db().prepare(
        "SELECT type_id || ' ' || name FROM object ORDER BY id");
    while (st.step())
      out.push_back(st.getText(0));
    return out;
  }
  // Call this again after any command that compacts: the workspace is closed and reopened on the
  // way, so a database reference taken earlier belongs to the old connection.
  std::shared_ptr<suite::repository::Store> store() {
    return std::dynamic_pointer_cast<suite::repository::ObjectRepository>(repository())->store();
  }
};

// One LEGACY and two DERIVED objects are made, which are the counts in the two log lines expected
// from Compact.
TEST_F(Compaction, CompactKeepsProjectsKnowledgeAndLegacyAndClearsTheWorkFolders) {
  run("Project Second");
  make("CL", "A.clp");      // LEGACY
  make("RULE", "R1");       // KNOWLEDGE
  make("PROGRAM", "A");     // DERIVED
  make("TABLE", "EMP");     // DERIVED
  make("DOCUMENT", "Manual"); // KNOWLEDGE
  // A project whose Source would lead out of the workspace, and one with none.
  make("FOLDER", "Rogue");
  // From the workspace folder this path steps into Projects, back out twice and ends in
  // root_/outside.
  setValue(object("FOLDER", "Rogue"), "Source", Variant("Projects/../../outside"));
  make("FOLDER", "Bare");
  // Joined to the workspace folder, an empty Source would name the workspace folder itself, so
  // clearing it as a project folder would reach the repository.
  setValue(object("FOLDER", "Bare"), "Source", Variant(""));
  for (const char* p :
       {"/Extracts/x.txt", "/Output/o/y.txt", "/Temp/t", "/LostLegacy.mdb", "/Projects/ws/side.mdb",
        "/Projects/ws/sub/deep/z.txt", "/Projects/Second/keep.txt"})
    writeFile(folder_ + p, "x");
  // An .mdb file and a subfolder are just what Compact removes from the project folder ws, so
  // their survival shows that Rogue's path was not followed.
  writeFile(root_ / "outside/a.mdb", "x");
  writeFile(root_ / "outside/sub/b.txt", "x");

  // The trailing slash is deliberate: WorkspaceFolder must come out without it.
  EXPECT_EQ(run("Compact " + folder_ + "/"), L("Invalidate 1 object") + L("Unregister 2 objects"));
  // Compact leaves the workspace closed but its folder remembered, hence the Open before the
  // objects are checked.
  EXPECT_EQ(ws_->WorkspaceDir(), "");
  EXPECT_EQ(executor_->WorkspaceFolder, folder_);
  EXPECT_EQ(executor_->KnowledgeMask, 2);
  for (const char* gone : {"/Extracts", "/Output", "/Temp", "/LostLegacy.mdb",
                           "/Projects/ws/side.mdb", "/Projects/ws/sub", "/TamselNew.mdb"})
    EXPECT_FALSE(fs::exists(folder_ + gone)) << gone;
  EXPECT_TRUE(fs::exists(folder_ + "/Projects/Second/keep.txt"));
  EXPECT_TRUE(fs::exists(root_ / "outside/a.mdb"));
  EXPECT_TRUE(fs::exists(root_ / "outside/sub/b.txt"));

  ASSERT_EQ(run("Open " + folder_), "");
  for (auto [type, name, kept] :
       std::initializer_list<std::tuple<const char*, const char*, bool>>{{"CL", "A.clp", true},
                                                                         {"RULE", "R1", true},
                                                                         {"DOCUMENT", "Manual", true},
                                                                         {"FOLDER", "ws", true},
                                                                         {"FOLDER", "Second", true},
                                                                         {"FOLDER", "Rogue", true},
                                                                         {"PROGRAM", "A", false},
                                                                         {"TABLE", "EMP", false}})
    EXPECT_EQ(exists(type, name), kept) << type << " " << name;
  EXPECT_EQ(value(object("CL", "A.clp"), "ParseStatus"), "0");

  // Unlike Open, which creates a workspace that is not there, Compact only reports it.
  EXPECT_EQ(run("Compact " + (root_ / "none").string()),
            L("Workspace '" + (root_ / "none").string() + "' does not exist."));
}

TEST_F(Compaction, CompressReopensWithTheSameProjectAndRefusesALeftoverCopy) {
  run("Project Second");
  for (int i = 0; i < 200; ++i)
    make("PROGRAM", "P" + std::to_string(i));
  // Deleting the 200 objects leaves free pages in the file, so the compaction has something to
  // give back.
  for (int i = 0; i < 200; ++i)
    callMethod(repository(), "DeleteObject",
               {Variant(getProperty(object("PROGRAM", "P" + std::to_string(i)), "Id"))});
  // An empty log also shows that the project was reopened by name: choosing the first project by
  // default would log a Current project line.
  EXPECT_EQ(run("Compress"), "");
  EXPECT_EQ(ws_->ProjectName(), "Second");

  // A copy left by an earlier run: refused, removed, and the next run works.
  writeFile(folder_ + "/TamselNew.mdb", "left over");
  // The first 40 characters end inside the file name, at "Tamsel.m", which drops the line end that
  // L adds and leaves the rest of the message open.
  EXPECT_THAT(run("CompressDB " + folder_),
              StartsWith(L("*ERROR* Cannot compact Tamsel.mdb: Cannot compact ").substr(0, 40)));
  EXPECT_FALSE(fs::exists(folder_ + "/TamselNew.mdb"));
  EXPECT_EQ(ws_->ProjectName(), "Second");
  EXPECT_EQ(run("Compress " + folder_), "");

  // After Close the folder is still known: compacted and opened with its first project.
  run("Close");
  // Close has cleared the current project, so the reopening falls back to the first one and logs
  // it.
  EXPECT_EQ(run("Compress"), L("Current project ws"));
  EXPECT_EQ(ws_->ProjectName(), "ws");

  // Another workspace: compacted, and the open one stays as it is.
  std::string other = (root_ / "other").string();
  // Built directly as a bare repository, because running Create would close the workspace that has
  // to stay open.
  fs::create_directories(other);
  suite::repository::createRepository(other, suite::repository::defaultModelFile());
  EXPECT_EQ(run("Compress " + other), "");
  EXPECT_EQ(ws_->ProjectName(), "ws");
  EXPECT_EQ(run("Compress " + (root_ / "none").string()),
            L("Workspace '" + (root_ / "none").string() + "' does not exist."));
}

// The holder keeps its connection open through the Compress, which must then leave the file in
// place and not put a copy over it.
TEST_F(Compaction, CompressWhileAnotherConnectionHoldsTheFileChangesNothing) {
  make("PROGRAM", "KEEP");
  run("Close");
  auto before = objectsOf(folder_);
  suite::repository::RepositoryDatabase holder;
  ASSERT_EQ(holder.open(folder_ + "/Tamsel.mdb", "other program"), 0);
  ASSERT_TRUE(holder.repository()->objectExists("PROGRAM", "KEEP"));
  // Looks for the message anywhere in the log, as reopening after a Close can add a line of its
  // own.
  EXPECT_THAT(run("Compress"), HasSubstr("*ERROR* Cannot compact Tamsel.mdb: "));
  EXPECT_FALSE(fs::exists(folder_ + "/TamselNew.mdb"));
  // The holder still reads and writes its file, and the workspace opened again.
  holder.repository()->createObject("MORE", "PROGRAM");
  // The workspace sees a row written through the holder, so both are on the same file. Had the
  // file been replaced, the holder would be writing to the old one, cut off from its name.
  EXPECT_TRUE(exists("PROGRAM", "MORE"));
  holder.close();
  run("Close");
  auto after = objectsOf(folder_);
  // The rows are ordered by id, so the newest object comes last; 30 is the type id that PROGRAM
  // has in these rows.
  before.push_back("30 MORE");
  EXPECT_EQ(after, before);
}

TEST_F(Compaction, AProcessKilledBetweenTheCopyAndTheRenameLeavesARepositoryThatOpens) {
  make("PROGRAM", "KEEP");
  // Closed before the fork, because an SQLite connection must not be carried into a child process.
  run("Close");
  auto before = objectsOf(folder_);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // SIGKILL cannot be caught, so no destructor or handler in the child gets to tidy up, just as
    // when a job is killed from outside.
    suite::repository::setCompactionStopHook([] { ::raise(SIGKILL); });
    try {
      suite::repository::compactRepositoryFile(folder_ + "/Tamsel.mdb");
    } catch (...) {
    }
    // Reached only if the hook did not fire. _exit skips the test framework and the fixture's
    // teardown, which would otherwise run a second time in the child on the parent's files, and
    // the normal exit makes the WIFSIGNALED check fail.
    _exit(3); // the hook never returns
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  // The copy was written but never renamed, so it lies beside an original that still has all its
  // rows.
  EXPECT_TRUE(fs::exists(folder_ + "/TamselNew.mdb"));
  EXPECT_EQ(objectsOf(folder_), before);
  // The next Compress refuses the leftover and removes it; the one after compacts.
  EXPECT_THAT(run("Compress"), StartsWith("14:03:07 *ERROR* Cannot compact Tamsel.mdb: "));
  EXPECT_FALSE(fs::exists(folder_ + "/TamselNew.mdb"));
  EXPECT_EQ(run("Compress"), "");
  // The workspace was closed before the fork; this lookup works because Compress opened it again.
  EXPECT_TRUE(exists("PROGRAM", "KEEP"));
}

TEST_F(Compaction, OptimizeDBRebuildsEveryIndexAndCompresses) {
  auto& db = store()->db();
  db.exec("CREATE TABLE notes(a TEXT, b INTEGER, c TEXT)");
  // The three indexes differ in what a rebuild could lose: uniqueness with a descending column, a
  // WHERE clause, and an indexed expression.
  db.exec("CREATE UNIQUE INDEX notes_ab ON notes(a, b DESC)");
  db.exec("CREATE INDEX notes_partial ON notes(b) WHERE c IS NOT NULL");
  db.exec("CREATE INDEX notes_expr ON notes(lower(c))");
  db.exec("INSERT INTO notes VALUES ('x', 1, 'Y'), ('y', 2, NULL)");
  // Takes the database as a parameter because the connection differs before and after the command.
  // SQLite keeps no SQL text for indexes it makes for constraints, so those appear as
  // "(constraint)".
  auto indexes = [&](platform::db::Database& d) {
    std::vector<std::string> out;
    auto st = d.prepare("SELECT name || ': ' || coalesce(sql, '(constraint)') FROM sqlite_master "
                        "WHERE type = 'index' ORDER BY name");
    while (st.step())
      out.push_back(st.getText(0));
    return out;
  };
  auto before = indexes(db);
  EXPECT_THAT(before, ::testing::Contains("notes_partial: CREATE INDEX notes_partial ON notes(b) "
                                          "WHERE c IS NOT NULL"));
  EXPECT_EQ(run("OptimizeDB"), "");
  EXPECT_EQ(ws_->ProjectName(), "ws");
  EXPECT_EQ(indexes(store()->db()), before);
  {
    // INDEXED BY makes SQLite refuse the query if it cannot use that index, so this tests the
    // index itself and not just its definition. Of the two rows only ('x', 1, 'Y') has a non-null
    // c, which gives the count of 1. The block ends the statement before the next command closes
    // the connection.
    auto st = store()->db().prepare("SELECT count(*) FROM notes INDEXED BY notes_partial WHERE "
                                    "b > 0 AND c IS NOT NULL");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.getInt(0), 1);
  }

  // A rebuild that fails is a run-log line, the indexes stay, and the compaction follows.
  store()->db().exec("CREATE TABLE t2(x); CREATE INDEX t2_x ON t2(x)");
  // Makes this connection refuse writes, so the rebuild fails. The setting belongs to the
  // connection and is not stored in the file, so it is gone once the workspace is reopened.
  store()->db().exec("PRAGMA query_only = 1");
  std::string log = run("OptimizeDB");
  EXPECT_THAT(log, StartsWith("14:03:07 *ERROR* Cannot rebuild the indexes of table "));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("Cannot compact")));
  EXPECT_EQ(ws_->ProjectName(), "ws");
  EXPECT_THAT(indexes(store()->db()), ::testing::Contains("t2_x: CREATE INDEX t2_x ON t2(x)"));

  run("Close");
  // Compress can work from the remembered folder after a Close; OptimizeDB cannot, and ends in a
  // *FAIL* line.
  EXPECT_THAT(run("OptimizeDB"), StartsWith("14:03:07 *FAIL* "));
}

} // namespace
