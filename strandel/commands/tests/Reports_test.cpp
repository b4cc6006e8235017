// The Report command with the report definitions of the global options: the installation's
// object report over a real workspace, and a recording component for the argument forms.
#include "ReportFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace strandel::commands;
using namespace strandel::commands::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Stands in for a report component: it records the arguments it was given and answers through the
// last one, which is an out-parameter. The list belongs to the fixture, so calls add up even when
// the command creates a new instance each time.
struct RecordingReport : Dispatch {
  std::vector<std::string>* calls;
  Variant invoke(std::string_view member, CallKind, std::span<Variant> args) override {
    std::string call(member);
    // The first argument and the last are left out of the record, so a call with three arguments
    // is kept as "Write [path]". Writing i + 1 < size() rather than i < size() - 1 avoids the
    // unsigned wrap at size 0.
    for (size_t i = 1; i + 1 < args.size(); ++i)
      call += " [" + args[i].toText() + "]";
    calls->push_back(call);
    args.back() = Variant("no data");
    // The call was already added above, so the size is 1 on the first call, which returns 0 for
    // success; later calls return 2, and the command then logs the "no data" text.
    return Variant(int32_t(calls->size() == 1 ? 0 : 2));
  }
  std::string typeName() const override { return "Report"; }
};

class ReportCommand : public ReportTest {
protected:
  void SetUp() override {
    ReportTest::SetUp();
    ComponentRegistry::instance().registerFactory("Test.Report", [this] {
      auto r = std::make_shared<RecordingReport>();
      r->calls = &calls_;
      return r;
    });
    // A report without a parameter word beside the installation's.
    pugi::xml_node reports =
        ws_->GlobalOptions->Dom().select_node("//*[@ID='GTV']/*[@NAME='Reports']").node();
    pugi::xml_node plain = reports.append_child("CASE");
    plain.append_attribute("NAME") = "Plain";
    for (auto [name, value] : {std::pair{"ActiveX", "Test.Report"}, {"Method", "Write"}}) {
      pugi::xml_node t = plain.append_child("TEXT");
      t.append_attribute("NAME") = name;
      t.append_attribute("VALUE") = value;
    }
  }
  void TearDown() override {
    // The factory captures this fixture, so it has to leave the shared registry before the fixture
    // is destroyed.
    ComponentRegistry::instance().unregisterFactory("Test.Report");
    ReportTest::TearDown();
  }
  std::vector<std::string> calls_;
};

TEST_F(ReportCommand, TheObjectReportListsAnEntityTypesObjects) {
  // The second name carries <, & and >, which must come out escaped in the HTML page and unchanged
  // in the CSV file.
  for (const char* name : {"A.clp", "B<&>.clp"}) {
    DispatchPtr o =
        callMethod(repository(), "CreateObject", {Variant(name), Variant("CL")}).toObject();
    callMethod(o, "AddRelation", {Variant("BelongsTo"), Variant(ws_->ProjectID())});
  }
  std::string file = (root_ / "cl.HTM").string();
  EXPECT_EQ(run("Report Objects CL cl.HTM"), L(file + " has been prepared"));
  std::string page = readAll(file);
  EXPECT_THAT(page, HasSubstr("<td>A.clp</td>"));
  EXPECT_THAT(page, HasSubstr("<td>B&lt;&amp;&gt;.clp</td>"));
  EXPECT_EQ(run("Report Objects CL cl.csv"), L((root_ / "cl.csv").string() + " has been prepared"));
  EXPECT_EQ(readAll(root_ / "cl.csv"), "Name,Source,ParseStatus\r\nA.clp,,\r\nB<&>.clp,,\r\n");
  // No folder is made for the report: the component cannot write there and says so.
  EXPECT_THAT(run("Report Objects CL missing/cl.txt"),
              HasSubstr("missing/cl.txt (" + ws_->TranslateReturnCode(-1) + ") Cannot write"));
}

TEST_F(ReportCommand, ArgumentsAndFileNamesAreCheckedFirst) {
  // In the second line list.htm is taken as the parameter word of Objects, which leaves no file
  // name. Plain has no parameter word, so its refusal comes from the extension of "a b.pdf".
  struct Case {
    const char* line;
    const char* log;
  } cases[] = {
      {"Report Weekly out.htm", "*ERROR* Unknown report"},
      {"Report Objects list.htm", "Filename is not specified."},
      {"Report Objects CL out.pdf", "Unknown file format"},
      {"Report Plain a b.pdf", "Unknown file format"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run(c.line), L(c.log)) << c.line;
  // Only Plain's line names the recording component, so an empty list shows that the format is
  // checked before the component is called.
  EXPECT_TRUE(calls_.empty());
}

TEST_F(ReportCommand, TheComponentGetsTheParameterWordOrTheWholeArguments) {
  writeFile(root_ / "a b.txt", "old");
  EXPECT_EQ(run("Report Plain a b.txt"), L((root_ / "a b.txt").string() + " has been prepared"));
  EXPECT_FALSE(fs::exists(root_ / "a b.txt")); // the older file went before the call
  EXPECT_EQ(run("Report Plain x.csv"),
            L((root_ / "x.csv").string() + " (" + ws_->TranslateReturnCode(2) + ") no data"));
  EXPECT_EQ(ws_->ReturnCode(), 2);
  EXPECT_THAT(calls_, ElementsAre("Write [" + (root_ / "a b.txt").string() + "]",
                                  "Write [" + (root_ / "x.csv").string() + "]"));
}

} // namespace
