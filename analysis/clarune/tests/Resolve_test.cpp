#include "analysis/clarune/AutoResolve.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "analysis/clarune/RunTime/RTConst.h"
#include "analysis/engine/cl/ClSourceReader.h"
#include "analysis/engine/kernel/Config.h"
#include "analysis/engine/kernel/ErrorTable.h"

using namespace krnl;
using cl::ExprValue;

namespace {

std::vector<std::string> Values(CDecision& d) {
  std::vector<std::string> out;
  for (CNode* v : d.GetValues())
    out.push_back(static_cast<CclConst*>(v)->GetValue().str());
  return out;
}

// The error table as (number, line) pairs.
std::vector<std::pair<int, int>> Reports() {
  std::vector<std::pair<int, int>> out;
  for (const ErrorReport& r : ErrorTable.Reports())
    out.emplace_back(r.number, r.line);
  return out;
}

class Resolve : public ::testing::Test {
protected:
  void SetUp() override {
    cfg.SetProgramId("QGPL/RES");
    ErrorTable.Clear();
  }
  void TearDown() override {
    ErrorTable.Clear();
    cfg.SetProgramId("");
  }
};

} // namespace

TEST(ResolvedValueText, LiteralsGiveTheTextTheyStandFor) {
  struct Case {
    const char* literal;
    const char* text;
  } cases[] = {
      {"'PGMA'", "PGMA"},
      {"'PGMA      '", "PGMA"},
      {"'it''s'", "it's"},
      {"''''", "'"},
      {"''", ""},
      {"X'C1C2'", "\xC1\xC2"},
      {"x'4142'", "AB"},
      {"'\x0E\x81\x41\x0F'M", "\x0E\x81\x41\x0F"},
      {"'\x0E\x81\x41\x0F'G", "\x81\x41"},
      {"'1'B", "1"},
      {"12.50", "12.50"},
      {"-3", "-3"},
      {"1234567890", "1234567890"},
      {"MYLIB/PGM", "MYLIB/PGM"},
  };
  for (const Case& c : cases) {
    CclConst literal(c.literal);
    EXPECT_EQ(cl::ResolvedValueText(&literal).str(), c.text) << c.literal;
  }
}

TEST(ResolvedValueText, ValuesMadeByTheRuntimeComeBackUnchanged) {
  for (const char* text : {"PGMA", "it's", "A'B''C"}) {
    cl::StringData data(text, cl::stCharacter);
    CNode* node = data.ToCNode();
    EXPECT_EQ(cl::ResolvedValueText(static_cast<CclConst*>(node)).str(), text);
  }
}

TEST_F(Resolve, OverrideKeyCarriesTheUpperCasedProgramName) {
  cfg.SetProgramId("qgpl/qclsrc/payroll");
  EXPECT_EQ(cl::OverrideDecisionKey(4, 12).str(), "PAYROLL.4.12");
}

TEST_F(Resolve, DecisionsTakeTheirValuesAndFlags) {
  auto program = ClSourceReader::Read("PGM\nDCL &P *CHAR 10\n"
                                      "CALL PGM(&P)\nCALL PGM(&P)\nCALL PGM(&P)\nCALL PGM(&P)\n"
                                      "CALL PGM(&P)\nCALL PGM(&P)\nCALL PGM(&P)\nENDPGM\n",
                                      "RES.clp");
  PoolScope scope(program->GetPool());
  auto* a = new CclConst("'A'");
  auto* b = new CclConst("'B'");
  auto* notConst = new CclVar("&P");
  // What the analysis answers at each call, by line.
  std::map<int, ExprValue> answers;
  answers[3] = {false, true, false, false, {{a, false}, {b, false}}}; // both constants
  answers[4] = {false, true, false, true, {{a, false}, {b, false}}};  // and other values too
  answers[5] = {true, false, false, false, {}};                       // never reached
  answers[6] = {false, false, false, false, {}};                      // no value
  answers[7] = {false, true, true, false, {}};                        // undefined
  answers[8] = {false, true, false, false, {{notConst, false}}};      // no constant in the set
  answers[9] = {false, true, false, false, {{a, false}, {b, true}}};  // one counted non-constant
  cl::ExprValueQuery query = [&](CNode* statement, CNode* expr) {
    EXPECT_EQ(expr, static_cast<CclCALL*>(statement)->GetPGM());
    return answers.at(statement->GetLine());
  };

  CApplicationDecisions& all = *program->GetDecisions();
  cl::ResolveDecisions(all, query);
  struct Expect {
    std::vector<std::string> values;
    bool complete;
    bool dead;
  } expected[] = {{{"A", "B"}, true, false}, {{"A", "B"}, false, false}, {{}, false, true},
                  {{}, false, false},        {{}, false, false},         {{}, false, false},
                  {{"A"}, false, false}};
  auto it = all.begin();
  for (const Expect& e : expected) {
    int line = it->GetStatement().node->GetLine();
    EXPECT_EQ(Values(*it), e.values) << line;
    EXPECT_EQ(it->GetCompletelyResolved(), e.complete) << line;
    EXPECT_EQ(it->GetDead(), e.dead) << line;
    ++it;
  }
  EXPECT_EQ(Reports(),
            (std::vector<std::pair<int, int>>{
                {19501, 4}, {19500, 5}, {19501, 6}, {19501, 7}, {19501, 8}, {19501, 9}}));
}

TEST_F(Resolve, DecisionOnAnExpressionThatIsNotClIsLeftAlone) {
  auto program = ClSourceReader::Read("PGM\nDCL &P *CHAR 10\nCALL PGM(&P)\nENDPGM\n", "RES.clp");
  CApplicationDecisions& all = *program->GetDecisions();
  CDecision& d = *all.begin();
  d.GetExpr().node = program->GetCommand(3); // a command, not an expression
  int asked = 0;
  cl::ResolveDecisions(all, [&](CNode*, CNode*) {
    ++asked;
    return ExprValue{true, false, false, false, {}};
  });
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(d.GetDead());
  EXPECT_TRUE(ErrorTable.Reports().empty());
}

TEST_F(Resolve, OverrideKeepsTheCallsItReachesAndDropsTheOthersDecisions) {
  auto program = ClSourceReader::Read("PGM\nDCL &F *CHAR 10\nDCL &G *CHAR 10\n"
                                      "OVRDBF INPUT &F\n" // 4, override 4
                                      "CALL PGMA\n"       // 5
                                      "DO\n"              // 6
                                      "OVRDBF INPUT &G\n" // 7, override 7 (in a group: the
                                      "ENDDO\n"           // 8   reader lists on past it)
                                      "CALL PGMB\n"       // 9
                                      "ENDPGM\n",
                                      "RES.clp");
  CApplicationDecisions& all = *program->GetDecisions();
  ASSERT_EQ(all.size(), 3u); // RES.4.5, RES.4.9, RES.7.9
  auto* first = KindAs<CclOVRDBF>(program->GetCommand(4));
  PoolScope scope(program->GetPool());
  cl::PruneOverrideCalls(first, {program->GetCommand(5)}, all);
  ASSERT_EQ(first->GetCalls()->GetCount(), 1);
  EXPECT_EQ(KindAs<CclCallRef>(first->GetCalls()->GetAt(0))->GetCallNode(), program->GetCommand(5));
  std::vector<std::string> keys;
  for (CDecision& d : all)
    keys.push_back(d.GetParentEntityName().str());
  EXPECT_EQ(keys, (std::vector<std::string>{"RES.4.5", "RES.7.9"}));

  // An override without calls gets an empty list.
  auto* second = KindAs<CclOVRDBF>(program->GetCommand(7));
  second->SetCalls(nullptr);
  cl::PruneOverrideCalls(second, {}, all);
  ASSERT_NE(second->GetCalls(), nullptr);
  EXPECT_TRUE(second->GetCalls()->IsEmpty());
  EXPECT_EQ(all.size(), 2u);
}

TEST_F(Resolve, ProgramIsASequenceStartingWithPgm) {
  auto program = ClSourceReader::Read("PGM\nDCL &P *CHAR 10\nCALL PGM(&P)\nENDPGM\n", "RES.clp");
  PoolScope scope(program->GetPool());
  auto* empty = new CSequence();
  auto* callFirst = new CSequence();
  callFirst->AddNext(program->GetCommand(3));
  EXPECT_EQ(cl::ProgramOf(program->GetRoot()), program->GetPGM());
  EXPECT_EQ(cl::ProgramOf(program->GetPGM()), nullptr);
  EXPECT_EQ(cl::ProgramOf(empty), nullptr);
  EXPECT_EQ(cl::ProgramOf(callFirst), nullptr);
  EXPECT_EQ(cl::ProgramOf(nullptr), nullptr);
}

TEST_F(Resolve, FailuresInsideTheEntryAreReportedNotThrown) {
  auto program = ClSourceReader::Read("PGM\nENDPGM\n", "RES.clp");
  struct Case {
    const char* what;
    std::function<void()> body;
    std::vector<String> arguments; // empty: nothing reported
  } cases[] = {
      {"a standard exception", [] { throw std::runtime_error("out of order"); }, {"out of order"}},
      {"anything else", [] { throw 42; }, {"the analysis failed"}},
      {"no failure", [] { Erd.SetReturnCode(0); }, {}},
  };
  for (const Case& c : cases) {
    ErrorTable.Clear();
    Erd.SetReturnCode(7);
    EXPECT_NO_THROW(cl::RunReported(program->GetRoot(), c.body)) << c.what;
    if (c.arguments.empty()) {
      EXPECT_TRUE(ErrorTable.Reports().empty()) << c.what;
      EXPECT_EQ(Erd.GetReturnCode(), 0) << c.what;
      continue;
    }
    ASSERT_EQ(ErrorTable.Reports().size(), 1u) << c.what;
    EXPECT_EQ(ErrorTable.Reports()[0].node, program->GetPGM()) << c.what;
    EXPECT_EQ(ErrorTable.Reports()[0].number, cl::kAnalysisFailed) << c.what;
    EXPECT_EQ(ErrorTable.Reports()[0].arguments, c.arguments) << c.what;
    EXPECT_EQ(Erd.GetReturnCode(), 1) << c.what;
  }
}
