// Plinthar's library entries over RPG text: the factory and its runtime, decision resolution and
// value on demand.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/engine/dfa/Runtime.h"
#include "analysis/engine/kernel/Config.h"
#include "analysis/engine/kernel/ErrorTable.h"
#include "analysis/engine/kernel/Trace.h"
#include "analysis/engine/rpg/RpgSourceReader.h"
#include "analysis/engine/rpgmodel/RpgProgram.h"
#include "analysis/mordavel/RunTime/Mordavel.h"
#include "analysis/plinthar/AutoResolve.h"
#include "analysis/plinthar/DeclTraceWriter.h"
#include "analysis/plinthar/ProgDFAInfo.h"
#include "analysis/plinthar/RD/ValueOnDemand.h"

// Runs the library on RPG source held in strings or fixture files and checks where results land:
// the global error table and return code, the decision list, an options file rewritten on disk,
// and trace bytes. A Program must be built first, because reading its text also fills the decision
// list that the resolve tests inspect. The current runtime and the configuration flags are globals
// that outlast a call, so tests clean up or reset them where leftovers would blur a result.
// Value-on-demand tests name tree nodes by text ids, which tie the options file to the parsed
// tree.
extern "C" krnl::CNode* Plinthar(krnl::CNode* program);
extern "C" krnl::CNode* CheckProgVarUsages(krnl::CNode* program);
extern "C" int GetDllVersion();

namespace {

using namespace krnl;

// Binary mode keeps the bytes exact, which matters where a file is compared before and after a
// run. A file that cannot be opened gives an empty string, not an error.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One program read from text, with the error table and return code cleared.
struct Program {
  // The clearing comes after the read, so reports made while parsing are dropped and a test sees
  // only what its own calls add.
  explicit Program(const std::string& text, const char* name = "TEST.rpgle")
      : tree(RpgSourceReader::Read(text, name)), scope(tree->GetPool()) {
    ErrorTable.Clear();
    Erd.SetReturnCode(0);
  }
  // Returns a temporary built in place, so neither the tree nor the pool scope is copied or moved.
  static Program File(const char* name) {
    return Program(ReadText(std::filesystem::path(PLINTHAR_FIXTURE_DIR) / name), name);
  }
  CNode* Root() { return tree->GetProgram(); }
  // Lines come back in report order with repeats kept, so comparing with a fixed list also pins
  // the order and number of reports.
  std::vector<int> Errors(int number) const {
    std::vector<int> lines;
    for (const ErrorReport& r : ErrorTable.Reports())
      if (r.number == number)
        lines.push_back(r.line);
    return lines;
  }
  // The variable references of a name, in tree order.
  std::vector<CrpgVar*> Vars(const char* name) {
    // The caller owns the returned vector. The static_cast below relies on this kind filter
    // yielding CrpgVar nodes and nothing else.
    std::unique_ptr<std::vector<CNode*>> all(GetNodes(Root(), CrpgNode::iFamily + 65, -1));
    std::vector<CrpgVar*> out;
    for (CNode* n : *all)
      if (static_cast<CrpgVar*>(n)->GetName().Upper() == String(name).Upper())
        out.push_back(static_cast<CrpgVar*>(n));
    return out;
  }
  // Writes the tree's id for a node in base 36 after a "V". Digits emerge lowest first, so each
  // goes in at the front: 35 gives "Vz" and 36 gives "V10". The do-while makes id 0 "V0" instead
  // of a bare "V".
  std::string Id(const CNode* node) const {
    long id = tree->GetModelId(node);
    std::string digits;
    do {
      digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[id % 36]);
      id /= 36;
    } while (id);
    return "V" + digits;
  }
  // Must stay declared before scope: scope is initialised from the tree's pool, and reverse
  // destruction ends the scope while the tree still exists.
  std::unique_ptr<RpgTree> tree;
  PoolScope scope;
};

// Puts the whole configuration back to its defaults, not to its earlier values, and does so even
// when a failed ASSERT leaves the test early.
struct FlagsGuard {
  ~FlagsGuard() { EnskavolCfg = {}; }
};

// ---- the factory and its runtime ----------------------------------------------------------------

TEST(PlintharFactory, EachRuntimeReplacesThePreviousOne) {
  Program p("**free\ndcl-s name char(10);\nname = 'X';\n");
  plinthar::ProgDFAInfo dfa;
  // The builder belongs to the caller and is dropped at once; the runtimes below are created from
  // the factory without it.
  delete dfa.CreateCFG(p.Root());
  NodeIntMap m1, m2;
  DeclSeqMap m3(CompareNodes, GetKeyFromNode);
  CmnRuntime* first = dfa.CreateRuntime(&m1, &m2, &m3);
  ASSERT_EQ(rpg::Mordavel::instance, first);
  CmnRuntime* second = dfa.CreateRuntime(&m1, &m2, &m3);
  // The first is gone (ASan would catch a use of it); the instance is the new one.
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(rpg::Mordavel::instance, second);
  EXPECT_EQ(rpg::Mordavel::instance->GetProgram(), dfa.GetProgram());
  // The operations are reached through the engine's base.
  CrpgDeclare* decl = p.Vars("name").front()->GetDecl();
  EXPECT_EQ(second->GetDeclName(decl), String("name"));
  EXPECT_EQ(second->GetVarDecl(p.Vars("name").front()), decl);
  // A node that is no declaration gets the placeholder name "?".
  EXPECT_EQ(second->GetDeclName(p.Root()), String("?"));
  // Deleting the current runtime also clears the global pointer, so later code can test it for
  // null.
  delete second;
  EXPECT_EQ(rpg::Mordavel::instance, nullptr);
}

TEST(PlintharFactory, RuntimeOutlivesItsFactory) {
  Program p("**free\ndcl-s name char(10);\nname = 'X';\n");
  {
    // The inner block destroys the factory while the runtime stays, so the checks after it use a
    // runtime whose creator is gone.
    plinthar::ProgDFAInfo dfa;
    dfa.ExecCP(p.Root());
    ASSERT_NE(rpg::Mordavel::instance, nullptr);
  }
  ASSERT_NE(rpg::Mordavel::instance, nullptr);
  // The program model is read through the runtime here, so it must not die with the factory.
  EXPECT_EQ(rpg::Mordavel::instance->GetProgram()->getProgramNode(), p.Root());
  delete rpg::Mordavel::instance;
}

TEST(PlintharEntries, PlainEntries) {
  Program p("**free\ndcl-s name char(10);\nname = 'X';\n");
  EXPECT_EQ(GetDllVersion(), 20050427);
  EXPECT_EQ(CheckProgVarUsages(p.Root()), p.Root());
  EXPECT_EQ(Plinthar(p.Root()), p.Root());
  EXPECT_NE(rpg::Mordavel::instance, nullptr);
  EXPECT_EQ(Erd.GetReturnCode(), 0);
}

// ---- decision resolution ----------------------------------------------------------------------

struct Outcome {
  int line;
  // The strings of all inner lists joined in order; how they were grouped is not kept.
  std::vector<std::string> values;
  // Separate flags: a decision that is neither complete nor dead can still run, but its targets
  // are not all known.
  bool complete, dead;
};

std::vector<Outcome> Outcomes() {
  std::vector<Outcome> out;
  for (CCommunicationInfoDecision* d : ApplicationCommunications->GetDecisions()) {
    Outcome o{d->GetDecisionNode()->GetLine(), {}, d->GetCompletelyResolved(), d->GetIsDead()};
    // Exactly one resolution per decision, so a run that appended a second one would show up here.
    EXPECT_EQ(d->GetResolutions().size(), 1u);
    for (const auto& inner : d->GetResolutions().back())
      for (const String& v : inner)
        o.values.push_back(v.str());
    out.push_back(o);
  }
  return out;
}

void ExpectOutcomes(const std::vector<Outcome>& want) {
  std::vector<Outcome> got = Outcomes();
  // Stops this helper before the loop indexes past a shorter list. It returns only from the
  // helper; the calling test goes on.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("decision at line " + std::to_string(want[i].line));
    EXPECT_EQ(got[i].line, want[i].line);
    EXPECT_EQ(got[i].values, want[i].values);
    EXPECT_EQ(got[i].complete, want[i].complete);
    EXPECT_EQ(got[i].dead, want[i].dead);
  }
}

TEST(PlintharResolve, FreeFormDecisions) {
  FlagsGuard guard;
  Program p = Program::File("RESOLVE.rpgle");
  // Both flags start as true so that the checks at the end can tell restored flags from ones left
  // cleared.
  EnskavolCfg.bStatementsOnly = true;
  EnskavolCfg.bNoSubroutineReturns = true;
  // A nonzero start shows that a completed resolution sets the code to 0; when there is nothing to
  // resolve, the 7 stays.
  Erd.SetReturnCode(7);
  EXPECT_EQ(AutoResolveDecisions(p.Root()), p.Root());
  ExpectOutcomes({{25, {"PGMA", "PGMB"}, true, false},
                  {27, {}, false, false},
                  {31, {}, false, true},
                  {44, {"SUBPGM"}, true, false},
                  {53, {}, false, true}});
  EXPECT_EQ(p.Errors(plinthar::kDeadDecision), (std::vector<int>{31, 53}));
  // A dead decision is reported under both numbers: 31 and 53 are in both lists, 27 only in this
  // one, and the complete decisions at 25 and 44 in neither.
  EXPECT_EQ(p.Errors(plinthar::kPartlyResolvedDecision), (std::vector<int>{27, 31, 53}));
  EXPECT_TRUE(ApplicationCommunications->Generated());
  EXPECT_EQ(Erd.GetReturnCode(), 0);
  EXPECT_TRUE(EnskavolCfg.bStatementsOnly);
  EXPECT_TRUE(EnskavolCfg.bNoSubroutineReturns);
}

TEST(PlintharResolve, FixedFormDecisions) {
  Program p = Program::File("RESOLVEF.rpgle");
  AutoResolveDecisions(p.Root());
  // The same three outcomes, in the same order, as the first three of the free-form fixture: two
  // values, unresolved, dead.
  ExpectOutcomes({{14, {"PGMA", "PGMB"}, true, false},
                  {16, {}, false, false},
                  {19, {}, false, true}});
  EXPECT_EQ(p.Errors(plinthar::kDeadDecision), (std::vector<int>{19}));
  EXPECT_EQ(p.Errors(plinthar::kPartlyResolvedDecision), (std::vector<int>{16, 19}));
}

TEST(PlintharResolve, NothingToResolveRunsNothing) {
  FlagsGuard guard;
  // No decisions at all, and decisions that are all resolved already.
  for (bool resolved : {false, true}) {
    // The prototype takes its program name from the variable t, which makes the call a decision;
    // the other text has no call at all.
    Program p(resolved ? "**free\ndcl-s t char(10);\ndcl-pr r extpgm(t);\nend-pr;\nr();\n"
                       : "**free\ndcl-s t char(10);\nt = 'A';\n");
    // Marks the decisions by hand after the read has created them. For the text without a call the
    // list is empty and the loop does nothing.
    for (CCommunicationInfoDecision* d : ApplicationCommunications->GetDecisions())
      d->SetCompletelyResolved(true);
    EnskavolCfg.bStatementsOnly = true;
    Erd.SetReturnCode(7);
    // An earlier test may leave its runtime behind, as PlainEntries does, and the null check below
    // would then fail without any propagation. Deleting a null pointer is harmless.
    delete rpg::Mordavel::instance;
    EXPECT_EQ(AutoResolveDecisions(p.Root()), p.Root());
    EXPECT_FALSE(ApplicationCommunications->Generated());
    EXPECT_EQ(rpg::Mordavel::instance, nullptr); // no propagation ran
    EXPECT_EQ(Erd.GetReturnCode(), 7);
    EXPECT_TRUE(EnskavolCfg.bStatementsOnly);
    EXPECT_FALSE(EnskavolCfg.bNoSubroutineReturns);
  }
}

TEST(PlintharResolve, NotAProgramIsLeftAlone) {
  Program p("**free\ndcl-s t char(10);\ndcl-pr r extpgm(t);\nend-pr;\nr();\n");
  // A real node of the tree, but not its program node: it must come back unchanged, with no
  // resolution added and no error reported.
  CNode* statement = ApplicationCommunications->GetDecisions().front()->GetDecisionNode();
  EXPECT_EQ(AutoResolveDecisions(statement), statement);
  EXPECT_EQ(AutoResolveDecisions(nullptr), nullptr);
  EXPECT_TRUE(ApplicationCommunications->GetDecisions().front()->GetResolutions().empty());
  EXPECT_TRUE(ErrorTable.Reports().empty());
}

TEST(PlintharResolve, AFailureIsReportedAtTheProgram) {
  FlagsGuard guard;
  Program p("**free\ndcl-s t char(10);\n");
  EnskavolCfg.bNoSubroutineReturns = true;
  // The exception must not escape: it becomes one report on the given node, with the exception
  // text as its argument, and return code 1.
  plinthar::RunReported(p.Root(), [] {
    // Destroyed while the exception unwinds, which is what brings the flag back to true for the
    // last check.
    plinthar::CfgFlagsCleared cleared;
    throw std::runtime_error("out of luck");
  });
  ASSERT_EQ(ErrorTable.Reports().size(), 1u);
  EXPECT_EQ(ErrorTable.Reports()[0].number, plinthar::kAnalysisFailed);
  EXPECT_EQ(ErrorTable.Reports()[0].node, p.Root());
  EXPECT_EQ(ErrorTable.Reports()[0].arguments, (std::vector<String>{"out of luck"}));
  EXPECT_EQ(Erd.GetReturnCode(), 1);
  EXPECT_TRUE(EnskavolCfg.bNoSubroutineReturns);
}

// ---- value on demand --------------------------------------------------------------------------

class ValueOnDemand : public ::testing::Test {
protected:
  void SetUp() override {
    // Process id and test name together keep test processes running side by side out of each
    // other's directory.
    m_dir = std::filesystem::temp_directory_path() /
            ("plinthar_vod_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(m_dir);
    // The entry point is given a bare file name, so this global setting is what leads it to the
    // test's directory.
    cfg.SetProjectPath(m_dir.string());
  }
  void TearDown() override {
    cfg.SetProjectPath("");
    std::filesystem::remove_all(m_dir);
  }
  // Replaces the file on each call. Entries are written without escaping, so they must not contain
  // XML special characters.
  void WriteOptions(const std::vector<std::string>& entries) {
    std::ofstream out(m_dir / "options.xml");
    out << "<?xml version=\"1.0\"?>\n<ValueOnDemand>\n";
    for (const std::string& e : entries)
      out << "  <Entry>" << e << "</Entry>\n";
    out << "</ValueOnDemand>\n";
  }
  std::string Options() { return ReadText(m_dir / "options.xml"); }
  std::string Run(Program& p) {
    ::testing::internal::CaptureStdout();
    char name[] = "options.xml";
    // A mismatch does not leave the function, so the capture is still closed below.
    EXPECT_EQ(CalcValues(p.Root(), name), p.Root());
    return ::testing::internal::GetCapturedStdout();
  }
  std::filesystem::path m_dir;
};

// Tests pick references by position, so a new statement here that mentions name would shift their
// indexes. The subfield code is never referenced here; tests that need it append statements.
const char* const kValues = "**free\n"
                            "dcl-s name char(10);\n"
                            "dcl-s count packed(5:0);\n"
                            "dcl-s loose char(10);\n"
                            "dcl-ds rec;\n"
                            "  code char(3);\n"
                            "  rest char(7);\n"
                            "end-ds;\n"
                            "name = 'ABC  ';\n"
                            "count = 5;\n"
                            "rec = 'XYZ1234';\n"
                            "if name = 'ABC';\n"
                            "  loose = name;\n"
                            "endif;\n";

TEST_F(ValueOnDemand, ValuesGoUnderTheirEntries) {
  Program p(kValues);
  CrpgVar* name = p.Vars("name")[1];  // in "if name = 'ABC'"
  CrpgVar* count = p.Vars("count")[0];
  CrpgVar* loose = p.Vars("name")[2]; // in "loose = name"
  WriteOptions({p.Id(count), p.Id(name), p.Id(loose)});
  std::string out = Run(p);
  // One line per character entry, in file order. Both are references to name, whose trailing
  // blanks are not printed; the numeric count prints nothing.
  EXPECT_EQ(out, "Value on demand analysis started..\nABC\nABC\n");
  std::string xml = Options();
  // The numeric entry gets nothing; the others their own values.
  EXPECT_NE(xml.find("<Entry>" + p.Id(count) + "</Entry>"), std::string::npos) << xml;
  EXPECT_NE(xml.find(p.Id(name) + "<values completed=\"true\">"), std::string::npos) << xml;
  size_t first = xml.find("<values");
  // Searches for a third values element, which must not exist: only the two references to name get
  // one.
  EXPECT_EQ(xml.find("<values", xml.find("<values", first + 1) + 1), std::string::npos) << xml;
  EXPECT_NE(xml.find("<item value="), std::string::npos) << xml;
  EXPECT_TRUE(ErrorTable.Reports().empty());

  // A second run replaces the values rather than adding to them.
  std::string before = Options();
  Run(p);
  EXPECT_EQ(Options(), before);
}

TEST_F(ValueOnDemand, ASubfieldThroughItsDataStructure) {
  Program p(kValues + std::string("code = 'XYZ';\nloose = code;\n"));
  CrpgVar* code = p.Vars("code").back();
  CrpgVar* rec = p.Vars("rec").front();
  // An entry may be a pair, a variable id and a declaration id joined by a colon. The declaration
  // may be the enclosing structure or the variable's own.
  WriteOptions({p.Id(code) + ":" + p.Id(rec->GetDecl()), p.Id(code) + ":" + p.Id(code->GetDecl())});
  std::string out = Run(p);
  EXPECT_TRUE(ErrorTable.Reports().empty());
  // Both pairs are accepted and each entry gets its values element.
  EXPECT_EQ(out.rfind("Value on demand analysis started..\n", 0), 0u) << out;
  std::string xml = Options();
  size_t first = xml.find("<values");
  EXPECT_NE(first, std::string::npos) << xml;
  EXPECT_NE(xml.find("<values", first + 1), std::string::npos) << xml;
}

TEST_F(ValueOnDemand, AVariableWithoutAStatementIsNotCompleted) {
  // The program name in a prototype belongs to a declaration, not to a statement.
  Program p("**free\ndcl-s t char(10);\ndcl-pr r extpgm(t);\nend-pr;\nt = 'A';\nr();\n");
  // Index 0 is the reference inside extpgm, which precedes the assignment to t in the tree.
  WriteOptions({p.Id(p.Vars("t")[0])});
  EXPECT_EQ(Run(p), "Value on demand analysis started..\n");
  EXPECT_NE(Options().find("<values completed=\"false\""), std::string::npos) << Options();
}

TEST_F(ValueOnDemand, BadEntriesStopBeforeAnyAnalysis) {
  Program p(kValues + std::string("loose = code;\n"));
  CrpgVar* name = p.Vars("name")[0];
  CrpgVar* code = p.Vars("code").front();
  // The part after the colon must be a declaration that encloses the variable. The pair of two
  // references breaks the first condition, and code paired with the declaration of name breaks the
  // second.
  struct Case {
    std::string entry;
    int error;
  } cases[] = {
      {p.Id(name->GetDecl()), plinthar::kNotAVariable}, // a declaration, not a reference
      {"V", plinthar::kNotAVariable},                   // id 0 names nothing
      {p.Id(name) + ":" + p.Id(name), plinthar::kNotAVariable},
      {p.Id(code) + ":" + p.Id(name->GetDecl()), plinthar::kNotEnclosing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    ErrorTable.Clear();
    // A valid entry comes first, so the empty output and unchanged file show that the whole list
    // is checked before any value is worked out.
    WriteOptions({p.Id(name), c.entry});
    std::string before = Options();
    EXPECT_EQ(Run(p), "");
    EXPECT_EQ(Options(), before);
    ASSERT_EQ(ErrorTable.Reports().size(), 1u);
    EXPECT_EQ(ErrorTable.Reports()[0].number, c.error);
  }
  EXPECT_EQ(plinthar::IdFromText("X"), 0);
  // The first character is skipped whatever it is, and the rest is read in base 36: z is 35, and
  // no digits give 0. This reverses Program::Id.
  EXPECT_EQ(plinthar::IdFromText("Xz"), 35);
}

TEST_F(ValueOnDemand, AnUnreadableFileIsReportedWithItsPath) {
  Program p(kValues);
  // No options were written, so the directory exists but the file does not.
  Run(p);
  ASSERT_EQ(ErrorTable.Reports().size(), 1u);
  EXPECT_EQ(ErrorTable.Reports()[0].number, plinthar::kOptionsUnreadable);
  EXPECT_EQ(ErrorTable.Reports()[0].arguments,
            (std::vector<String>{String((m_dir / "options.xml").string())}));
  // A slash is added only when the project path lacks one; an empty path leaves the file name
  // alone, without a leading slash.
  EXPECT_EQ(plinthar::OptionsPath("/p/q", "o.xml"), String("/p/q/o.xml"));
  EXPECT_EQ(plinthar::OptionsPath("/p/q/", "o.xml"), String("/p/q/o.xml"));
  EXPECT_EQ(plinthar::OptionsPath("", "o.xml"), String("o.xml"));
}

TEST_F(ValueOnDemand, NoEntriesSavesTheDocument) {
  Program p(kValues);
  WriteOptions({});
  EXPECT_EQ(Run(p), "Value on demand analysis started..\n");
  EXPECT_NE(Options().find("ValueOnDemand"), std::string::npos);
  // Nothing of the temporary file is left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 1);
}

} // namespace

// ---- the declaration trace record ---------------------------------------------------------------

namespace {

using namespace krnl;

// Builds the expected bytes independently of the writer: a four-byte name length, the name without
// a terminator, then four bytes per number. Each value goes out low byte first whatever the host
// order, so "code" starts 04 00 00 00.
std::string Record(const std::string& name, const std::vector<int>& numbers) {
  std::string out;
  auto put = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i)
      out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(static_cast<uint32_t>(name.size()));
  out += name;
  for (int n : numbers)
    put(static_cast<uint32_t>(n));
  return out;
}

TEST(PlintharDeclTrace, WritesDeclarationsAndRejectsOtherObjects) {
  Trace::TraceObjectWriter* w = Trace::tracer.Writer(Trace::Tag("DCLN"));
  // The lookup by tag must find the library's own writer object, which shows that it is registered
  // under that tag.
  ASSERT_EQ(w, &plinthar::DeclTraceWriter());
  EXPECT_EQ(w->Option().Names(), (std::vector<String>{"RPGAlias", "RPGCPFlow", "Mordavel", "CFSA"}));
  Program p("**free\ndcl-s name char(10);\ndcl-ds rec;\n  code char(3);\nend-ds;\n"
            "name = 'A';\ncode = 'B';\n");
  CrpgDeclare* name = p.Vars("name").front()->GetDecl();
  CrpgDeclare* code = p.Vars("code").front()->GetDecl();
  CrpgDeclare* rec = code->GetParentDecl();
  ASSERT_NE(rec, nullptr);
  // Made by hand with no parent, to cover a zero length: its record starts with four zero bytes
  // and goes straight on to the numbers.
  auto* unnamed = new CrpgDeclare(String(), rdStandalone, nullptr);
  // After the name, each expected record holds level, offset, size and the parent's identity,
  // which is 0 without a parent, then three zeros.
  struct Case {
    const char* what;
    const void* object;
    bool written;
    std::string bytes;
  } cases[] = {
      {"a top-level declaration", name, true,
       Record("name", {static_cast<int>(name->GetLevel()), static_cast<int>(name->GetOffset()),
                       static_cast<int>(name->GetSize()), 0, 0, 0, 0})},
      {"a subfield", code, true,
       Record("code", {static_cast<int>(code->GetLevel()), static_cast<int>(code->GetOffset()),
                       static_cast<int>(code->GetSize()), Trace::tracer.Identity(rec), 0, 0, 0})},
      {"an empty name", unnamed, true,
       Record("", {static_cast<int>(unnamed->GetLevel()), static_cast<int>(unnamed->GetOffset()),
                   static_cast<int>(unnamed->GetSize()), 0, 0, 0, 0})},
      {"a variable reference", p.Vars("name").front(), false, ""},
      {"no object", nullptr, false, ""},
  };
  for (const Case& c : cases) {
    // A fresh file per case, so a rejected object must leave it empty. The object arrives as an
    // untyped pointer, so the writer itself has to tell a declaration from a variable reference
    // and accept null.
    BinFile out;
    EXPECT_EQ(w->Write(out, c.object), c.written) << c.what;
    EXPECT_EQ(out.Contents(), c.bytes) << c.what;
  }
  // Zero already stands for no parent, so a real declaration needs another number, and a stable
  // one for records to refer to each other.
  EXPECT_NE(Trace::tracer.Identity(rec), 0);
  EXPECT_EQ(Trace::tracer.Identity(rec), Trace::tracer.Identity(rec));
}

} // namespace
