// The RPG data-flow objects over RPG text: tree queries by node kind, the control-flow graphs of
// every control-flow operation with their true branches, the call graph, def/use sets per
// statement family and the initial values.
#include <gtest/gtest.h>

#include <iostream>

#include "analysis/engine/dfa/CPConfig.h"

#include "analysis/plinthar/tests/PlintharFixture.h"

using plinthar::AliasAnalyzer;
using plinthar::ProgCFGBuilder;
using plinthar::TreeInfo;

namespace {

using namespace krnl;
using namespace rpgdfa;

const std::string kFlow = R"(**FREE
dcl-s i int(10);
dcl-s n int(10) inz(3);
dcl-s s char(10);
dcl-ds rec qualified;
  a char(5);
  b packed(5: 0);
end-ds;
dcl-s arr char(2) dim(5);

dow n < 10;
  n += 1;
  if n = 5;
    iter;
  endif;
  if n = 8;
    leave;
  endif;
enddo;
select;
  when n = 1;
    s = 'ONE';
  other;
    s = 'MANY';
endsl;
monitor;
  n = n / i;
on-error;
  n = 0;
endmon;
for i = 1 to 3;
  arr(i) = 'X';
endfor;
exsr Sub1;
return;
begsr Sub1;
  s = 'S';
endsr;
)";

const std::string kCalls = R"(**FREE
dcl-pr A end-pr;
dcl-pr B int(10);
end-pr;
dcl-pr C end-pr;
dcl-pr D end-pr;
dcl-s x int(10);
x = B();
exsr Run;
return;
begsr Run;
  A();
endsr;
dcl-proc A;
  x = B() + B();
end-proc;
dcl-proc B;
  dcl-pi *n int(10);
  end-pi;
  return 1;
end-proc;
dcl-proc C;
  D();
end-proc;
dcl-proc D;
end-proc;
)";

// Finds the first declaration of that name on one level; subfields are reached through Sub. The
// comparison uses the upper-case name, so callers must pass capitals even where the source is
// written in small letters. A null sequence and a missing name both give null.
CrpgDeclare* Decl(CSequence* decls, const std::string& name) {
  for (NodeRef* r = decls ? decls->GetFirst() : nullptr; r; r = r->next)
    if (auto* d = RpgAs<CrpgDeclare>(r->node); d && d->GetUpperName() == String(name))
      return d;
  return nullptr;
}
// A null structure is passed on as a null sequence, so a lookup nested in another gives null
// instead of failing when the outer name is missing.
CrpgDeclare* Sub(CrpgDeclare* ds, const std::string& name) {
  return Decl(ds ? ds->GetSubDeclarations() : nullptr, name);
}

// Every edge of a procedure's graph matches the program model's and is sequential.
void ExpectSameEdges(RpgAnalysis& a, CrpgProcedure* proc) {
  // An ASSERT in a helper leaves only the helper: the calling test records the failure and goes
  // on.
  CFGraphType* g = a.CFG().GetCFG(proc);
  ASSERT_NE(g, nullptr);
  const CCfg& cfg = *a.Model().findProcedure(proc)->getCfg();
  EXPECT_EQ(g->GetOperatorsNum(), cfg.size());
  // The entry is the procedure node itself, while the exit is the node that closes the model's
  // graph.
  EXPECT_EQ(g->GetEntry(), proc);
  EXPECT_EQ(g->GetExit(), cfg.getClosingNode()->getData());
  for (BreGraphNode* n : cfg.getNodes()) {
    // Both sides are vectors, so the order of the successors and any duplicates must agree, not
    // just the set.
    std::vector<CNode*> want = cfg.Successors(n->getData()), got;
    for (const CFGEdge& e : g->Succs(n->getData())) {
      got.push_back(e.to);
      // The label -1 is what marks an edge as sequential here.
      EXPECT_EQ(e.label, -1) << Label(n->getData());
    }
    EXPECT_EQ(got, want) << Label(n->getData());
    auto it = g->TrueBranches().find(n->getData());
    // A node without a true branch is absent from the map, which is compared as null with the
    // model's answer. A branch known to one side alone therefore fails too.
    EXPECT_EQ(it == g->TrueBranches().end() ? nullptr : it->second,
              cfg.TrueSuccessor(n->getData()))
        << Label(n->getData());
  }
}

// One expected node of a graph. The successors are labels in edge order, joined by a comma and a
// blank, so "12 EVAL, 20 SELECT" and its reverse are different expectations.
struct FlowRow {
  const char* stmt;
  const char* succs;
  const char* whenTrue; // the true branch, or null
};

// Looks each row's statement up by its label and checks its edges and true branch.
void ExpectRows(CFGraphType* g, const std::vector<FlowRow>& rows) {
  for (const FlowRow& row : rows) {
    // The search does not stop at a match, so if two nodes share a label the last one is checked.
    // A label that is not found ends the helper and leaves the later rows unchecked.
    CNode* n = nullptr;
    for (CNode* c : g->Nodes())
      if (Label(c) == row.stmt)
        n = c;
    ASSERT_NE(n, nullptr) << row.stmt;
    EXPECT_EQ(Succs(g, n), row.succs) << row.stmt;
    auto it = g->TrueBranches().find(n);
    EXPECT_EQ(it == g->TrueBranches().end() ? "none" : Label(it->second),
              row.whenTrue ? row.whenTrue : "none")
        << row.stmt;
  }
}

TEST(PlintharTreeInfo, QueriesByNodeKind) {
  RpgAnalysis a(kFlow);
  TreeInfo& info = a.Info();
  CrpgProgram* program = a.Tree().GetProgram();
  CrpgProcedure* main = program->GetMainline();
  CrpgDeclare* n = Decl(program->GetDeclarations(), "N");
  CrpgDeclare* rec = Decl(program->GetDeclarations(), "REC");
  CrpgDeclare* b = Sub(rec, "B");
  ASSERT_TRUE(n && rec && b);
  // These lines refer to the text of kFlow: 12 is n += 1 and 32 is arr(i) = 'X', which supply the
  // plain variable, the array element and the literal for the table.
  auto* eval = RpgAs<CrpgStmtEval>(a.At(12, "EVAL"));
  auto* slice = RpgAs<CrpgStmtEval>(a.At(32, "EVAL"));
  ASSERT_TRUE(eval && slice);
  CNode* var = eval->GetLhs();
  CNode* elem = slice->GetLhs();
  CNode* literal = slice->GetRhs();
  CNode* dow = a.At(11, "DOW");
  CNode* ifs = a.At(13, "IF");
  CNode* ret = a.At(35, "RETURN");
  CNode* forLoop = a.At(31, "FOR");
  // procedure, normal procedure, declaration, statement, variable, expression, return, if,
  // do, complex do, parameter declaration
  auto bits = [&](CNode* x) {
    std::string out;
    // One digit per query in this order, ending with IsCall. The DOW's "000100001100" thus reads
    // as statement, do and complex do, while the FOR's "000100000100" is a statement and a complex
    // do but no plain do.
    for (bool v : {info.IsProcedure(x), info.IsNormalProcedure(x), info.IsDeclaration(x),
                   info.IsStatement(x), info.IsVariable(x), info.IsExpression(x),
                   info.IsReturnStmt(x), info.IsIfStmt(x), info.IsDoStmt(x),
                   info.IsComplexDoStmt(x), info.IsParamDeclare(x), info.IsCall(x)})
      out += v ? '1' : '0';
    return out;
  };
  const struct {
    const char* what;
    CNode* node;
    const char* bits;
  } rows[] = {
      {"null", nullptr, "000000000000"},
      {"program", program, "000000000000"},
      {"mainline", main, "110000000000"},
      {"field", n, "001000000000"},
      {"subfield", b, "001000000000"},
      {"variable", var, "000011000000"},
      {"array element", elem, "000011000000"},
      {"literal", literal, "000001000000"},
      {"EVAL", eval, "000100000000"},
      {"DOW", dow, "000100001100"},
      {"FOR", forLoop, "000100000100"},
      {"IF", ifs, "000100010000"},
      {"RETURN", ret, "000100100000"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(bits(row.node), row.bits) << row.what;
  EXPECT_EQ(TreeInfo::MxProcedure(), main->Kind().mark + CrpgNode::iFamily);

  EXPECT_EQ(info.GetDeclParent(n), nullptr);
  EXPECT_EQ(info.GetDeclParent(b), rec);
  EXPECT_EQ(info.GetDeclParent(nullptr), nullptr);
  // The upper declaration of a subfield is its structure, and that of a top-level declaration is
  // itself, whereas GetDeclParent gives null at the top.
  EXPECT_EQ(info.GetUpperDeclare(b), rec);
  EXPECT_EQ(info.GetUpperDeclare(rec), rec);
  EXPECT_EQ(info.GetVarDeclare(var), n);
  // A declaration may be passed in place of a variable and comes back unchanged.
  EXPECT_EQ(info.GetVarDeclare(n), n);
  EXPECT_EQ(info.GetDeclareByNode(literal, false), nullptr);
  // The name keeps the spelling of the source, although the lookup above used "B".
  EXPECT_EQ(info.GetDeclName(b), String("b"));
  EXPECT_EQ(info.GetProcedureBody(main), main->GetBody());
  EXPECT_EQ(info.GetProcedureBody(n), nullptr);
  EXPECT_EQ(info.GetReturnValue(ret), nullptr);
  EXPECT_EQ(info.GetDoUntil(dow), static_cast<CrpgStmtDow*>(dow)->GetBody()->GetCondition());
  EXPECT_FALSE(info.IsBadDecl(nullptr));
  EXPECT_FALSE(info.IsBadDecl(n));

  // An array element with one index that is the given node.
  auto* s = static_cast<CrpgSlice*>(elem);
  // Both start at -1, so the 0 and 1 expected below can come only from the call.
  int low = -1, high = -1;
  ASSERT_TRUE(info.GetArrayIndexBounds(elem, s->GetIndexes()->GetAt(0), low, high));
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 1);
  std::vector<std::pair<CExpr*, CNode*>> pairs;
  info.GatherIndices(elem, pairs, true);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(VarText(pairs[0].first), "I");
  EXPECT_EQ(pairs[0].second, elem);

  // Identities are registry ids that lead back to the node.
  EXPECT_EQ(GetNodeByUID(GetUID(b)), b);
  // Asking twice must give the same node, not a new constant for each call.
  EXPECT_EQ(info.GetDummyConst(), info.GetDummyConst());
  EXPECT_TRUE(RpgAs<CrpgConst>(info.GetDummyConst()));
}

TEST(PlintharTreeInfo, NullsBadDeclarationsNamesAndDeclarationEnds) {
  QuietScope quiet;
  TreeInfo none(nullptr);
  // The second argument decides whether a null node is reported: false is silent and true adds one
  // assertion report. The result is null both times.
  EXPECT_EQ(none.GetVarByNode(nullptr, false), nullptr);
  EXPECT_TRUE(AssertionReports().empty());
  EXPECT_EQ(none.GetVarByNode(nullptr, true), nullptr);
  ASSERT_EQ(AssertionReports().size(), 1u);
  EXPECT_EQ(AssertionReports()[0].text, "Node");
  // The other queries take null quietly and answer with null or an empty name. The report count at
  // the end of the test confirms that none of them adds to the single report above.
  EXPECT_EQ(none.GetUpperDeclare(nullptr), nullptr);
  EXPECT_EQ(none.GetDeclName(nullptr), String());
  EXPECT_EQ(none.GetProcName(nullptr), String());

  Pool pool;
  // The scope is opened before the first node is created with new; the test deletes none of the
  // nodes itself.
  PoolScope scope(pool);
  auto* root = new CSequence();
  // The unnamed procedure comes first, so that finding "SECOND" shows that procedures without a
  // name are passed over.
  auto* first = new CrpgProcedure(String(), false);
  auto* second = new CrpgProcedure("SECOND", false);
  root->AddNext(first);
  root->AddNext(second);
  // The variables are named after their end in bits: 40 + 40 = 80 for this one and 0 + 48 = 48 for
  // the next. The highest end must therefore add offset and size: the largest size alone would
  // give 48, and so would the end of the one added later.
  auto* d80 = new CrpgDeclare("A", rdStandalone, new CrpgCharacterFormat(5));
  d80->SetOffset(40);
  d80->SetSize(40);
  auto* d48 = new CrpgDeclare("B", rdStandalone, new CrpgBadType());
  d48->SetOffset(0);
  d48->SetSize(48);
  // A declaration without a type is not a bad one; only the explicit bad type of d48 counts as
  // that.
  auto* untyped = new CrpgDeclare("C", rdStandalone, nullptr);
  root->AddNext(d80);
  root->AddNext(d48);
  root->AddNext(untyped);
  TreeInfo info(root);
  EXPECT_EQ(info.GetProcName(root), String("SECOND"));
  EXPECT_EQ(info.GetHighestDeclEnd(), 80);
  EXPECT_TRUE(info.IsBadDecl(d48));
  EXPECT_FALSE(info.IsBadDecl(d80));
  EXPECT_FALSE(info.IsBadDecl(untyped));
  EXPECT_EQ(info.GetBitSize(d48), 48u);
  EXPECT_EQ(info.GetBitOffset(d80), 40u);
  // The new variable must lead back to the declaration it was made for.
  CExpr* v = info.SpawnNewVar(d80);
  EXPECT_EQ(info.GetVarDeclare(v), d80);
  EXPECT_TRUE(AssertionReports().size() == 1u);
}

TEST(PlintharCFG, EveryControlFlowOperationOfFreeForm) {
  RpgAnalysis a(kFlow);
  CrpgProcedure* main = a.Tree().GetProgram()->GetMainline();
  ExpectSameEdges(a, main);
  ExpectRows(a.CFG().GetCFG(main),
             {
                 {"proc TEST", "11 DOW", nullptr},
                 {"11 DOW test", "12 EVAL, 20 SELECT", "12 EVAL"},
                 {"13 IF", "13 THEN, 15 ENDIF", "13 THEN"},
                 {"14 ITER", "11 DOW test", nullptr},
                 {"17 LEAVE", "20 SELECT", nullptr},
                 {"19 ENDDO", "11 DOW test", nullptr},
                 {"21 WHEN", "22 EVAL, 23 OTHER", "22 EVAL"},
                 {"22 EVAL", "25 ENDSL", nullptr},
                 {"23 OTHER", "24 EVAL", nullptr},
                 {"26 MONITOR body", "27 EVAL, 28 ON-ERROR", nullptr},
                 {"27 EVAL", "28 ON-ERROR, 30 ENDMON", nullptr},
                 {"28 ON-ERROR", "29 EVAL", nullptr},
                 {"31 FOR test", "32 EVAL, 34 EXSR", "32 EVAL"},
                 {"33 ENDFOR", "31 FOR test", nullptr},
                 {"34 EXSR", "36 BEGSR", nullptr},
                 {"38 ENDSR", "35 RETURN", nullptr},
                 {"35 RETURN", "end", nullptr},
             });
  CFGraphType* g = a.CFG().GetCFG(main);
  EXPECT_FALSE(g->IsUnreachable(g->GetExit()));
}

TEST(PlintharCFG, FixedFormJumpsCasesAndSubroutines) {
  QuietScope quiet;
  // The labels below carry the line numbers of the fixture file, so an edit to that file that
  // shifts its lines must be followed here.
  RpgAnalysis a(ReadText(std::string(RPG_FIXTURE_DIR) + "/LEGACY.rpgle"));
  CrpgProcedure* main = a.Tree().GetProgram()->GetMainline();
  ExpectSameEdges(a, main);
  ExpectRows(a.CFG().GetCFG(main),
             {
                 // *INZSR runs first, then the calculations.
                 {"proc TEST", "41 BEGSR", nullptr},
                 {"43 ENDSR", "10 KLIST", nullptr},
                 {"15 WHENEQ", "16 MOVE, 17 OTHER", "16 MOVE"},
                 {"20 CASEQ", "35 BEGSR, 21 CASGT", "35 BEGSR"},
                 {"21 CASGT", "38 BEGSR, 22 ENDCS", "38 BEGSR"},
                 {"37 ENDSR", "22 ENDCS", nullptr},
                 {"23 DO test", "24 IFEQ, 28 TAG", "24 IFEQ"},
                 {"24 IFEQ", "24 THEN, 26 END", "24 THEN"},
                 {"25 GOTO", "28 TAG", nullptr},
                 {"34 RETURN", "end", nullptr},
             });
  // The procedure called from an expression of the mainline is live and reached.
  CrpgProcedure* calc = a.Procedure("Calc");
  ASSERT_NE(calc, nullptr);
  ExpectSameEdges(a, calc);
  CallGraphNode* node = a.CFG().FindCallGraphNode(calc);
  ASSERT_NE(node, nullptr);
  EXPECT_FALSE(node->unreachable);
  EXPECT_EQ(a.CFG().GetMainNode()->proc, main);
  ASSERT_EQ(a.CFG().CallSiteOrder().size(), 1u);
  EXPECT_EQ(Label(a.CFG().CallSiteOrder()[0]), "33 EVAL");
}

TEST(PlintharCFG, CallGraphOfLiveProceduresAndSubroutines) {
  RpgAnalysis a(kCalls);
  ProgCFGBuilder& cfg = a.CFG();
  // Written out as text so that one comparison covers the order of the nodes, their callees and
  // the reachability: each node is followed by a colon, its callees and a semicolon. A calls B
  // twice in one expression, yet B is listed once under it.
  std::string graph;
  for (const auto& n : cfg.GetCallGraph()->Nodes()) {
    graph += Label(n->proc) + (n->unreachable ? " unreachable" : "") + ":";
    for (CallGraphNode* c : n->callees)
      graph += " " + Label(c->proc);
    graph += ";";
  }
  // C and D are never called from the mainline: no node, no graph. B, called three times from
  // two procedures, has one node; A is called from a subroutine of the mainline.
  EXPECT_EQ(graph, "proc TEST: proc B proc A;proc B:;proc A: proc B;");
  EXPECT_EQ(cfg.GetCFG(a.Procedure("C")), nullptr);
  EXPECT_EQ(cfg.GetCFG(a.Procedure("D")), nullptr);
  EXPECT_EQ(cfg.Procedures().size(), 3u);
  EXPECT_EQ(cfg.GetMainOptionProc(), a.Tree().GetProgram()->GetMainline());
  std::string sites;
  for (CNode* site : cfg.CallSiteOrder())
    sites += Label(site) + ">" + a.Info().GetCalleeName(site).str() + " " +
             (a.Info().IsCall(site) ? "call;" : "no;");
  EXPECT_EQ(sites, "8 EVAL>B call;12 CALLP>A call;15 EVAL>B call;");
  // The statement after a call is where the callee returns to.
  CFGraphType* g = cfg.GetCFG(a.Tree().GetProgram()->GetMainline());
  EXPECT_EQ(Label(g->CallToNext()[a.At(8, "EVAL")]), "9 EXSR");
  // Building a procedure's graph twice keeps one.
  cfg.ConnectUpperLevelProcs();
  EXPECT_EQ(cfg.Procedures().size(), 3u);
  AliasAnalyzer aliases(&a.DFA());
  // Building the analysis leaves the factory's alias analyzer without declarations, and a fresh
  // one has nothing to do for the program node.
  EXPECT_FALSE(aliases.ProcessNode(a.Tree().GetProgram(), nullptr));
  EXPECT_TRUE(a.DFA().GetAliasAnalyzer()->Declarations().empty());
}

TEST(PlintharCFG, DeepNestingAndLongExpressions) {
  // Blocks nested as deep as the reader takes them, with a long condition at the bottom.
  std::string text = "**FREE\ndcl-s n int(10);\n";
  const int depth = 90;
  // Even levels open an IF and odd ones a DOW: "if n = 0;" and then "dow n < 1;". The innermost
  // level, 89, is therefore a loop, so the LEAVE at the bottom stands directly inside one.
  for (int i = 0; i < depth; ++i)
    text += i % 2 ? "dow n < " + std::to_string(i) + ";\n" : "if n = " + std::to_string(i) + ";\n";
  // An assignment that adds up 400 reads of n. None of them is a condition operand, so they must
  // not raise the count below.
  text += "n = n";
  for (int i = 0; i < 399; ++i)
    text += " + n";
  text += ";\nleave;\n";
  // The blocks are closed from the inside out, with the same odd and even rule that opened them.
  for (int i = depth - 1; i >= 0; --i)
    text += i % 2 ? "enddo;\n" : "endif;\n";
  RpgAnalysis a(text);
  CrpgProcedure* main = a.Tree().GetProgram()->GetMainline();
  ExpectSameEdges(a, main);
  CmnVarUsageInfo* u = a.DFA().GetVarUsage(main);
  ASSERT_NE(u, nullptr);
  // Counts the used operands that are marked as condition operands. Each of the 90 nested
  // conditions compares n with a number and adds one, which gives exactly depth.
  size_t conditions = 0;
  for (const auto& r : u->Statements())
    for (CNode* op : r->useOps)
      conditions += u->ConditionOperands().count(op);
  EXPECT_EQ(conditions, static_cast<size_t>(depth));
}

TEST(PlintharCFG, DeadProceduresGetNoNodeAndNoGraph) {
  // A module without a mainline: the procedure nothing calls is dead, the exported one is not.
  RpgAnalysis a("**FREE\nctl-opt nomain;\ndcl-proc P;\nend-proc;\ndcl-proc Q export;\n"
                "end-proc;\n");
  // An export can be called from outside the module, so Q is kept without a caller, while P has
  // neither a node nor a graph.
  ProgCFGBuilder& cfg = a.CFG();
  EXPECT_EQ(cfg.FindCallGraphNode(a.Procedure("P")), nullptr);
  EXPECT_EQ(cfg.GetCFG(a.Procedure("P")), nullptr);
  ASSERT_NE(cfg.GetCFG(a.Procedure("Q")), nullptr);
  EXPECT_NE(cfg.FindCallGraphNode(a.Procedure("Q")), nullptr);
}

// The expected sets of one statement, as names joined by blanks in the order they were gathered.
// Order and repeats both count: "Y Y" means that Y was recorded twice.
struct UseDefRow {
  const char* stmt;
  const char* defs;
  const char* uses;
  const char* unknown; // defined without the interpreter following it
  bool condition;      // a condition operand is marked
};

void ExpectUseDef(CmnVarUsageInfo* u, const std::vector<UseDefRow>& rows) {
  ASSERT_NE(u, nullptr);
  for (const UseDefRow& row : rows) {
    // As in ExpectRows, the last statement with the label is taken, and a missing one ends the
    // helper.
    StmtUsage* r = nullptr;
    for (const auto& s : u->Statements())
      if (Label(s->stmt) == row.stmt)
        r = s.get();
    ASSERT_NE(r, nullptr) << row.stmt;
    EXPECT_EQ(Join(r->defVars), row.defs) << row.stmt;
    EXPECT_EQ(Join(r->useVars), row.uses) << row.stmt;
    EXPECT_EQ(Join(r->unknownDefVars), row.unknown) << row.stmt;
    // One marked operand is enough, so a row says whether the statement tests something and not
    // how many of its operands do.
    bool marked = false;
    for (CNode* op : r->useOps)
      marked = marked || u->ConditionOperands().count(op) != 0;
    EXPECT_EQ(marked, row.condition) << row.stmt;
  }
}

TEST(PlintharUseDef, FixedFormFamilies) {
  RpgAnalysis a(ReadText(std::string(PLINTHAR_FIXTURE_DIR) + "/USEDEF.rpgle"));
  CrpgProcedure* main = a.Tree().GetProgram()->GetMainline();
  // IFEQ and its THEN node read the same variables, but the comparison is marked on the IFEQ
  // alone, so a condition is not counted twice. The DO defines its index in the node before the
  // loop, and its test node reads no variable here.
  ExpectUseDef(a.DFA().GetVarUsage(main),
               {
                   {"16 EVAL", "A", "B", "", false},
                   {"17 EVAL", "A", "A B", "", false},
                   // ADD without factor 1 adds to the result.
                   {"18 ADD", "A", "B A", "", false},
                   {"19 MOVE", "Y", "X Y", "", false},
                   // A write into an element reads the index and the rest of the array; a
                   // write into a subfield reads the rest of its structure.
                   {"20 EVAL", "ARR()", "I ARR()", "", false},
                   {"21 EVAL", "SUBA", "SUBA", "", false},
                   // File input sets the record's fields and its indicators.
                   {"22 CHAIN", "*IN90 REGION ITEM", "A", "*IN90 REGION ITEM", false},
                   {"23 READ", "*IN91 REGION ITEM", "", "*IN91 REGION ITEM", false},
                   // A parameter passed by reference may come back changed.
                   {"24 CALL", "Y", "Y Y", "Y", false},
                   {"26 EXEC SQL", "Y", "A", "Y", false},
                   {"29 DO", "I", "", "I", false},
                   {"29 DO test", "", "", "", false},
                   {"31 IFEQ", "", "A B", "", true},
                   {"31 THEN", "", "A B", "", false},
                   {"33 CASEQ", "", "A B", "", true},
                   {"36 WHENEQ", "", "A", "", true},
                   {"38 DOW test", "", "A", "", true},
                   {"40 DIV", "A", "B", "", false},
                   // MVR reads what its DIV read and set.
                   {"41 MVR", "I", "B A", "", false},
                   {"43 FOR", "I", "", "I", false},
                   {"45 DOU test", "", "A", "", true},
                   {"48 RETURN", "", "", "", false},
               });
}

TEST(PlintharUseDef, FreeFormSqlParametersAndSwitch) {
  const std::string text = R"(**FREE
dcl-pr Upd extpgm('UPD');
  p1 char(10);
  p2 char(10) const;
end-pr;
dcl-s c1 char(10);
dcl-s c2 char(10);
dcl-s total packed(7: 2);
exec sql declare cur cursor for select name from t;
exec sql fetch cur into :c1;
exec sql set :total = 5;
Upd(c1: c2);
if total > 0 and c1 <> *blanks;
  total = 0;
endif;
return;
)";
  {
    // The block ends this analysis before the next one is built with a different configuration.
    RpgAnalysis a(text);
    CrpgProcedure* main = a.Tree().GetProgram()->GetMainline();
    CmnVarUsageInfo* u = a.DFA().GetVarUsage(main);
    ExpectUseDef(u, {
                        {"10 EXEC SQL", "C1", "", "C1", false},
                        {"11 EXEC SQL", "TOTAL", "", "TOTAL", false},
                        // Only the parameter passed by reference comes back changed.
                        {"12 CALLP", "C1", "C1 C2 C1 C2", "C1", false},
                        {"13 IF", "", "TOTAL C1", "", true},
                    });
    // The SQL statement under EXEC SQL: a FETCH defines its host variables.
    auto* fetch = RpgAs<CrpgStatement>(a.At(10, "EXEC SQL"));
    ASSERT_NE(fetch, nullptr);
    StmtUsage record;
    // Gathers from the inner SQL part directly into an empty record, which must give the same
    // definition as the row for the whole EXEC SQL statement. The cast is needed because
    // GetVarUsage returns the common base type.
    static_cast<plinthar::VarUsageInfo*>(u)->GatherStatement(record, fetch->GetPart("SQL"));
    EXPECT_EQ(Join(record.defVars), "C1");
    EXPECT_EQ(Join(record.unknownDefVars), "C1");
  }
  {
    // With the switch on, no operands are kept and nothing is marked.
    CPConfiguration saved = CPCfg;
    CPCfg.CPSwitch1 = 1;
    RpgAnalysis a(text);
    CmnVarUsageInfo* u = a.DFA().GetVarUsage(a.Tree().GetProgram()->GetMainline());
    ASSERT_NE(u, nullptr);
    for (const auto& r : u->Statements()) {
      EXPECT_TRUE(r->defOps.empty() && r->useOps.empty()) << Label(r->stmt);
    }
    EXPECT_TRUE(u->ConditionOperands().empty());
    EXPECT_TRUE(u->RelevantNodes().empty());
    CPCfg = saved;
  }
}

// The values a declaration starts from: each literal quoted ('' for blanks of n characters is
// written b<n>), "unknown" for an empty list, "none" for no entry.
std::string Seeds(const plinthar::InitialValues& seeds, CNode* proc, CNode* decl) {
  // The two kinds of missing value must stay apart: a null list means the procedure has no entry
  // for the declaration, and an empty one means there is an entry whose value is not known.
  const plinthar::ValueList* list = seeds.Values(proc, decl);
  if (!list)
    return "none";
  if (list->empty())
    return "unknown";
  std::string out;
  for (CNode* v : *list) {
    auto* c = RpgAs<CrpgConst>(v);
    // A value that is not a constant shows up as the name of its node kind, so it cannot pass for
    // a literal.
    std::string text = c ? c->GetValue().str() : v->Kind().name;
    // Four blanks become b4, which makes lengths readable in the tables. An empty text is left as
    // it is, so the varying default appears as '' and not as b0.
    if (!text.empty() && text.find_first_not_of(' ') == std::string::npos)
      text = "b" + std::to_string(text.size());
    out += (out.empty() ? "" : " ") + ("'" + text + "'");
  }
  return out;
}

// The field lengths decide the expected texts: 'ABC' in char(8) gains five blanks, 'AB' in char(4)
// two and 'X' in char(2) one. The structure PLAIN takes 3 bytes of characters and 5 zoned digits,
// which makes its 8 blanks.
const std::string kInitials = R"(**FREE
dcl-c LIMIT 100;
dcl-s name char(8) inz('ABC');
dcl-c SHORT 'AB';
dcl-s target char(4) inz(SHORT);
dcl-s blank char(4);
dcl-s count packed(5: 0);
dcl-s text varchar(20);
dcl-s flag ind;
dcl-s when date;
dcl-s limitCopy int(10) inz(LIMIT);
dcl-s user char(10) inz(*user);
dcl-s codes char(2) dim(3) inz('X');
dcl-ds plain;
  pcode char(3);
  pnum zoned(5: 0);
end-ds;
dcl-ds zeroed inz;
  znum packed(3: 0);
  zcode char(2);
  zown char(2) inz('OK');
end-ds;
dcl-pr Work;
  amount packed(7: 2);
end-pr;
dcl-pi *n;
  mode char(1);
end-pi;
if mode = 'A';
  name = 'SET';
endif;
Work(count);
return;
dcl-proc Work;
  dcl-pi *n;
    amount packed(7: 2);
  end-pi;
  dcl-s local int(10) inz(5);
  dcl-s keep int(10) static inz(1);
  amount = local + keep;
end-proc;
)";

TEST(PlintharInitials, SeededValuesOfFieldsStructuresConstantsAndParameters) {
  RpgAnalysis a(kInitials);
  CrpgProgram* program = a.Tree().GetProgram();
  CrpgProcedure* main = program->GetMainline();
  CrpgProcedure* work = a.Procedure("Work");
  ASSERT_TRUE(main && work);
  const plinthar::InitialValues* seeds = a.CP().GetInitialValues();
  ASSERT_NE(seeds, nullptr);
  CSequence* globals = program->GetDeclarations();
  auto global = [&](const char* name) { return Decl(globals, name); };
  const struct {
    const char* what;
    CNode* decl;
    const char* values;
  } rows[] = {
      {"named constant", global("LIMIT"), "'100'"},
      {"INZ literal", global("NAME"), "'ABC     '"},
      {"character default", global("BLANK"), "'b4'"},
      {"numeric default", global("COUNT"), "'0'"},
      {"varying default", global("TEXT"), "''"},
      {"indicator default", global("FLAG"), "'0'"},
      {"date", global("WHEN"), "unknown"},
      {"INZ of a named constant", global("LIMITCOPY"), "'100'"},
      {"INZ(*USER)", global("USER"), "unknown"},
      {"array INZ", global("CODES"), "'X '"},
      // A structure without INZ is blank: its characters too, its numbers not known.
      {"structure", global("PLAIN"), "'b8'"},
      {"character subfield", Sub(global("PLAIN"), "PCODE"), "'b3'"},
      {"numeric subfield", Sub(global("PLAIN"), "PNUM"), "unknown"},
      // With INZ each subfield starts from its own default or INZ.
      {"INZ structure", global("ZEROED"), "unknown"},
      {"INZ numeric subfield", Sub(global("ZEROED"), "ZNUM"), "'0'"},
      {"INZ character subfield", Sub(global("ZEROED"), "ZCODE"), "'b2'"},
      {"subfield INZ", Sub(global("ZEROED"), "ZOWN"), "'OK'"},
      {"INZ of a named constant into characters", global("TARGET"), "'AB  '"},
  };
  for (const auto& row : rows) {
    ASSERT_NE(row.decl, nullptr) << row.what;
    EXPECT_EQ(Seeds(*seeds, main, row.decl), row.values) << row.what;
  }
  // Parameters arrive from the caller; a STATIC local keeps the last call's value.
  CrpgDeclare* mainPi = main->GetInterface();
  for (NodeRef* r = globals->GetFirst(); r && !mainPi; r = r->next)
    if (auto* d = RpgAs<CrpgDeclare>(r->node); d && d->GetDeclKind() == rdInterface)
      mainPi = d;
  ASSERT_NE(mainPi, nullptr);
  EXPECT_EQ(Seeds(*seeds, main, Sub(mainPi, "MODE")), "unknown");
  CSequence* locals = work->GetDeclarations();
  // Both locals have an INZ, but LOCAL starts from it at each call and so is known to be 5, while
  // the value of KEEP depends on earlier calls.
  EXPECT_EQ(Seeds(*seeds, work, Decl(locals, "LOCAL")), "'5'");
  EXPECT_EQ(Seeds(*seeds, work, Decl(locals, "KEEP")), "unknown");
  ASSERT_NE(work->GetInterface(), nullptr);
  EXPECT_EQ(Seeds(*seeds, work, Sub(work->GetInterface(), "AMOUNT")), "unknown");
  // A subprocedure sees the program's fields as they are when it is called.
  EXPECT_EQ(Seeds(*seeds, work, global("NAME")), "none");
  // The prototype is no storage.
  EXPECT_EQ(Seeds(*seeds, main, global("WORK")), "none");
  // Without a runtime an entry value with constants is left to the default; an unknown one is
  // not a constant.
  LatticeValue v;
  auto* eval = RpgAs<CrpgStmtEval>(a.At(30, "EVAL"));
  ASSERT_NE(eval, nullptr);
  EXPECT_FALSE(a.CP().EntryValue(main, eval->GetLhs(), v));
  EXPECT_FALSE(a.CP().EntryValue(work, eval->GetLhs(), v));
}

TEST(PlintharInitials, FixedFormEntryParameters) {
  QuietScope quiet;
  RpgAnalysis a(ReadText(std::string(RPG_FIXTURE_DIR) + "/INVOICE.rpgle"));
  CrpgProgram* program = a.Tree().GetProgram();
  CrpgProcedure* main = program->GetMainline();
  const plinthar::InitialValues* seeds = a.CP().GetInitialValues();
  // The parameter is found through its PARM statement, and the declaration is taken from the
  // variable in the result field. Other PARM statements are passed over by name.
  CNode* mode = nullptr;
  for (CrpgStatement* s : a.Tree().GetStatements())
    if (s->GetName() == "PARM")
      if (auto* v = RpgAs<CrpgVar>(s->GetResult()); v && v->GetName() == "MODE")
        mode = v->GetDecl();
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(Seeds(*seeds, main, mode), "unknown");
  EXPECT_EQ(Seeds(*seeds, main, Decl(program->GetDeclarations(), "TOTAL")), "'0'");
  // The text is padded to 10 characters, 7 letters and 3 blanks; Seeds shortens a text to a count
  // only when it is all blanks.
  EXPECT_EQ(Seeds(*seeds, main, Decl(program->GetDeclarations(), "PGM")), "'INVPOST   '");
  EXPECT_EQ(Seeds(*seeds, main, Decl(program->GetDeclarations(), "COUNT")), "'0'");
  LatticeValue v;
  // Without a variable there is nothing to look up, so the answer is false.
  EXPECT_FALSE(a.CP().EntryValue(main, nullptr, v));
  // An unknown parameter is not a constant at the entry, runtime or not.
  CrpgVar probe("MODE");
  probe.SetDeclaration(static_cast<CrpgDeclare*>(mode));
  // True means that the entry value was decided here, and the decision is "not a constant", with
  // no candidates listed.
  ASSERT_TRUE(a.CP().EntryValue(main, &probe, v));
  EXPECT_TRUE(v.isNonconst());
  EXPECT_TRUE(v.Constants().empty());
}

TEST(PlintharInitials, MatchingKeysToDefUseSites) {
  using plinthar::InitialValueMap;
  using plinthar::RpgProgCPInfo;
  using plinthar::ValueList;
  RpgAnalysis a(kFlow);
  RpgProgCPInfo& cp = a.CP();
  CrpgProgram* program = a.Tree().GetProgram();
  auto* incr = RpgAs<CrpgStmtEval>(a.At(12, "EVAL")); // n += 1
  auto* elem = RpgAs<CrpgStmtEval>(a.At(32, "EVAL")); // arr(i) = 'X'
  ASSERT_TRUE(incr && elem);
  CNode* n = incr->GetLhs();
  auto* slice = static_cast<CrpgSlice*>(elem->GetLhs());
  CNode* index = slice->GetIndexes()->GetAt(0);
  CrpgDeclare* rec = Decl(program->GetDeclarations(), "REC");
  CrpgDeclare* sub = Sub(rec, "A");
  CrpgDeclare* nDecl = Decl(program->GetDeclarations(), "N");
  // The maps below use three kinds of value: a list with one element, an empty list and a null
  // pointer. Each has its own meaning.
  auto some = std::make_shared<ValueList>(ValueList{incr->GetRhs()});
  auto none = std::make_shared<ValueList>();

  // The fourth argument separates definitions (true) from uses (false). The last one differs
  // between defN and defN2, so that two sites share one statement and one variable.
  DefUseSite defN(incr, n, 0, true, 0), defN2(incr, n, 0, true, 1), useN(incr, n, 0, false, 0);
  // Despite its name, useIndex is built with the same true as the definitions, so its match is
  // expected in the lists by statement and not in the flags by site.
  DefUseSite defElem(elem, slice, 0, true, 0), useIndex(elem, index, 0, true, 0);
  DefUseSite declSite(rec, rec, 0, true, 0);
  {
    // Nothing to match: nothing recorded.
    RpgProgCPInfo::InitialState state;
    RpgProgCPInfo::NodeFlags flags;
    cp.SetInitials({&defN, &useN}, state, InitialValueMap(), flags);
    EXPECT_TRUE(state.siteFlags.empty() && state.siteLists.empty() && flags.empty());
  }
  {
    // The site's own variable, or its declaration, belongs; definitions get one lattice value
    // per statement and variable.
    RpgProgCPInfo::InitialState state;
    RpgProgCPInfo::NodeFlags flags;
    InitialValueMap map{{GetUID(nDecl), some}};
    cp.SetInitials({&defN, &defN2, &defElem, &useN}, state, map, flags);
    // defN and defN2 both match the key but leave one entry, since statement and variable are the
    // same.
    EXPECT_EQ(state.siteLists[incr].size(), 1u);
    EXPECT_EQ(state.latticeLists[incr].size(), 1u);
    EXPECT_EQ(state.siteLists.count(elem), 0u);
    // A matching use is flagged by site, while a matching definition goes into the lists by
    // statement and gets no flag. Reading defElem with [] gives false for a missing entry as well,
    // so that line only rules out true.
    EXPECT_TRUE(state.siteFlags[&useN]);
    EXPECT_FALSE(state.siteFlags[&defElem]);
    EXPECT_EQ(state.siteFlags.count(&defN), 0u);
    EXPECT_TRUE(flags[nDecl]);
  }
  {
    // An empty list marks the key false; a null one leaves it alone.
    RpgProgCPInfo::InitialState state;
    RpgProgCPInfo::NodeFlags flags;
    InitialValueMap map{{GetUID(nDecl), none}, {GetUID(sub), nullptr}};
    cp.SetInitials({&useN}, state, map, flags);
    // Read with at(), because [] would create a false entry and so hide a key that was never
    // marked.
    EXPECT_FALSE(state.siteFlags.at(&useN));
    EXPECT_FALSE(flags.at(nDecl));
    EXPECT_EQ(flags.count(sub), 0u);
  }
  {
    // A declaration site takes the keys of the declarations inside its structure; an
    // expression site the array element whose index it is.
    RpgProgCPInfo::InitialState state;
    RpgProgCPInfo::NodeFlags flags;
    InitialValueMap map{{GetUID(sub), some}, {GetUID(slice), some}};
    // The key for REC's subfield A is recorded under the structure, the statement of declSite, and
    // the key for arr(i) under the assignment that holds the element. The flags are set on the
    // keys themselves, not on the sites.
    cp.SetInitials({&declSite, &useIndex}, state, map, flags);
    EXPECT_EQ(state.siteLists[rec].size(), 1u);
    EXPECT_EQ(state.siteLists[elem].size(), 1u);
    EXPECT_TRUE(flags[sub]);
    EXPECT_TRUE(flags[slice]);
  }
  CNode* found = nullptr;
  cp.FindExprInitial(slice, &useIndex, &found);
  EXPECT_EQ(found, slice);
  // found still holds the element from the call before, so null here shows that a failed search
  // clears it.
  cp.FindExprInitial(n, &useIndex, &found);
  EXPECT_EQ(found, nullptr);
  cp.FindExprInitial(incr->GetRhs(), &useIndex, &found);
  EXPECT_EQ(found, nullptr);
  cp.FindDeclInitial(rec, &declSite, &found);
  EXPECT_EQ(found, rec);
  // The same check for declarations: N lies outside REC, so the earlier result must be cleared.
  cp.FindDeclInitial(nDecl, &declSite, &found);
  EXPECT_EQ(found, nullptr);
  // N is an ordinary field and not a parameter, so the parameter rule must not claim it.
  EXPECT_FALSE(cp.FindParamInitial(nDecl, &useN));
}

} // namespace
