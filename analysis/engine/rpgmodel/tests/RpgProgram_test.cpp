// The RPG program model: flow graphs per procedure (branches, loops, subroutines, jumps,
// conditioned statements), the procedure graph and its dead procedures, and the lookups.
#include <gtest/gtest.h>

#include <memory>

#include "analysis/engine/kernel/Assert.h"
#include "analysis/engine/rpg/RpgSourceReader.h"
#include "analysis/engine/rpgmodel/RpgProgram.h"

using namespace krnl;

namespace {
// Checks the flow graphs and the procedure graph that RpgProgram builds from a parsed RPG tree.
// Each test reads a source, wraps its program node in an RpgProgram and calls createFlowGraphs
// before it asks for procedures or graphs. Expected edges are tables of statement and successors:
// At finds the statement by line and name, and Succ turns its outgoing edges into strings to
// compare. Two tests read fixture files, so their line numbers are tied to those files; the other
// keeps its source inline.
const std::string kFixtures = RPG_FIXTURE_DIR;

CrpgStatement* At(RpgTree& tree, int line, const std::string& name) {
  for (CrpgStatement* s : tree.GetStatements())
    if (s->GetLine() == line && s->GetName() == String(name))
      return s;
  return nullptr;
}
// "<line> <name>" of each successor.
std::vector<std::string> Succ(const CCfg& g, const CNode* s) {
  std::vector<std::string> out;
  for (CNode* n : g.Successors(s)) {
    auto* st = RpgAs<CrpgStatement>(n);
    // Only an end statement without a name becomes "end"; one that has a name falls through and
    // keeps its line and name. A successor that is no statement at all is shown by its kind's
    // name.
    if (RpgAs<CrpgStmtEnd>(n) && st->GetName().empty())
      out.push_back("end"); // the closing node
    else
      out.push_back(st ? std::to_string(st->GetLine()) + " " + st->GetName().str()
                       : std::string(n->Kind().name));
  }
  return out;
}
using V = std::vector<std::string>;
} // namespace

TEST(RpgProgram, FixedFormGraphOfBranchesLoopsAndSubroutines) {
  SetAssertionEcho(false);
  auto tree = RpgSourceReader::ReadFile(kFixtures + "/INVOICE.rpgle");
  RpgProgram program(tree->GetProgram());
  program.createFlowGraphs(false);
  // Stops the test here on a mismatch, since the next line indexes the list.
  ASSERT_EQ(program.getProcedures().size(), 1u);
  RpgProcedure* main = program.getProcedures()[0].get();
  EXPECT_FALSE(main->isComplDead());
  const CCfg& g = *main->getCfg();
  // The root stands for the mainline node itself, not for the first calculation, which is its
  // successor (15 PLIST, checked below).
  EXPECT_EQ(g.getRootNode()->getData(), tree->GetProgram()->GetMainline());
  EXPECT_EQ(g.getRootNode()->getGraph(), &g);
  // The table: statement -> successors, in edge order.
  struct Row {
    int line;
    const char* name;
    V succ;
  } rows[] = {
      {15, "PLIST", {"18 Z-ADD"}},
      {18, "Z-ADD", {"19 IFEQ"}},
      {19, "IFEQ", {"19 THEN", "21 ELSE"}},
      {20, "MOVEL", {"23 ENDIF"}},
      {23, "ENDIF", {"24 EXSR"}},
      {24, "EXSR", {"33 BEGSR"}},
      {25, "ADD", {"26 COMP"}},
      {31, "RETURN", {"end"}},
      {34, "DOWLT", {"34 DOW"}},
      {34, "DOW", {"35 ADD", "37 DIV"}},
      {36, "ENDDO", {"34 DOW"}},
      {39, "ENDSR", {"25 ADD", "26 COMP"}}, // back after EXSR, past the conditioned ADD
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.line) + " " + r.name);
    CrpgStatement* s = At(*tree, r.line, r.name);
    // At gives nullptr when the fixture and the table disagree; the test ends here rather than
    // passing that on to the graph.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Succ(g, s), r.succ);
  }
  EXPECT_EQ(Succ(g, tree->GetProgram()->GetMainline()), V{"15 PLIST"});
  auto* ifeq = At(*tree, 19, "IFEQ");
  EXPECT_EQ(g.TrueSuccessor(ifeq), RpgAs<CrpgBlock>(ifeq)->GetBody());
  // The loop's test is the DOW node, apart from DOWLT on the same line: true enters the body at
  // 35, false goes on to 37, and ENDDO comes back to DOW.
  EXPECT_EQ(g.TrueSuccessor(At(*tree, 34, "DOW")), At(*tree, 35, "ADD"));
  EXPECT_TRUE(program.isConditioning(At(*tree, 25, "ADD")));
  // Node indexes run from 0 to size() - 1; one step outside at either end answers nullptr.
  EXPECT_EQ(g.getNode(-1), nullptr);
  EXPECT_EQ(g.getNode(g.size()), nullptr);

  // The viewer's switches: no bypass of conditioned statements, no returns from ENDSR.
  EnskavolCfg.bStatementsOnly = true;
  EnskavolCfg.bNoSubroutineReturns = true;
  // The switches are global, so they are set before the graphs are rebuilt and put back to their
  // defaults straight after, or later tests would build with them.
  program.createFlowGraphs(true);
  EnskavolCfg = EnskavolConfiguration();
  // Fetched again from the program, because main and g were taken before the rebuild.
  const CCfg& g2 = *program.getProcedures()[0]->getCfg();
  // Without returns ENDSR has no way out, while the edge from EXSR into the subroutine stays.
  EXPECT_EQ(Succ(g2, At(*tree, 39, "ENDSR")), V{});
  EXPECT_EQ(Succ(g2, At(*tree, 24, "EXSR")), V{"33 BEGSR"});

  // Variables and statements.
  CrpgStatement* move = At(*tree, 20, "MOVEL");
  std::vector<CNode*> vars = program.getVars4Stmt(move);
  ASSERT_EQ(vars.size(), 1u);
  EXPECT_EQ(program.getStmtOfVar(vars[0]), move);
  EXPECT_EQ(program.GetVarStmtMap().at(vars[0]), move);
  // The caller owns the vector GetNodes returns, hence the unique_ptr.
  std::unique_ptr<std::vector<CNode*>> consts(GetNodes(move, CrpgNode::iFamily + 64, -1));
  EXPECT_EQ(consts->size(), 1u);
  EXPECT_EQ(getInzSubr(&program), nullptr);
  CrpgDeclare* total = RpgAs<CrpgDeclare>(tree->GetProgram()->GetDeclarations()->GetAt(2));
  ASSERT_NE(getInzKey(total), nullptr);
  EXPECT_EQ(getInzKey(total)->GetName(), String("INZ"));
}

TEST(RpgProgram, ProceduresCallsAndDeadProcedures) {
  const std::string text = "**FREE\n"
                           "dcl-s n int(10);\n"
                           "dcl-s s char(10);\n"
                           "n = twice(n);\n"
                           "callp show();\n"
                           "select;\n"
                           "  when n = 1;\n"
                           "    s = 'A';\n"
                           "  other;\n"
                           "    s = 'B';\n"
                           "endsl;\n"
                           "dou n > 5;\n"
                           "  n += 1;\n"
                           "  iter;\n"
                           "enddo;\n"
                           "return;\n"
                           "dcl-proc twice;\n"
                           "  dcl-pi *n int(10);\n"
                           "    v int(10) value;\n"
                           "  end-pi;\n"
                           "  return v * 2;\n"
                           "end-proc;\n"
                           "dcl-proc show;\n"
                           "end-proc;\n"
                           "dcl-proc unused;\n"
                           "  show();\n"
                           "end-proc;\n"
                           "dcl-proc api export;\n"
                           "end-proc;\n";
  auto tree = RpgSourceReader::Read(text, "CALLS.rpgle");
  RpgProgram program(tree->GetProgram());
  program.createFlowGraphs(false);
  const auto& procs = program.getProcedures();
  // The mainline comes first, then the four dcl-proc procedures in source order; the rows follow
  // the same order and are matched by index.
  ASSERT_EQ(procs.size(), 5u);
  struct Row {
    const char* name;
    // Dead means not reached from outside: unused is dead although it calls show itself, while api
    // has no caller but is exported and so stays alive.
    bool dead;
    // Counts the calls a procedure makes, not those it receives: the mainline has two, twice(n)
    // inside an expression and callp show().
    size_t calls;
  } rows[] = {{"CALLS", false, 2},
              {"twice", false, 0},
              {"show", false, 0},
              {"unused", true, 1},
              {"api", false, 0}};
  for (size_t i = 0; i < procs.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(procs[i]->getNode()->GetName(), String(rows[i].name));
    EXPECT_EQ(procs[i]->isComplDead(), rows[i].dead);
    EXPECT_EQ(procs[i]->getCallSites().size(), rows[i].calls);
  }
  EXPECT_EQ(procs[0]->getCallSites()[0].callee, procs[1].get());
  EXPECT_EQ(procs[0]->getCallSites()[1].callee, procs[2].get());
  const auto& pg = program.getProcGraph();
  // Graph indexes equal positions in getProcedures: the mainline, 0, calls twice, 1, and show, 2.
  // The dead procedure keeps its node, 3.
  EXPECT_EQ(pg.getSuccessors(0), (std::vector<int>{1, 2}));
  EXPECT_EQ(pg.getNode(3)->getData(), procs[3].get());
  // SELECT and DOU in the mainline's graph.
  const CCfg& g = *procs[0]->getCfg();
  EXPECT_EQ(Succ(g, At(*tree, 6, "SELECT")), V{"7 WHEN"});
  EXPECT_EQ(Succ(g, At(*tree, 7, "WHEN")), (V{"8 EVAL", "9 OTHER"}));
  EXPECT_EQ(Succ(g, At(*tree, 12, "DOU")), V{"13 EVAL"});
  EXPECT_EQ(Succ(g, At(*tree, 14, "ITER")), V{"12 DOU"});
  EXPECT_EQ(Succ(g, At(*tree, 15, "ENDDO")), V{"12 DOU"});
  CNode* test = RpgAs<CrpgBlock>(At(*tree, 12, "DOU"))->GetBody();
  // The block's body is the node that decides whether to repeat. For DOU true means leave, so the
  // true edge goes to 16 RETURN and the false edge back to 13, the reverse of DOW above.
  EXPECT_EQ(Succ(g, test), (V{"16 RETURN", "13 EVAL"}));
  EXPECT_EQ(g.TrueSuccessor(test), At(*tree, 16, "RETURN"));
  // A procedure's graph ends at its closing node.
  const CCfg& twice = *procs[1]->getCfg();
  EXPECT_EQ(Succ(twice, At(*tree, 21, "RETURN")), V{"end"});
  EXPECT_EQ(twice.getClosingNode()->getData()->LocalMark(), 112);
}

TEST(RpgProgram, InzsrFirstCasesAndJumps) {
  auto tree = RpgSourceReader::ReadFile(kFixtures + "/LEGACY.rpgle");
  RpgProgram program(tree->GetProgram());
  program.createFlowGraphs(false);
  ASSERT_NE(getInzSubr(&program), nullptr);
  const CCfg& g = *program.getProcedures()[0]->getCfg();
  struct Row {
    int line;
    const char* name;
    // In a CAS group the true edge goes into the subroutine and the false edge to the next
    // comparison: 20 CASEQ gives 35 BEGSR, then 21 CASGT. The subroutine's ENDSR returns to 22
    // ENDCS, past the comparisons that are left.
    V succ;
  } rows[] = {
      {41, "BEGSR", {"42 Z-ADD"}},
      {43, "ENDSR", {"10 KLIST"}}, // *INZSR returns to the first calculation
      {20, "CASGROUP", {"20 CASEQ"}},
      {20, "CASEQ", {"35 BEGSR", "21 CASGT"}},
      {21, "CASGT", {"38 BEGSR", "22 ENDCS"}},
      {37, "ENDSR", {"22 ENDCS"}},
      {23, "DO", {"23 DO"}},
      {25, "GOTO", {"28 TAG"}},
      {26, "END", {"27 END"}},
      {27, "END", {"23 DO"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.line) + " " + r.name);
    CrpgStatement* s = At(*tree, r.line, r.name);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Succ(g, s), r.succ);
  }
  // The initialization subroutine runs before the first calculation: mainline to 41 BEGSR, then
  // 42, 43 ENDSR and on to 10 KLIST.
  EXPECT_EQ(Succ(g, tree->GetProgram()->GetMainline()), V{"41 BEGSR"});
  EXPECT_EQ(g.TrueSuccessor(At(*tree, 20, "CASEQ")), At(*tree, 35, "BEGSR"));
  // The procedure called in an expression is reached.
  EXPECT_FALSE(program.getProcedures()[1]->isComplDead());
  EXPECT_EQ(program.getProcedures()[0]->getCallSites().size(), 1u);
}
