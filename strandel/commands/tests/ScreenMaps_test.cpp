// ExportScreens over a real workspace with a BMS source and the maps it produces, through the
// screen-map viewer's stand-in and a viewer that meets a stop request.
#include "ReportFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace strandel::commands;
using namespace strandel::commands::testing;
using ::testing::HasSubstr;

namespace {

// Raises the stop that a log line's poll would, on the map M1.
struct StoppingViewer : Dispatch {
  std::vector<std::string>* calls;
  Variant invoke(std::string_view, CallKind, std::span<Variant> args) override {
    std::string name = getProperty(args[1].toObject(), "Name").toText();
    // The name is kept before the stop is raised, so M1 itself is in the list; a further entry
    // would mean that the loop went on.
    calls->push_back(name);
    if (name == "M1") {
      strandel::host::Globals().StopRequested = true;
      throw KsError(err::StopRequest, "StopRequest", "StopRequest");
    }
    return {};
  }
  std::string typeName() const override { return "Viewer"; }
};

class ExportScreens : public ReportTest {
protected:
  void TearDown() override {
    // The factory holds a reference to a vector local to its test, so it must not stay in the
    // registry after that test. The stop flag is global and would likewise carry over into later
    // commands.
    ComponentRegistry::instance().unregisterFactory("Tervosk.BMSViewerEngine");
    strandel::host::Globals().StopRequested = false;
    ReportTest::TearDown();
  }
  void sample() {
    writeFile(fs::path(folder_) / "Sources/BMS/MAPS.bms",
              "M1  DFHMSD TYPE=MAP\n    DFHMDF POS=(1,1),INITIAL='{PAY}\\'\nM2  DFHMSD\n");
    DispatchPtr source = make("BMS", "MAPS.bms");
    setValue(source, "Source", Variant("Sources/BMS/MAPS.bms"));
    for (const char* name : {"M1", "M2"})
      setValue(make("MAP", name), "Sid", getProperty(source, "Id"));
  }
  DispatchPtr make(const std::string& type, const std::string& name) {
    DispatchPtr o =
        callMethod(repository(), "CreateObject", {Variant(name), Variant(type)}).toObject();
    callMethod(o, "AddRelation", {Variant("BelongsTo"), Variant(ws_->ProjectID())});
    return o;
  }
};

TEST_F(ExportScreens, EveryMapGetsItsFileAndARefusalIsNamed) {
  // With no maps in the project the command ends before it complains of the pattern, even though
  // "bad" has neither asterisk nor extension.
  EXPECT_EQ(run("ExportScreens bad"), L("Nothing to export"));
  sample();
  std::string out = (root_ / "out").string();
  EXPECT_EQ(run("ExportScreens out/*.RTF"),
            N("Destination directory is " + out) + L("M1") + L("M2"));
  std::string rtf = readAll(root_ / "out" / "M1.RTF");
  EXPECT_THAT(rtf, HasSubstr("INITIAL='\\{PAY\\}\\\\'\\par"));
  // The doc extension passes the pattern check and is refused by the viewer instead, once for each
  // map, so one refusal does not end the loop.
  EXPECT_EQ(run("ExportScreens out/*.doc"),
            N("Destination directory is " + out) +
                L("M1 - Only RTF documents can be written in this installation") +
                L("M2 - Only RTF documents can be written in this installation"));
}

TEST_F(ExportScreens, PatternsAreChecked) {
  sample();
  // "tf" is the tail of "rtf", so the extension must match as a whole. In the last line the
  // asterisk is in the folder part, which does not count as one in the file name.
  struct Case {
    const char* line;
    std::string log;
  } cases[] = {
      {"ExportScreens out/*.htm", N("Unknown file extension htm")},
      {"ExportScreens out/*.tf", N("Unknown file extension tf")},
      {"ExportScreens out/*", N("No extension specified")},
      {"ExportScreens out/*/m.rtf", N("Pattern does not contain asterisk symbol")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run(c.line), c.log) << c.line;
}

TEST_F(ExportScreens, AMapNameThatCannotBeAFileNameIsPassedOver) {
  sample();
  // Joined to out/, this name would lead to out/a/../../M3.rtf, which is M3.rtf in the root
  // folder, one level above the destination. The other maps must still be written.
  make("MAP", "a/../../M3");
  EXPECT_THAT(run("ExportScreens out/*.rtf"),
              HasSubstr(L("a/../../M3 - the map name cannot make a file name")));
  EXPECT_FALSE(fs::exists(root_ / "M3.rtf"));
  EXPECT_TRUE(fs::exists(root_ / "out" / "M2.rtf"));
}

TEST_F(ExportScreens, AStopEndsTheLoopAfterTheMapItHit) {
  sample();
  std::vector<std::string> calls;
  ComponentRegistry::instance().registerFactory("Tervosk.BMSViewerEngine", [&calls] {
    auto v = std::make_shared<StoppingViewer>();
    v->calls = &calls;
    return v;
  });
  EXPECT_THAT(run("ExportScreens out/*.rtf"), HasSubstr(L("M1 - StopRequest")));
  EXPECT_EQ(calls, std::vector<std::string>{"M1"});
}

} // namespace
