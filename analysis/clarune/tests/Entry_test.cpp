// The library's entry on programs read from CL text.
#include "analysis/clarune/AutoResolve.h"

#include <gtest/gtest.h>

#include "analysis/engine/cl/ClSourceReader.h"
#include "analysis/engine/dfa/CPConfig.h"
#include "analysis/engine/kernel/Config.h"
#include "analysis/engine/kernel/ErrorTable.h"

using namespace krnl;

namespace {

// The program id, the error table and the return code are shared by the whole process, so each
// test starts from known values. The id becomes the first part of the decision names, as in
// "ENT.3.4".
class Entry : public ::testing::Test {
protected:
  void SetUp() override {
    cfg.SetProgramId("ENT");
    ErrorTable.Clear();
    // A nonzero start value shows whether a run took place: a refused argument leaves the 5, an
    // analysed program ends with 0.
    Erd.SetReturnCode(5);
  }
  void TearDown() override {
    ErrorTable.Clear();
    cfg.SetProgramId("");
  }
};

} // namespace

TEST_F(Entry, ArgumentsThatAreNotAProgramAreReturnedUntouched) {
  auto program = ClSourceReader::Read("PGM\nDCL &P *CHAR 10\nCALL PGM(&P)\nENDPGM\n", "ENT.clp");
  // The casts give the three initializers one type, which the braced list needs. A null, the PGM
  // node and a single command are refused alike, and the same pointer comes back.
  for (CNode* argument : {static_cast<CNode*>(nullptr), static_cast<CNode*>(program->GetPGM()),
                          static_cast<CNode*>(program->GetCommand(3))}) {
    EXPECT_EQ(AutoResolveDecisions(argument), argument);
    EXPECT_EQ(Erd.GetReturnCode(), 5);
  }
  EXPECT_TRUE(ErrorTable.Reports().empty());
  // The decision for the CALL was there before the run and still has no values, so nothing was
  // resolved on the way out.
  EXPECT_TRUE(program->GetDecisions()->begin()->GetValues().empty());
}

TEST_F(Entry, ProgramWithoutDecisionsIsAnalysedAndReportsNothing) {
  auto program = ClSourceReader::Read("PGM\nDCL &P *CHAR 10\nCALL PGM(&P)\nENDPGM\n", "ENT.clp");
  // With the decision list gone there is nothing to resolve, yet the program is still analysed:
  // the return code drops from 5 to 0.
  program->GetPGM()->SetDecisions(nullptr);
  EXPECT_EQ(AutoResolveDecisions(program->GetRoot()), program->GetRoot());
  EXPECT_EQ(Erd.GetReturnCode(), 0);
  EXPECT_TRUE(ErrorTable.Reports().empty());
  // The switches of the run stay set.
  EXPECT_EQ(CPCfg.CPSwitch1, 0);
  EXPECT_EQ(CPCfg.CPSwitch2, 1);
  EXPECT_EQ(CPCfg.CPSwitch5, 1);
  EXPECT_EQ(CPCfg.CPSwitch6, 0);
}

TEST_F(Entry, ConstantsThroughBothBranchesResolveCompletely) {
  auto program = ClSourceReader::Read("PGM PARM(&M)\nDCL &M *CHAR 1\nDCL &P *CHAR 10\n"
                                      "IF (&M = 'A') THEN(CHGVAR &P 'PGMA')\n"
                                      "ELSE CMD(CHGVAR &P 'IT''S')\n"
                                      "CALL PGM(&P)\nENDPGM\n",
                                      "ENT.clp");
  PoolScope scope(program->GetPool());
  AutoResolveDecisions(program->GetRoot());
  CDecision& d = *program->GetDecisions()->begin();
  std::vector<std::string> values;
  for (CNode* v : d.GetValues())
    values.push_back(static_cast<CclConst*>(v)->GetValue().str());
  // &M is a parameter, so its value is unknown and both branches count. The values come in branch
  // order, and the doubled quote in 'IT''S' is read as one.
  EXPECT_EQ(values, (std::vector<std::string>{"PGMA", "IT'S"}));
  EXPECT_TRUE(d.GetCompletelyResolved());
  EXPECT_TRUE(ErrorTable.Reports().empty());
  EXPECT_EQ(Erd.GetReturnCode(), 0);
}

TEST_F(Entry, OverrideLosesTheCallsItDoesNotReach) {
  // The second override stands in a group, so the reader lists the last call for both.
  auto program = ClSourceReader::Read("PGM\nDCL &F *CHAR 10 VALUE('ONE')\n"
                                      "OVRDBF INPUT &F\n"             // 3
                                      "CALL PGMA\n"                   // 4
                                      "DO\nOVRDBF INPUT TWO\nENDDO\n" // 5-7
                                      "CALL PGMB\n"                   // 8
                                      "ENDPGM\n",
                                      "ENT.clp");
  ASSERT_EQ(program->GetDecisions()->size(), 2u); // ENT.3.4 and ENT.3.8
  PoolScope scope(program->GetPool());
  AutoResolveDecisions(program->GetRoot());
  // Control reaches statement 8 through the override at 6, which replaces the one at 3. Call 8
  // therefore leaves the list of override 3, and decision ENT.3.8 goes with it: two decisions
  // become one.
  CSequence* calls = KindAs<CclOVRDBF>(program->GetCommand(3))->GetCalls();
  ASSERT_EQ(calls->GetCount(), 1);
  EXPECT_EQ(KindAs<CclCallRef>(calls->GetAt(0))->GetCallNode(), program->GetCommand(4));
  ASSERT_EQ(program->GetDecisions()->size(), 1u);
  CDecision& d = *program->GetDecisions()->begin();
  EXPECT_EQ(d.GetParentEntityName(), String("ENT.3.4"));
  EXPECT_TRUE(d.GetCompletelyResolved());
  EXPECT_EQ(d.GetValues().size(), 1u);
  EXPECT_TRUE(ErrorTable.Reports().empty());
}

// Two rounds are needed to see a carry-over: %TRIM gives one report per run, so a list that was
// not emptied between runs would hold 2 in the second round.
TEST_F(Entry, ReportsOfEarlierProgramsAreNotCarriedOver) {
  for (int round = 0; round < 2; ++round) {
    auto program = ClSourceReader::Read("PGM\nDCL &P *CHAR 10\nDCL &N *DEC 5\n"
                                        "CHGVAR &P %TRIM(&P)\nCALL PGM(&P)\nENDPGM\n",
                                        "ENT.clp");
    PoolScope scope(program->GetPool());
    AutoResolveDecisions(program->GetRoot());
    // One program's own reports, however many ran before it.
    EXPECT_EQ(UnsupportedBuiltinReports().size(), 1u) << round;
  }
  // The fixture does not empty this list, so the test does it for those that follow.
  ClearUnsupportedBuiltinReports();
}

TEST_F(Entry, OverridesOfUnreachedCallsAreDeadAndTakeTheirValueAtTheOverride) {
  auto program = ClSourceReader::Read("PGM\nDCL &F *CHAR 10 VALUE('ONE')\n"
                                      "OVRDBF INPUT &F\n" // 3
                                      "CHGVAR &F 'TWO'\n" // 4: after the override
                                      "CALL PGMA\n"       // 5
                                      "GOTO END\n"        // 6
                                      "OVRDBF INPUT &F\n" // 7: never runs
                                      "CALL PGMB\n"       // 8: never runs
                                      "END: ENDPGM\n",
                                      "ENT.clp");
  PoolScope scope(program->GetPool());
  AutoResolveDecisions(program->GetRoot());
  std::vector<std::string> seen;
  for (CDecision& d : *program->GetDecisions()) {
    std::string values;
    for (CNode* v : d.GetValues())
      values += static_cast<CclConst*>(v)->GetValue().str();
    seen.push_back(d.GetParentEntityName().str() + "=" + values + (d.GetDead() ? " dead" : ""));
  }
  // Call 5 sees &F as 'TWO', but the file name was taken at statement 3, hence ONE. The GOTO at 6
  // skips 7 and 8, so both decisions for call 8 stay in the list, marked dead and without values.
  EXPECT_EQ(seen, (std::vector<std::string>{"ENT.3.5=ONE", "ENT.3.8= dead", "ENT.7.8= dead"}));
}
