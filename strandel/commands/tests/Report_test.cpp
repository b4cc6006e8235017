// The Report command over a real workspace: the report definition read from the global options,
// the report file check, the call of a recording component and of the report stand-in.
#include "CommandFixture.h"

#include "suite/components/reports/Reports.h"

#include <gmock/gmock.h>

using namespace strandel::commands::testing;
using ::testing::HasSubstr;

namespace {

// A report component that records its calls and answers as told.
struct FakeReport : Dispatch {
  // Static because the registered factory makes the instance itself and the tests never hold it.
  // The record and the code therefore outlive a test, and SetUp has to reset both.
  static inline std::vector<std::vector<std::string>> calls;
  static inline int32_t code = 0;
  Variant invoke(std::string_view member, CallKind, std::span<Variant> args) override {
    std::vector<std::string> call{std::string(member)};
    // Starts at 1, so the first argument is left out of the record: an expected call reads member
    // name, then the second argument onwards, as in Make, ALL, path, empty text.
    for (size_t i = 1; i < args.size(); ++i)
      call.push_back(args[i].toText());
    calls.push_back(call);
    // The last argument carries the message back to the caller. It is overwritten only after the
    // call was recorded, so the record still shows the empty text that was passed in.
    args.back() = Variant("the component's message");
    return Variant(code);
  }
  std::string typeName() const override { return "FakeReport"; }
};

class Report : public CommandTest {
protected:
  void SetUp() override {
    CommandTest::SetUp();
    ComponentRegistry::instance().registerBuiltin("Test.Report",
                                                  [] { return std::make_shared<FakeReport>(); });
    suite::components::registerReports(ComponentRegistry::instance());
    FakeReport::calls.clear();
    FakeReport::code = 0;
    ASSERT_EQ(run("Create " + folder_), "");
    // Two reports of the fake: one with a parameter word, one without.
    pugi::xml_node reports =
        ws_->GlobalOptions->Dom().select_node("//*[@ID='GTV']/*[@NAME='Reports']").node();
    // Appending to a null pugixml node does nothing and raises no error, so without this check a
    // missing Reports node would only show up later as unknown reports.
    ASSERT_TRUE(reports);
    for (auto [name, param] : {std::pair{"WithWord", "1"}, std::pair{"Plain", ""}}) {
      // For WithWord this builds a CASE named WithWord with three TEXT children: ActiveX is
      // Test.Report, Method is Make and Param is 1. Plain differs only in its empty Param.
      pugi::xml_node c = reports.append_child("CASE");
      c.append_attribute("NAME") = name;
      for (auto [key, value] : {std::pair{"ActiveX", "Test.Report"}, std::pair{"Method", "Make"},
                                std::pair{"Param", param}}) {
        pugi::xml_node t = c.append_child("TEXT");
        t.append_attribute("NAME") = key;
        t.append_attribute("VALUE") = value;
      }
    }
    fs::create_directories(root_ / "out");
    cwd_ = fs::current_path();
    // The tests give relative file names, which resolve against this folder; abs builds the full
    // path expected in the log and in the recorded call.
    fs::current_path(root_ / "out");
  }
  void TearDown() override {
    // The current folder belongs to the whole process, so it is put back before the base fixture's
    // teardown.
    fs::current_path(cwd_);
    CommandTest::TearDown();
  }
  fs::path cwd_;
  std::string abs(const std::string& name) { return (root_ / "out" / name).string(); }
};

TEST_F(Report, TheArgumentsAndTheFileCheck) {
  struct Case {
    // With WithWord the first word is the parameter, so 'list.htm' alone leaves no file name. With
    // Plain everything after the report name is the file name, so 'a b.txt' keeps its space.
    // LIST.HTM shows that the extension's case does not matter, and htmlx that a longer extension
    // does not match.
    std::string line, log;
    std::vector<std::string> call; // empty: the component is not called
  } cases[] = {
      {"Report WithWord list.htm", L("Filename is not specified."), {}},
      {"Report WithWord ALL out.csv", L(abs("out.csv") + " has been prepared"),
       {"Make", "ALL", abs("out.csv"), ""}},
      {"Report Plain a b.txt", L(abs("a b.txt") + " has been prepared"), {"Make", abs("a b.txt"), ""}},
      {"Report Plain LIST.HTM", L(abs("LIST.HTM") + " has been prepared"),
       {"Make", abs("LIST.HTM"), ""}},
      {"Report Plain out.pdf", L("Unknown file format"), {}},
      {"Report Plain out.htmlx", L("Unknown file format"), {}},
      {"Report Plain out", L("Unknown file format"), {}},
      {"Report Plain bad:name.htm", L("Incorrect filename: 'bad:name.htm'"), {}},
      {"Report Plain sub/..", L("Incorrect filename: 'sub/..'"), {}},
      {"Report Plain", L("Filename is not specified."), {}},
      {"Report Nosuch x.htm", L("*ERROR* Unknown report"), {}},
      {"Report", L("*ERROR* Unknown report"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Emptied for each case, because the comparison below covers the whole record and so also
    // proves that the component was called exactly once.
    FakeReport::calls.clear();
    EXPECT_EQ(run(c.line), c.log);
    if (c.call.empty())
      EXPECT_TRUE(FakeReport::calls.empty());
    else
      EXPECT_EQ(FakeReport::calls, std::vector<std::vector<std::string>>{c.call});
  }
}

TEST_F(Report, AnOldReportIsDeletedAndAFailureKeepsItsReturnCode) {
  writeFile(root_ / "out" / "old.htm", "old");
  FakeReport::code = 2;
  // A non-zero code changes the log line from 'has been prepared' to the path, the translated code
  // in parentheses and the component's message.
  EXPECT_EQ(run("Report Plain old.htm"),
            L(abs("old.htm") + " (" + ws_->TranslateReturnCode(2) + ") the component's message"));
  // The fake never touches the disk, so the old file can only have been deleted by the command,
  // and it stays deleted although the report failed.
  EXPECT_FALSE(fs::exists(root_ / "out" / "old.htm"));
  EXPECT_EQ(ws_->ReturnCode(), 2);
  // A folder that does not exist is left to the component.
  FakeReport::code = 0;
  // The fake creates no folder either, so the check below shows that the command does not make one
  // for the report.
  run("Report Plain missing/r.htm");
  EXPECT_FALSE(fs::exists(root_ / "out" / "missing"));
}

TEST_F(Report, TheReportStandInWritesTablesOfObjects) {
  writeFile(src_ + "/PAY.clp", "PGM\r\n  CALL PGM(CALC)\r\nENDPGM\r\n");
  writeFile(src_ + "/CALC.clp", "PGM\r\nENDPGM\r\n");
  run("Project Main");
  run("Add * " + src_);
  run("Verify CL *");
  // The name holds each character that needs escaping in HTML text or attributes, plus a comma,
  // which must come through unchanged.
  callMethod(repository(), "CreateObject", {Variant("A<B> & \"C\", D"), Variant("TABLE")});
  EXPECT_EQ(run("Report Objects PROGRAM programs.csv"),
            L(abs("programs.csv") + " has been prepared"));
  std::string csv = readFile((root_ / "out" / "programs.csv").string());
  // The match stops before the Sid value, which the test leaves open. It also fixes CALC as the
  // first row under the header, although PAY.clp was written first.
  EXPECT_THAT(csv, HasSubstr("Name,Language,Sid\r\nCALC,CL,"));
  EXPECT_THAT(csv, HasSubstr("\r\nPAY,CL,"));
  EXPECT_EQ(run("Report Objects TABLE tables.HTML"), L(abs("tables.HTML") + " has been prepared"));
  std::string html = readFile((root_ / "out" / "tables.HTML").string());
  EXPECT_THAT(html, HasSubstr("<td>A&lt;B&gt; &amp; &quot;C&quot;, D</td>"));
  // What the stand-in cannot do it refuses with its reason.
  EXPECT_THAT(run("Report Objects PROGRAM p.rtf"), HasSubstr(") The format 'rtf' is not available"));
  // The leading parenthesis closes the translated return code, so this matches the failure form of
  // the log line without fixing which code was returned.
  EXPECT_THAT(run("Report Objects NOSUCH p.txt"), HasSubstr(") Unknown entity type 'NOSUCH'"));
}

} // namespace
