// The Diagram command over a real workspace whose COBOL and PL/I sources produce programs that
// call each other, with the diagram engines' stand-ins (and recording flowchart engines).
#include "ReportFixture.h"

#include "strandel/host/Metering.h"
#include "suite/components/reports/Diagrams.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

// Drives the Diagram command through run() and checks both the log text it returns and the files
// it leaves under root_. sample() builds three sources with their programs and a call cycle; the
// call diagrams made from them are read back, and dotReads hands some to Graphviz. For flowcharts,
// recording engines are registered under the two engine IDs so that the arguments of each call can
// be compared. The last test goes straight to DotText. POSIX leaves the declaration of environ to
// the program, and posix_spawnp needs it to pass the environment on.
extern char** environ;

using namespace strandel::commands;
using namespace strandel::commands::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// dot's exit status for a file it reads and draws as SVG.
int dotReads(const fs::path& file) {
  std::string out = file.string() + ".check.svg";
  std::vector<std::string> words{"dot", "-Tsvg", "-o", out, file.string()};
  // Points into the strings of words, so words must neither change nor go away before the process
  // is started.
  std::vector<char*> argv;
  for (std::string& w : words)
    argv.push_back(w.data());
  // The argument array has to end with a null pointer.
  argv.push_back(nullptr);
  pid_t pid;
  // posix_spawnp searches PATH and returns an error number directly, not through errno. A start
  // that fails gives -1, which can't be taken for the exit status 0 that the tests expect.
  if (posix_spawnp(&pid, "dot", nullptr, nullptr, argv.data(), environ) != 0)
    return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // An end by signal has no exit status, so it gives -1 as well.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct RecordingFlowchart : Dispatch {
  std::string progId;
  // The test's own vector, not owned here; it has to outlive the engines.
  std::vector<std::string>* calls;
  Variant invoke(std::string_view, CallKind, std::span<Variant> args) override {
    // Keeps only the file name of the path, since the folder above it belongs to the test's root
    // and would not fit a fixed expectation.
    calls->push_back(progId + " " + args[1].toText() + " " + args[2].toText() + " " +
                     fs::path(args[3].toText()).filename().string());
    // Argument 4 is an output: the text goes back to the caller through the span.
    args[4] = Variant("drawn");
    return Variant(int32_t(0));
  }
  std::string typeName() const override { return "Flowchart"; }
};

class DiagramCommand : public ReportTest {
protected:
  // The registry is shared by the whole process, so a recording factory left behind would reach
  // later tests and write to a vector that is gone. This also runs after tests that registered
  // nothing or have already unregistered.
  void TearDown() override {
    for (const char* id : {"Ivrelund.TGParagraphEngine", "Pomerask.TGPLIFlChartEngine"})
      ComponentRegistry::instance().unregisterFactory(id);
    ReportTest::TearDown();
  }
  DispatchPtr make(const std::string& type, const std::string& name) {
    DispatchPtr o =
        callMethod(repository(), "CreateObject", {Variant(name), Variant(type)}).toObject();
    // Ties the object to the current project, so the fixture must have one open before make() is
    // called.
    callMethod(o, "AddRelation", {Variant("BelongsTo"), Variant(ws_->ProjectID())});
    return o;
  }
  static std::string id(const DispatchPtr& o) { return getProperty(o, "Id").toText(); }
  // A source that produces a program.
  DispatchPtr program(const std::string& type, const std::string& source, const std::string& name) {
    DispatchPtr s = make(type, source), p = make("PROGRAM", name);
    callMethod(s, "AddRelation", {Variant("Produces"), Variant(id(p))});
    // Keyed by program name, because a flowchart is requested with the ID of the source and not
    // that of the program.
    sourceIds_[name] = id(s);
    return p;
  }
  void calls(const DispatchPtr& a, const DispatchPtr& b) {
    callMethod(a, "AddRelation", {Variant("Calls"), Variant(id(b))});
  }
  // PAYROLL calls TAX, TAX calls RATE, and RATE calls TAX again. The programs are created in the
  // order in which the expected logs name them.
  void sample() {
    DispatchPtr pay = program("COBOL", "PAYROLL.cbl", "PAYROLL");
    DispatchPtr tax = program("PLI", "TAX.pli", "TAX");
    DispatchPtr rate = program("COBOL", "RATE.cbl", "RATE");
    calls(pay, tax);
    calls(tax, rate);
    calls(rate, tax); // a cycle ends the walk
  }
  std::map<std::string, std::string> sourceIds_;
};

TEST_F(DiagramCommand, CallDiagramsAreDrawnPerProgramAndReadByDot) {
  sample();
  std::string out = (root_ / "out").string();
  EXPECT_EQ(run("Diagram tIVESKA out/*.dot"),
            N("Destination directory is " + out) + L("PAYROLL") + L("TAX") + L("RATE"));
  std::string dot = readAll(root_ / "out" / "PAYROLL.dot");
  EXPECT_THAT(dot, HasSubstr("\"PAYROLL (PROGRAM)\""));
  EXPECT_THAT(dot, HasSubstr("-> "));
  EXPECT_EQ(dotReads(root_ / "out" / "PAYROLL.dot"), 0);
  // Each asterisk of the file name is replaced, so *_*.svg becomes PAYROLL_PAYROLL.svg.
  EXPECT_EQ(run("Diagram Tiveska svg/*_*.svg"),
            N("Destination directory is " + (root_ / "svg").string()) + L("PAYROLL") + L("TAX") +
                L("RATE"));
  EXPECT_THAT(readAll(root_ / "svg" / "PAYROLL_PAYROLL.svg"), HasSubstr("<svg"));
}

TEST_F(DiagramCommand, FlowchartsChooseTheirEngineByTheSourceType) {
  sample();
  std::vector<std::string> recorded;
  // The factory holds recorded by reference and progId by value, because progId changes with the
  // loop while the factory lives on.
  for (const char* progId : {"Ivrelund.TGParagraphEngine", "Pomerask.TGPLIFlChartEngine"})
    ComponentRegistry::instance().registerFactory(progId, [&recorded, progId] {
      auto e = std::make_shared<RecordingFlowchart>();
      e->progId = progId;
      e->calls = &recorded;
      return e;
    });
  run("Diagram Flowchart out/*.dot");
  EXPECT_THAT(
      recorded,
      ElementsAre("Ivrelund.TGParagraphEngine " + sourceIds_["PAYROLL"] + " * PAYROLL[*].dot",
                  "Pomerask.TGPLIFlChartEngine " + sourceIds_["TAX"] + " * TAX[*].dot",
                  "Ivrelund.TGParagraphEngine " + sourceIds_["RATE"] + " * RATE[*].dot"));
  // Takes the recording engines away, so the next run gets the refusal instead of another
  // recording.
  ComponentRegistry::instance().unregisterFactory("Ivrelund.TGParagraphEngine");
  ComponentRegistry::instance().unregisterFactory("Pomerask.TGPLIFlChartEngine");
  // The stand-ins refuse, and each program says so after its name.
  EXPECT_THAT(
      run("Diagram Flowchart out/*.dot"),
      HasSubstr(L("PAYROLL") + L("PAYROLL - Flowcharts are not available in this installation")));
}

TEST_F(DiagramCommand, BadPatternsAndArgumentsAreNamed) {
  // Run before sample(): with no program in the workspace this answer comes first, although the
  // pattern "bad" has no asterisk either.
  EXPECT_EQ(run("Diagram Tiveska bad"), L("Nothing to diagram"));
  sample();
  // An asterisk in a folder name does not count, only one in the file name. Extensions are
  // compared whole, so "t" and "htm" are both unknown.
  struct Case {
    const char* line;
    std::string log;
  } cases[] = {
      {"Diagram Tiveska out/*/x.dot", N("Pattern does not contain asterisk symbol")},
      {"Diagram Tiveska out/*.htm", N("Unknown file extension htm")},
      {"Diagram Tiveska out/*.t", N("Unknown file extension t")},
      {"Diagram Tiveska out/*", N("No extension specified")},
      {"Diagram Quick PROGRAM TAX", N("Too few parameters.")},
      {"Diagram Pie x", N("Unknow diagram type")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run(c.line), c.log) << c.line;
  // A rejected pattern must be noticed before the destination folder is made.
  EXPECT_FALSE(fs::exists(root_ / "out"));
}

TEST_F(DiagramCommand, QuickAndBatchApplicationDiagrams) {
  sample();
  DispatchPtr job = make("JCL", "NIGHTLY");
  // The job runs PAYROLL, which gives the batch diagram a starting object that is not a program.
  callMethod(job, "AddRelation",
             {Variant("Runs"), Variant(id(callMethod(repository(), "FindObject",
                                                     {Variant("PROGRAM"), Variant("PAYROLL")})
                                              .toObject()))});
  std::string out = (root_ / "q").string();
  // Words after the pattern change nothing. The file takes the name of the object, here TAX.dot.
  EXPECT_EQ(run("Diagram Quick PROGRAM TAX q/*.dot ignored"),
            N("Destination directory is " + out) + N("Diagrams have been generated successfully"));
  std::string quick = readAll(root_ / "q" / "TAX.dot");
  EXPECT_THAT(quick, HasSubstr("\"RATE (PROGRAM)\""));
  EXPECT_THAT(quick, HasSubstr("\"PAYROLL (PROGRAM)\"")); // through IsCalledBy
  EXPECT_EQ(dotReads(root_ / "q" / "TAX.dot"), 0);
  // BAV takes a pattern only, and its file is named after the job.
  EXPECT_EQ(run("Diagram BAV bav/*.svg"),
            N("Destination directory is " + (root_ / "bav").string()) +
                N("Diagrams have been generated successfully"));
  EXPECT_THAT(readAll(root_ / "bav" / "NIGHTLY.svg"), HasSubstr("PAYROLL"));
  // The folder line is logged before the object is looked up, so it is there even when the object
  // does not exist.
  EXPECT_EQ(run("Diagram Quick PROGRAM NONE q/*.dot"),
            N("Destination directory is " + out) +
                N("Object PROGRAM.NONE does not exist in the repository"));
}

TEST_F(DiagramCommand, AProgramNameThatCannotBeAFileNameIsPassedOver) {
  program("COBOL", "EVIL.cbl", "../EVIL");
  program("COBOL", "GOOD.cbl", "GOOD");
  EXPECT_EQ(run("Diagram Tiveska out/*.dot"),
            N("Destination directory is " + (root_ / "out").string()) +
                L("../EVIL - the program name cannot make a file name") + L("GOOD"));
  EXPECT_FALSE(fs::exists(root_ / "EVIL.dot"));
  EXPECT_TRUE(fs::exists(root_ / "out" / "GOOD.dot"));
}

TEST(DiagramText, NamesAreQuotedSoTheyCannotChangeTheGraph) {
  suite::components::Diagram d;
  d.title = "t";
  d.nodes = {{"A#1", "X\" ]; evil [label=\"y"}, {"A#2", "back\\slash"}};
  d.edges = {{"A#1", "A#2", "Calls"}};
  // Inside a quoted DOT string a quote is written \" and a backslash \\, so the label X" ]; stays
  // one label and does not end the node. The C++ literal doubles this once more.
  EXPECT_EQ(suite::components::DotText(d),
            "digraph \"t\" {\n  rankdir=LR;\n  node [shape=box, fontname=\"Helvetica\"];\n"
            "  label=\"t\";\n  labelloc=t;\n"
            "  \"A#1\" [label=\"X\\\" ]; evil [label=\\\"y\"];\n"
            "  \"A#2\" [label=\"back\\\\slash\"];\n"
            "  \"A#1\" -> \"A#2\" [label=\"Calls\"];\n}\n");
}

} // namespace
