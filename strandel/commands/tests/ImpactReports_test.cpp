// Impact reports through the ImpactSubtree member, over a real workspace whose programs call
// each other in a cycle, with the impact engine's stand-in and a recording engine.
#include "ReportFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace strandel::commands;
using namespace strandel::commands::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

struct RecordingImpact : Dispatch {
  std::vector<std::string>* calls;
  Variant invoke(std::string_view member, CallKind, std::span<Variant> args) override {
    std::string call(member);
    // Leaves out the first argument and the last, which is the output for the message. Written as
    // i + 1 < size so that an empty list can't wrap below zero.
    for (size_t i = 1; i + 1 < args.size(); ++i)
      call += " " + args[i].toText();
    calls->push_back(call);
    args[args.size() - 1] = Variant("recorded");
    return Variant(int32_t(0));
  }
  std::string typeName() const override { return "ImpactEngine"; }
};

class Impact : public ReportTest {
protected:
  void SetUp() override {
    ReportTest::SetUp();
    DispatchPtr a = make("A"), b = make("B"), c = make("C");
    calls(a, b);
    calls(b, c);
    calls(c, a);
    // The ID of A, which the recorded calls are expected to carry.
    payId_ = getProperty(a, "Id").toText();
  }
  void TearDown() override {
    ComponentRegistry::instance().unregisterFactory("Ulmestra.ImpactEngine");
    ReportTest::TearDown();
  }
  DispatchPtr make(const std::string& name) {
    return callMethod(repository(), "CreateObject", {Variant(name), Variant("PROGRAM")}).toObject();
  }
  void calls(const DispatchPtr& from, const DispatchPtr& to) {
    callMethod(from, "AddRelation", {Variant("Calls"), getProperty(to, "Id")});
  }
  // The factory keeps this, so it must be gone before the fixture is; TearDown sees to that.
  void record() {
    ComponentRegistry::instance().registerFactory("Ulmestra.ImpactEngine", [this] {
      auto e = std::make_shared<RecordingImpact>();
      e->calls = &calls_;
      return e;
    });
  }
  // A name that is not in the repository, a bad direction or a bad file gives no exception here,
  // only a different log line.
  std::string impact(const std::string& type, const std::string& name, const std::string& tgid,
                     const std::string& direction, const std::string& file) {
    return call("ImpactSubtree",
                {Variant(type), Variant(name), Variant(tgid), Variant(direction), Variant(file)});
  }
  std::string payId_;
  std::vector<std::string> calls_;
};

TEST_F(Impact, AReportOfACycleListsEachObjectOnce) {
  // The upper-case extension must be accepted as XML. The message names the full path although the
  // file was given relative to the workspace root.
  std::string file = (root_ / "out" / "a.XML").string();
  EXPECT_EQ(impact("PROGRAM", "A", "", "F", "out/a.XML"), L(file + " has been prepared"));
  std::string xml = readAll(file);
  for (const char* name : {"\"A\"", "\"B\"", "\"C\""}) {
    // The quotes make the search match a whole attribute value. The walk comes back to A by way of
    // C, and A must still not be written a second time.
    size_t first = xml.find(name);
    EXPECT_NE(first, std::string::npos) << name;
    EXPECT_EQ(xml.find(name, first + 1), std::string::npos) << name;
  }
  EXPECT_THAT(xml, HasSubstr("<Object Type=\"PROGRAM\" Name=\"C\""));
  EXPECT_EQ(ws_->ReturnCode(), 0);
  // Backward from B: A calls it, C calls A.
  EXPECT_EQ(impact("PROGRAM", "B", "", "b", "b.xml"),
            L((root_ / "b.xml").string() + " has been prepared"));
  std::string back = readAll(root_ / "b.xml");
  // The nearer caller comes first: A is one step from B and C is two.
  EXPECT_LT(back.find("Name=\"A\""), back.find("Name=\"C\""));
}

TEST_F(Impact, ChecksComeInTheirOrderAndNameWhatFailed) {
  // Several rows are wrong in more than one way, and the expected line shows which check runs
  // first: object, then direction, then file name. The first row also has the direction "x" and no
  // file, yet only the object is named. The direction is not trimmed, so "f " is refused, while
  // "0" and "1" are accepted. In a position such as (A|10,5,X) the separators must be exact, the
  // middle parts numeric and the last part not empty.
  struct Case {
    const char* type;
    const char* name;
    const char* tgid;
    const char* direction;
    const char* file;
    const char* line;
  } cases[] = {
      {"PROGRAM", "NONE", "", "x", "", "Object PROGRAM.NONE doesnot exist in the repository"},
      {"PROGRAM", "A", "", "back", "", "Wrong Directionback"},
      {"PROGRAM", "A", "", "f ", "a.xml", "Wrong Directionf "},
      {"PROGRAM", "A", "", "1", "", "Filename is not specified."},
      {"PROGRAM", "A", "", "0", "a.txt", "Unknown file format"},
      {"PROGRAM", "A", "", "0", "a.xmlx", "Unknown file format"},
      {"PROGRAM", "A", "", "0", "a|b.xml", "Incorrect filename: 'a|b.xml'"},
      {"PROGRAM", "A", "(A|10,5,)", "0", "a.xml", "Incorrect posision: (A|10,5,)"},
      {"PROGRAM", "A", "(A|ten,5,X)", "0", "a.xml", "Incorrect posision: (A|ten,5,X)"},
      {"PROGRAM", "A", "(A|10;5,X)", "0", "a.xml", "Incorrect posision: (A|10;5,X)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(impact(c.type, c.name, c.tgid, c.direction, c.file), L(c.line)) << c.line;
}

// The position has to be checked before the file is opened for writing, or the old report would
// already be emptied.
TEST_F(Impact, AnOlderReportStaysWhenAPositionIsBad) {
  writeFile(root_ / "keep.xml", "<old/>");
  impact("PROGRAM", "A", "(A|x,5,X)", "F", "keep.xml");
  EXPECT_EQ(readAll(root_ / "keep.xml"), "<old/>");
}

TEST_F(Impact, TheEngineGetsThePositionOrTheModelUnchanged) {
  record();
  std::string file = (root_ / "r.mdb").string();
  // The position is split into its parts A, 10, 5 and X and goes to SaveReportByPos. F becomes 1
  // and B becomes 0.
  EXPECT_EQ(impact("PROGRAM", "A", "(A|10,5,X)", "F", "r.mdb"), L(file + " has been prepared"));
  impact("PROGRAM", "A", "", "B", "r.Mdb");
  // Text that is not in position form goes to SaveReport as it is, blank included.
  impact("PROGRAM", "A", "MODEL 7", "0", "r.xml");
  // The two blanks in the second call surround the empty model.
  EXPECT_THAT(calls_,
              ElementsAre("SaveReportByPos " + payId_ + " A 10 5 X 1 " + file,
                          "SaveReport " + payId_ + "  0 " + (root_ / "r.Mdb").string(),
                          "SaveReport " + payId_ + " MODEL 7 0 " + (root_ / "r.xml").string()));
}

TEST_F(Impact, TheStandInRefusesWhatItCannotWriteAndTheCodeStays) {
  // Asks the workspace for the text of -1, so the test does not depend on its wording.
  std::string failed = ws_->TranslateReturnCode(-1);
  EXPECT_EQ(
      impact("PROGRAM", "A", "", "F", "r.mdb"),
      L("r.mdb (" + failed + ") Impact reports as mdb are not available in this installation"));
  // The code must still be there after the call, for a job that asks for it later.
  EXPECT_EQ(ws_->ReturnCode(), -1);
  EXPECT_EQ(impact("PROGRAM", "A", "(A|1,2,X)", "F", "p.xml"),
            L("p.xml (" + failed +
              ") Impact reports by source position are not available in this installation"));
}

} // namespace
