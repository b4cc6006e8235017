// The RPG statement interpreter on RPG text read by the reader: each statement's result as RPG
// stores it in its receiving field.
#include <gtest/gtest.h>

#include <string>

#include "analysis/mordavel/tests/RpgRunFixture.h"

using namespace rpgtest;

namespace {

// The fields every case may use.
std::string Fields() {
  // S5, N50 and the others without INZ hold no value until a case assigns them, and several cases
  // rely on reading such a field as undef or nan. The P fields come in sets with 0 and 2 decimals,
  // so that a DIV and its MVR can use separate quotient and remainder fields of either kind.
  return D("S5", "5", 'A') + D("S8", "8", 'A') + D("V10", "10", 'A', "", "VARYING") +
         D("N50", "5", 'P', "0") + D("N52", "5", 'P', "2") + D("Z72", "7", 'S', "2") +
         D("Q50", "5", 'P', "0") + D("R50", "5", 'P', "0") + D("Q52", "5", 'P', "2") +
         D("R52", "5", 'P', "2") + D("I3", "3", 'I', "0") + D("B4", "4", 'B', "0") +
         D("U5", "5", 'U', "0") + D("F8", "8", 'F') + D("ARR", "2", 'A', "", "DIM(3)") +
         D("INZ5", "5", 'A', "", "INZ('HI')") + D("DAY", "", 'D') + D("CNT", "3", 'P', "0");
}

// field is read after the whole body has run and may also name an indicator such as *IN11.
// expected is the text Describe gives, so it pins the length or the digits too.
struct Case {
  std::string body; // calculations after the fields
  const char* field;
  const char* expected;
};

// A new run for each case keeps values from leaking into the next. The trace prints the
// calculations of a failing case, and the remaining cases still run.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    QuietReports quiet;
    RpgRun run(Fields() + c.body);
    run.InterpretAll();
    EXPECT_EQ(Describe(run.Value(c.field)), c.expected);
  }
}

// These fill a field completely, so a case shows which old characters a statement keeps: MOVE of
// 'XY' over ABCDE leaves ABCXY.
const std::string kAbcde = C("", "EVAL", "S5 = 'ABCDE'");
const std::string kFill8 = C("", "EVAL", "S8 = 'ZZZZZZZZ'");

// EVAL aligns left and cuts on the right, EVALR aligns right and cuts on the left, so ABCDEFG
// becomes ABCDE or CDEFG. The old content does not shine through, unlike with MOVE. A varying
// field takes the text's own length, up to its maximum of 10.
TEST(RpgInterpreter, EvalFitsIntoTheField) {
  // Surplus decimals are dropped toward zero, -1.239 giving -1.23, unless (H) rounds. A value with
  // too many integer digits is nan: 1234 does not fit (5,2), and 999.999 fits when cut but not
  // when rounded to 1000. I3 holds at most 127. An assignment operator on a field without a value
  // stays undef.
  RunCases({
      {C("", "EVAL", "S5 = 'XY'"), "S5", "'XY   ' char 5"},
      {kAbcde + C("", "EVAL", "S5 = 'XY'"), "S5", "'XY   ' char 5"},
      {kAbcde + C("", "EVALR", "S5 = 'XY'"), "S5", "'   XY' char 5"},
      {C("", "EVAL", "S5 = 'ABCDEFG'"), "S5", "'ABCDE' char 5"},
      {C("", "EVALR", "S5 = 'ABCDEFG'"), "S5", "'CDEFG' char 5"},
      {C("", "EVAL", "S5 = 'AB' + 'CD'"), "S5", "'ABCD ' char 5"},
      {C("", "EVAL", "S5 = *BLANKS"), "S5", "'     ' char 5"},
      {C("", "EVAL", "V10 = 'AB'"), "V10", "'AB' char 10 varying"},
      {C("", "EVAL", "V10 = 'ABCDEFGHIJKL'"), "V10", "'ABCDEFGHIJ' char 10 varying"},
      {C("", "EVAL", "N52 = 2 / 3"), "N52", "0.66 (5,2)"},
      {C("", "EVAL(H)", "N52 = 2 / 3"), "N52", "0.67 (5,2)"},
      {C("", "EVAL", "N52 = 1234"), "N52", "nan"},
      {C("", "EVAL", "N52 = 999.999"), "N52", "999.99 (5,2)"},
      {C("", "EVAL(H)", "N52 = 999.999"), "N52", "nan"},
      {C("", "EVAL", "N52 = -1.239"), "N52", "-1.23 (5,2)"},
      {C("", "EVAL", "N50 = *ZEROS"), "N50", "0 (5,0)"},
      {C("", "EVAL", "I3 = 127"), "I3", "127 (3,0)"},
      {C("", "EVAL", "I3 = 128"), "I3", "nan"},
      {C("", "EVAL", "N52 = 'AB'"), "N52", "nan"},
      {C("", "EVAL", "S5 = 5"), "S5", "nan"},
      {C("", "EVAL", "*INLR = *ON"), "*INLR", "'1' char 1"},
      {C("", "EVAL", "DAY = D'2024-01-31'"), "DAY", "'2024-01-31' char 10"},
      // Assignment operators on the field's current value.
      {C("", "EVAL", "N52 = 1.5") + C("", "EVAL", "N52 += 1"), "N52", "2.5 (5,2)"},
      {C("", "EVAL", "N52 = 1.5") + C("", "EVAL", "N52 -= 2"), "N52", "-0.5 (5,2)"},
      {C("", "EVAL", "N52 = 1.5") + C("", "EVAL", "N52 *= 3"), "N52", "4.5 (5,2)"},
      {C("", "EVAL", "N52 = 1") + C("", "EVAL", "N52 /= 3"), "N52", "0.33 (5,2)"},
      {C("", "EVAL", "N52 = 2") + C("", "EVAL", "N52 **= 2"), "N52", "nan"},
      {C("", "EVAL", "N52 += 1"), "N52", "undef"},
      {kAbcde + C("", "EVAL", "%SUBST(S5:2:2) = 'XY'"), "S5", "nan"},
      {C("", "EVAL", "V10 = 'AB'") + C("", "EVAL", "V10 += 'CD'"), "V10",
       "'ABCD' char 10 varying"},
  });
}

// MOVE fills from the right and MOVEL from the left; positions not reached keep their old content,
// or become blank with (P) or when the field had no value. A source that is too long loses the
// characters at the far end, so MOVE of 1234567 leaves 34567.
TEST(RpgInterpreter, MoveKeepsOrPadsTheField) {
  // Since only digits move, 1.5 arrives in N50 as 15 and -12 in N52 as -0.12. The sign goes along
  // with MOVE, but MOVEL of -1 is nan, as is a negative number moved to text. V10 without a value
  // has the current length 0, so MOVE into it leaves an empty text.
  RunCases({
      {kAbcde + C("", "MOVE", "'XY'", "S5"), "S5", "'ABCXY' char 5"},
      {kAbcde + C("", "MOVEL", "'XY'", "S5"), "S5", "'XYCDE' char 5"},
      {kAbcde + C("", "MOVE(P)", "'XY'", "S5"), "S5", "'   XY' char 5"},
      {kAbcde + C("", "MOVEL(P)", "'XY'", "S5"), "S5", "'XY   ' char 5"},
      {C("", "MOVE", "'XY'", "S5"), "S5", "'   XY' char 5"},
      {kAbcde + C("", "MOVE", "'1234567'", "S5"), "S5", "'34567' char 5"},
      {kAbcde + C("", "MOVEL", "'1234567'", "S5"), "S5", "'12345' char 5"},
      {kAbcde + C("", "MOVE", "123", "S5"), "S5", "'AB123' char 5"},
      {kAbcde + C("", "MOVE", "-5", "S5"), "S5", "nan"},
      {kAbcde + C("", "MOVE", "*BLANKS", "S5"), "S5", "'     ' char 5"},
      // Numbers move digit by digit, whatever their decimal positions.
      {C("", "Z-ADD", "99999", "N50") + C("", "MOVE", "12", "N50"), "N50", "99912 (5,0)"},
      {C("", "Z-ADD", "99999", "N50") + C("", "MOVEL", "12", "N50"), "N50", "12999 (5,0)"},
      {C("", "Z-ADD", "99999", "N50") + C("", "MOVE(P)", "12", "N50"), "N50", "12 (5,0)"},
      {C("", "Z-ADD", "99999", "N50") + C("", "MOVE", "'123'", "N50"), "N50", "99123 (5,0)"},
      {C("", "Z-ADD", "99999", "N50") + C("", "MOVE", "'1A3'", "N50"), "N50", "nan"},
      {C("", "MOVE", "1.5", "N50"), "N50", "15 (5,0)"},
      {C("", "MOVE", "1234567", "N50"), "N50", "34567 (5,0)"},
      {C("", "MOVE", "-12", "N52"), "N52", "-0.12 (5,2)"},
      {C("", "Z-ADD", "999", "N50") + C("", "MOVEL", "-1", "N50"), "N50", "nan"},
      {C("", "MOVE", "*ZEROS", "N52"), "N52", "0 (5,2)"},
      // A varying field keeps its current length.
      {C("", "EVAL", "V10 = 'ABCD'") + C("", "MOVE", "'XY'", "V10"), "V10",
       "'ABXY' char 10 varying"},
      {C("", "EVAL", "V10 = 'ABCD'") + C("", "MOVEL", "'XYZ123'", "V10"), "V10",
       "'XYZ1' char 10 varying"},
      {C("", "EVAL", "V10 = 'ABCD'") + C("", "MOVE(P)", "'X'", "V10"), "V10",
       "'   X' char 10 varying"},
      {C("", "MOVE", "'XY'", "V10"), "V10", "'' char 10 varying"},
  });
}

TEST(RpgInterpreter, MoveaWritesTheArrayBytes) {
  // Reading elements 1 and 3 looks at both ends of the array. XYZ over ABCDEF makes XYZDEF, so
  // ARR(1) is XY and ARR(3) is still EF; with (P) the last three bytes become blanks.
  const std::string read = C("", "EVAL", "S5 = ARR(1)") + C("", "EVAL", "S8 = ARR(3)");
  // Sources longer than the six bytes are cut. An element is padded to its own two bytes, so
  // ARR(2) = 'X' gives ABX EF. Assigning through an unset index or through index 9 makes the whole
  // array unknown, and ARR(1) is nan afterwards.
  RunCases({
      {C("", "MOVEA", "'ABCDEF'", "ARR") + C("", "EVAL", "S5 = ARR(2)"), "S5",
       "'CD   ' char 5"},
      {C("", "MOVEA", "'ABCDEF'", "ARR") + C("", "MOVEA", "'XYZ'", "ARR") + read, "S5",
       "'XY   ' char 5"},
      {C("", "MOVEA", "'ABCDEF'", "ARR") + C("", "MOVEA", "'XYZ'", "ARR") + read, "S8",
       "'EF      ' char 8"},
      {C("", "MOVEA", "'ABCDEF'", "ARR") + C("", "MOVEA(P)", "'XYZ'", "ARR") + read, "S8",
       "'        ' char 8"},
      {C("", "MOVEA", "'XYZ'", "ARR") + read, "S8", "'        ' char 8"},
      {C("", "MOVEA", "'ABCDEFGH'", "ARR") + read, "S8", "'EF      ' char 8"},
      {C("", "MOVEA", "'ABCDEF'", "ARR") + C("", "MOVEA", "ARR", "S8"), "S8",
       "'ABCDEF  ' char 8"},
      {C("", "MOVEA", "'ABCDEF'", "ARR") + C("", "EVAL", "S5 = ARR(4)"), "S5", "nan"},
      {C("", "MOVEA", "'ABCDEF'", "ARR") + C("", "EVAL", "S5 = ARR(N50)"), "S5", "nan"},
      {C("", "EVAL", "S5 = ARR(1)"), "S5", "nan"},
      // An element assigned changes its own bytes; one whose index is not known, all of them.
      {C("", "MOVEA", "'ABCDEF'", "ARR") + C("", "EVAL", "ARR(2) = 'X'") +
           C("", "MOVEA", "ARR", "S8"),
       "S8", "'ABX EF  ' char 8"},
      {C("", "MOVEA", "'ABCDEF'", "ARR") + C("", "EVAL", "ARR(N50) = 'X'") +
           C("", "EVAL", "S5 = ARR(1)"),
       "S5", "nan"},
      {C("", "MOVEA", "'ABCDEF'", "ARR") + C("", "EVAL", "ARR(9) = 'X'") +
           C("", "EVAL", "S5 = ARR(1)"),
       "S5", "nan"},
  });
}

TEST(RpgInterpreter, ArithmeticFitsTheResultField) {
  // The remainder follows from the quotient as stored: 10 / 3 leaves 3 in Q50 and a remainder of
  // 1, but 3.33 in Q52 and 10 - 9.99 = 0.01. It takes the sign of the dividend, so -10 / 3 leaves
  // -1. With 17 in Q50 divided by 5, the quotient 3 overwrites the 17, yet the remainder is still
  // 17 - 15 = 2.
  RunCases({
      {C("", "Z-ADD", "5", "N52"), "N52", "5 (5,2)"},
      {C("", "Z-ADD", "123456", "N52"), "N52", "456 (5,2)"},
      {C("", "Z-ADD", "1.239", "N52"), "N52", "1.23 (5,2)"},
      {C("", "Z-ADD(H)", "1.235", "N52"), "N52", "1.24 (5,2)"},
      {C("", "Z-ADD(H)", "-1.235", "N52"), "N52", "-1.24 (5,2)"},
      {C("", "Z-SUB", "5", "N52"), "N52", "-5 (5,2)"},
      {C("", "Z-ADD", "3", "N52") + C("", "ADD", "2", "N52"), "N52", "5 (5,2)"},
      {C("1", "ADD", "2", "N52"), "N52", "3 (5,2)"},
      {C("999", "ADD", "1", "N52"), "N52", "0 (5,2)"},
      {C("10", "SUB", "3", "N52"), "N52", "7 (5,2)"},
      {C("", "Z-ADD", "3", "N52") + C("", "SUB", "5", "N52"), "N52", "-2 (5,2)"},
      {C("2.5", "MULT", "4", "N52"), "N52", "10 (5,2)"},
      {C("1.111", "MULT", "1", "N52"), "N52", "1.11 (5,2)"},
      {C("1.115", "MULT(H)", "1", "N52"), "N52", "1.12 (5,2)"},
      {C("123", "MULT", "10", "N52"), "N52", "230 (5,2)"},
      {C("", "Z-ADD", "200", "I3"), "I3", "nan"},
      {C("", "Z-ADD", "12345", "B4"), "B4", "2345 (4,0)"},
      {C("", "Z-SUB", "1", "U5"), "U5", "nan"},
      {C("", "Z-ADD", "1.5", "F8"), "F8", "1.5 (0,15)"},
      {C("", "ADD", "1", "N52"), "N52", "undef"},
      {C("", "Z-ADD", "5", "S5"), "S5", "nan"},
      {C("10", "DIV", "3", "Q50"), "Q50", "3 (5,0)"},
      {C("10", "DIV", "3", "Q50") + C("", "MVR", "", "R50"), "R50", "1 (5,0)"},
      {C("10", "DIV", "3", "Q52") + C("", "MVR", "", "R52"), "R52", "0.01 (5,2)"},
      {C("-10", "DIV", "3", "Q50") + C("", "MVR", "", "R50"), "R50", "-1 (5,0)"},
      {C("10", "DIV(H)", "4", "Q50"), "Q50", "3 (5,0)"},
      {C("10", "DIV", "0", "Q50"), "Q50", "nan"},
      // Without factor 1 the DIV divides its result field; the MVR takes that old value.
      {C("", "Z-ADD", "17", "Q50") + C("", "DIV", "5", "Q50") + C("", "MVR", "", "R50"), "R50",
       "2 (5,0)"},
      {C("", "Z-ADD", "17", "Q50") + C("", "DIV", "5", "Q50"), "Q50", "3 (5,0)"},
      // A divisor that the DIV overwrote no longer holds what was divided.
      {C("", "Z-ADD", "4", "Q50") + C("17", "DIV", "Q50", "Q50") + C("", "MVR", "", "R50"),
       "R50", "nan"},
      {C("17", "DIV", "CNT", "Q50") + C("", "MVR", "", "R50"), "R50", "undef"},
  });
}

// The resulting indicators of positions 71-76: plus, minus, zero.
TEST(RpgInterpreter, ArithmeticSetsItsResultingIndicators) {
  // Takes the line end off, pads with blanks to column 70 and appends the indicators, two columns
  // each. Blanks keep a place empty: four of them before 12 set only the zero indicator.
  auto line = [](const std::string& f1, const std::string& op, const std::string& f2,
                 const std::string& inds) {
    std::string l = C(f1, op, f2, "N52");
    l.pop_back();
    l.resize(70, ' ');
    return l + inds + "\n";
  };
  // 1 - 3 is -2, which turns on 11 and sets 10 and 12 to '0', not merely leaving them alone. The
  // sign is taken from the stored result: 999 + 1 is kept as 0 and turns on the zero indicator. An
  // indicator named in two places is on when either holds, as 50 is for 4. An unknown result makes
  // its indicator unknown.
  RunCases({
      {line("1", "SUB", "3", "101112"), "*IN11", "'1' char 1"},
      {line("1", "SUB", "3", "101112"), "*IN10", "'0' char 1"},
      {line("1", "SUB", "3", "101112"), "*IN12", "'0' char 1"},
      {line("999", "ADD", "1", "    12"), "*IN12", "'1' char 1"},
      {line("1", "ADD", "3", "50  50"), "*IN50", "'1' char 1"},
      {line("1", "DIV", "0", "10"), "*IN10", "nan"},
  });
}

// A number after the colon drops the trailing blanks of the first text and puts that many blanks
// between the two: 'AB  ' with 1 gives AB CD, with 0 ABCD. Without a number the trailing blanks
// count, so S8 holding AB and six blanks has no room left for CD.
TEST(RpgInterpreter, CatJoinsTextsIntoTheResult) {
  // What the joined text does not reach keeps its old content, hence the Z fill, unless (P) blanks
  // it. A count of 100 pushes CD out of the field and leaves only blanks after AB. A count without
  // a value makes the result nan. A varying result takes the length of the joined text.
  RunCases({
      {kFill8 + C("'AB'", "CAT", "'CD'", "S8"), "S8", "'ABCDZZZZ' char 8"},
      {kFill8 + C("'AB'", "CAT(P)", "'CD'", "S8"), "S8", "'ABCD    ' char 8"},
      {kFill8 + C("'AB'", "CAT(P)", "'CD':2", "S8"), "S8", "'AB  CD  ' char 8"},
      {kFill8 + C("'AB  '", "CAT", "'CD':1", "S8"), "S8", "'AB CDZZZ' char 8"},
      {kFill8 + C("'AB  '", "CAT", "'CD':0", "S8"), "S8", "'ABCDZZZZ' char 8"},
      {kFill8 + C("'AB'", "CAT", "'CD':100", "S8"), "S8", "'AB      ' char 8"},
      {C("", "EVAL", "S8 = 'AB'") + C("", "CAT", "'CD'", "S8"), "S8", "'AB      ' char 8"},
      {C("", "EVAL", "S8 = 'AB'") + C("", "CAT", "'CD':1", "S8"), "S8", "'AB CD   ' char 8"},
      {C("'AB'", "CAT", "'CD'", "S8"), "S8", "'ABCD    ' char 8"},
      {kFill8 + C("'AB'", "CAT", "'CD':CNT", "S8"), "S8", "nan"},
      {kFill8 + C("'AB'", "CAT", "'CD':N52", "S8"), "S8", "nan"},
      {C("", "EVAL", "V10 = 'AB'") + C("", "CAT", "'CD':1", "V10"), "V10",
       "'AB CD' char 10 varying"},
  });
}

TEST(RpgInterpreter, ClearAndResetBringBackStartingValues) {
  // CLEAR goes by the field's type: blanks, 0, '0' for an indicator and an empty text for a
  // varying field; for the date it gives nan. RESET goes back to the INZ value, padded to the
  // field, and to blanks for S5, which has none.
  RunCases({
      {kAbcde + C("", "CLEAR", "", "S5"), "S5", "'     ' char 5"},
      {C("", "Z-ADD", "5", "N52") + C("", "CLEAR", "", "N52"), "N52", "0 (5,2)"},
      {C("", "EVAL", "V10 = 'AB'") + C("", "CLEAR", "", "V10"), "V10", "'' char 10 varying"},
      {C("", "EVAL", "*INLR = *ON") + C("", "CLEAR", "", "*INLR"), "*INLR", "'0' char 1"},
      {C("", "EVAL", "INZ5 = 'XYZ'") + C("", "RESET", "", "INZ5"), "INZ5", "'HI   ' char 5"},
      {kAbcde + C("", "RESET", "", "S5"), "S5", "'     ' char 5"},
      {C("", "CLEAR", "", "DAY"), "DAY", "nan"},
  });
}

TEST(RpgInterpreter, ResetTakesTheValueTheInitialisationSubroutineLeft) {
  QuietReports quiet;
  RpgRun run(Fields() + C("", "EVAL", "S5 = 'XYZ'") + C("", "RESET", "", "S5") +
             C("*INZSR", "BEGSR", "") + C("", "EVAL", "S5 = 'START'") + C("", "ENDSR", ""));
  // The hidden field that the end of *INZSR sets holds the starting value.
  CrpgDeclare* hidden = run.Decl("_inz_S5");
  ASSERT_NE(hidden, nullptr);
  // The subroutine is not run here; its effect is put into the memory by hand. This has to happen
  // before the loop, whose second statement, the RESET, reads it.
  PutValue(run.Memory(), run.Runtime().FindVarKey(hidden),
           RPGRTConst(String("START"), 5, StringData::dtCharacter, false).Clone());
  // Only the EVAL and the RESET run. Going on into the subroutine would assign START to S5
  // directly and hide whether the RESET worked.
  for (size_t i = 0; i < 2; ++i) {
    NodeRef ref(run.Statement(i));
    run.Interpreter().Interpret(&ref);
  }
  EXPECT_EQ(Describe(run.Value("S5")), "'START' char 5");
}

TEST(RpgInterpreter, OtherStatementsChangeNothing) {
  QuietReports quiet;
  RpgRun run(Fields() + kAbcde + C("", "SETON", "", "") + C("", "DSPLY", "S5") +
             C("S5", "COMP", "'X'"));
  run.InterpretAll();
  EXPECT_EQ(Describe(run.Value("S5")), "'ABCDE' char 5");
  // The one entry is S5 from the EVAL: the other statements add no value, and they are passed over
  // without a report.
  EXPECT_EQ(run.Memory().Count(), 1u);
  EXPECT_EQ(quiet.Count(), 0u);
}

// A MOVE whose source the analyses made unknown (attribute 15), and one without a source.
TEST(RpgInterpreter, MoveWithoutASource) {
  QuietReports quiet;
  RpgRun run(Fields() + kAbcde + C("", "MOVE", "'X'", "S5"));
  auto* move = RpgAs<CrpgStmtMove>(run.Statement(1));
  ASSERT_NE(move, nullptr);
  // The normal MOVE runs first and leaves ABCDX, so the blanks expected next can only come from
  // the run without a source.
  run.InterpretAll();
  move->SetFactor2(nullptr);
  NodeRef ref(move);
  run.Interpreter().Interpret(&ref);
  EXPECT_EQ(Describe(run.Value("S5")), "'     ' char 5");
  // Factor 2 is still null here, so nan in place of blanks shows that the attribute takes
  // precedence over the missing source.
  move->SetAttribute(15, true);
  run.Interpreter().Interpret(&ref);
  EXPECT_EQ(Describe(run.Value("S5")), "nan");
}

TEST(RpgInterpreter, MvrWithoutItsDivIsNotAConstant) {
  QuietReports quiet;
  RpgRun run(Fields() + C("10", "DIV", "3", "Q50") + C("", "MVR", "", "R50"));
  auto* mvr = RpgAs<CrpgStmtMvr>(run.Statement(1));
  ASSERT_NE(mvr, nullptr);
  // The link to the DIV must be cut before the program runs. The DIV itself still executes, so nan
  // shows that MVR depends on the link and not on the statement before it; with the link the same
  // program gives 1.
  mvr->SetDiv(nullptr);
  run.InterpretAll();
  EXPECT_EQ(Describe(run.Value("R50")), "nan");
}

TEST(RpgInterpreter, FreeFormAssignments) {
  QuietReports quiet;
  // total is cut to 12.34 before the 100 is added, giving 112.34. evalr replaces all of Bob and
  // right-aligns Al in the six characters, and count goes from 7 to -3.
  RpgRun run("**FREE\n"
             "dcl-s name char(6) inz;   // a name\n"
             "dcl-s total packed(7:2);\n"
             "dcl-s count int(10);\n"
             "name = 'Bob';\n"
             "total = 12.345;\n"
             "  total += 100;   // after the tax\n"
             "evalr name = 'Al';\n"
             "count = 7;\n"
             "count -= 10;\n");
  run.InterpretAll();
  EXPECT_EQ(Describe(run.Value("name")), "'    Al' char 6");
  EXPECT_EQ(Describe(run.Value("total")), "112.34 (7,2)");
  EXPECT_EQ(Describe(run.Value("count")), "-3 (10,0)");
}

// Fixed form as it is written: comment lines, lower case, a /FREE block, odd spacing.
TEST(RpgInterpreter, MixedFormProgram) {
  QuietReports quiet;
  // RESET gives qty its 3, so price becomes 12.5 * 3 = 37.5. evalr leaves seven blanks and total
  // in the twelve characters of line. The CAT then reads line as its second text while also
  // writing to it: N: and one blank take three places, the seven blanks follow, and only to still
  // fits.
  RpgRun run("      * Totals of an order line\n"
             "     D qty             s              5p 0 inz(3)\n"
             "     D price           s              7p 2\n"
             "     D line            s             12a\n"
             "     C* price first\n"
             "     c                   reset                   qty\n"
             "     c                   z-add     12.5          price\n"
             "     c     price         mult(h)   qty           price\n"
             "      /free\n"
             "         line = 'Q' ;   // the tag\n"
             "         evalr   line='total';\n"
             "      /end-free\n"
             "     c     'N:'          cat       line:1        line\n");
  run.InterpretAll();
  EXPECT_EQ(Describe(run.Value("price")), "37.5 (7,2)");
  EXPECT_EQ(Describe(run.Value("line")), "'N:        to' char 12");
}

} // namespace
