// The CL data-flow framework run on CL program text: control-flow graphs with their edge labels,
// the call graph, tree queries, def/use sets, def-use sites and constant propagation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/clarune/tests/ClDataFlowFixture.h"
#include "analysis/engine/dfa/CPConfig.h"
#include "analysis/engine/kernel/Assert.h"

namespace {

using namespace krnl;
using cltest::ClAnalysis;

// Switches as decision resolution sets them; restored after each test.
class SwitchScope {
public:
  // The member initializer copies the whole configuration before the body changes two switches, so
  // the copy holds the settings from before this scope. The tests create the scope ahead of the
  // analysis, because the shape of the graph depends on the switch: a DOUNTIL gets different edges
  // with `until` on and off.
  explicit SwitchScope(bool until = true, bool dump = false) : m_saved(CPCfg) {
    CPCfg.CPSwitch5 = until;
    CPCfg.CPSwitch7 = dump;
  }
  // Puts back the full configuration, not just the two switches. When two scopes live in one test,
  // the later one is destroyed first and restores the earlier one's settings, and then the earlier
  // one restores the original.
  ~SwitchScope() { CPCfg = m_saved; }

private:
  CPConfiguration m_saved;
};

// Gives a node a short, stable name for expected strings. A command prints as its name and number,
// such as "IF3", or as the bare name when its number is zero. Other nodes have no name of their
// own, so they print as their parent's label in braces, climbing until a command or a null parent
// is met.
std::string Label(CmnTreeQueries* info, CNode* n) {
  if (!n)
    return "null";
  if (auto* c = KindAs<CclCommand>(n))
    return c->GetNumber() ? c->GetName().str() + std::to_string(c->GetNumber())
                          : c->GetName().str();
  CNode* parent = info->GetParent(n);
  // This test must come before the general case. The declaration list and the body list both have
  // the PGM as parent, and without it both would print as "{PGM1}".
  if (auto* pgm = KindAs<CclPGM>(parent); pgm && pgm->GetDecls() == n)
    return "{decls}";
  return "{" + Label(info, parent) + "}";
}

// Renders a graph as "from>to:label" items in the order in which the graph yields its nodes and
// successors. The expected strings therefore pin that order as well as the set of edges. A graph
// without edges gives an empty string, which differs from the "no graph" answer.
std::string Edges(ClAnalysis& a, CNode* proc) {
  CFGraphType* g = a.DFA().GetCFG()->GetCFG(proc);
  if (!g)
    return "no graph";
  CmnTreeQueries* info = a.DFA().GetTreeQueries();
  std::string out;
  for (CNode* n : g->Nodes())
    for (const CFGEdge& e : g->Succs(n)) {
      if (!out.empty())
        out += " ";
      out += Label(info, n) + ">" + Label(info, e.to) + ":" + std::to_string(e.label);
    }
  return out;
}

// Returns the first subroutine in source order whose name matches. A name that matches nothing
// gives null without failing the test, so the caller has to pass a name that its program text
// contains.
CNode* Subroutine(ClAnalysis& a, const std::string& name) {
  for (CclCommand* c : a.Program().GetCommands())
    if (auto* s = KindAs<CclSUBR>(c); s && s->GetSUBR() && s->GetSUBR()->GetValue() == String(name))
      return s;
  return nullptr;
}

// Commands are numbered in source order, nested ones included, while ELSE takes no number: PGM is
// 1, DCL 2, IF 3, the CHGVAR in THEN 4, the CHGVAR in ELSE 5 and ENDPGM 6. The expected strings
// and the Command(n) calls rely on this numbering.
const char* const kIfElse = R"(PGM
DCL VAR(&A) TYPE(*CHAR) LEN(1)
IF COND(&A = 'X') THEN(CHGVAR &A 'Y')
ELSE CMD(CHGVAR &A 'Z')
ENDPGM
)";

// Checks the complete edge list of small programs. In the expected strings a plain step has label
// -1. An IF goes to THEN with 0 and to ELSE with 1, a loop test enters its body with 0 and leaves
// with 1, and a MONMSG reaches its EXEC with 0 and passes it with 1. The path starts at the PGM,
// runs through the declaration list and its DCLs, and only then enters the body list.
TEST(ClControlFlow, EdgeListsAndLabels) {
  struct Case {
    const char* what;
    const char* text;
    // Edges that leave unreachable commands are expected too. In the GOTO row, CHGVAR3 has no
    // predecessor but still links to RETURN4, so graph building does not drop dead code.
    const char* edges;
  } cases[] = {
      {"IF with THEN and ELSE: no edge to the follower", kIfElse,
       "PGM1>{decls}:-1 {PGM1}>IF3:-1 IF3>CHGVAR4:0 IF3>CHGVAR5:1 CHGVAR4>ENDPGM6:-1 "
       "CHGVAR5>ENDPGM6:-1 {decls}>DCL2:-1 DCL2>{PGM1}:-1"},
      {"IF with only THEN links to the follower", "PGM\nIF COND('1') THEN(RETURN)\nENDPGM\n",
       "PGM1>{decls}:-1 {PGM1}>IF2:-1 IF2>RETURN3:0 IF2>ENDPGM4:-1 RETURN3>ENDPGM4:-1 "
       "{decls}>{PGM1}:-1"},
      {"GOTO to a label: no edge to its follower",
       "PGM\nGOTO CMDLBL(L1)\nCHGVAR &X 1\nL1: RETURN\nENDPGM\n",
       "PGM1>{decls}:-1 {PGM1}>GOTO2:-1 GOTO2>RETURN4:-1 RETURN4>ENDPGM5:-1 CHGVAR3>RETURN4:-1 "
       "{decls}>{PGM1}:-1"},
      {"MONMSG without EXEC: one edge past it", "PGM\nMONMSG MSGID(CPF0000)\nENDPGM\n",
       "PGM1>{decls}:-1 {PGM1}>MONMSG2:-1 MONMSG2>ENDPGM3:1 {decls}>{PGM1}:-1"},
      {"SELECT with two WHENs", R"(PGM
DCL VAR(&A) TYPE(*INT) LEN(4)
SELECT
WHEN COND(&A = 1) THEN(RETURN)
WHEN COND(&A = 2)
ENDSELECT
ENDPGM
)",
       "PGM1>{decls}:-1 {PGM1}>SELECT3:-1 SELECT3>WHEN4:0 SELECT3>WHEN6:0 SELECT3>ENDSELECT7:0 "
       "SELECT3>ENDPGM8:1 WHEN4>RETURN5:0 RETURN5>ENDPGM8:-1 ENDSELECT7>ENDPGM8:-1 "
       "{decls}>DCL2:-1 DCL2>{PGM1}:-1"},
      {"DOWHILE body enters the graph and the loop is closed", R"(PGM
DCL VAR(&N) TYPE(*INT) LEN(4)
DOWHILE COND(&N < 3)
CHGVAR &N (&N + 1)
ENDDO
RETURN
ENDPGM
)",
       "PGM1>{decls}:-1 {PGM1}>DOWHILE3:-1 DOWHILE3>{DOWHILE3}:0 DOWHILE3>RETURN6:1 "
       "{DOWHILE3}>CHGVAR4:-1 CHGVAR4>ENDDO5:-1 ENDDO5>DOWHILE3:0 RETURN6>ENDPGM7:-1 "
       "{decls}>DCL2:-1 DCL2>{PGM1}:-1"},
      {"DOUNTIL closes at its end with the switch on", R"(PGM
DCL VAR(&N) TYPE(*INT) LEN(4)
DOUNTIL COND(&N > 3)
CHGVAR &N (&N + 1)
ENDDO
ENDPGM
)",
       "PGM1>{decls}:-1 {PGM1}>DOUNTIL3:-1 DOUNTIL3>{DOUNTIL3}:0 {DOUNTIL3}>CHGVAR4:-1 "
       "CHGVAR4>ENDDO5:-1 ENDDO5>DOUNTIL3:0 ENDDO5>ENDPGM6:1 {decls}>DCL2:-1 DCL2>{PGM1}:-1"},
      {"LEAVE goes past the loop's end, ITERATE to its ENDDO", R"(PGM
DOWHILE COND('1')
LEAVE
ITERATE
ENDDO
ENDPGM
)",
       "PGM1>{decls}:-1 {PGM1}>DOWHILE2:-1 DOWHILE2>{DOWHILE2}:0 DOWHILE2>ENDPGM6:1 "
       "{DOWHILE2}>LEAVE3:-1 LEAVE3>ENDPGM6:-1 ITERATE4>ENDDO5:-1 ENDDO5>DOWHILE2:0 "
       "{decls}>{PGM1}:-1"},
      {"a MONMSG of the whole program: every command that can fail may go to its EXEC", R"(PGM
MONMSG MSGID(CPF0000) EXEC(GOTO CMDLBL(ERR))
CHKOBJ OBJ(X) OBJTYPE(*FILE)
RETURN
ERR: CALL PGM(P)
ENDPGM
)",
       "PGM1>{decls}:-1 {PGM1}>MONMSG2:-1 MONMSG2>GOTO3:0 MONMSG2>CHKOBJ4:1 GOTO3>CALL6:-1 "
       "CALL6>ENDPGM7:-1 CALL6>GOTO3:0 CHKOBJ4>RETURN5:-1 CHKOBJ4>GOTO3:0 RETURN5>ENDPGM7:-1 "
       "{decls}>{PGM1}:-1"},
      {"DO group links to its list", "PGM\nDO\nRETURN\nENDDO\nENDPGM\n",
       "PGM1>{decls}:-1 {PGM1}>DO2:-1 DO2>{DO2}:-1 {DO2}>RETURN3:-1 RETURN3>ENDPGM5:-1 "
       "ENDDO4>ENDPGM5:-1 {decls}>{PGM1}:-1"},
  };
  // The DOUNTIL row depends on the default `until` of true: the edge out of the loop then leaves
  // ENDDO5 with label 1, and DOUNTIL3 has only the edge into its body.
  SwitchScope switches;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClAnalysis a(c.text);
    EXPECT_EQ(Edges(a, a.Program().GetPGM()), c.edges);
  }
}

// Looks at the side maps that are kept beside the edges: the true branch of an IF, the exit of a
// loop and the end that closes a DOUNTIL. The last part repeats the DOUNTIL program with the
// switch off to show which of these facts depend on it.
TEST(ClControlFlow, LoopAndBranchMaps) {
  SwitchScope on(true);
  {
    ClAnalysis a(kIfElse);
    CFGraphType* g = a.DFA().GetCFG()->GetCFG(a.Program().GetPGM());
    EXPECT_EQ(g->TrueBranches()[a.Command(3)], a.Command(4));
  }
  {
    // Only ELSE: the follower is the true branch.
    ClAnalysis b("PGM\nDCL &X *INT 4\nIF COND(&X = 1)\nELSE CMD(RETURN)\nCHGVAR &X 2\nENDPGM\n");
    CFGraphType* g = b.DFA().GetCFG()->GetCFG(b.Program().GetPGM());
    // Command 4 is the RETURN inside ELSE and command 5 is the CHGVAR after the whole IF. With no
    // THEN, a true condition runs straight on to 5, so the map must not name the ELSE command.
    EXPECT_EQ(g->TrueBranches()[b.Command(3)], b.Command(5));
  }
  const char* until = R"(PGM
DCL VAR(&N) TYPE(*INT) LEN(4)
DOUNTIL COND(&N > 3)
CHGVAR &N (&N + 1)
ENDDO
RETURN
ENDPGM
)";
  {
    ClAnalysis a(until);
    CFGraphType* g = a.DFA().GetCFG()->GetCFG(a.Program().GetPGM());
    // The two maps run in opposite directions. UntilEnds goes from the closing ENDDO (5) back to
    // its DOUNTIL (3), and LoopExits goes from the loop command (3) to the first command after the
    // loop (6).
    EXPECT_EQ(g->UntilEnds()[a.Command(5)], a.Command(3));
    EXPECT_EQ(g->LoopExits()[a.Command(3)], a.Command(6));
  }
  // This scope nests inside `on` and has to precede the analysis below it. With the switch off,
  // the edge out of the loop leaves the DOUNTIL itself, as "DOUNTIL3>RETURN6:1", and no end is
  // recorded as closing an until loop.
  SwitchScope off(false);
  ClAnalysis a(until);
  EXPECT_NE(Edges(a, a.Program().GetPGM()).find("DOUNTIL3>RETURN6:1"), std::string::npos);
  CFGraphType* g = a.DFA().GetCFG()->GetCFG(a.Program().GetPGM());
  EXPECT_TRUE(g->UntilEnds().empty());
}

// Walks by number see the same edges and the same numbers as walks by node, also in a graph that
// lost nodes before it was numbered and one that changed after.
TEST(ClControlFlow, EdgesByNumberAgreeWithEdgesByNode) {
  // Checks one graph by walking its numbers from 0 to the operator count: number to node and back
  // must round-trip, and both kinds of lookup must agree for successors and for predecessors. It
  // runs three times below, the last time after the graph has changed.
  auto agree = [](CFGraphType* g) {
    for (int i = 0; i < g->GetOperatorsNum(); ++i) {
      CNode* n = g->GetNode(i);
      EXPECT_EQ(g->GetIndex(n), i);
      for (auto [byNumber, byNode] :
           {std::pair{&g->SuccsAt(i), &g->Succs(n)}, std::pair{&g->PredsAt(i), &g->Preds(n)}}) {
        // The two values are pointers, so this demands the very same edge list and not merely an
        // equal copy. A failure leaves only the lambda; the test goes on with the next statement
        // after the call.
        ASSERT_EQ(byNumber, byNode) << "node " << i;
        // The comparison also covers targets without a number, where both sides must give -1.
        for (const CFGEdge& e : *byNumber)
          EXPECT_EQ(g->IndexOf(e), g->GetIndex(e.to)) << "node " << i;
      }
    }
    // Numbers just outside the valid range, -1 and the operator count, must give an empty list, so
    // a walk by number needs no range check before it asks for edges.
    EXPECT_TRUE(g->SuccsAt(-1).empty());
    EXPECT_TRUE(g->PredsAt(g->GetOperatorsNum()).empty());
  };
  ClAnalysis a(kIfElse);
  agree(a.DFA().GetCFG()->GetCFG(a.Program().GetPGM()));

  PoolScope scope(a.Program().GetPool());
  std::vector<CNode*> n;
  for (int i = 0; i < 6; ++i)
    n.push_back(new CSequence());
  CFGraphType g(n[0]);
  // Builds the chain 0-1-2-3-4-5 and then an extra edge from 1 to 4. Node 2 therefore has
  // neighbours on both sides when it is removed.
  for (int i = 0; i + 1 < 6; ++i)
    g.NewLink(n[i], n[i + 1], -1);
  g.NewLink(n[1], n[4], 0);
  g.SetEntry(n[0]);
  g.RemoveNode(n[2]);
  // Numbering comes after the removal, so it closes the gap: six nodes less one give the numbers 0
  // to 4, and the removed node answers -1.
  g.EnumerateNodes();
  EXPECT_EQ(g.GetOperatorsNum(), 5);
  EXPECT_EQ(g.GetIndex(n[2]), -1);
  agree(&g);
  // A node added after the numbering has no number either way.
  CNode* late = new CSequence();
  // The graph is not numbered again after this link. Node n[5] keeps number 4, and its new edge
  // must show up under that number at once, while the target `late` answers -1.
  g.NewLink(n[5], late, -1);
  ASSERT_EQ(g.SuccsAt(4).size(), 1u);
  EXPECT_EQ(g.IndexOf(g.SuccsAt(4)[0]), -1);
  agree(&g);
}

} // namespace

namespace {

// The value of a declared variable before a statement: "dead", "undef", or the constants found
// ("{'A' 'B'}"), with "+nonconst" when the value may also be something else.
std::string ValueAt(ClAnalysis& a, long stmt, const std::string& name) {
  // The loop does not stop at a match, so with two declarations of one name the last one is used.
  CclDCL* decl = nullptr;
  for (CclCommand* c : a.Program().GetCommands())
    if (auto* d = KindAs<CclDCL>(c); d && d->GetVAR() && d->GetVAR()->GetValue() == String(name))
      decl = d;
  if (!decl)
    return "no such variable";
  CclVar* var;
  {
    PoolScope scope(a.Program().GetPool());
    var = new CclVar(String(name));
    // The query needs a variable expression, and the statement asked about may not mention the
    // variable at all, as with CALL PGM(X). A fresh reference is made for that purpose, and it has
    // to be tied to its DCL to stand for the declared variable.
    var->SetDecl(new NodeRef(decl));
  }
  LatticeValue* value = nullptr;
  bool dead = false;
  a.CP().GetExprValue(a.Command(stmt), var, value, dead);
  // Unreachability is tested before the value, because a dead statement may come back without any
  // lattice value. Only for a live statement does a null value mean "none".
  if (dead)
    return "dead";
  if (!value)
    return "none";
  if (value->isUndef())
    return "undef";
  // Constants are listed in the order the iterator yields them. An empty list followed by
  // "+nonconst" means that nothing definite is known, while "{'A'}" alone means that the value can
  // be nothing else.
  std::string out = "{";
  LatticeValue::Iter it = value->GetIter(false);
  for (CNode* n = it.Next(); n; n = it.Next()) {
    if (out.size() > 1)
      out += " ";
    auto* c = KindAs<CclConst>(n);
    out += c ? c->GetValue().str() : "?";
  }
  out += "}";
  // The mark is independent of the list. A value can hold constants that were seen and still be
  // open to others, as the counter in the DOWHILE row does with 0 to 15 listed and "+nonconst"
  // after them.
  if (value->isNonconst())
    out += "+nonconst";
  return out;
}

// Runs the whole propagation for each small program and asks for one variable just before one
// statement. The rows cover how values join at merges, how definite conditions cut off branches,
// and which commands make a variable unknown.
TEST(ClPropagation, LatticeValuesAtStatements) {
  struct Case {
    const char* what;
    const char* text;
    // The number counts nested commands but not ELSE. In the first row the DCLs are 2 and 3, the
    // IF is 4, the two CHGVARs are 5 and 6, and so the CALL is 7.
    long stmt;
    const char* var;
    // Character values are expected at the declared length. 'PROGA' assigned to a variable of
    // length 10 must read as 'PROGA' and five blanks, so a change to padding shows up in many
    // rows.
    const char* value;
  } cases[] = {
      {"constants through both branches of an IF", R"(PGM
DCL VAR(&C) TYPE(*CHAR) LEN(1)
DCL VAR(&P) TYPE(*CHAR) LEN(10)
IF COND(&C = 'Y') THEN(CHGVAR &P 'PROGA')
ELSE CMD(CHGVAR &P 'PROGB')
CALL PGM(&P)
ENDPGM
)",
       7, "&P", "{'PROGA     ' 'PROGB     '}"},
      {"a definite condition prunes the other branch", R"(PGM
DCL VAR(&C) TYPE(*CHAR) LEN(1) VALUE('Y')
DCL VAR(&P) TYPE(*CHAR) LEN(10)
IF COND(&C = 'Y') THEN(CHGVAR &P 'PROGA')
ELSE CMD(CHGVAR &P 'PROGB')
CALL PGM(&P)
ENDPGM
)",
       7, "&P", "{'PROGA     '}"},
      {"the pruned branch is unreachable", R"(PGM
DCL VAR(&C) TYPE(*CHAR) LEN(1) VALUE('Y')
DCL VAR(&P) TYPE(*CHAR) LEN(10)
IF COND(&C = 'Y') THEN(CHGVAR &P 'PROGA')
ELSE CMD(CHGVAR &P 'PROGB')
CALL PGM(&P)
ENDPGM
)",
       6, "&P", "dead"},
      {"a DCL without VALUE is not constant", "PGM\nDCL &X *CHAR 3\nCALL PGM(&X)\nENDPGM\n", 3,
       "&X", "{}+nonconst"},
      {"a loop makes a counter non-constant and keeps what it saw", R"(PGM
DCL VAR(&N) TYPE(*DEC) LEN(5 0) VALUE(0)
DOWHILE COND(&N < 100)
CHGVAR &N (&N + 1)
ENDDO
CHGVAR &N &N
ENDPGM
)",
       6, "&N", "{0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15}+nonconst"},
      {"a value set before the loop and not changed in it stays constant", R"(PGM
DCL VAR(&N) TYPE(*DEC) LEN(5 0) VALUE(0)
DCL VAR(&K) TYPE(*CHAR) LEN(4) VALUE('KEEP')
DOWHILE COND(&N < 3)
CHGVAR &N (&N + 1)
ENDDO
CALL PGM(&K)
ENDPGM
)",
       7, "&K", "{'KEEP'}"},
      {"a GOTO skips an assignment", R"(PGM
DCL VAR(&P) TYPE(*CHAR) LEN(4) VALUE('AAAA')
GOTO CMDLBL(DONE)
CHGVAR &P 'BBBB'
DONE: CALL PGM(&P)
ENDPGM
)",
       5, "&P", "{'AAAA'}"},
      {"a statement after a GOTO is unreachable", R"(PGM
DCL VAR(&P) TYPE(*CHAR) LEN(4) VALUE('AAAA')
GOTO CMDLBL(DONE)
CHGVAR &P 'BBBB'
DONE: CALL PGM(&P)
ENDPGM
)",
       4, "&P", "dead"},
      {"a backward GOTO loop joins both values", R"(PGM
DCL VAR(&P) TYPE(*CHAR) LEN(1) VALUE('A')
TOP: CALL PGM(&P)
IF COND(&P = 'B') THEN(RETURN)
CHGVAR &P 'B'
GOTO CMDLBL(TOP)
ENDPGM
)",
       3, "&P", "{'A' 'B'}"},
      {"a counted loop variable is not constant and keeps no stale value", R"(PGM
DCL VAR(&I) TYPE(*INT) LEN(4) VALUE(7)
DOFOR VAR(&I) FROM(1) TO(5)
CALL PGM(X) PARM(&I)
ENDDO
ENDPGM
)",
       4, "&I", "{}+nonconst"},
      {"a variable passed to a program may come back changed", R"(PGM
DCL &SW *CHAR 1 VALUE('N')
CALL PGM(SETSW) PARM(&SW)
IF (&SW *EQ 'Y') THEN(CALL PGMB)
ENDPGM
)",
       4, "&SW", "{}+nonconst"},
      {"a procedure's argument passed *BYVAL comes back as it went", R"(PGM
DCL &SW *CHAR 1 VALUE('N')
CALLPRC PRC('setsw') PARM((&SW *BYVAL))
CALL PGM(X)
ENDPGM
)",
       4, "&SW", "{'N'}"},
      {"a call submitted to another job changes nothing here", R"(PGM
DCL &SW *CHAR 1 VALUE('N')
SBMJOB CMD(CALL PGM(SETSW) PARM(&SW)) JOB(J)
CALL PGM(X)
ENDPGM
)",
       4, "&SW", "{'N'}"},
      {"a retrieving command the table does not list fills its variables", R"(PGM
DCL &M *CHAR 10 VALUE('FIRST')
RTVMBRD FILE(QGPL/QCLSRC) RTNMBR(&M)
CALL PGM(X)
ENDPGM
)",
       4, "&M", "{}+nonconst"},
      {"a command the analysis does not know may set every variable it names", R"(PGM
DCL &M *CHAR 10 VALUE('FIRST')
MYCMD &M
CALL PGM(X)
ENDPGM
)",
       4, "&M", "{}+nonconst"},
      {"texts compare with blank padding: the branch is taken", R"(PGM
DCL &C *CHAR 10 VALUE('ABC')
DCL &P *CHAR 4 VALUE('NONE')
IF (&C *EQ 'ABC') THEN(CHGVAR &P 'PGMA')
CALL PGM(&P)
ENDPGM
)",
       6, "&P", "{'PGMA'}"},
      {"a logical variable compares with '1' by value", R"(PGM
DCL &F *LGL VALUE('1')
DCL &P *CHAR 4 VALUE('NONE')
IF (&F *EQ '1') THEN(CHGVAR &P 'PGMA')
ELSE CHGVAR &P 'PGMB'
CALL PGM(&P)
ENDPGM
)",
       7, "&P", "{'PGMA'}"},
      {"a text variable is padded to its length before a part of it is set", R"(PGM
DCL &T *CHAR 6 VALUE('AXYZE')
CHGVAR %SST(&T 6 1) 'Q'
CALL PGM(&T)
ENDPGM
)",
       4, "&T", "{'AXYZEQ'}"},
      {"LEAVE goes past its loop's end", R"(PGM
DCL &P *CHAR 4 VALUE('AAAA')
DOWHILE COND(&P *NE 'ZZZZ')
LEAVE
CHGVAR &P 'BBBB'
ENDDO
CALL PGM(&P)
ENDPGM
)",
       7, "&P", "{'AAAA'}"},
      {"ITERATE goes back to its loop's test", R"(PGM
DCL &P *CHAR 4 VALUE('AAAA')
DCL &I *INT VALUE(0)
L1: DOUNTIL COND(&I > 2)
CHGVAR &I (&I + 1)
IF (&I = 1) THEN(ITERATE CMDLBL(L1))
CHGVAR &P 'BBBB'
ENDDO
CALL PGM(&P)
ENDPGM
)",
       10, "&P", "{'AAAA' 'BBBB'}"},
      {"a program-level MONMSG's GOTO is reached from the commands after it", R"(PGM
DCL &P *CHAR 4 VALUE('AAAA')
MONMSG MSGID(CPF0000) EXEC(GOTO CMDLBL(ERR))
CHKOBJ OBJ(QGPL/X) OBJTYPE(*FILE)
CHGVAR &P 'BBBB'
RETURN
ERR: CALL PGM(&P)
ENDPGM
)",
       8, "&P", "{'AAAA' 'BBBB'}"},
      {"a qualified name joins its parts without their blanks", R"(PGM
DCL &L *CHAR 10 VALUE('MYLIB')
DCL &N *CHAR 10 VALUE('MYPGM')
DCL &Q *CHAR 21
CHGVAR &Q &L/&N
CALL PGM(&Q)
ENDPGM
)",
       6, "&Q", "{'MYLIB/MYPGM          '}"},
      {"%SST on the left changes its variable", R"(PGM
DCL VAR(&S) TYPE(*CHAR) LEN(6) VALUE('ABCDEF')
CHGVAR VAR(%SST(&S 2 3)) VALUE('XYZ')
CALL PGM(&S)
ENDPGM
)",
       4, "&S", "{'AXYZEF'}"},
      {"%SUBSTRING on the left changes its variable as %SST does", R"(PGM
DCL VAR(&S) TYPE(*CHAR) LEN(6) VALUE('ABCDEF')
CHGVAR VAR(%SUBSTRING(&S 1 2)) VALUE('ZZ')
CALL PGM(&S)
ENDPGM
)",
       4, "&S", "{'ZZCDEF'}"},
      {"a command that defines its operand leaves it unknown", R"(PGM
DCL VAR(&J) TYPE(*CHAR) LEN(10) VALUE('FIRST')
RTVJOBA JOB(&J)
CALL PGM(&J)
ENDPGM
)",
       4, "&J", "{}+nonconst"},
      {"a subroutine call makes what subroutines define unknown", R"(PGM
DCL VAR(&P) TYPE(*CHAR) LEN(4) VALUE('AAAA')
CALLSUBR SUBR(SETP)
CALL PGM(&P)
RETURN
SUBR SUBR(SETP)
CHGVAR &P 'BBBB'
ENDSUBR
ENDPGM
)",
       4, "&P", "{}+nonconst"},
      {"inside a subroutine a value it sets itself is known", R"(PGM
DCL VAR(&P) TYPE(*CHAR) LEN(4) VALUE('AAAA')
CALLSUBR SUBR(SETP)
RETURN
SUBR SUBR(SETP)
CHGVAR &P 'BBBB'
CALL PGM(&P)
ENDSUBR
ENDPGM
)",
       7, "&P", "{'BBBB'}"},
      {"a subroutine that nothing calls never runs", R"(PGM
DCL VAR(&P) TYPE(*CHAR) LEN(4) VALUE('AAAA')
RETURN
SUBR SUBR(LOST)
CALL PGM(&P)
ENDSUBR
ENDPGM
)",
       5, "&P", "dead"},
  };
  SwitchScope switches;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new analysis is built for each row, so no values or declarations carry over from the row
    // before.
    ClAnalysis a(c.text);
    EXPECT_EQ(ValueAt(a, c.stmt, c.var), c.value);
  }
}

} // namespace

namespace {

// Lists a set as text in the set's own order. Variables print by name, and a DCL node prints with
// a "dcl:" prefix, because a declaration defines itself and not a variable node. An empty set
// gives an empty string, which the table uses for "nothing".
std::string Names(const OrderedNodeSet& set) {
  std::string out;
  for (CNode* n : set) {
    if (!out.empty())
      out += " ";
    if (auto* v = KindAs<CclVar>(n))
      out += v->GetName().str();
    else if (auto* d = KindAs<CclDCL>(n))
      out += "dcl:" + (d->GetVAR() ? d->GetVAR()->GetValue().str() : std::string());
    else
      out += "?";
  }
  return out;
}

// Checks which variables one statement defines and uses. The sets are compared as text, so order
// counts: the CALLPRC row expects "&R &A", with the return value ahead of the argument although
// RTNVAL comes second in the source.
TEST(ClVarUsage, DefinedAndUsedVariables) {
  struct Case {
    const char* what;
    const char* text;
    long stmt;
    const char* defs;
    const char* uses;
  } cases[] = {
      {"CHGVAR defines its target and uses its value",
       "PGM\nDCL &A *CHAR 1\nDCL &B *CHAR 1\nCHGVAR &A &B\nENDPGM\n", 4, "&A", "&B"},
      {"a DCL defines itself", "PGM\nDCL &A *CHAR 1 VALUE('X')\nENDPGM\n", 2, "dcl:&A", ""},
      {"%SST defines and uses its variable",
       "PGM\nDCL &S *CHAR 6\nDCL &I *INT 4\nCHGVAR %SST(&S &I 2) 'AB'\nENDPGM\n", 4, "&S", "&S &I"},
      {"%SUBSTRING defines its variable as %SST does",
       "PGM\nDCL &S *CHAR 6\nCHGVAR %SUBSTRING(&S 1 2) 'AB'\nENDPGM\n", 3, "&S", "&S"},
      {"the variables of an IF condition are used and defined at the IF",
       "PGM\nDCL &A *CHAR 1\nIF COND(&A = 'X') THEN(RETURN)\nENDPGM\n", 3, "&A", "&A"},
      {"with the switch on a DOUNTIL uses nothing and its end uses the condition",
       "PGM\nDCL &N *INT 4\nDOUNTIL COND(&N > 1)\nENDDO\nENDPGM\n", 3, "", ""},
      {"the end of a DOUNTIL uses and defines the condition's variables",
       "PGM\nDCL &N *INT 4\nDOUNTIL COND(&N > 1)\nENDDO\nENDPGM\n", 4, "&N", "&N"},
      {"RTVJOBA defines its operands",
       "PGM\nDCL &J *CHAR 10\nDCL &U *CHAR 10\nRTVJOBA JOB(&J) USER(&U)\nENDPGM\n", 4, "&J &U", ""},
      {"CALLPRC uses its arguments and defines its return value and what it passes by reference",
       "PGM\nDCL &R *INT 4\nDCL &A *CHAR 2\nCALLPRC PRC('P') PARM(&A) RTNVAL(&R)\nENDPGM\n", 4,
       "&R &A", "&A"},
      {"an argument passed *BYVAL or as an expression is not defined",
       "PGM\nDCL &A *CHAR 2\nDCL &B *CHAR 2\nCALLPRC PRC('P') PARM((&A *BYVAL) (&B *CAT 'X'))\n"
       "ENDPGM\n",
       4, "", "&A &B"},
      {"CALL defines the variables it passes",
       "PGM\nDCL &A *CHAR 2\nCALL PGM(P) PARM(&A 'X')\nENDPGM\n", 3, "&A", "&A"},
      {"a command the analysis does not know uses and defines what it names",
       "PGM\nDCL &A *CHAR 10\nWRKOBJ OBJ(QGPL/&A)\nENDPGM\n", 3, "&A", "&A"},
      {"a retrieving command fills its return variables",
       "PGM\nDCL &U *CHAR 10\nRTVJOBA CURUSER(&U)\nENDPGM\n", 3, "&U", "&U"},
      {"a calling command uses no file variable where no file is overridden",
       "PGM\nDCL &P *CHAR 10\nCALL PGM(&P)\nENDPGM\n", 3, "", "&P"},
      {"a pointer is elementary and a label is not a variable",
       "PGM\nDCL &P *PTR\nDCL &Q *PTR\nCHGVAR &P &Q\nENDPGM\n", 4, "&P", "&Q"},
  };
  // The two DOUNTIL rows need the switch on. The condition's variables then belong to the ENDDO
  // (4), and the DOUNTIL (3) has empty sets.
  SwitchScope switches;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClAnalysis a(c.text);
    CmnVarUsageInfo* usage = a.DFA().GetVarUsage(a.Program().GetPGM());
    // A missing table or record ends the whole test and not just this row, since the lines after
    // it would dereference null.
    ASSERT_NE(usage, nullptr);
    StmtUsage* record = usage->GetStmt(a.Command(c.stmt));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(Names(record->defVars), c.defs);
    EXPECT_EQ(Names(record->useVars), c.uses);
  }
}

// The numbers used below are: first override 3, READER1 call 4, IF 5, READER2 call 6, second
// override 7, READER3 call 8. Call 6 sits in a THEN, so the first override must reach it through
// the branch.
const char* const kOverrides = R"(PGM
DCL VAR(&F) TYPE(*CHAR) LEN(10)
OVRDBF FILE(INPUT) TOFILE(&F)
CALL PGM(READER1)
IF COND(&F = 'X') THEN(CALL PGM(READER2))
OVRDBF FILE(INPUT) TOFILE(OTHER)
CALL PGM(READER3)
ENDPGM
)";

TEST(ClVarUsage, OverridesDefineTheirFileVariable) {
  SwitchScope switches;
  ClAnalysis a(kOverrides);
  CNode* pgm = a.Program().GetPGM();
  // The cast is needed because the file variables and overrides are read through the CL class,
  // while the data-flow object hands out the common base type.
  auto* usage = dynamic_cast<cl::VarUsageInfo*>(a.DFA().GetVarUsage(pgm));
  ASSERT_NE(usage, nullptr);
  // Two overrides of one file share its file variable and define a node each.
  ASSERT_EQ(usage->FileVars().size(), 1u);
  EXPECT_EQ(usage->FileVars().begin()->second->GetVAR()->GetValue(), String("F#INPUT"));
  ASSERT_EQ(usage->Overrides().size(), 2u);
  // Both overrides act on the file INPUT, yet their nodes must differ. That is what lets the
  // lookup below pick out the definition made by command 3.
  EXPECT_NE(usage->Overrides().at(a.Command(3)), usage->Overrides().at(a.Command(7)));
  EXPECT_EQ(Names(usage->GetStmt(a.Command(4))->useVars), "F#INPUT");

  // The first override reaches the two calls that follow it, not the one after the second.
  InProcDefUse* du = a.DFA().GetDefUse(pgm);
  ASSERT_NE(du, nullptr);
  DefUseSite* site = nullptr;
  // Command 3 may have more than one definition site, so the right one is chosen by comparing its
  // variable with the override's own node.
  for (DefUseSite* d : du->GetDefSites(a.Command(3)))
    if (d->GetVar() == usage->Overrides().at(a.Command(3)))
      site = d;
  ASSERT_NE(site, nullptr);
  std::vector<CNode*> reached;
  for (DefUseSite* u : du->GetReachedUses(site))
    reached.push_back(u->GetStmt());
  // Call 8 is missing from the list because command 7 overrides the same file again and so ends
  // the reach of the first definition. The order of the uses is part of the check.
  EXPECT_EQ(reached, (std::vector<CNode*>{a.Command(4), a.Command(6)}));
}

// The second argument switches the dump on; the check of the dump file's contents needs it. The
// program has a nested subroutine call, a call to an external program and a subroutine that
// nothing calls.
TEST(ClCallGraph, ProceduresCallsAndDump) {
  SwitchScope switches(true, true);
  ClAnalysis a(R"(PGM
CALLSUBR SUBR(A)
CALL PGM(EXT)
RETURN
SUBR SUBR(A)
CALLSUBR SUBR(B)
ENDSUBR
SUBR SUBR(B)
RTNSUBR
ENDSUBR
SUBR SUBR(LOST)
ENDSUBR
ENDPGM
)");
  CmnProgCFGBuilder* cfg = a.DFA().GetCFG();
  CmnTreeQueries* info = a.DFA().GetTreeQueries();
  std::string graph;
  // Each node is written as its name, a colon, its callees and a semicolon, so "A: B;" says that A
  // calls B.
  for (const auto& n : cfg->GetCallGraph()->Nodes()) {
    graph += info->GetProcName(n->proc).str() + (n->unreachable ? "(unreachable)" : "") + ":";
    for (CallGraphNode* c : n->callees)
      graph += " " + info->GetProcName(c->proc).str();
    graph += ";";
  }
  // LOST is expected in the graph even though no call leads to it, and it is marked unreachable.
  // The external program EXT gets no node here, although its CALL does appear in the dump text
  // below.
  EXPECT_EQ(graph, "PGM: A;A: B;B:;LOST(unreachable):;");
  EXPECT_EQ(cfg->GetMainNode()->proc, a.Program().GetPGM());
  EXPECT_EQ(cfg->GetDumpFile().Contents(),
            "CalGraph:\nCALLSUBR (line 2)\nCALL (line 3)\nCALLSUBR (line 6)\n");
  // A subroutine's graph runs from the subroutine to its end; RTNSUBR goes to the end.
  EXPECT_EQ(Edges(a, Subroutine(a, "B")),
            "SUBR8>{SUBR8}:-1 {SUBR8}>RTNSUBR9:-1 RTNSUBR9>ENDSUBR10:-1");
}

TEST(ClTreeInfo, QueriesOnCLNodes) {
  SwitchScope switches;
  ClAnalysis a(R"(PGM PARM(&A &B &C)
DCL VAR(&A) TYPE(*CHAR) LEN(10)
DCL VAR(&B) TYPE(*DEC) LEN(5 2)
DCL VAR(&C) TYPE(*INT) LEN(4)
DOWHILE COND(&C < 1)
ENDDO
DO
ENDDO
SUBR SUBR(S1)
ENDSUBR
ENDPGM
)");
  auto* info = dynamic_cast<cl::TreeInfo*>(a.DFA().GetTreeQueries());
  ASSERT_NE(info, nullptr);
  CNode* pgm = a.Program().GetPGM();
  EXPECT_EQ(info->GetProcName(pgm), String("PGM"));
  EXPECT_EQ(info->GetProcName(Subroutine(a, "S1")), String("S1"));
  EXPECT_EQ(info->GetProcName(a.Command(2)), String());
  EXPECT_EQ(info->GetDeclName(a.Command(2)), String("&A"));
  // Ten characters of eight bits each make 80 bits.
  EXPECT_EQ(info->GetBitSize(a.Command(2)), 80u);
  EXPECT_EQ(info->GetEndForStmt(a.Command(5)), a.Command(6));
  // Only the loop at 5 answers with its end. The plain DO at 7 is closed by an ENDDO as well, but
  // the query returns null for it, so callers cannot use it to find the end of a DO group.
  EXPECT_EQ(info->GetEndForStmt(a.Command(7)), nullptr);
  // Two calls must return the same node, so the dummy constant can be recognised by its address.
  EXPECT_EQ(info->GetDummyConst(), info->GetDummyConst());
  // A null node counts as not constant, so a missing expression is not mistaken for a known value.
  EXPECT_TRUE(info->IsNonconst(nullptr));
  EXPECT_FALSE(info->IsNonconst(a.Command(2)));
  EXPECT_EQ(info->GetDeclareByNode(a.Command(2), false), a.Command(2));
  {
    PoolScope scope(a.Program().GetPool());
    auto* undeclared = new CclVar("&Z");
    EXPECT_EQ(info->GetDeclareByNode(static_cast<CNode*>(undeclared), false), nullptr);
    auto* spawned = KindAs<CclVar>(info->SpawnNewVar(a.Command(3)));
    ASSERT_NE(spawned, nullptr);
    EXPECT_EQ(spawned->GetName(), String("&B"));
    EXPECT_EQ(info->GetVarDeclare(spawned), a.Command(3));
  }
  // A filter that rejects the second of three parameters leaves its entry null.
  IntNodeMapPaged params(CompareInts, GetKeyFromInt);
  // A static can be used in the lambda without a capture, and a lambda without captures can
  // convert to a plain function pointer. It is assigned in a separate statement because a static
  // initializer runs only once per process, and a repeated run would keep a node of an earlier
  // program.
  static CNode* rejected;
  rejected = a.Program().GetPGM()->GetPARM()->GetAt(1);
  info->GetFormalParams(pgm, &params, [](CNode* n) { return n != rejected; });
  // The entry itself must exist and only its value may be null. The rejected parameter keeps
  // position 1, so the third parameter stays at 2 and positions still match the PARM list.
  ASSERT_NE(params.Find(1), nullptr);
  EXPECT_EQ(params.Find(1)->value, nullptr);
  EXPECT_EQ(params.Find(0)->value, a.Program().GetPGM()->GetPARM()->GetAt(0));
  EXPECT_EQ(params.Find(2)->value, a.Program().GetPGM()->GetPARM()->GetAt(2));
}

TEST(ClTreeInfo, NullNodesAnswerNullOrFalse) {
  cl::TreeInfo info(nullptr);
  SetAssertionEcho(false);
  // Clearing first makes the count checked at the end cover only the queries of this test.
  ClearAssertionReports();
  EXPECT_EQ(info.GetCallArguments(nullptr), nullptr);
  EXPECT_EQ(info.GetReturnValue(nullptr), nullptr);
  EXPECT_EQ(info.GetDoUntil(nullptr), nullptr);
  EXPECT_EQ(info.GetVarDeclare(nullptr), nullptr);
  EXPECT_EQ(info.GetUpperDeclare(nullptr), nullptr);
  EXPECT_EQ(info.GetDeclName(nullptr), String());
  EXPECT_EQ(info.GetProcedureBody(nullptr), nullptr);
  EXPECT_EQ(info.SpawnNewVar(nullptr), nullptr);
  EXPECT_EQ(info.GetBitSize(nullptr), 0u);
  EXPECT_FALSE(info.IsCall(nullptr) || info.IsProcedure(nullptr) || info.IsStatement(nullptr) ||
               info.IsVariable(nullptr) || info.IsEndStmt(nullptr) || info.IsPointer(nullptr));
  EXPECT_EQ(info.GetEndForStmt(nullptr), nullptr);
  // All the null queries together may leave just one report, with the text "Stmt"; the remaining
  // ones have to answer quietly.
  ASSERT_EQ(AssertionReports().size(), 1u);
  EXPECT_EQ(AssertionReports()[0].text, "Stmt");
  ClearAssertionReports();
  SetAssertionEcho(true);
}

// Command 4 assigns one variable to another and command 5 assigns a literal. The pair of variables
// is accepted and the pair with the literal is refused, but a null first argument is accepted even
// beside the literal.
TEST(ClAliases, SimpleParams) {
  SwitchScope switches;
  ClAnalysis a("PGM\nDCL &A *CHAR 1\nDCL &B *CHAR 1\nCHGVAR &A &B\nCHGVAR &A 'X'\nENDPGM\n");
  cl::AliasAnalyzer alias(&a.DFA());
  auto* chg = KindAs<CclCHGVAR>(a.Command(4));
  auto* lit = KindAs<CclCHGVAR>(a.Command(5));
  EXPECT_TRUE(alias.SimpleParams(chg->GetVAR(), chg->GetVALUE()));
  EXPECT_FALSE(alias.SimpleParams(lit->GetVAR(), lit->GetVALUE()));
  EXPECT_TRUE(alias.SimpleParams(nullptr, lit->GetVALUE()));
  EXPECT_FALSE(alias.ProcessNode(nullptr, nullptr));
  EXPECT_FALSE(alias.ProcessNode(a.Program().GetPGM(), a.Program().GetPGM()));
}

} // namespace

namespace {

TEST(ClControlFlow, UnresolvedJumpsAndSubroutinesWithoutEnd) {
  SwitchScope switches;
  ClAnalysis a("PGM\nGOTO CMDLBL(NOWHERE)\nRETURN\nENDPGM\n");
  CFGraphType* g = a.DFA().GetCFG()->GetCFG(a.Program().GetPGM());
  // The GOTO has no label to go to, so it is recorded as unresolved and gets no successor at all.
  // It does not fall through either, which is why RETURN (3) is unreachable while the GOTO (2)
  // itself is still reached.
  EXPECT_TRUE(g->UnresolvedJumps()[a.Command(2)]);
  EXPECT_TRUE(g->Succs(a.Command(2)).empty());
  EXPECT_TRUE(a.CP().IsUnreachable(a.Command(3)));
  EXPECT_FALSE(a.CP().IsUnreachable(a.Command(2)));

  // A subroutine without an end command ends in an end node of its own.
  Pool pool;
  PoolScope scope(pool);
  auto* subr = new CclSUBR();
  cl::TreeInfo info(subr);
  // This replaces the global tree queries, so the checks on the first program all come before it.
  // The bare SUBR built here has no program around it, and the builder gets a null first argument.
  CmnTreeInfo::SetInstance(&info);
  {
    cl::InProcCFGBuilder builder(nullptr, subr);
    builder.Construct();
    CFGraphType* s = builder.GetGraph();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetEntry(), subr);
    ASSERT_NE(s->GetExit(), nullptr);
    // The added end node is an ENDPGM even though the graph belongs to a subroutine, so code that
    // looks at the exit must not expect an ENDSUBR there.
    EXPECT_TRUE(s->GetExit()->IsKindOf(CclENDPGM::ClassKind()));
  }
  // The instance is a local object, so the global has to be reset before it goes out of scope. The
  // builder is already gone by then, since its block ends first.
  CmnTreeInfo::SetInstance(nullptr);
}

// Every reader fixture goes through the whole analysis, and every command gets an answer.
TEST(ClPropagation, ReaderFixturesRunThrough) {
  SwitchScope switches;
  for (const char* name : {"Branches.clp", "Literals.clp", "Loops.clp", "Overrides.clp"}) {
    SCOPED_TRACE(name);
    auto program = ClSourceReader::ReadFile(std::string(KESTRION_SOURCE_DIR) +
                                            "/analysis/engine/cl/tests/fixtures/" + name);
    cltest::ClDFA dfa;
    ProgCPInfo* cp = dfa.ExecCP(program->GetPGM());
    ASSERT_NE(cp, nullptr);
    EXPECT_FALSE(cp->IsUnreachable(program->GetPGM()));
    for (CclCommand* c : program->GetCommands()) {
      // Both results are reset for each command, so an answer left from the command before cannot
      // satisfy the check.
      LatticeValue* value = nullptr;
      bool dead = false;
      cp->GetExprValue(c, c->GetExprParam("VALUE"), value, dead);
      // A null value is accepted in two cases: the command is unreachable, or it has no VALUE
      // parameter. A reachable command with a VALUE must get a lattice value, even if that value
      // is not constant.
      EXPECT_TRUE(dead || !c->GetExprParam("VALUE") || value);
    }
    // The runtime is reached through a global pointer and is deleted by hand at the end of each
    // turn, while the data-flow object and the program it worked on still exist.
    delete cl::CLRuntime::instance;
  }
}

} // namespace

namespace {

// Two runs over one program give the same values, in the same order, at every statement.
TEST(ClPropagation, ResultsAreDeterministic) {
  const char* text = R"(PGM PARM(&IN)
DCL VAR(&IN) TYPE(*CHAR) LEN(4)
DCL VAR(&P) TYPE(*CHAR) LEN(4) VALUE('A')
DCL VAR(&N) TYPE(*DEC) LEN(3 0) VALUE(0)
TOP: SELECT
WHEN COND(&IN = 'X') THEN(CHGVAR &P 'B')
WHEN COND(&IN = 'Y') THEN(DO)
CHGVAR &P 'C'
IF COND(&N > 2) THEN(GOTO CMDLBL(OUT))
ENDDO
OTHERWISE CMD(CHGVAR &P 'D')
ENDSELECT
DOUNTIL COND(&N > 5)
CHGVAR &N (&N + 1)
MONMSG MSGID(CPF0000) EXEC(CHGVAR &P 'E')
ENDDO
CALLSUBR SUBR(S)
IF COND(&P *NE 'Z') THEN(GOTO CMDLBL(TOP))
OUT: CALL PGM(&P)
RETURN
SUBR SUBR(S)
CHGVAR &IN 'Y'
ENDSUBR
ENDPGM
)";
  SwitchScope switches;
  // Each call reads the text again and builds a new analysis, so its nodes may lie at other
  // addresses. Equal text from two calls then shows that the order of the values does not follow
  // from where the nodes are.
  auto render = [&] {
    ClAnalysis a(text);
    std::string out;
    for (CclCommand* c : a.Program().GetCommands())
      out += std::to_string(c->GetNumber()) + "=" + ValueAt(a, c->GetNumber(), "&P") + ";";
    return out;
  };
  const std::string first = render();
  EXPECT_EQ(first, render());
  // OUT is reached only by the GOTO after 'C': the IF before it always jumps back to TOP.
  EXPECT_NE(first.find("25={'C   '};"), std::string::npos) << first;
  // A subroutine's own command answers for its own graph.
  EXPECT_NE(first.find("27={}+nonconst;"), std::string::npos) << first;
}

} // namespace

namespace {

// A flat chain of ten thousand operators is evaluated in a loop, not by recursion.
TEST(ClPropagation, LongChainsOfOneOperatorEvaluate) {
  // The text holds 10000 operands. &A has length 3 but the value 'AB', so it carries a trailing
  // blank that *TCAT drops at each join; the 20000 letters fit into the 32767 characters of &P.
  std::string chain = "&A";
  for (int i = 1; i < 10000; ++i)
    chain += " *TCAT &A";
  SwitchScope switches;
  ClAnalysis a("PGM\nDCL &A *CHAR 3 VALUE('AB')\nDCL &P *CHAR 32767\nCHGVAR &P (" + chain +
               ")\nCALL PGM(&P)\nENDPGM\n");
  const std::string value = ValueAt(a, 5, "&P");
  // Guards the substring below and catches the short answers, such as "dead" or "{}+nonconst",
  // that would mean the chain was not evaluated.
  ASSERT_GT(value.size(), 20000u);
  // Eight characters take in the opening brace and quote and three operands. A join that kept the
  // blank would read 'AB AB ' here instead.
  EXPECT_EQ(value.substr(0, 8), "{'ABABAB");
}

} // namespace
