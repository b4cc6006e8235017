// The CL runtime run on CL program text: the expression evaluator (%SST, operators, variables
// from chosen node values or the memory), the interpreter (DCL VALUE, CHGVAR, %SST targets,
// expression statements), the memory layout and the runtime singleton with its queries.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "analysis/clarune/NodeCasts.h"
#include "analysis/clarune/tests/ClRunFixture.h"

using cl::CLRTConst;
using cl::CLRuntime;
using cltest::ClRun;
using cltest::Describe;
using cltest::QuietReports;
using namespace krnl;

namespace {

const char* const kDecls = "DCL VAR(&S) TYPE(*CHAR) LEN(6) VALUE('ABCDEF')\n"
                           "DCL VAR(&N) TYPE(*DEC) LEN(5 2) VALUE(1.5)\n"
                           "DCL VAR(&L) TYPE(*LGL) VALUE('1')\n"
                           "DCL VAR(&E) TYPE(*CHAR) LEN(4)\n"
                           "DCL VAR(&X) TYPE(*CHAR) LEN(32)\n";

std::string Program(const std::string& body) {
  return std::string("PGM\n") + kDecls + body + "ENDPGM\n";
}

CclCHGVAR* LastChgvar(ClRun& run) {
  CclCHGVAR* last = nullptr;
  for (CclCommand* c : run.Program().GetCommands())
    if (auto* g = KindAs<CclCHGVAR>(c))
      last = g;
  return last;
}

// The expression evaluated after the declarations.
CLRTConst Eval(ClRun& run) {
  run.InterpretAll(true);
  return run.Traverser()->EvaluateExpr(LastChgvar(run)->GetVALUE());
}

TEST(CLEvaluator, ExpressionsOfClText) {
  struct Case {
    const char* expr;
    std::string expected;
  };
  const Case cases[] = {
      {"%SST('ABCDEF' 2 3)", "'BCD' char"},
      {"%SST(&S 5)", "'EF' char"},
      {"%SST('ABCDEF' 5 9)", "'EF' char"},
      {"%SST('ABCDEF' 7 1)", "'' char"},
      {"%SST(&S 9 1)", "'' char"},
      {"%SST('ABCDEF' 0 2)", "nan"},
      {"%SST('ABCDEF' 2 (-1))", "nan"},
      {"%SST('ABCDEF' 2.9 2)", "'BC' char"},
      {"%SUBSTRING(&S 2 3)", "'BCD' char"},
      {"%SST(&E 1 2)", "nan"},
      {"%SST(&S 1 &E)", "nan"},
      {"%SST(&S)", "nan"},
      {"&S *CAT 'X'", "'ABCDEFX' char"},
      {"&S *BCAT &N", "'ABCDEF 1.50' char"},
      {"1 + 2 * 3", "7 (4,0,dec)"},
      {"-&N", "-1.5 (5,2,dec)"},
      {"&N / 0", "nan"},
      {"*NOT &L", "'0' bit"},
      {"&L *OR &L", "'1' bit"},
      {"&N = 1.5", "'1' char"},
      {"&N *GT 2", "'' char"},
      {"&N *NG 2", "'1' char"},
      {"&N *NL 2", "'' char"},
      {"&S = 'ABCDEF'", "'1' char"},
      {"&S < 'B'", "'1' char"},
      // Texts compare with the shorter padded with blanks, in the host's collating order.
      {"&S = 'ABCDEF   '", "'1' char"},
      {"&S *NE 'ABCDEF   '", "'' char"},
      {"&S *GT '123'", "'' char"},
      {"'a' < 'A'", "'1' char"},
      // A '0' or '1' text against a logical value compares as that logical value.
      {"&L *EQ '1'", "'1' char"},
      {"&L = '0'", "'' char"},
      {"&L > '0'", "'1' char"},
      {"&L = 'X'", "nan"},
      {"(&N = 1.5) *AND &L", "'1' bit"},
      {"*NOT (&N = 2)", "'1' bit"},
      {"&E", "nan"},
  };
  for (const Case& c : cases) {
    ClRun run(Program(std::string("CHGVAR VAR(&X) VALUE(") + c.expr + ")\n"));
    EXPECT_EQ(Describe(Eval(run)), c.expected) << c.expr;
  }
}

TEST(CLEvaluator, UnsupportedBuiltinIsReportedAndNotAConstant) {
  ClearUnsupportedBuiltinReports();
  ClRun run(Program("CHGVAR VAR(&X) VALUE(%SWITCH(10000000))\n"));
  EXPECT_EQ(Describe(Eval(run)), "nan");
  ASSERT_EQ(UnsupportedBuiltinReports().size(), 1u);
  EXPECT_EQ(UnsupportedBuiltinReports()[0].name, String("%SWITCH"));
  ClearUnsupportedBuiltinReports();
}

TEST(CLEvaluator, ChosenNodeValuesWinOverTheMemory) {
  ClRun run(Program("CHGVAR VAR(&X) VALUE(%SST(&E 1 &N))\nCHGVAR VAR(&X) VALUE(&N + &S)\n"
                    "CHGVAR VAR(&X) VALUE(&S)\n"));
  run.InterpretAll(true);
  auto var = [&](int nth, bool right) {
    int seen = 0;
    for (CclCommand* c : run.Program().GetCommands())
      if (auto* g = KindAs<CclCHGVAR>(c))
        if (++seen == nth) {
          CExpr* v = g->GetVALUE();
          if (auto* f = KindAs<CclFunc>(v))
            return f->GetParams()->GetAt(right ? 2 : 0);
          if (auto* b = KindAs<CclBinExpr>(v))
            return static_cast<CNode*>(right ? b->GetRight() : b->GetLeft());
          return static_cast<CNode*>(v);
        }
    return static_cast<CNode*>(nullptr);
  };
  auto valueOf = [&](int nth) {
    int seen = 0;
    for (CclCommand* c : run.Program().GetCommands())
      if (auto* g = KindAs<CclCHGVAR>(c))
        if (++seen == nth)
          return run.Traverser()->EvaluateExpr(g->GetVALUE());
    return CLRTConst::CreateNaN();
  };
  // An undefined length wins over a string operand that is not a constant.
  PutValue(run.NodeValues(), GetUID(var(1, true)), new CLRTConst(ctUndef));
  EXPECT_EQ(Describe(valueOf(1)), "undef");
  // Undefined on the right wins over not-a-constant on the left.
  PutValue(run.NodeValues(), GetUID(var(2, false)), new CLRTConst(ctNaN));
  PutValue(run.NodeValues(), GetUID(var(2, true)), new CLRTConst(ctUndef));
  EXPECT_EQ(Describe(valueOf(2)), "undef");
  // A chosen constant wins over what the memory holds.
  EXPECT_EQ(Describe(valueOf(3)), "'ABCDEF' char");
  PutValue(run.NodeValues(), GetUID(var(3, false)), new CLRTConst("ZZ"));
  EXPECT_EQ(Describe(valueOf(3)), "'ZZ' char");
  EXPECT_EQ(run.NodeValues().Count(), 4u);
}

TEST(CLInterpreter, AssignmentsAndSubstringTargets) {
  struct Case {
    const char* statement;
    const char* var;
    std::string expected;
  };
  const Case cases[] = {
      {"CHGVAR VAR(%SST(&S 2 3)) VALUE('XYZ')", "&S", "'AXYZEF' char"},
      {"CHGVAR VAR(%SUBSTRING(&S 5 2)) VALUE('XYZ')", "&S", "'ABCDXY' char"},
      // A shorter replacement is padded with blanks to the part's length.
      {"CHGVAR VAR(%SST(&S 2 3)) VALUE('X')", "&S", "'AX  EF' char"},
      // The replacement is first converted as if assigned to the string: 12 into *CHAR 6.
      {"CHGVAR VAR(%SST(&S 6 3)) VALUE(12)", "&S", "'ABCDE0' char"},
      {"CHGVAR VAR(%SST(&S 0 3)) VALUE('X')", "&S", "nan"},
      {"CHGVAR VAR(%SST(&S 2 3)) VALUE(&E)", "&S", "nan"},
      {"CHGVAR VAR(%SST(&E 2 3)) VALUE('X')", "&E", "nan"},
      {"CHGVAR VAR(&N) VALUE(&N * 2)", "&N", "3 (5,2,dec)"},
      {"CHGVAR VAR(&N) VALUE(&N * 1000)", "&N", "nan"},
      // A text variable holds its declared length (32 here), padded with blanks.
      {"CHGVAR VAR(&X) VALUE(&S *TCAT '!')", "&X", "'ABCDEF!                         ' char"},
      {"CHGVAR VAR(&L) VALUE(*NOT &L)", "&L", "'0' bit"},
      {"CHGVAR VAR(&E) VALUE(&S)", "&E", "'ABCD' char"},
      {"CHGVAR VAR(&E) VALUE(ABC)", "&E", "'ABC ' char"},
      // A built-in target that is not followed leaves its variable not a constant.
      {"CHGVAR VAR(%BIN(&S 1 2)) VALUE(5)", "&S", "nan"},
  };
  for (const Case& c : cases) {
    ClearUnsupportedBuiltinReports();
    ClRun run(Program(std::string(c.statement) + "\n"));
    run.InterpretAll();
    EXPECT_EQ(Describe(run.Value(c.var)), c.expected) << c.statement;
  }
  ClearUnsupportedBuiltinReports();
}

TEST(CLInterpreter, SubstringTargetKeepsDoubleByteCharactersWholeWhenExpected) {
  struct Case {
    bool mbcs;
    std::string expected;
  };
  for (const Case& c : {Case{false, "'A\x81"
                                    "CDEF' char"},
                        Case{true, "'ABCDEF' char"}}) {
    SetMBCSInputExpected(c.mbcs);
    ClRun run(Program("CHGVAR VAR(%SST(&S 2 1)) VALUE(X'8141')\n"));
    run.InterpretAll();
    EXPECT_EQ(Describe(run.Value("&S")), c.expected) << c.mbcs;
  }
  SetMBCSInputExpected(false);
}

TEST(CLInterpreter, UnsupportedTargetAnswersFalseAndReportsTheBuiltin) {
  ClearUnsupportedBuiltinReports();
  ClRun run(Program("CHGVAR VAR(%BIN(&S 1 2)) VALUE(5)\nCHGVAR VAR(&S) VALUE('Q')\n"));
  run.InterpretAll(true);
  CclCHGVAR* bin = nullptr;
  for (CclCommand* c : run.Program().GetCommands())
    if (auto* g = KindAs<CclCHGVAR>(c)) {
      bin = g;
      break;
    }
  EXPECT_FALSE(run.Interpreter().InterpretAssignment(bin->GetVAR(), bin->GetParamRef("VALUE")));
  ASSERT_EQ(UnsupportedBuiltinReports().size(), 1u);
  EXPECT_EQ(UnsupportedBuiltinReports()[0].name, String("%BIN"));
  EXPECT_EQ(Describe(run.Value("&S")), "nan");
  CclCHGVAR* q = LastChgvar(run);
  EXPECT_TRUE(run.Interpreter().InterpretAssignment(q->GetVAR(), q->GetParamRef("VALUE")));
  EXPECT_EQ(Describe(run.Value("&S")), "'Q     ' char");
  ClearUnsupportedBuiltinReports();
}

TEST(CLInterpreter, ExpressionStatementsRecordTheirValue) {
  ClRun run(Program("CHGVAR VAR(&X) VALUE(&N + 1)\n"));
  run.InterpretAll(true);
  CExpr* e = LastChgvar(run)->GetVALUE();
  NodeRef ref(e);
  EXPECT_TRUE(run.Interpreter().Interpret(&ref));
  RTConst* v = FindValue(run.ExprValues(), run.Runtime().FindSpecialKey(e));
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->IsUnique());
  EXPECT_EQ(Describe(CLRTConst::CopyOf(v)), "2.5 (4,2,dec)");
  // Other commands set what they set in ways not followed: they are not understood.
  NodeRef end(run.Program().GetCommands().back());
  EXPECT_FALSE(run.Interpreter().Interpret(&end));
  EXPECT_TRUE(run.Interpreter().Interpret(nullptr));
  EXPECT_FALSE(run.Interpreter().IsRefParameter(nullptr, nullptr));
  EXPECT_EQ(run.ExprValues().Count(), 1u);
}

TEST(CLLayout, SizesOfDeclarations) {
  struct Case {
    const char* type;
    long bits;
    const char* report;
  };
  const Case cases[] = {
      {"TYPE(*DEC) LEN(5 0)", 24, nullptr},
      {"TYPE(*DEC) LEN(6 2)", 32, nullptr},
      {"TYPE(*CHAR) LEN(10)", 80, nullptr},
      {"TYPE(*LGL)", 8, nullptr},
      {"TYPE(*PTR)", 128, nullptr},
      {"TYPE(*INT) LEN(2)", 16, nullptr},
      {"TYPE(*UINT) LEN(4)", 32, nullptr},
      {"TYPE(*INT) LEN(8)", 64, "type->GetSize() == 2 || type->GetSize() == 4"},
  };
  for (const Case& c : cases) {
    QuietReports reports;
    ClRun run(std::string("PGM\nDCL VAR(&V) ") + c.type + "\nENDPGM\n");
    std::unique_ptr<krnl::CmnMemoryLayout> layout(run.Runtime().AllocLayout());
    CclDCL* d = run.Decl("&V");
    layout->AddDeclaration(d);
    MemoryLayoutNode* n = layout->FindNode(d);
    ASSERT_NE(n, nullptr) << c.type;
    EXPECT_EQ(n->size, c.bits) << c.type;
    EXPECT_EQ(n->alignment, 8);
    EXPECT_EQ(n->type, d->GetVarType());
    ASSERT_EQ(layout->Roots().size(), 1u);
    EXPECT_EQ(layout->Roots()[0]->size, c.bits);
    EXPECT_EQ(layout->Roots()[0]->operation, 1);
    EXPECT_EQ(layout->Roots()[0]->charMark, 255);
    EXPECT_EQ(c.report != nullptr, reports.Has(c.report ? c.report : "")) << c.type;
    EXPECT_EQ(layout->GetDeclName(d), String("&V"));
    EXPECT_FALSE(layout->IsExternal(d));
  }
}

TEST(CLLayout, OneRootPerDeclarationAndSequencesMarked) {
  ClRun run(Program(""));
  std::unique_ptr<krnl::CmnMemoryLayout> layout(run.Runtime().AllocLayout());
  CclDCL* s = run.Decl("&S");
  CclDCL* n = run.Decl("&N");
  run.DeclSequences().FindOrInsert(n)->value = nullptr;
  layout->AddDeclaration(s);
  layout->AddDeclaration(s);
  layout->AddDeclaration(n);
  ASSERT_EQ(layout->Roots().size(), 2u);
  EXPECT_EQ(layout->Roots()[0]->operation, 1);
  EXPECT_EQ(layout->Roots()[1]->operation, 2);
  // A node that is not a DCL is reported and gets no size.
  QuietReports reports;
  CclCommand* end = run.Program().GetCommands().back();
  MemoryLayoutNode* odd =
      static_cast<cl::MemoryLayout*>(layout.get())->LayOut(end, nullptr, 0, nullptr);
  EXPECT_TRUE(reports.Has("false"));
  EXPECT_FALSE(odd->HasSize());
  EXPECT_EQ(layout->FindNode(end), odd);
}

TEST(CLRuntime, KeysLocationsAndQueries) {
  ClRun run(Program("CHGVAR VAR(&X) VALUE(&S)\n"));
  CLRuntime& rt = run.Runtime();
  CclDCL* s = run.Decl("&S");
  CclDCL* x = run.Decl("&X");
  CNode* use = LastChgvar(run)->GetVALUE();
  run.Aliases()[s] = 0;
  EXPECT_EQ(rt.FindVarKey(s), 1u);
  EXPECT_EQ(rt.FindVarKey(use), 1u);
  EXPECT_EQ(rt.FindVarKey(x), rt.FindSpecialKey(x));
  EXPECT_EQ(rt.FindVarKey(LastChgvar(run)->GetVAR()), rt.FindSpecialKey(x));
  EXPECT_EQ(rt.FindSpecialKey(x), GetUID(x) | 0x80000000u);
  EXPECT_EQ(rt.FindVarKey(LastChgvar(run)), rt.FindSpecialKey(LastChgvar(run)));

  EXPECT_EQ(rt.GetDeclType(s), s->GetVarType());
  EXPECT_EQ(rt.GetDeclName(s), String("&S"));
  EXPECT_EQ(rt.GetVarDecl(use), s);
  EXPECT_FALSE(rt.ForceBlock(s));
  EXPECT_TRUE(rt.IsPointerType(rt.GetPointerType()));
  EXPECT_EQ(static_cast<CclType*>(rt.GetPointerType())->GetSize(), 16);
  EXPECT_FALSE(rt.IsPointerType(s->GetVarType()));
  EXPECT_FALSE(rt.IsPointerType(nullptr));

  MemoryArea area = run.Traverser()->LocateRef(use, false);
  EXPECT_EQ(area.key, 1u);
  EXPECT_EQ(area.decl, s);
  EXPECT_EQ(area.size, 48);
  EXPECT_TRUE(area.IsWhole());
  // Only a variable may be located when the caller asks for the check.
  CNode* literal = run.Decl("&N")->GetVALUE();
  EXPECT_THROW(run.Traverser()->LocateRef(literal, true), EBadExpression);
  EXPECT_EQ(run.Traverser()->GetRefDecl(use, nullptr, nullptr, true), s);
  EXPECT_FALSE(run.Traverser()->IsIndirectRef(use));
  EXPECT_EQ(run.Traverser()->NormalizeExpr(use), use);
}

TEST(CLRuntime, ValuesToTextAndEvaluationForTheEngine) {
  ClRun run(Program("CHGVAR VAR(&X) VALUE(&S)\n"));
  run.InterpretAll(true);
  struct Case {
    RTConst* value;
    std::string text;
    int type;
  };
  Case cases[] = {
      {CLRTConst(cl::ArithmData(1.5, 3, 2, true)).Clone(), "1.50", 1},
      {CLRTConst("AB").Clone(), "AB", 1},
      {CLRTConst(ctNaN).Clone(), "KS_UNDEF", 0},
  };
  for (Case& c : cases) {
    String text;
    int type = 0;
    run.Traverser()->ValueToText(c.value, &type, nullptr, nullptr, nullptr, nullptr, &text);
    EXPECT_EQ(text.str(), c.text);
    EXPECT_EQ(type, c.type);
  }
  RTConst* owned = run.Interpreter().Evaluate(LastChgvar(run)->GetVALUE());
  EXPECT_EQ(Describe(CLRTConst::Catch(owned)), "'ABCDEF' char");
  NodeRef notExpr(LastChgvar(run));
  QuietReports reports;
  EXPECT_TRUE(CLRTConst::Catch(run.Traverser()->Evaluate(&notExpr)).IsNaN());
}

TEST(CLRuntime, PoolMakesClConstants) {
  ClRun run(Program(""));
  std::unique_ptr<RTConstPoolBase> pool(run.Runtime().AllocPool());
  EXPECT_EQ(pool->ElementSize(), sizeof(CLRTConst));
  EXPECT_EQ(pool->NaNPrototype(), &CLRTConst::NaNPrototype);
  EXPECT_EQ(pool->UndefPrototype(), &CLRTConst::UndefPrototype);
  EXPECT_EQ(RTConstPoolBase::Current(), pool.get());
  struct Case {
    RTConst* made;
    std::string expected;
  };
  const Case cases[] = {
      {pool->CreateByKind(ctUndef), "undef"},
      {pool->CreateFromLong(-42), "-42 (2,0,dec)"},
      {pool->CreateFromCNode(run.Decl("&S")->GetVALUE()), "'ABCDEF' char"},
      {pool->CreateFromCNode(run.Decl("&S")->GetVarType()), "'' char"},
      {RTConst::GetNaN(), "nan"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(dynamic_cast<CLRTConst*>(c.made), nullptr) << c.expected;
    EXPECT_EQ(Describe(CLRTConst::Catch(c.made)), c.expected);
  }
}

TEST(CLRuntime, SingletonIsSetReplacedAndCleared) {
  EXPECT_EQ(CLRuntime::GetInstance(), nullptr);
  NodeIntMap m1, m2;
  DeclSeqMap m3(CompareNodes, GetKeyFromNode);
  auto* first = new CLRuntime(&m1, &m2, &m3, String(), "Off");
  EXPECT_EQ(CLRuntime::instance, first);
  EXPECT_EQ(first->GetAliasMap(), &m1);
  EXPECT_EQ(first->GetDeclSequences(), &m3);
  EXPECT_EQ(first->GetTraceSwitch(), String("Off"));
  {
    // A copy neither becomes the instance nor clears it when it goes.
    CLRuntime copy(*first);
    EXPECT_EQ(CLRuntime::instance, first);
    EXPECT_EQ(copy.GetAliasMap(), &m1);
  }
  EXPECT_EQ(CLRuntime::instance, first);
  // Replacing the runtime: the previous one goes first, through the base.
  krnl::CmnRuntime* previous = CLRuntime::instance;
  delete previous;
  EXPECT_EQ(CLRuntime::instance, nullptr);
  auto* second = new CLRuntime();
  EXPECT_EQ(CLRuntime::GetInstance(), second);
  EXPECT_EQ(second->GetAliasMap(), nullptr);
  EXPECT_EQ(second->GetName(), String());
  EXPECT_EQ(second->GetTraceSwitch(), String("Off"));
  delete second;
  EXPECT_EQ(CLRuntime::GetInstance(), nullptr);
}

} // namespace
