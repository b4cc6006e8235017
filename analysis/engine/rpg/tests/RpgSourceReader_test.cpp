// The RPG source reader over programs in every style: fixed form with indicators and
// subroutines, RPG IV fixed form with structures, free form with procedures, prototypes and
// embedded SQL, /COPY members, and the errors it reports for what it does not understand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "analysis/engine/kernel/Assert.h"
#include "analysis/engine/rpg/RpgSourceReader.h"
#include "analysis/engine/sql/SqlNodes.h"

using namespace krnl;

namespace {
// The macro must be defined when this file is compiled and must name the folder that holds the
// .rpgle members.
const std::string kFixtures = RPG_FIXTURE_DIR;

std::unique_ptr<RpgTree> ReadFixture(const std::string& name) {
  return RpgSourceReader::ReadFile(kFixtures + "/" + name);
}

// One line per statement: "<line> <kind> <name>", nested statements indented by two blanks.
void DumpList(CSequence* list, int depth, std::ostringstream& out);
// Works in mutual recursion with DumpList. A branch heading goes one level below its block and the
// branch's statements two levels below: with an IFEQ at the margin, THEN gets two blanks and the
// MOVEL in it four.
void DumpStmt(CNode* n, int depth, std::ostringstream& out) {
  // Nodes that are not statements are passed over without a trace in the text.
  auto* s = RpgAs<CrpgStatement>(n);
  if (!s)
    return;
  out << std::string(2 * depth, ' ') << s->GetLine() << " " << s->Kind().name << " "
      << s->GetName().str() << "\n";
  if (auto* b = RpgAs<CrpgBlock>(s)) {
    for (NodeRef* r = b->GetBranches()->GetFirst(); r; r = r->next) {
      if (auto* br = RpgAs<CrpgBranch>(r->node)) {
        out << std::string(2 * depth + 2, ' ') << br->GetLine() << " " << br->Kind().name << " "
            << br->GetName().str() << "\n";
        DumpList(br->GetStatements(), depth + 2, out);
      } else if (auto* elif = RpgAs<CrpgStmtIf>(r->node)) {
        out << std::string(2 * depth + 2, ' ') << elif->GetLine() << " StmtIf ELSEIF\n";
        DumpList(elif->GetBody()->GetStatements(), depth + 2, out);
      } else {
        DumpStmt(r->node, depth + 1, out);
      }
    }
    // The end statement is kept apart from the branches and printed at the depth of the block it
    // closes. A block without one prints nothing here.
    if (b->GetEnd())
      DumpStmt(b->GetEnd(), depth, out);
  } else if (auto* sr = RpgAs<CrpgSubroutine>(s)) {
    // A subroutine has no branch level in between, so its body is one level deeper, not two.
    DumpList(sr->GetBody(), depth + 1, out);
    if (sr->GetEnd())
      DumpStmt(sr->GetEnd(), depth, out);
  }
}
void DumpList(CSequence* list, int depth, std::ostringstream& out) {
  // A null list counts as an empty one.
  for (NodeRef* r = list ? list->GetFirst() : nullptr; r; r = r->next)
    DumpStmt(r->node, depth, out);
}
// Covers the body of one procedure; declarations do not show, and other procedures need a dump of
// their own.
std::string Dump(CrpgProcedure* proc) {
  std::ostringstream out;
  DumpList(proc->GetBody(), 0, out);
  return out.str();
}

// The name must be given in upper case, since it is compared with GetUpperName: "CUSTARR" finds
// CustArr. The search stays in the given list, so a subfield is looked up through its structure's
// GetSubDeclarations. No match answers null.
CrpgDeclare* FindDecl(CSequence* decls, const std::string& name) {
  for (NodeRef* r = decls->GetFirst(); r; r = r->next)
    if (auto* d = RpgAs<CrpgDeclare>(r->node); d && d->GetUpperName() == String(name))
      return d;
  return nullptr;
}
} // namespace

// Every variable reference under a node, in tree order.
std::vector<CrpgVar*> Vars(CNode* root) {
  std::vector<CrpgVar*> out;
  // An explicit stack replaces recursion. Visited nodes are not marked, so the walk relies on the
  // sub nodes forming a tree without cycles.
  std::vector<CNode*> stack{root};
  while (!stack.empty()) {
    CNode* n = stack.back();
    stack.pop_back();
    if (!n)
      continue;
    if (auto* v = RpgAs<CrpgVar>(n))
      out.push_back(v);
    // The children of a variable are walked as well, which finds references inside the indexes of
    // an array element.
    std::vector<CNode*> kids;
    for (NodeRef* r = n->GetSubNodes(); r; r = r->next)
      kids.push_back(r->node);
    // Pushed in reverse because the stack hands back the last one first: for children a and b, b
    // goes in before a, and a is visited first.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
      stack.push_back(*it);
  }
  return out;
}

// The line alone may not be enough, as one line can yield several statements. The name is compared
// exactly as written, and the first match in source order wins. Statements made by the reader are
// not in this list.
CrpgStatement* StatementAt(RpgTree& tree, int line, const std::string& name) {
  for (CrpgStatement* s : tree.GetStatements())
    if (s->GetLine() == line && s->GetName() == String(name))
      return s;
  return nullptr;
}

TEST(RpgSourceReader, FixedFormProgramWithIndicatorsAndSubroutines) {
  auto tree = ReadFixture("INVOICE.rpgle");
  EXPECT_EQ(Dump(tree->GetProgram()->GetMainline()), "15 Statement PLIST\n"
                                                     "18 StmtAdd Z-ADD\n"
                                                     "19 StmtIf IFEQ\n"
                                                     "  19 Branch THEN\n"
                                                     "    20 StmtMove MOVEL\n"
                                                     "  21 Branch ELSE\n"
                                                     "    22 StmtMove MOVE\n"
                                                     "23 StmtEnd ENDIF\n"
                                                     "24 StmtExsr EXSR\n"
                                                     "25 StmtAdd ADD\n"
                                                     "26 Statement COMP\n"
                                                     "27 StmtCall CALL\n"
                                                     "29 StmtCall CALL\n"
                                                     "30 Statement SETON\n"
                                                     "31 StmtReturn RETURN\n"
                                                     "33 Subroutine BEGSR\n"
                                                     "  34 StmtDow DOWLT\n"
                                                     "    34 LoopBranch DOW\n"
                                                     "      35 StmtAdd ADD\n"
                                                     "  36 StmtEnd ENDDO\n"
                                                     "  37 StmtDiv DIV\n"
                                                     "  38 StmtMvr MVR\n"
                                                     "39 StmtEnd ENDSR\n");
  CrpgProgram* prog = tree->GetProgram();
  CSequence* decls = prog->GetDeclarations();
  // Every reference is linked to its declaration.
  for (CrpgVar* v : Vars(prog))
    EXPECT_NE(v->GetDecl(), nullptr) << v->GetName().str() << " at line " << v->GetLine();

  // Declarations: kinds, types (marks), sizes and offsets in bits.
  struct DeclCase {
    const char* name;
    RpgDeclKind kind;
    int typeMark;
    // Both in bits: TOTAL is 5 bytes of packed digits, so 40, and COUNT a 2-byte integer, so 16.
    // CUSTOMER is 288, the 48 of CustNo plus the 240 of CustName.
    long offset, size;
  } decls_[] = {
      {"TOTAL", rdStandalone, 31, 0, 40},
      {"COUNT", rdStandalone, 30, 0, 16},
      {"PGM", rdStandalone, 24, 0, 80},
      {"CUSTOMER", rdDataStructure, 38, 0, 288},
      {"VERYLONGFIELDNAME", rdStandalone, 24, 0, 160},
      {"MODE", rdField, 24, 0, 8},
      {"WORK", rdField, 31, 0, 40},
      {"INFILE", rdFile, -1, 0, 0},
  };
  for (const DeclCase& c : decls_) {
    if (std::string(c.name) == "INFILE")
      continue;
    SCOPED_TRACE(c.name);
    CrpgDeclare* d = FindDecl(decls, c.name);
    // Ends the test at once, since the checks after it dereference the declaration.
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetDeclKind(), c.kind);
    EXPECT_EQ(d->GetVarType().Get()->LocalMark(), c.typeMark);
    EXPECT_EQ(d->GetOffset(), c.offset);
    EXPECT_EQ(d->GetSize(), c.size);
  }
  EXPECT_TRUE(RpgAs<CrpgCharacterFormat>(FindDecl(decls, "VERYLONGFIELDNAME")->GetVarType().Get())
                  ->GetVariableLength());
  CrpgDeclare* cust = FindDecl(decls, "CUSTOMER");
  // CustName starts at bit 48, where CustNo ends. CustArr goes back to offset 0 and covers the
  // bits of CustNo again, so it adds nothing to the structure's size.
  struct Sub {
    const char* name;
    long offset, size;
  } subs[] = {{"CustNo", 0, 48}, {"CustName", 48, 240}, {"CustArr", 0, 48}};
  int i = 0;
  for (NodeRef* r = cust->GetSubDeclarations()->GetFirst(); r; r = r->next, ++i) {
    auto* d = RpgAs<CrpgDeclare>(r->node);
    // Keeps the index inside subs should the structure ever yield a fourth subfield.
    ASSERT_LT(i, 3);
    // The name keeps the spelling of the source; lookups go through the upper-case form.
    EXPECT_EQ(d->GetName(), String(subs[i].name));
    EXPECT_EQ(d->GetLevel(), 1);
    EXPECT_EQ(d->GetParentDecl(), cust);
    EXPECT_EQ(d->GetOffset(), subs[i].offset) << subs[i].name;
    EXPECT_EQ(d->GetSize(), subs[i].size) << subs[i].name;
  }
  // Six elements in 48 bits make one byte each. The size checked above is that of the whole array.
  EXPECT_EQ(
      RpgAs<CrpgArrayType>(FindDecl(cust->GetSubDeclarations(), "CUSTARR")->GetVarType().Get())
          ->GetElems(),
      6);

  // The named constant is a literal that remembers its constant.
  CrpgStatement* comp = StatementAt(*tree, 26, "COMP");
  auto* limit = RpgAs<CrpgConst>(comp->GetFactor2());
  ASSERT_NE(limit, nullptr);
  EXPECT_EQ(limit->GetValue(), String("50"));
  EXPECT_EQ(limit->GetNamedConst()->node, FindDecl(decls, "MAXLINES"));
  // COMP sets the high indicator when factor 1 is greater and the low one when it is less. With
  // *IN50 in both places it comes on when the two differ.
  EXPECT_EQ(RpgAs<CrpgVar>(comp->GetHi())->GetName(), String("*IN50"));
  EXPECT_EQ(RpgAs<CrpgVar>(comp->GetLo())->GetName(), String("*IN50"));
  // Conditioning indicators, resulting indicators, subroutines, MVR and DIV.
  CrpgStatement* add = StatementAt(*tree, 25, "ADD");
  ASSERT_NE(add->GetCondInds(), nullptr);
  // Indicators are declarations too, so a conditioning indicator is linked like any other
  // variable.
  EXPECT_EQ(RpgAs<CrpgVar>(add->GetCondInds()->GetAt(0))->GetDecl()->GetDeclKind(), rdIndicator);
  EXPECT_EQ(RpgAs<CrpgVar>(StatementAt(*tree, 30, "SETON")->GetHi())->GetName(), String("*INLR"));
  auto* exsr = RpgAs<CrpgStmtExsr>(StatementAt(*tree, 24, "EXSR"));
  EXPECT_EQ(RpgAs<CrpgSubroutine>(exsr->GetSubroutine()->node)->GetSubrName(), String("CALCTOT"));
  auto* mvr = RpgAs<CrpgStmtMvr>(StatementAt(*tree, 38, "MVR"));
  auto* div = RpgAs<CrpgStmtDiv>(StatementAt(*tree, 37, "DIV"));
  // The link leads from the MVR back to the DIV whose remainder it takes. A program with an MVR
  // and no DIV is rejected, as a case in the error table below shows.
  EXPECT_EQ(mvr->GetDiv()->node, div);
  EXPECT_EQ(div->GetTemp(), nullptr); // factor 1 is there
  EXPECT_EQ(RpgAs<CrpgStmtMove>(StatementAt(*tree, 20, "MOVEL"))->GetMoveType(), rmMoveL);
  // Mark 64 is a literal: the operand of the Z-ADD stays a constant node.
  EXPECT_EQ(RpgAs<CrpgStmtAdd>(StatementAt(*tree, 18, "Z-ADD"))->GetSecond()->LocalMark(), 64);
  // CALL Pgm with its PARM: the parameter is read and may be changed; one decision.
  auto* call = RpgAs<CrpgStmtCall>(StatementAt(*tree, 27, "CALL"));
  EXPECT_EQ(call->GetParameters()->GetCount(), 1);
  // For the caller, the argument of a CALL counts as written, because the called program may
  // change it.
  EXPECT_EQ(RpgAs<CrpgVar>(RpgAs<CSequence>(call->GetWUsedVars())->GetAt(0))->GetName(),
            String("TOTAL"));
  // The global points to the decisions of the latest program read, so this holds while tree is
  // alive and no other program has been read after it.
  EXPECT_EQ(ApplicationCommunications, tree->GetCommunications());
  auto& decisions = tree->GetCommunications()->GetDecisions();
  ASSERT_EQ(decisions.size(), 1u);
  EXPECT_EQ(decisions.front()->GetDecisionNode(), call);
  // The decision holds the very expression node of the call and not a copy of it.
  EXPECT_EQ(decisions.front()->GetDecisionExpressions()->GetAt(0), call->GetProcedure());
  // The IFxx condition is the comparison, also what the IF reads.
  auto* ifeq = RpgAs<CrpgStmtIf>(StatementAt(*tree, 19, "IFEQ"));
  auto* cond = RpgAs<CrpgOper>(ifeq->GetCondition());
  ASSERT_NE(cond, nullptr);
  EXPECT_EQ(cond->GetOper(), roEq);
  EXPECT_EQ(RpgAs<CrpgVar>(cond->GetLeft())->GetName(), String("MODE"));
  EXPECT_NE(RpgAs<CrpgOper>(ifeq->GetRUsedVars()), nullptr);
  // What the IF reads is a comparison node of its own, so the two must not be matched by address.
  EXPECT_NE(ifeq->GetRUsedVars(), cond);
  // File 0 is the member itself. Column 26 is where the operation code starts in a fixed-form
  // calculation line.
  EXPECT_EQ(call->GetFileCoordinate(), (FileCoordinate{0, 27, 26}));
}

TEST(RpgSourceReader, FreeFormProgramWithProceduresPrototypesSqlAndCopy) {
  auto tree = ReadFixture("ORDERS.rpgle");
  CrpgProgram* prog = tree->GetProgram();
  // The mainline counts as a procedure and comes first, so addTax is at index 1.
  ASSERT_EQ(prog->GetProcedures()->GetCount(), 2);
  auto* main = prog->GetMainline();
  auto* addTax = RpgAs<CrpgProcedure>(prog->GetProcedures()->GetAt(1));
  EXPECT_TRUE(main->GetMainline());
  EXPECT_EQ(addTax->GetName(), String("addTax"));
  EXPECT_FALSE(addTax->GetMainline());
  ASSERT_NE(addTax->GetInterface(), nullptr);
  EXPECT_EQ(addTax->GetParameters()->GetCount(), 1);
  // The procedure's interface is not a statement and leaves no line in the dump.
  EXPECT_EQ(Dump(addTax), "74 StmtReturn RETURN\n");
  ASSERT_EQ(prog->GetFiles().size(), 2u); // the member and its /COPY
  EXPECT_NE(prog->GetFiles()[1].str().find("ORDPROTO"), std::string::npos);
  for (CrpgVar* v : Vars(prog))
    EXPECT_NE(v->GetDecl(), nullptr) << v->GetName().str() << " at line " << v->GetLine();

  CSequence* decls = prog->GetDeclarations();
  // INZ(DEFAULT_PGM) became the constant's literal.
  auto* inz = RpgAs<CrpgConst>(FindDecl(decls, "TARGET")->GetKeyword("INZ")->getArgByPosition(1));
  ASSERT_NE(inz, nullptr);
  EXPECT_EQ(inz->GetValue(), String("ORDPRT"));
  // The qualified structure: ORDER.NOTES at POS(20).
  CrpgDeclare* order = FindDecl(decls, "ORDER");
  CrpgDeclare* notes = FindDecl(order->GetSubDeclarations(), "NOTES");
  // POS counts bytes from 1 while offsets count bits from 0, so POS(20) becomes 19 * 8 = 152.
  EXPECT_EQ(notes->GetOffset(), 19 * 8);
  // The structure ends where its furthest subfield ends: 19 bytes before NOTES and 30 for NOTES
  // itself, 392 bits in all.
  EXPECT_EQ(order->GetSize(), (19 + 30) * 8);
  CrpgStatement* when = StatementAt(*tree, 46, "EVAL");
  auto* lhs = RpgAs<CrpgVar>(RpgAs<CrpgStmtEval>(when)->GetLhs());
  // A qualified reference is linked to the subfield inside ORDER, so the search goes through the
  // structure and not the global list.
  EXPECT_EQ(lhs->GetDecl(), FindDecl(order->GetSubDeclarations(), "ID"));

  // Calls: through a prototype whose EXTPGM names a variable (a decision), a literal EXTPGM,
  // an EXTPGM without a name, and a procedure of the program in an expression.
  struct CallCase {
    int line;
    const char* target; // the literal, or the variable
    bool decision;
  } calls[] = {{60, "TARGET", true}, {62, "FIXEDPGM", false}, {65, "BYNAME", false}};
  for (const CallCase& c : calls) {
    SCOPED_TRACE(c.line);
    auto* call = RpgAs<CrpgStmtCall>(StatementAt(*tree, c.line, "CALLP"));
    ASSERT_NE(call, nullptr);
    EXPECT_NE(call->GetPrototype(), nullptr);
    // Whatever form EXTPGM takes, GetProcedure answers the program to call: a variable, or a
    // literal. Without a name in EXTPGM, the literal is the prototype's name in upper case, as
    // BYNAME shows.
    CExpr* target = call->GetProcedure();
    if (auto* v = RpgAs<CrpgVar>(target))
      EXPECT_EQ(v->GetName().Upper(), String(c.target));
    else
      EXPECT_EQ(RpgAs<CrpgConst>(target)->GetValue(), String(c.target));
  }
  ASSERT_EQ(tree->GetCommunications()->GetDecisions().size(), 1u);
  EXPECT_EQ(tree->GetCommunications()->GetDecisions().front()->GetDecisionNode()->GetLine(), 60);
  auto* tax = RpgAs<CrpgFunc>(RpgAs<CrpgStmtEval>(StatementAt(*tree, 56, "EVAL"))->GetRhs());
  ASSERT_NE(tax, nullptr);
  // The call carries the name in upper case, while the procedure itself keeps the spelling addTax.
  EXPECT_EQ(tax->GetName(), String("ADDTAX"));
  EXPECT_NE(tax->GetPrototype(), nullptr);
  EXPECT_EQ(StatementAt(*tree, 30, "IF")->GetFileCoordinate(), (FileCoordinate{0, 30, 1}));
  // Free-form columns count from 1 too, so a statement indented by two blanks starts at column 3.
  EXPECT_EQ(StatementAt(*tree, 31, "EVAL")->GetFileCoordinate(), (FileCoordinate{0, 31, 3}));
  // qty += 1 is EVAL with operator 1.
  EXPECT_EQ(RpgAs<CrpgStmtEval>(StatementAt(*tree, 35, "EVAL"))->GetOper(), 1);

  // Embedded SQL: the host variables read and set.
  auto* sql = RpgAs<CrpgStmtExecSql>(StatementAt(*tree, 38, "EXEC SQL"));
  ASSERT_NE(sql, nullptr);
  // The SQL text is parsed into a tree of its own, which hangs on the RPG statement as its "SQL"
  // part.
  auto* select = RpgAs<CSQLSelectStatement>(sql->GetPart("SQL"));
  ASSERT_NE(select, nullptr);
  auto* into = RpgAs<CSequence>(select->GetOutputParameters());
  ASSERT_EQ(into->GetCount(), 1);
  auto* host = RpgAs<CSQLHostVariable>(into->GetAt(0));
  // A host variable wraps an ordinary RPG reference, linked to the same declaration that the
  // calculations use.
  EXPECT_EQ(RpgAs<CrpgVar>(host->GetExpr())->GetDecl(), FindDecl(decls, "NAME"));
  EXPECT_EQ(RpgAs<CSequence>(select->GetInputParameters())->GetCount(), 1);
  // The statement's own lists follow from the SQL parameters: the INTO target NAME counts as
  // written, and the input CUSTID as read. Swapping them would reverse the data flow.
  EXPECT_EQ(RpgAs<CrpgVar>(RpgAs<CSequence>(sql->GetWUsedVars())->GetAt(0))->GetName(),
            String("NAME"));
  EXPECT_EQ(RpgAs<CrpgVar>(RpgAs<CSequence>(sql->GetRUsedVars())->GetAt(0))->GetName(),
            String("CUSTID"));
  auto* option = RpgAs<CrpgStmtExecSql>(StatementAt(*tree, 28, "EXEC SQL"));
  EXPECT_EQ(RpgAs<CSQLQuery>(option->GetPart("SQL"))->LocalMark(), 81);
  // The unqualified indicator *INLR.
  EXPECT_EQ(RpgAs<CrpgVar>(RpgAs<CrpgStmtEval>(StatementAt(*tree, 66, "EVAL"))->GetLhs())
                ->GetDecl()
                ->GetDeclKind(),
            rdIndicator);
}

TEST(RpgSourceReader, FreeLinesAndContinuationsInAFixedFormMember) {
  auto tree = ReadFixture("MIXED.rpgle");
  EXPECT_EQ(Dump(tree->GetProgram()->GetMainline()), "5 StmtEval EVAL\n"
                                                     "6 StmtIf IF\n"
                                                     "  6 Branch THEN\n"
                                                     "    7 StmtEval EVAL\n"
                                                     "9 StmtEnd ENDIF\n"
                                                     "11 StmtEval EVAL\n"
                                                     "13 StmtIf IF\n"
                                                     "  13 Branch THEN\n"
                                                     "    15 StmtCat CAT\n"
                                                     "16 StmtEnd ENDIF\n"
                                                     "17 StmtEval EVAL\n"
                                                     "18 StmtCat CAT\n");
  // Amount = Amount - 5 across two lines; the extended factor 2 of line 11 continues on 12.
  auto* ev = RpgAs<CrpgStmtEval>(StatementAt(*tree, 7, "EVAL"));
  EXPECT_EQ(RpgAs<CrpgOper>(ev->GetRhs())->GetOper(), roSub);
  auto* ev2 = RpgAs<CrpgStmtEval>(StatementAt(*tree, 11, "EVAL"));
  EXPECT_EQ(RpgAs<CrpgConst>(RpgAs<CrpgOper>(ev2->GetRhs())->GetRight())->GetValue(), String("1"));
  auto* cond = RpgAs<CrpgOper>(RpgAs<CrpgStmtIf>(StatementAt(*tree, 13, "IF"))->GetCondition());
  // The AND is the root of the condition, with the comparisons below it.
  EXPECT_EQ(cond->GetOper(), roAnd);
  auto* cat = RpgAs<CrpgStmtCat>(StatementAt(*tree, 15, "CAT"));
  // Factor 2 of a CAT may carry a count of blanks after the text. The reader splits the two, so
  // "A" and 2 end up as separate literals, the text without its quotes.
  EXPECT_EQ(RpgAs<CrpgConst>(cat->GetBlanks())->GetValue(), String("2"));
  EXPECT_EQ(RpgAs<CrpgConst>(cat->GetFactor2())->GetValue(), String("A"));
  auto* catp = RpgAs<CrpgStmtCat>(StatementAt(*tree, 18, "CAT"));
  EXPECT_TRUE(catp->HasExtender('P'));
  EXPECT_EQ(RpgAs<CrpgConst>(catp->GetFactor1())->GetValue(), String("X"));
}

TEST(RpgSourceReader, ModelIdsNameWrittenReferences) {
  auto tree = ReadFixture("INVOICE.rpgle");
  // "Mode" in factor 1 of line 19, column 12.
  long id = 19 * 10000L + 12;
  CNode* n = tessagram::GetNodeByTGID(id);
  auto* v = RpgAs<CrpgVar>(n);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->GetName(), String("MODE"));
  EXPECT_EQ(tree->GetModelId(v), id);
  // An id matches just the column where the reference starts; a position inside the name finds
  // nothing.
  EXPECT_EQ(tessagram::GetNodeByTGID(id + 1), nullptr);
  // Reads the same member while the first tree is still alive. The lookup must now answer from the
  // newer tree, and the last check confirms it by asking that tree for the node's id.
  auto again = ReadFixture("INVOICE.rpgle");
  EXPECT_EQ(RpgAs<CrpgVar>(tessagram::GetNodeByTGID(id))->GetName(), String("MODE"));
  EXPECT_EQ(again->GetModelId(tessagram::GetNodeByTGID(id)), id);
}

TEST(RpgSourceReader, CopyMembersAreFoundBesideAndInTheIncludePath) {
  const std::string dir = ::testing::TempDir() + "/rpgcopy";
  // Clears what an earlier run may have left, so that the members found are the ones written here.
  std::system(("rm -rf " + dir + " && mkdir -p " + dir + "/inc").c_str());
  { std::ofstream(dir + "/inc/DEFS.rpgleinc") << "**FREE\ndcl-s shared char(4);\n"; }
  const std::string text =
      "**FREE\n/copy DEFS\n/include MISSING\nshared = 'AB';\n/copy /dev/zero\n";
  ::setenv("KESTRION_RPG_INCLUDE", (dir + "/none:" + dir + "/inc").c_str(), 1);
  // The variable must be set before this call, as members are looked up during the read. The first
  // folder of the list does not exist and must be passed over; DEFS lies in the second and is
  // found without its extension being given.
  auto tree = RpgSourceReader::Read(text, String(dir + "/P.rpgle"));
  ::unsetenv("KESTRION_RPG_INCLUDE");
  EXPECT_NE(FindDecl(tree->GetProgram()->GetDeclarations(), "SHARED"), nullptr);
  // The two warnings are for MISSING and /dev/zero. Neither stops the read, and each such member
  // is left out.
  ASSERT_EQ(tree->GetWarnings().size(), 2u); // a device is not a member
  // A warning carries the line of the directive that asked for the member.
  EXPECT_EQ(tree->GetWarnings()[0].line, 3);
  EXPECT_NE(tree->GetWarnings()[0].message.str().find("MISSING"), std::string::npos);
}

TEST(RpgSourceReader, UnsupportedConstructsAreErrorsWithTheirLine) {
  std::string deepIf = "**FREE\ndcl-s x int(10);\n";
  for (int i = 0; i < 101; ++i)
    deepIf += "if x = 1;\n";
  std::string longExpr = "**FREE\ndcl-s x int(10);\nx = 1";
  for (int i = 0; i < 500; ++i)
    longExpr += " + 1";
  longExpr += ";\n";
  // 150 pairs of parentheses go past the nesting limit of 100 while the expression itself stays a
  // single literal.
  std::string deepParens = "**FREE\ndcl-s x int(10);\nx = " + std::string(150, '(') + "1" +
                           std::string(150, ')') + ";\n";
  struct Case {
    // The blanks at the start of the fixed-form rows matter: five of them put the form type in
    // column 6, and the other entries are found by column as well.
    std::string text;
    int line;
    // Only a part of the message, searched for in what().
    const char* message;
  } cases[] = {
      {"     C                   FROB      X\n", 1, "operation code FROB not supported"},
      {"     C           X         ADD  1         Y\n", 1, "RPG III source"},
      {"     E                    ARR     10  5\n", 1, "RPG III source"},
      {"**FREE\nif 1 = 1;\n", 2, "IF block not ended"},
      {"**FREE\nendif;\n", 2, "ENDIF without an open block"},
      {"**FREE\nx = 1;\n", 2, "name X is not declared"},
      {"**FREE\ndcl-s s char(5);\ns = 'abc;\n", 3, "quoted text not closed"},
      {"**FREE\ndcl-s s char(5)\n", 2, "not ended with ';'"},
      {deepIf, 103, "blocks nested more than 100 deep"},
      {longExpr, 3, "expression too long"},
      {deepParens, 3, "nested more than 100 deep"},
      {"**FREE\ngoto nowhere;\n", 2, "GOTO NOWHERE: no TAG"},
      {"**FREE\nexsr nosuch;\n", 2, "EXSR NOSUCH: no subroutine"},
      {"**FREE\n/frobnicate\n", 2, "unknown directive /FROBNICATE"},
      {"**FREE\ndcl-s x;\n", 2, "needs a type or LIKE"},
      {"     C                   MVR                     X                 5 0\n", 1,
       "MVR without a DIV"},
      {"**FREE\ndcl-ds d;\n  a char(1);\n", 2, "END-DS missing"},
      {"**FREE\ncallp nosuch();\n", 2, "no prototype or procedure"},
      {"**FREE\ndcl-s a char(1);\ndcl-s a char(2);\n", 3, "declared twice"},
      {"     D X               S              5Q 0\n", 1, "unknown data type 'Q'"},
      {"     X this is not RPG\n", 1, "unknown form type 'X'"},
      {"**FREE\ndcl-s x int(10);\nx = 1 +;\n", 3, "operand expected"},
      {"**FREE\ndcl-s x int(10);\nselect;\nx = 1;\n", 4, "inside SELECT before its first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      RpgSourceReader::Read(c.text, "T.rpgle");
      // Reached when the read succeeds, which is a failure for each of these rows.
      ADD_FAILURE() << "no error";
    } catch (const RpgReadError& e) {
      EXPECT_EQ(e.Line(), c.line) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      // The file is the name handed to Read, even though no such file exists on disk.
      EXPECT_EQ(e.File(), String("T.rpgle"));
    }
  }
}

TEST(RpgSourceReader, ExternallyDescribedFieldsAreNotErrors) {
  // Nothing here declares CMNAME. Without an externally described file that is an error, as the
  // "name X is not declared" row above shows; with one, the name may come from the file's record.
  const std::string text = "**FREE\n"
                           "dcl-f CUSTMAST keyed;\n"
                           "dcl-ds rec likerec(CUSTREC);\n"
                           "chain (1) CUSTMAST;\n"
                           "if CMNAME <> *blanks;\n"
                           "  CMNAME = 'X';\n"
                           "endif;\n";
  auto tree = RpgSourceReader::Read(text, "EXT.rpgle");
  CrpgDeclare* d = FindDecl(tree->GetProgram()->GetDeclarations(), "CMNAME");
  ASSERT_NE(d, nullptr);
  // The reader makes a declaration for the unknown name, with a kind of its own, so the reference
  // still has something to link to.
  EXPECT_EQ(d->GetDeclKind(), rdExternal);
  EXPECT_EQ(d->GetVarType().Get()->LocalMark(), 35);
  // The CHAIN brings the record's fields.
  CrpgStatement* chain = StatementAt(*tree, 4, "CHAIN");
  ASSERT_NE(chain, nullptr);
  // The parenthesised keys of a free-form CHAIN arrive in factor 1 as a call of %KEYLIST, also
  // when there is a single key.
  EXPECT_EQ(RpgAs<CrpgFunc>(chain->GetFactor1())->GetName(), String("%KEYLIST"));
  auto* changed = RpgAs<CSequence>(chain->GetWUsedVars());
  ASSERT_NE(changed, nullptr);
  EXPECT_EQ(RpgAs<CrpgVar>(changed->GetAt(0))->GetDecl(), d);
}

TEST(RpgSourceReader, ResetAfterInzsrReadsTheSavedValue) {
  // *INZSR runs before the mainline, so the value that RESET returns to is 'BBB' and not the 'AAA'
  // of INZ. The subroutine also stands after the RESET in the text, so the order of lines must not
  // matter.
  const std::string text = "**FREE\n"
                           "dcl-s code char(3) inz('AAA');\n"
                           "reset code;\n"
                           "begsr *inzsr;\n"
                           "  code = 'BBB';\n"
                           "endsr;\n";
  auto tree = RpgSourceReader::Read(text, "INZ.rpgle");
  CrpgStatement* reset = StatementAt(*tree, 3, "RESET");
  // INZVAR refers to a variable that the reader makes up, named after the field in upper case with
  // "_inz_" before it.
  auto* saved = RpgAs<CrpgVar>(reset->GetPart("INZVAR"));
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->GetName(), String("_inz_CODE"));
  // The end of *INZSR stores the field into its saved copy.
  auto* sr = RpgAs<CrpgSubroutine>(tree->GetProgram()->GetMainline()->GetBody()->GetAt(1));
  ASSERT_NE(sr, nullptr);
  auto* save = RpgAs<CrpgStmtEval>(sr->GetBody()->GetAt(1));
  ASSERT_NE(save, nullptr);
  // Save and RESET must share one declaration, or the RESET would read a variable that nothing
  // sets.
  EXPECT_EQ(RpgAs<CrpgVar>(save->GetLhs())->GetDecl(), saved->GetDecl());
  // A made statement has no place in the source, so it keeps the default coordinate.
  EXPECT_EQ(save->GetFileCoordinate(), FileCoordinate());
}

TEST(RpgSourceReader, FixedFormWithInputSpecsCasesJumpsSqlAndProcedures) {
  auto tree = ReadFixture("LEGACY.rpgle");
  CrpgProgram* prog = tree->GetProgram();
  EXPECT_EQ(Dump(prog->GetMainline()),
            "10 Statement KLIST\n"
            "12 StmtChain CHAIN\n"
            "13 Statement DEFINE\n"
            "14 StmtSelect SELECT\n"
            "  15 Branch WHENEQ\n"
            "    16 StmtMove MOVE\n"
            "  17 Branch OTHER\n"
            "    18 Statement CLEAR\n"
            "19 StmtEnd ENDSL\n"
            "20 StmtCasGroup CASGROUP\n"
            "  20 StmtCas CASEQ\n"
            "  21 StmtCas CASGT\n"
            "22 StmtEnd ENDCS\n"
            "23 StmtDo DO\n"
            "  23 LoopBranch DO\n"
            "    24 StmtIf IFEQ\n"
            "      24 Branch THEN\n"
            "        25 StmtGoto GOTO\n"
            "    26 StmtEnd END\n"
            "27 StmtEnd END\n"
            "28 StmtTag TAG\n"
            "29 StmtExecSql EXEC SQL\n"
            "33 StmtEval EVAL\n"
            "34 StmtReturn RETURN\n"
            "35 Subroutine BEGSR\n"
            "  36 StmtAdd ADD\n"
            "37 StmtEnd ENDSR\n"
            "38 Subroutine BEGSR\n"
            "  39 Statement RESET\n"
            "40 StmtEnd ENDSR\n"
            "41 Subroutine BEGSR\n"
            "  42 StmtAdd Z-ADD\n"
            "  0 StmtEval EVAL\n" // made by the reader: the value RESET returns to
            "43 StmtEnd ENDSR\n");
  for (CrpgVar* v : Vars(prog))
    EXPECT_NE(v->GetDecl(), nullptr) << v->GetName().str() << " at line " << v->GetLine();
  CSequence* decls = prog->GetDeclarations();
  struct DeclCase {
    const char* name;
    RpgDeclKind kind;
    int typeMark;
    // In bits: REGION is zoned with 5 digits, so 40, and ITEM has 20 characters, so 160. SAVED
    // matches REGION in type and size, and OUT matches ITEM.
    long size;
  } cases[] = {{"REGION", rdField, 33, 40},    {"ITEM", rdField, 24, 160},
               {"COPY", rdStandalone, 31, 24}, {"SAVED", rdField, 33, 40},
               {"OUT", rdField, 24, 160},      {"I", rdField, 31, 16}};
  for (const DeclCase& c : cases) {
    SCOPED_TRACE(c.name);
    CrpgDeclare* d = FindDecl(decls, c.name);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetDeclKind(), c.kind);
    EXPECT_EQ(d->GetVarType().Get()->LocalMark(), c.typeMark);
    EXPECT_EQ(d->GetSize(), c.size);
  }
  // CHAIN of the program-described file sets its I-line fields.
  auto* chain = StatementAt(*tree, 12, "CHAIN");
  auto* set = RpgAs<CSequence>(chain->GetWUsedVars());
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->GetCount(), 2);
  // The high indicator of a CHAIN comes on when no record is found.
  EXPECT_EQ(RpgAs<CrpgVar>(chain->GetHi())->GetName(), String("*IN90"));
  // CASxx and GOTO are linked; the DO's index and limits.
  auto* cas = RpgAs<CrpgStmtCas>(StatementAt(*tree, 21, "CASGT"));
  EXPECT_EQ(RpgAs<CrpgSubroutine>(cas->GetSubroutine()->node)->GetSubrName(), String("SUBB"));
  auto* go = RpgAs<CrpgStmtGoto>(StatementAt(*tree, 25, "GOTO"));
  // The jump goes forward and out of both the IF and the DO, so the TAG is not yet known when the
  // GOTO is met. The target is the same node that the statement list holds.
  EXPECT_EQ(go->GetTarget()->node, StatementAt(*tree, 28, "TAG"));
  auto* loop = RpgAs<CrpgStmtDo>(StatementAt(*tree, 23, "DO"));
  // The index of a DO stands in the result field, so it is reached through GetResult.
  EXPECT_EQ(RpgAs<CrpgVar>(loop->GetResult())->GetName(), String("I"));
  // C/EXEC SQL with its host variables.
  auto* sql = RpgAs<CrpgStmtExecSql>(StatementAt(*tree, 29, "EXEC SQL"));
  EXPECT_EQ(RpgAs<CSQLQuery>(sql->GetPart("SQL"))->GetVerb(), String("UPDATE"));
  // Both host variables of this UPDATE are read by it.
  EXPECT_EQ(RpgAs<CSequence>(sql->GetRUsedVars())->GetCount(), 2);
  // The P-line procedure with its interface, called in an expression.
  ASSERT_EQ(prog->GetProcedures()->GetCount(), 2);
  auto* calc = RpgAs<CrpgProcedure>(prog->GetProcedures()->GetAt(1));
  // As with addTax, the name keeps the case of the source, and the mainline takes index 0.
  EXPECT_EQ(calc->GetName(), String("Calc"));
  EXPECT_EQ(calc->GetParameters()->GetCount(), 1);
  // A procedure called inside an expression becomes a function node on the right side of the EVAL
  // and not a CALLP statement, so a search for calls has to look at expressions too.
  auto* call = RpgAs<CrpgFunc>(RpgAs<CrpgStmtEval>(StatementAt(*tree, 33, "EVAL"))->GetRhs());
  ASSERT_NE(call, nullptr);
  EXPECT_NE(call->GetPrototype(), nullptr);
  // RESET after *INZSR reads the saved value.
  EXPECT_NE(StatementAt(*tree, 39, "RESET")->GetPart("INZVAR"), nullptr);
}
