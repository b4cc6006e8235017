// Source registration commands over a real workspace: Add, Refresh, Update, Sync and Closure with
// the source registrar stand-in, the source copier and the object-state service.
#include "CommandFixture.h"

#include <algorithm>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace strandel::commands::testing;
using ::testing::HasSubstr;

namespace {

class Registration : public CommandTest {
protected:
  void SetUp() override {
    CommandTest::SetUp();
    ASSERT_EQ(run("Create " + folder_), "");
    writeFile(src_ + "/A.clp", "PGM\nENDPGM\n");
    writeFile(src_ + "/B.clle", "PGM\n");
  }
  std::string copyOf(const std::string& name) { return readFile(folder_ + "/Sources/CL/" + name); }
};

TEST_F(Registration, AddRegistersEachFileOnceAndReportsTheRest) {
  executor_->DetailedLog = true;
  EXPECT_EQ(run("Add CL " + src_ + "/"),
            L("CL A.clp") + L("CL B.clle") + L("2 object(s) have been registered"));
  EXPECT_TRUE(executor_->Updated);
  DispatchPtr a = object("CL", "A.clp");
  EXPECT_EQ(value(a, "Source"), "Sources/CL/A.clp");
  EXPECT_EQ(value(a, "OriginalSource"), src_ + "/A.clp");
  EXPECT_TRUE(
      callMethod(a, "HasRelation", {Variant(ws_->ProjectID()), Variant("BelongsTo")}).toBool());
  EXPECT_EQ(copyOf("A.clp"), "PGM\nENDPGM\n");
  DispatchPtr first = executor_->Registrar;

  executor_->Updated = false;
  EXPECT_EQ(run("Add CL " + src_), L("CL 'A.clp' is already registered") +
                                       L("CL 'B.clle' is already registered") +
                                       L("0 object(s) have been registered"));
  EXPECT_FALSE(executor_->Updated);
  EXPECT_NE(executor_->Registrar, first);

  fs::create_directories(root_ / "empty");
  struct Case {
    std::string line, log;
  } cases[] = {
      {"Add CL " + (root_ / "empty").string(), L("0 object(s) have been registered")},
      {"Add CL /no/such/folder", L("Directory '/no/such/folder' does not exist")},
      // No folder: the workspace's default source folder, empty until it is set.
      {"Add CL", L("Directory '' does not exist")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run(c.line), c.log) << c.line;
  EXPECT_FALSE(executor_->Updated);

  writeFile(root_ / "default/C.cl", "PGM\n");
  executor_->SetWorkspaceOption("Registration/DefSourceDir", (root_ / "default").string());
  EXPECT_EQ(run("Add *"), L("* C.cl") + L("1 object(s) have been registered"));
  EXPECT_TRUE(exists("CL", "C.cl"));
}

TEST_F(Registration, AFileThatCannotBeCopiedIsReportedAndTheOthersAreRegistered) {
  // A name near the file system's limit is copied like any other.
  std::string longName = std::string(246, 'L') + ".clp";
  writeFile(src_ + "/" + longName, "PGM\n");
  // Where B.clle's copy belongs stands a folder that is not empty.
  writeFile(folder_ + "/Sources/CL/B.clle/inside", "x");
  std::string log = run("Add CL " + src_);
  EXPECT_THAT(log, HasSubstr("File '" + src_ + "/B.clle' cannot be copied: " + folder_ +
                             "/Sources/CL/B.clle: Is a directory\r\n"));
  EXPECT_THAT(log, HasSubstr(L("2 object(s) have been registered")));
  EXPECT_TRUE(exists("CL", longName));
  EXPECT_EQ(copyOf(longName), "PGM\n");
  EXPECT_FALSE(exists("CL", "B.clle"));
  // Nothing of the failed copy is left beside the copies.
  for (const auto& entry : fs::directory_iterator(folder_ + "/Sources/CL"))
    EXPECT_NE(entry.path().filename().string().substr(0, 6), ".copy-") << entry.path();

  fs::remove_all(folder_ + "/Sources/CL/B.clle");
  EXPECT_EQ(run("Add CL " + src_), L("CL 'A.clp' is already registered") +
                                       L("CL '" + longName + "' is already registered") +
                                       L("1 object(s) have been registered"));
  EXPECT_EQ(copyOf("B.clle"), "PGM\n");
}

// The hidden folders of temporary copies in the workspace folder.
std::vector<std::string> temporaryFolders(const std::string& workspace) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(workspace))
    if (entry.path().filename().string().starts_with(".copies-"))
      out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(Registration, TemporaryCopiesLiveInAHiddenFolderOfTheCommandThatAKilledJobDoesNotLeave) {
  // A killed job's folder (its lock went with it) holds a half copy; a living command's folder
  // is held locked by it.
  writeFile(folder_ + "/.copies-killed/.copy-abcdef", "PG");
  fs::create_directories(folder_ + "/.copies-living");
  int living = ::open((folder_ + "/.copies-living").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(living, 0);
  ASSERT_EQ(::flock(living, LOCK_EX), 0);

  EXPECT_EQ(run("Add CL " + src_), L("2 object(s) have been registered"));
  EXPECT_EQ(copyOf("A.clp"), "PGM\nENDPGM\n");
  // The killed job's folder is gone, the living one's stays, and this command's own is removed
  // at its end; none is ever taken for a source.
  EXPECT_EQ(temporaryFolders(folder_), std::vector<std::string>{".copies-living"});
  ::close(living);
  writeFile(src_ + "/C.clp", "PGM\n");
  // Once its command is gone, the next copy's command removes it.
  EXPECT_EQ(run("Add CL " + src_), L("CL 'A.clp' is already registered") +
                                       L("CL 'B.clle' is already registered") +
                                       L("1 object(s) have been registered"));
  EXPECT_EQ(temporaryFolders(folder_), std::vector<std::string>{});
  for (const char* name : {"A.clp", "B.clle", "C.clp"})
    EXPECT_TRUE(exists("CL", name)) << name;
  EXPECT_EQ(copyOf("C.clp"), "PGM\n");
}

TEST_F(Registration, CopiesGoingToAnotherFileSystemAreMadeBesideThem) {
  // The copies' folder is a link to a folder on another file system than the workspace's.
  fs::path other = fs::path("/dev/shm") / ("kestrion-registration-" + std::to_string(::getpid()));
  struct stat here {}, there {};
  std::error_code ec;
  fs::create_directories(other, ec);
  if (ec || ::stat(folder_.c_str(), &here) != 0 || ::stat(other.c_str(), &there) != 0 ||
      here.st_dev == there.st_dev) {
    fs::remove_all(other, ec);
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  fs::create_directories(folder_ + "/Sources");
  fs::create_directory_symlink(other, folder_ + "/Sources/CL");
  writeFile(src_ + "/C.clp", "CALL C\n");
  EXPECT_EQ(run("Add CL " + src_), L("3 object(s) have been registered"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(other))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A.clp", "B.clle", "C.clp"}));
  EXPECT_EQ(copyOf("A.clp"), "PGM\nENDPGM\n");
  EXPECT_EQ(copyOf("C.clp"), "CALL C\n");
  EXPECT_EQ(temporaryFolders(folder_), std::vector<std::string>{});
  fs::remove_all(other, ec);
}

TEST_F(Registration, AddChoosesTypesByExtensionAndFailsOnUnknownTypes) {
  writeFile(src_ + "/PAY.cbl", "ID DIVISION.\n");
  writeFile(src_ + "/notes.txt", "x");
  EXPECT_EQ(run("Add * " + src_), L("No entity type registers files like 'notes.txt'") +
                                      L("3 object(s) have been registered"));
  EXPECT_TRUE(exists("COBOL", "PAY.cbl"));
  EXPECT_TRUE(exists("CL", "B.clle"));
  // An entity type the model does not have ends the command with the file at hand.
  EXPECT_EQ(run("Add NOSUCH " + src_),
            L("*FAIL* Unknown entity type 'NOSUCH'") + L("Details: Register A.clp"));
}

TEST_F(Registration, RefreshReplacesChangedCopiesAndRecordsWhereTheyCameFrom) {
  run("Add CL " + src_);
  run("Verify CL *");
  executor_->Updated = false;
  writeFile(src_ + "/A.clp", "PGM\n  CALL X\nENDPGM\n");
  executor_->DetailedLog = true;
  EXPECT_EQ(run("Refresh CL"), L("CL A.clp") + L("1 object(s) have been refreshed"));
  EXPECT_TRUE(executor_->Updated);
  EXPECT_EQ(copyOf("A.clp"), "PGM\n  CALL X\nENDPGM\n");
  // The changed object is verified again; the unchanged one keeps its status.
  EXPECT_EQ(value(object("CL", "A.clp"), "ParseStatus"), "0");
  EXPECT_EQ(value(object("CL", "B.clle"), "ParseStatus"), "1");
  EXPECT_EQ(run("Refresh CL"), L("0 object(s) have been refreshed"));

  // From another folder: the path there is recorded, even for a copy that did not change.
  writeFile(root_ / "other/B.clle", "PGM\n");
  EXPECT_EQ(run("Refresh CL " + (root_ / "other").string()),
            L("Cannot refresh object A.clp. Original source file does not exist: " +
              (root_ / "other/A.clp").string()) +
                L("0 object(s) have been refreshed"));
  EXPECT_EQ(value(object("CL", "B.clle"), "OriginalSource"), (root_ / "other/B.clle").string());
  EXPECT_EQ(run("Refresh CL /no/such"), L("Directory '/no/such' does not exist"));
}

TEST_F(Registration, RefreshKeepsWorkspaceCopiesInsideTheWorkspace) {
  run("Add CL " + src_);
  writeFile(root_ / "outside.clp", "keep");
  setValue(object("CL", "A.clp"), "Source", Variant("../outside.clp"));
  setValue(object("CL", "B.clle"), "Source", Variant((root_ / "outside.clp").string()));
  writeFile(src_ + "/A.clp", "changed");
  writeFile(src_ + "/B.clle", "changed");
  std::string log = run("Refresh CL");
  EXPECT_THAT(log, HasSubstr(N("*Error* The source '../outside.clp' does not lie inside the "
                               "workspace folder")));
  EXPECT_THAT(log, HasSubstr(L("0 object(s) have been refreshed")));
  EXPECT_EQ(readFile(root_ / "outside.clp"), "keep");
}

TEST_F(Registration, StarWalksTheLegacyTypesOnlyOnceTheMaskIsKnown) {
  run("Add * " + src_);
  writeFile(src_ + "/A.clp", "changed");
  // A second executor on the open workspace has not opened it itself: its mask is still 0.
  auto fresh = newExecutor();
  newLog();
  fresh->Exec("Refresh *");
  fresh->Exec("Closure * " + src_);
  EXPECT_EQ(newLog(), L(">Refresh *") + L(">Closure * " + src_));
  // This executor knows the mask: one count line per legacy type.
  std::string log = run("Refresh *");
  EXPECT_THAT(log, HasSubstr(L("1 object(s) have been refreshed")));
  size_t lines = 0;
  for (size_t p = log.find("have been refreshed"); p != std::string::npos;
       p = log.find("have been refreshed", p + 1))
    ++lines;
  EXPECT_EQ(lines, 9u); // COBOL, COPYBOOK, JCL, PLI, NATURAL, CL, RPG, DDL, BMS
}

TEST_F(Registration, UpdateAddsNewFilesQuietlyAndSyncResetsObjectsWhoseFileIsGone) {
  run("Add CL " + src_);
  run("Verify CL *");
  writeFile(src_ + "/C.clp", "PGM\n");
  EXPECT_EQ(run("Update CL " + src_),
            L("0 object(s) have been refreshed") + L("1 object(s) have been registered"));
  EXPECT_TRUE(exists("CL", "C.clp"));

  fs::remove(src_ + "/B.clle");
  EXPECT_EQ(run("Sync CL"), L("Cannot refresh object B.clle. Original source file does not "
                              "exist: " +
                              src_ + "/B.clle") +
                                L("0 object(s) have been refreshed") +
                                L("Directory '' does not exist"));
  EXPECT_EQ(value(object("CL", "B.clle"), "ParseStatus"), "0");
  EXPECT_EQ(value(object("CL", "A.clp"), "ParseStatus"), "1");
}

TEST_F(Registration, ClosureGivesSourcelessObjectsTheFirstFileNamedLikeThem) {
  for (const char* name : {"PAYROLL", "LEDGER.V2", "TAXES", "PAYROLL.a"})
    callMethod(repository(), "CreateObject", {Variant(name), Variant("COBOL")});
  setValue(object("COBOL", "PAYROLL.a"), "Source", Variant("Sources/COBOL/PAYROLL.a"));
  // PAYROLL.a comes first but its object has a source: PAYROLL takes the next one.
  for (const char* file : {"PAYROLL.a", "PAYROLL.cbl", "PAYROLL.txt", "LEDGER.V2.cbl"})
    writeFile(src_ + "/" + file, "ID DIVISION.\n");
  executor_->DetailedLog = true;
  EXPECT_EQ(run("Closure COBOL " + src_), L("COBOL PAYROLL.cbl") + L("COBOL LEDGER.V2.cbl") +
                                              L("2 object(s) have been registered"));
  EXPECT_TRUE(executor_->Updated);
  EXPECT_EQ(value(object("COBOL", "PAYROLL"), "Source"), "Sources/COBOL/PAYROLL.cbl");
  EXPECT_EQ(value(object("COBOL", "LEDGER.V2"), "Source"), "Sources/COBOL/LEDGER.V2.cbl");
  EXPECT_EQ(value(object("COBOL", "TAXES"), "Source"), "");
  EXPECT_FALSE(exists("COBOL", "PAYROLL.cbl"));
  // Objects that have a source are not registered again.
  EXPECT_EQ(run("Closure COBOL " + src_), L("0 object(s) have been registered"));
  EXPECT_EQ(run("Closure COBOL /no/such"), L("Directory '/no/such' does not exist"));
}

} // namespace
