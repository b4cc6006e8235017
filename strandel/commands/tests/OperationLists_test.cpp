// Repository operation lists over a real workspace: every line echoed, each operation's notes,
// the updated flag, and lines that fail or stop without ending the list.
#include "CommandFixture.h"

#include <gmock/gmock.h>

using namespace strandel::commands::testing;
using ::testing::HasSubstr;

namespace {

class OperationLists : public CommandTest {
protected:
  void SetUp() override {
    CommandTest::SetUp();
    ASSERT_EQ(run("Create " + folder_), "");
    writeFile(src_ + "/A.clp", "PGM\n");
    writeFile(src_ + "/PAY.cbl", "ID DIVISION.\n");
    list_ = (root_ / "list.txt").string();
  }
  std::string runList(const std::string& text) {
    writeFile(list_, text);
    return run("RIO " + list_);
  }
  std::string list_;
};

TEST_F(OperationLists, EachLineIsEchoedAndCarriedOut) {
  std::string a = src_ + "/A.clp", pay = src_ + "/PAY.cbl";
  executor_->Updated = false;
  std::string log = runList("a " + a +
                            "\r\n"
                            "Add\t" +
                            pay +
                            "\r\n"
                            "New " +
                            a +
                            "\r\n"
                            "Refresh " +
                            src_ +
                            "/NONE.clp\r\n"
                            "R " +
                            src_ +
                            "/notes.txt\r\n"
                            "Option anything\r\n"
                            "\r\n"
                            "Frobnicate " +
                            a + "\r\n");
  EXPECT_EQ(log, L("a " + a) + L("Add\t" + pay) + L("New " + a) +
                     N("CL 'A.clp' is already registered") + L("Refresh " + src_ + "/NONE.clp") +
                     N("Object CL 'NONE.clp' does not exist.") + L("R " + src_ + "/notes.txt") +
                     N("No entity type registers files like 'notes.txt'") + L("Option anything") +
                     L("") + N("Unknown operation: ") + L("Frobnicate " + a) +
                     N("Unknown operation: Frobnicate"));
  EXPECT_TRUE(executor_->Updated);
  EXPECT_TRUE(exists("CL", "A.clp"));
  EXPECT_TRUE(exists("COBOL", "PAY.cbl"));
  EXPECT_EQ(value(object("COBOL", "PAY.cbl"), "Source"), "Sources/COBOL/PAY.cbl");
}

TEST_F(OperationLists, RefreshUpdateAndDeleteActOnTheObjectOfTheFile) {
  runList("A " + src_ + "/A.clp\r\n");
  run("Verify CL *");
  executor_->Updated = false;
  DispatchPtr registrar = executor_->Registrar;

  // The same file from elsewhere by a relative path: no copy, but its absolute path is kept.
  writeFile(root_ / "elsewhere/A.clp", "PGM\n");
  fs::path before = fs::current_path();
  fs::current_path(root_);
  std::string log = runList("R elsewhere/A.clp\r\n");
  fs::current_path(before);
  EXPECT_EQ(log, L("R elsewhere/A.clp") + N("File is the same"));
  EXPECT_EQ(value(object("CL", "A.clp"), "OriginalSource"), (root_ / "elsewhere/A.clp").string());
  EXPECT_FALSE(executor_->Updated);

  writeFile(src_ + "/A.clp", "PGM\n  RETURN\n");
  writeFile(src_ + "/NEW.rpgle", "C\n");
  log = runList("UPDATE " + src_ +
                "/A.clp\r\n"
                "u " +
                src_ +
                "/NEW.rpgle\r\n"
                "R " +
                src_ + "/GONE.clp\r\n");
  EXPECT_EQ(log, L("UPDATE " + src_ + "/A.clp") + L("u " + src_ + "/NEW.rpgle") +
                     L("R " + src_ + "/GONE.clp") + N("Object CL 'GONE.clp' does not exist."));
  EXPECT_TRUE(executor_->Updated);
  EXPECT_EQ(readFile(folder_ + "/Sources/CL/A.clp"), "PGM\n  RETURN\n");
  EXPECT_EQ(value(object("CL", "A.clp"), "ParseStatus"), "0");
  EXPECT_TRUE(exists("RPG", "NEW.rpgle"));

  // Delete needs no file; a second delete finds no object and says only why.
  fs::remove(src_ + "/A.clp");
  log = runList("D " + src_ + "/A.clp\r\nDelete " + src_ + "/A.clp\r\n");
  EXPECT_EQ(log, L("D " + src_ + "/A.clp") + L("Delete " + src_ + "/A.clp") +
                     N("Object CL 'A.clp' does not exist"));
  EXPECT_FALSE(exists("CL", "A.clp"));
  EXPECT_FALSE(fs::exists(folder_ + "/Sources/CL/A.clp"));
  // A list runs on a registrar of its own.
  EXPECT_EQ(executor_->Registrar, registrar);
}

TEST_F(OperationLists, FailuresAreNotedAndTheListGoesOn) {
  runList("A " + src_ + "/A.clp\r\nA " + src_ + "/PAY.cbl\r\n");
  // A Source that leaves the workspace: the object is skipped, nothing outside is written.
  writeFile(root_ / "outside.cbl", "keep");
  setValue(object("COBOL", "PAY.cbl"), "Source", Variant("../outside.cbl"));
  writeFile(src_ + "/PAY.cbl", "changed");
  std::string log = runList("R " + src_ +
                            "/PAY.cbl\r\n"
                            "R " +
                            src_ +
                            "/missing.clp\r\n"
                            "R " +
                            src_ + "/A.clp\r\n");
  EXPECT_THAT(log, HasSubstr(N("*Error* The source '../outside.cbl' does not lie inside the "
                               "workspace folder")));
  EXPECT_THAT(log, HasSubstr(N("Object CL 'missing.clp' does not exist.")));
  EXPECT_THAT(log, HasSubstr(L("R " + src_ + "/A.clp") + N("File is the same")));
  EXPECT_EQ(readFile(root_ / "outside.cbl"), "keep");

  EXPECT_EQ(run("RIO " + (root_ / "none.txt").string()),
            N("File '" + (root_ / "none.txt").string() + "' does not exist"));
}

// The stand-in registrar that asks for a stop the first time it registers.
struct StoppingRegistrar : suite::components::SourceRegistrar {
  std::string stopFile;
  Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) override {
    if (equalsIgnoreCase(member, "Register") && !stopFile.empty()) {
      writeFile(stopFile, "");
      stopFile.clear();
    }
    return SourceRegistrar::invoke(member, kind, args);
  }
};

TEST_F(OperationLists, StopDuringTheListIsNotedOnceAndTheListRunsToItsEnd) {
  ComponentRegistry::instance().registerFactory("SourceRegistrar", [this] {
    auto r = std::make_shared<StoppingRegistrar>();
    r->stopFile = folder_ + "/Stop.flg";
    return r;
  });
  writeFile(src_ + "/B.clp", "PGM\n");
  std::string a = src_ + "/A.clp", b = src_ + "/B.clp";
  std::string log = runList("A " + a + "\r\nA " + b + "\r\nD " + a + "\r\n");
  ComponentRegistry::instance().unregisterFactory("SourceRegistrar");
  // The stop is seen by the echo of the second line, which still runs, and so does the third.
  EXPECT_EQ(log, L("A " + a) + L("A " + b) + L("'Stop.flg' has been detected.") + N("StopRequest") +
                     L("D " + a));
  EXPECT_TRUE(exists("CL", "B.clp"));
  EXPECT_FALSE(exists("CL", "A.clp"));
  // The next line ends the job.
  EXPECT_FALSE(executor_->Exec("Close"));
  EXPECT_EQ(engine_->programText, "");
}

} // namespace
