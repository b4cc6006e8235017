// The RPG expression evaluator: expressions of RPG text, values chosen per node, references
// located for the engine, and operator chains and nestings far deeper than programs write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/mordavel/NodeCasts.h"
#include "analysis/mordavel/tests/RpgRunFixture.h"

using namespace rpgtest;

namespace {

// Runs short RPG programs through RpgRun and compares the text that Describe gives for a value, so
// one string checks the value together with its digits and decimals, or its type and length.
// EvalLast serves the table of expressions: it fills the memory with the leading statements and
// evaluates the last one's right side. The other tests work on the traverser directly, with nodes
// taken from a program or built by hand, since trees of 20,000 operators are not practical as
// source text.
const std::string kFields = D("N50", "5", 'P', "0") + D("S5", "5", 'A') +
                            D("ARR", "2", 'A', "", "DIM(3)");

// The right-hand side of the last EVAL, evaluated after the statements before it.
std::string EvalLast(const std::string& body) {
  QuietReports quiet;
  RpgRun run(kFields + body);
  const auto& statements = run.Tree().GetStatements();
  // The last statement is not run: in N50 = N50 * N50 - 1 with N50 at 4, running it would store
  // 15, and the right side would then give 224.
  for (size_t i = 0; i + 1 < statements.size(); ++i) {
    NodeRef ref(statements[i]);
    run.Interpreter().Interpret(&ref);
  }
  // A last line that was not read as an EVAL shows up as a failed comparison, not as a null
  // pointer.
  auto* last = RpgAs<CrpgStmtEval>(statements.back());
  if (!last)
    return "no EVAL";
  return Describe(run.Traverser()->EvaluateExpr(last->GetRhs()));
}

TEST(RpgEvaluator, ExpressionsOfRpgText) {
  struct Case {
    std::string body;
    const char* expected;
  };
  // The values are those before assignment, so ARR(1 + 1) is 'CD' with length 2, not padded to S5.
  // S5 + 'C' is 'AB   C' because S5 already holds its three padding blanks. A unary plus hands its
  // operand back, keeping (1,0), while a minus makes it (0,15). A field never set gives undef, an
  // operation that cannot be evaluated gives nan.
  const Case cases[] = {
      {C("", "EVAL", "N50 = 1 + 2 * 3"), "7 (4,0)"},
      {C("", "EVAL", "N50 = (1 + 2) * 3"), "9 (4,0)"},
      {C("", "EVAL", "N50 = 10 - 4 - 3"), "3 (4,0)"},
      {C("", "EVAL", "N50 = 8 / 2 / 2"), "2 (63,62)"},
      {C("", "EVAL", "N50 = -5"), "-5 (0,15)"},
      {C("", "EVAL", "N50 = +5"), "5 (1,0)"},
      {C("", "EVAL", "N50 = 2 ** 3"), "nan"},
      {C("", "EVAL", "N50 = %ABS(-1)"), "nan"},
      {C("", "EVAL", "*IN01 = 'AB' = 'AB'"), "'1' char 1"},
      {C("", "EVAL", "*IN01 = 'AB' <> 'AB '"), "'0' char 1"},
      {C("", "EVAL", "*IN01 = 'AB' AND 'CD'"), "nan"},
      {C("", "EVAL", "*IN01 = NOT (1 = 1)"), "nan"},
      {C("", "EVAL", "*IN01 = 2 > 1"), "'1' char 1"},
      {C("", "EVAL", "N50 = N50 + 1"), "undef"},
      {C("", "Z-ADD", "4", "N50") + C("", "EVAL", "N50 = N50 * N50 - 1"), "15 (12,0)"},
      {C("", "EVAL", "S5 = 'AB'") + C("", "EVAL", "S5 = S5 + 'C'"), "'AB   C' char 6"},
      {C("", "MOVEA", "'ABCDEF'", "ARR") + C("", "EVAL", "S5 = ARR(1 + 1)"), "'CD' char 2"},
      {C("", "MOVEA", "'ABCDEF'", "ARR") + C("", "EVAL", "S5 = ARR(0)"), "nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(EvalLast(c.body), c.expected);
  }
}

TEST(RpgEvaluator, ChosenNodeValuesWinOverTheMemory) {
  QuietReports quiet;
  RpgRun run(kFields + C("", "Z-ADD", "4", "N50") + C("", "EVAL", "S5 = N50"));
  run.InterpretAll();
  auto* eval = RpgAs<CrpgStmtEval>(run.Statement(1));
  ASSERT_NE(eval, nullptr);
  EXPECT_EQ(Describe(run.Traverser()->EvaluateExpr(eval->GetRhs())), "4 (5,0)");
  // The key is the UID of this one node, the key EvaluateLeaf looks up. Memory still holds 4, so a
  // result of 9 shows which source was asked first.
  PutValue(run.NodeValues(), GetUID(eval->GetRhs()), RPGRTConst(9L).Clone());
  EXPECT_EQ(Describe(run.Traverser()->EvaluateExpr(eval->GetRhs())), "9 (1,0)");
  // Slot 7 hands the caller a clone of its own.
  RTConst* v = run.Traverser()->Evaluate(eval->GetRhs());
  EXPECT_EQ(Describe(RPGRTConst::Catch(v)), "9 (1,0)");
}

// Chains of 20,000 operands and nestings as deep: evaluated without a frame per operator.
TEST(RpgEvaluator, LongChainsAndDeepNesting) {
  Pool pool;
  PoolScope scope(pool);
  QuietReports quiet;
  RpgRun run(kFields);
  auto one = [] {
    auto* c = new CrpgConst(String("1"), rctInteger);
    return c;
  };
  const int n = 20000;
  // Leaning left, the tree piles up its right operands on the value stack before the first
  // addition. The digits stop at 63.
  CExpr* left = one();
  for (int i = 1; i < n; ++i)
    left = new CrpgOper(roAdd, left, one());
  EXPECT_EQ(Describe(run.Traverser()->EvaluateExpr(left)), "20000 (63,0)");
  // Leaning right, it piles up pending steps instead. The result alternates between 1 and 0, and
  // an even number of operands ends at 0.
  CExpr* right = one();
  for (int i = 1; i < n; ++i)
    right = new CrpgOper(roSub, one(), right);
  EXPECT_EQ(Describe(run.Traverser()->EvaluateExpr(right)), "0 (63,0)");
  // Operators of every kind nested alternately, and unary minus on unary minus.
  CExpr* mixed = one();
  // Odd steps multiply by 1 and change nothing; the 9,999 even steps from 2 to 19,998 each add 1
  // to the starting 1, which makes 10000.
  for (int i = 1; i < n; ++i)
    mixed = new CrpgOper(i % 2 ? roMul : roAdd, mixed, one());
  EXPECT_EQ(Describe(run.Traverser()->EvaluateExpr(mixed)), "10000 (63,0)");
  // This loop starts at 0 and so negates 20,000 times, an even number that brings back 1.
  CExpr* negated = one();
  for (int i = 0; i < n; ++i)
    negated = new CrpgOper(roNeg, nullptr, negated);
  EXPECT_EQ(run.Traverser()->EvaluateExpr(negated).AsArithmetic().value, 1.0);
}

TEST(RpgEvaluator, ValueToTextAndLocatingReferences) {
  QuietReports quiet;
  RpgRun run(kFields + C("", "MOVEA", "'ABCDEF'", "ARR") + C("", "EVAL", "S5 = ARR(2)"));
  rpg::RPGRTTraverser* t = run.Traverser();
  String text;
  int type = 7;
  // type starts at 7 so that an untouched output can be told from a written one.
  t->ValueToText(RPGRTConst::CreateNaN().Clone(), &type, nullptr, nullptr, nullptr, nullptr,
                 &text);
  EXPECT_EQ(text, String("KS_UNDEF"));
  EXPECT_EQ(type, 7);
  t->ValueToText(RPGRTConst(String("ABC")).Clone(), &type, nullptr, nullptr, nullptr, nullptr,
                 &text);
  EXPECT_EQ(text, String("ABC"));
  EXPECT_EQ(type, 1);

  auto* eval = RpgAs<CrpgStmtEval>(run.Statement(1));
  ASSERT_NE(eval, nullptr);
  auto* slice = RpgAs<CrpgSlice>(eval->GetRhs());
  ASSERT_NE(slice, nullptr);
  std::vector<CNode*> indexes;
  EXPECT_EQ(t->GetRefDecl(slice, &indexes, nullptr, false), run.Decl("ARR"));
  ASSERT_EQ(indexes.size(), 1u);
  EXPECT_EQ(rpg::RpgMarkOf(indexes[0]), 64);
  Pool pool;
  PoolScope scope(pool);
  auto* literal = new CrpgConst(String("1"), rctInteger);
  EXPECT_THROW(t->GetRefDecl(literal, nullptr, nullptr, true), EBadExpression);
  // The strict call above throws before AsCrpgVar is reached; this one gets there, and leaves the
  // report that the last line looks for.
  EXPECT_EQ(t->GetRefDecl(literal, nullptr, nullptr, false), nullptr);
  EXPECT_TRUE(quiet.Has("node->IsKindOf( MrpgVar() )"));
}

TEST(RpgEvaluator, ExpressionNodesRecordTheirValue) {
  QuietReports quiet;
  RpgRun run(kFields + C("", "EVAL", "N50 = 2 + 3"));
  auto* eval = RpgAs<CrpgStmtEval>(run.Statement(0));
  ASSERT_NE(eval, nullptr);
  NodeRef ref(eval->GetRhs());
  // The expression node itself is interpreted, not its EVAL. Its value lands in ExprValues under
  // the node's special key, and since nothing is assigned the memory stays empty.
  EXPECT_TRUE(run.Interpreter().Interpret(&ref));
  RTConst* v = FindValue(run.ExprValues(), run.Runtime().FindSpecialKey(eval->GetRhs()));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(Describe(RPGRTConst::CopyOf(v)), "5 (2,0)");
  EXPECT_EQ(run.Memory().Count(), 0u);
}

} // namespace
