// The code search members over a real workspace: the search through the workspace's daemon, the
// details and metrics reports of the engine stand-in, and the report file check.
#include "ReportFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace strandel::commands;
using namespace strandel::commands::testing;
using ::testing::HasSubstr;

namespace {

// Each test starts with three sources, each both a file and a repository object in the open
// project. PAY.clp holds two CALL PGM lines, one of them inside a comment, TAX.clp holds none and
// INV.rpgle calls in the RPG form, so every hit count expected below can be worked out from these
// texts.
class CodeSearch : public ReportTest {
protected:
  void SetUp() override {
    ReportTest::SetUp();
    add("CL", "PAY.clp", "PGM\n  CALL PGM(TAX)\n  /* CALL PGM(OLD) */\nENDPGM\n");
    add("CL", "TAX.clp", "PGM\nENDPGM\n");
    add("RPG", "INV.rpgle", "C     CALL 'TAX'\n");
  }
  // Writes the text under a path such as Sources/CL/PAY.clp and stores that same relative path as
  // the object's Source, then ties the object to the current project. A project must therefore be
  // open when this runs.
  void add(const std::string& type, const std::string& name, const std::string& text) {
    std::string relative = "Sources/" + type + "/" + name;
    writeFile(fs::path(folder_) / relative, text);
    DispatchPtr o =
        callMethod(repository(), "CreateObject", {Variant(name), Variant(type)}).toObject();
    setValue(o, "Source", Variant(relative));
    callMethod(o, "AddRelation", {Variant("BelongsTo"), Variant(ws_->ProjectID())});
  }
};

// The second search reports only its own single hit, yet the details report shows three rows, so
// its last argument, true, added to the list instead of replacing it. The commented-out call
// counts as a hit because the search works on plain text lines.
TEST_F(CodeSearch, ASearchListsItsHitsAndTheReportsReadThem) {
  EXPECT_EQ(call("MoltraneSearch", {Variant("CALL +PGM"), Variant("CL"), Variant("calls"),
                                    Variant("CL calls"), Variant(false)}),
            L("calls (" + ws_->TranslateReturnCode(0) + ") 2 hits in 1 objects"));
  // The RPG call joins the same list; the daemon is the one the first search started.
  DispatchPtr daemon = ws_->Daemon("TGSearchEngine");
  EXPECT_EQ(call("MoltraneSearch", {Variant("CALL '"), Variant("RPG"), Variant("calls"),
                                    Variant("RPG calls"), Variant(true)}),
            L("calls (" + ws_->TranslateReturnCode(0) + ") 1 hits in 1 objects"));
  EXPECT_EQ(ws_->Daemon("TGSearchEngine"), daemon);

  // An older report is already in place; the exact comparison below shows that it is replaced and
  // not appended to.
  writeFile(root_ / "out" / "details.CSV", "old report");
  std::string details = (root_ / "out" / "details.CSV").string();
  EXPECT_EQ(call("MoltraneDetails", {Variant("*"), Variant("calls"), Variant(""),
                                     Variant("out/details.CSV"), Variant("Object,Line,Text")}),
            L(details + " has been prepared"));
  EXPECT_EQ(last_[3].toText(), details);
  EXPECT_EQ(readAll(details),
            "Object,Line,Text\r\nPAY.clp,2,  CALL PGM(TAX)\r\n"
            "PAY.clp,3,  /* CALL PGM(OLD) */\r\nINV.rpgle,1,C     CALL 'TAX'\r\n");
  std::string metrics = (root_ / "metrics.csv").string();
  EXPECT_EQ(call("MoltraneMetrics", {Variant("CL"), Variant("CL calls"), Variant("metrics.csv")}),
            L(metrics + " has been prepared"));
  // PAY.clp has four lines, so the 2 under Lines is not the length of the file. INV.rpgle and
  // TAX.clp get no row: one is of another type, the other has no hits.
  EXPECT_EQ(readAll(metrics), "Type,Object,Hits,Lines\r\nCL,PAY.clp,2,2\r\n");
}

TEST_F(CodeSearch, RefusalsAreDescribedAndKeptAsTheReturnCode) {
  std::string failed = ws_->TranslateReturnCode(-1);
  EXPECT_EQ(
      call("MoltraneSearch",
           {Variant("CALL (PGM"), Variant(""), Variant("bad"), Variant(""), Variant(false)}),
      L("bad (" + failed + ") Incorrect search expression 'CALL (PGM': missing ): CALL (PGM"));
  // The code outlasts the command, so a script can still ask for it after reading the logged line.
  EXPECT_EQ(ws_->ReturnCode(), -1);
  EXPECT_THAT(call("MoltraneSearch",
                   {Variant("X"), Variant(""), Variant("../escape"), Variant(""), Variant(false)}),
              HasSubstr("Incorrect list name: '../escape'"));
  // This is where the list would land if its name could climb out of a folder directly below the
  // workspace.
  EXPECT_FALSE(fs::exists(fs::path(folder_) / "escape.lst"));
  std::string missing = (root_ / "none.csv").string();
  EXPECT_EQ(call("MoltraneDetails",
                 {Variant(""), Variant("none"), Variant(""), Variant("none.csv"), Variant("")}),
            L(missing + " (" + failed + ") There is no search list 'none'"));
}

TEST_F(CodeSearch, TheReportFileCheckTakesWholeExtensionsAndValidNames) {
  struct Case {
    const char* file;
    const char* line;
  } cases[] = {
      {"", "Filename is not specified."},
      {"report.pdf", "Unknown file format"},
      {"report.csvx", "Unknown file format"},
      {"report", "Unknown file format"},
      {"out/a:b.csv", "Incorrect filename: 'out/a:b.csv'"},
  };
  // The first newLog drops earlier output, so the second must equal exactly one line. The name is
  // copied to a string because the check may rewrite its argument, as the accepted case below
  // shows.
  for (const Case& c : cases) {
    std::string file = c.file;
    newLog();
    EXPECT_FALSE(executor_->CheckReportFile(file)) << c.file;
    EXPECT_EQ(newLog(), L(c.line)) << c.file;
  }
  // The extension matches in any case, and the accepted name comes back as a full path with its
  // spelling kept.
  std::string file = "Report.HTM";
  EXPECT_TRUE(executor_->CheckReportFile(file));
  EXPECT_EQ(file, (root_ / "Report.HTM").string());
}

TEST_F(CodeSearch, NoSearchDaemonIsADescribedError) {
  // Emptying the daemon list in the loaded options leaves the workspace itself usable, so the
  // error comes from the lookup of the daemon.
  ws_->GlobalOptions->Dom().select_node("//LIST[@ID='Daemons']").node().remove_children();
  newLog();
  std::vector<Variant> args{Variant("X"), Variant(""), Variant("l"), Variant(""), Variant(false)};
  try {
    executor_->invoke("MoltraneSearch", CallKind::Method, args);
    FAIL() << "no error";
  } catch (const KsError& e) {
    EXPECT_THAT(e.description(), HasSubstr("The search daemon TGSearchEngine is not available"));
  }
}

} // namespace
