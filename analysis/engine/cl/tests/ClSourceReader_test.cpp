// The CL reader on our own programs: tree shapes, links, numbers, decisions and errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "analysis/engine/cl/ClSourceReader.h"
#include "analysis/engine/kernel/Config.h"

using namespace krnl;

namespace {

// The directory is joined by literal concatenation, so the build must define CL_FIXTURE_DIR as a
// quoted string, without a closing slash.
std::string Fixture(const std::string& name) {
  return std::string(CL_FIXTURE_DIR "/") + name;
}

// Writes a type as its kind name and its measure: digits and decimals for a CclDEC, the size for
// other kinds. The literal 12.50 gives DEC(4,2) and a *CHAR of length 10 gives CHAR(10). A node
// that is no CclType gives "?", so a missing type shows up in the compared text instead of
// stopping the test.
std::string TypeShape(CNode* t) {
  auto* type = KindAs<CclType>(t);
  if (!type)
    return "?";
  std::string s = type->Kind().name;
  if (KindAs<CclDEC>(type))
    return s + "(" + std::to_string(type->GetDigits()) + "," + std::to_string(type->GetDecimals()) +
           ")";
  return s + "(" + std::to_string(type->GetSize()) + ")";
}

// A compact text of a subtree: commands NAME#number{part=...}, lists [..], expressions in
// prefix form, literals with their types, variables with the number of their DCL.
std::string Shape(CNode* n) {
  // Calls itself for each child, so its depth is that of the tree; keep it away from very deep
  // trees. The expected strings in the tests depend on this exact format, and a change here means
  // changing them too.
  if (!n)
    return "null";
  if (auto* seq = KindAs<CSequence>(n)) {
    std::string s = "[";
    for (NodeRef* r = seq->GetFirst(); r; r = r->next) {
      // The string starts as "[", so a length over 1 means that an element was already written and
      // a blank is due. An empty list gives "[]".
      if (s.size() > 1)
        s += " ";
      s += Shape(r->node);
    }
    return s + "]";
  }
  // The number after "@" proves the link to the declaration, not just the name: "&MODE@3" is
  // linked to command 3. "@?" marks a variable without a DCL. The VAR of a DCL is a name and not a
  // CclVar, so it prints without "@".
  if (auto* v = KindAs<CclVar>(n)) {
    NodeRef* d = v->GetDecl();
    return v->GetName().str() +
           (d ? "@" + std::to_string(static_cast<CclCommand*>(d->node)->GetNumber()) : "@?");
  }
  if (auto* c = KindAs<CclConst>(n))
    return c->GetValue().str() + ":" + TypeShape(c->GetExprType());
  if (auto* f = KindAs<CclFunc>(n))
    return f->GetName().str() + Shape(f->GetParams());
  // The "N:" prefix keeps an object name apart from text: N:MYPGM would be a name, MYPGM:CHAR(5)
  // is a text constant.
  if (auto* p = KindAs<CclPathName>(n))
    return "N:" + p->GetValue().str();
  if (auto* nm = KindAs<CclName>(n))
    return nm->GetValue().str();
  // The operator is written as its number, with the operands after it, so grouping is visible
  // without precedence rules: "(2 &A@? &B@?)" is the division &A / &B.
  if (auto* b = KindAs<CclBinExpr>(n))
    return "(" + std::to_string(b->GetBinOper()) + " " + Shape(b->GetLeft()) + " " +
           Shape(b->GetRight()) + ")";
  if (auto* u = KindAs<CclUnExpr>(n))
    return "(u" + std::to_string(u->GetUnOper()) + " " + Shape(u->GetOperand()) + ")";
  if (auto* c = KindAs<CclCommand>(n)) {
    std::string s = c->GetName().str() + "#" + std::to_string(c->GetNumber());
    // Each label goes in front of the string built so far, so several labels come out in reverse:
    // "A: B: CHGVAR" prints as "B:A:CHGVAR#2".
    if (CSequence* labels = c->GetLabels()) {
      for (NodeRef* r = labels->GetFirst(); r; r = r->next)
        s = static_cast<CclLabel*>(r->node)->GetValue().str() + ":" + s;
    }
    std::string parts;
    for (const auto& [name, ref] : c->GetParts()) {
      // Parts whose name starts with a colon are left out, except the command list of a block,
      // which is written as CMDS.
      if (name.str().front() == ':' && name != ":CMDS")
        continue;
      parts += (parts.empty() ? "" : " ") + (name == ":CMDS" ? std::string("CMDS") : name.str()) +
               "=" + Shape(ref->node);
    }
    // CMDLBL among the parts shows the name as written; the arrow shows the label node that the
    // reader linked. "->?" means that there is no such node.
    if (auto* g = KindAs<CclGOTO>(c)) {
      auto* target = g->GetCMDLBL() ? KindAs<CclLabel>(g->GetCMDLBL()->node) : nullptr;
      parts += std::string(" ->") + (target ? target->GetValue().str() : "?");
    }
    // A command without printable parts gets no braces, as in "LEAVE#18".
    return parts.empty() ? s : s + "{" + parts + "}";
  }
  return n->Info().str();
}

// Sets the configured program id for one test. The reader takes the name in its decision keys from
// it, so the scope must be open before the program is read. The destructor does not bring back an
// earlier id, so scopes must not be nested; it runs on an early return from a failed ASSERT too.
struct ProgramIdScope {
  explicit ProgramIdScope(const char* id) { cfg.SetProgramId(id); }
  ~ProgramIdScope() { cfg.SetProgramId(""); }
};

} // namespace

TEST(ClSourceReader, RootIsASequenceWhosePgmHoldsDeclarationsAndCommands) {
  auto prog = ClSourceReader::ReadFile(Fixture("Branches.clp"));
  CSequence* root = prog->GetRoot();
  // The ASSERTs up to the null check of the PGM come first because the later lines use these
  // pointers; a failure here ends the test instead of following a bad one.
  ASSERT_TRUE(root->IsKindOf(CNode::iFamily + 1));
  ASSERT_EQ(root->GetCount(), 1);
  CclPGM* pgm = KindAs<CclPGM>(root->GetAt(0));
  ASSERT_NE(pgm, nullptr);
  EXPECT_EQ(pgm->GetNumber(), 1);
  EXPECT_EQ(pgm->GetLine(), 3);
  // PARM stands before the declarations, yet its variables are linked to DCL 2 and DCL 3. Links
  // therefore cannot depend on the DCL having been read first.
  EXPECT_EQ(Shape(pgm->GetPARM()), "[&TARGET@2 &MODE@3]");
  EXPECT_EQ(
      Shape(pgm->GetDecls()),
      "[DCL#2{VAR=&TARGET TYPE=*CHAR LEN=10:DEC(2,0)} DCL#3{VAR=&MODE TYPE=*CHAR LEN=1:DEC(1,0)} "
      "DCL#4{VAR=&PGMNAM TYPE=*CHAR LEN=10:DEC(2,0) VALUE='INIT':CHAR(4)} "
      "DCL#5{VAR=&COUNT TYPE=*DEC LEN=[5:DEC(1,0) 2:DEC(1,0)] VALUE=0:DEC(1,0)} "
      "DCL#6{VAR=&FLAG TYPE=*LGL VALUE='1':CHAR(1)} "
      "DCL#7{VAR=&N TYPE=*INT LEN=2:DEC(1,0)}]");
  // An ELSE takes no number of its own: the IF is 8, its two branches are 9 and 10, and the CALL
  // after it is 11. The zero at the end of 12.50 counts, which makes it DEC(4,2).
  EXPECT_EQ(Shape(pgm->GetCmds()),
            "[IF#8{COND=(6 &MODE@3 'A':CHAR(1)) THEN=CHGVAR#9{VAR=&PGMNAM@4 VALUE='PGMA':CHAR(4)} "
            "ELSE=CHGVAR#10{VAR=&PGMNAM@4 VALUE='PGMB':CHAR(4)}} "
            "CALL#11{PGM=&PGMNAM@4} "
            "CALL#12{PGM=&TARGET@2 PARM=[&MODE@3 'X':CHAR(1) 12.50:DEC(4,2)]} "
            "CALL#13{PGM=N:MYLIB/FIXED} CALL#14{PGM=N:FIXED2} "
            "CHGVAR#15{VAR=&COUNT@5 VALUE=(0 &COUNT@5 (3 1.5:DEC(2,1) 2:DEC(1,0)))} ENDPGM#16]");
}

TEST(ClSourceReader, DeclaredTypesFollowTypeAndLength) {
  auto prog = ClSourceReader::ReadFile(Fixture("Literals.clp"));
  std::vector<std::string> types;
  for (NodeRef* r = prog->GetPGM()->GetDecls()->GetFirst(); r; r = r->next)
    types.push_back(TypeShape(static_cast<CclDCL*>(r->node)->GetVarType()));
  EXPECT_EQ(types,
            (std::vector<std::string>{"CHAR(8)", "CHAR(10)", "PTR(16)", "UINT(2)", "DEC(7,2)"}));
  // The sign belongs to the literal and does not count as a digit: -12.5 has three digits, one of
  // them decimal, so it is DEC(3,1).
  auto* d = static_cast<CclDCL*>(prog->GetPGM()->GetDecls()->GetAt(4));
  EXPECT_EQ(Shape(d->GetVALUE()), "-12.5:DEC(3,1)");
  // The size of a hexadecimal literal is its byte count: four digits make two bytes, CHAR(2).
  EXPECT_EQ(Shape(static_cast<CclDCL*>(prog->GetPGM()->GetDecls()->GetAt(0))->GetVALUE()),
            "X'C1C2':CHAR(2)");
  // The value keeps its source spelling with the doubled quote, but the type counts the text it
  // stands for: it's has 4 characters.
  EXPECT_EQ(Shape(static_cast<CclDCL*>(prog->GetPGM()->GetDecls()->GetAt(1))->GetVALUE()),
            "'it''s':CHAR(4)");
}

TEST(ClSourceReader, ContinuationsAndUnknownCommands) {
  auto prog = ClSourceReader::ReadFile(Fixture("Literals.clp"));
  // Blanks inside a joined text count towards its type: 2 + 4 + 2 characters give CHAR(8). In the
  // value of command 9 the unary operator sits on the variable itself as a node of its own,
  // whereas a signed literal keeps its sign in the constant.
  EXPECT_EQ(Shape(prog->GetPGM()->GetCmds()),
            "[CHGVAR#7{VAR=&A@2 VALUE='ABCD':CHAR(4)} CHGVAR#8{VAR=&A@2 VALUE='AB    CD':CHAR(8)} "
            "CHGVAR#9{VAR=&D@6 VALUE=(1 (2 (u2 &D@6) 2:DEC(1,0)) 1:DEC(1,0))} "
            "ADDLIBLE#10{LIB=N:MYLIB POSITION=*FIRST} MYCMD#11{PARAM=1:DEC(1,0)} ENDPGM#12]");
  // ADDLIBLE has a mark of its own. MYCMD is accepted with its keyword parameter and answers to
  // the mark 22, which a DCL does not.
  EXPECT_TRUE(prog->GetCommand(10)->IsKindOf(CclNode::iFamily + 73));
  EXPECT_TRUE(prog->GetCommand(11)->IsKindOf(CclNode::iFamily + 22));
  EXPECT_EQ(prog->GetCommand(7)->GetLine(), 7);
  EXPECT_EQ(prog->GetCommand(8)->GetLine(), 9);
}

TEST(ClSourceReader, BlocksHoldTheirCommandsUpToTheirEnd) {
  auto prog = ClSourceReader::ReadFile(Fixture("Loops.clp"));
  // The end command is the last element of its block's list and takes a number: DOFOR 9 holds 10
  // and ENDDO 11, so the next loop is 12. The commands of a WHEN or OTHERWISE hang on its THEN,
  // while the WHENs themselves are in the list of the SELECT. GOTO 8 and GOTO 31 jump forward, so
  // their labels must be found after the commands that carry them are read.
  EXPECT_EQ(
      Shape(prog->GetPGM()->GetCmds()),
      "[MONMSG#7{MSGID=N:CPF0000 EXEC=GOTO#8{CMDLBL=N:ERROR ->ERROR}} "
      "DOFOR#9{VAR=&I@2 FROM=1:DEC(1,0) TO=10:DEC(2,0) BY=2:DEC(1,0) "
      "CMDS=[CHGVAR#10{VAR=%SST[&S@3 &I@2 1:DEC(1,0)] VALUE='X':CHAR(1)} ENDDO#11]} "
      "DOWHILE#12{COND=(u0 &DONE@6) CMDS=[CHGVAR#13{VAR=&DONE@6 VALUE='1':CHAR(1)} ENDDO#14]} "
      "AGAIN:DOUNTIL#15{COND=(4 (9 &I@2 20:DEC(2,0)) &DONE@6) CMDS=[CHGVAR#16{VAR=&I@2 VALUE=(0 "
      "&I@2 1:DEC(1,0))} "
      "IF#17{COND=(6 &I@2 15:DEC(2,0)) THEN=LEAVE#18} ENDDO#19]} "
      "SELECT#20{CMDS=[WHEN#21{COND=(8 &I@2 5:DEC(1,0)) THEN=CHGVAR#22{VAR=&T@4 "
      "VALUE='LOW':CHAR(3)}} "
      "WHEN#23{COND=(5 (7 &I@2 5:DEC(1,0)) (10 &I@2 10:DEC(2,0))) THEN=DO#24{CMDS=["
      "CHGVAR#25{VAR=&T@4 VALUE=(14 %SUBSTRING[&S@3 1:DEC(1,0) 3:DEC(1,0)] 'MID':CHAR(3))} "
      "CHGVAR#26{VAR=%BIN[&B@5] VALUE=7:DEC(1,0)} ENDDO#27]}} "
      "OTHERWISE#28{THEN=CHGVAR#29{VAR=&T@4 VALUE=(14 (15 'HI':CHAR(2) 'GH':CHAR(2)) "
      "'X':CHAR(1))}} "
      "ENDSELECT#30]} "
      "GOTO#31{CMDLBL=N:END ->END} ERROR:SNDPGMMSG#32{MSG='Failed':CHAR(6) MSGTYPE=*ESCAPE} "
      "END:RETURN#33 ENDPGM#34]");
}

TEST(ClSourceReader, GotoRefersToTheLabelInTheTargetsLabelList) {
  // The numbers are PGM 1, CHGVAR 2, the two GOTOs 3 and 4, and DCL 5. The DCL comes last on
  // purpose: it goes to the declarations but keeps its number from the source order.
  auto prog = ClSourceReader::Read("PGM\nA: B: CHGVAR &X 1\nGOTO A\nGOTO NOWHERE\nDCL &X *DEC 3\n",
                                   "g.clp");
  auto* target = prog->GetCommand(2);
  auto* g = KindAs<CclGOTO>(prog->GetCommand(3));
  ASSERT_NE(g, nullptr);
  // Compares pointers: the GOTO refers to the very label node in the list of its target, not to a
  // copy with the same name. A is the first of the two labels, so it is at index 0.
  EXPECT_EQ(g->GetCMDLBL()->node, target->GetLabels()->GetAt(0));
  // A GOTO to an undefined label is no read error. It gets a label node that carries the name, so
  // GetCMDLBL() does not answer null for it, and a caller has to look for the label in the command
  // lists to learn that the target is missing.
  auto* lost = KindAs<CclGOTO>(prog->GetCommand(4));
  ASSERT_NE(lost->GetCMDLBL(), nullptr);
  EXPECT_EQ(static_cast<CclLabel*>(lost->GetCMDLBL()->node)->GetValue(), "NOWHERE");
  // A label of no command: nothing in the tree holds it.
  for (CclCommand* c : prog->GetCommands()) {
    if (CSequence* ls = c->GetLabels()) {
      for (NodeRef* r = ls->GetFirst(); r; r = r->next)
        EXPECT_NE(r->node, lost->GetCMDLBL()->node);
    }
  }
  // The declaration after its use still links.
  EXPECT_EQ(Shape(prog->GetCommand(2)), "B:A:CHGVAR#2{VAR=&X@5 VALUE=1:DEC(1,0)}");
}

TEST(ClSourceReader, ElsePairsWithTheNearestOpenIf) {
  // The first ELSE goes to the inner IF 3. That one is then taken, so the second ELSE goes to the
  // outer IF 2. After ENDDO the IF 9 inside the group has no ELSE either, but its group is closed,
  // so the ELSE goes to IF 7. The missing ENDPGM is accepted.
  const char* text = "PGM\n"
                     "IF (&A = 1) THEN(IF (&A = 2) THEN(CALL P1))\n"
                     "ELSE CALL P2\n"
                     "ELSE CALL P3\n"
                     "IF (&A = 3) THEN(DO)\n"
                     "  IF (&A = 4) THEN(CALL P4)\n"
                     "ENDDO\n"
                     "ELSE DO\n"
                     "  CALL P5\n"
                     "ENDDO\n"
                     "DCL &A *DEC 1\n";
  auto prog = ClSourceReader::Read(text, "e.clp");
  EXPECT_EQ(
      Shape(prog->GetPGM()->GetCmds()),
      "[IF#2{COND=(6 &A@15 1:DEC(1,0)) THEN=IF#3{COND=(6 &A@15 2:DEC(1,0)) THEN=CALL#4{PGM=N:P1} "
      "ELSE=CALL#5{PGM=N:P2}} ELSE=CALL#6{PGM=N:P3}} "
      "IF#7{COND=(6 &A@15 3:DEC(1,0)) THEN=DO#8{CMDS=[IF#9{COND=(6 &A@15 4:DEC(1,0)) "
      "THEN=CALL#10{PGM=N:P4}} ENDDO#11]} "
      "ELSE=DO#12{CMDS=[CALL#13{PGM=N:P5} ENDDO#14]}}]");
  // A program without PGM starts at its first command.
  EXPECT_EQ(prog->GetPGM()->GetNumber(), 1);
}

TEST(ClSourceReader, DecisionsForCallTargetsThatAreNotLiterals) {
  ProgramIdScope id("QCLSRC/BRANCHES");
  auto prog = ClSourceReader::ReadFile(Fixture("Branches.clp"));
  std::vector<std::string> seen;
  // Puts each decision into one line: the variable with its DCL, the number of the statement, the
  // type and the parent name. Comparing the whole list also checks the order and that there are no
  // others.
  for (CDecision& d : *prog->GetDecisions())
    seen.push_back(Shape(d.GetExpr().node) + " at " +
                   std::to_string(static_cast<CclCommand*>(d.GetStatement().node)->GetNumber()) +
                   " type " + std::to_string(d.GetDecisionType()) + " '" +
                   d.GetParentEntityName().str() + "'");
  // Calls 13 and 14 name their programs as literals and make no decision. A decision for the
  // target of a CALL has type 1 and an empty parent name.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"&PGMNAM@4 at 11 type 1 ''", "&TARGET@2 at 12 type 1 ''"}));
}

TEST(ClSourceReader, OverridesListTheCallsOfTheirProcedureAndKeyTheirDecisions) {
  ProgramIdScope id("QCLSRC/ovr");
  auto prog = ClSourceReader::ReadFile(Fixture("Overrides.clp"));
  // Gives the numbers of the calls listed by one override. The list holds CclCallRef nodes, and
  // GetCallNode() leads from them to the call. The number must be that of an OVRDBF, for the
  // result of the cast is used unchecked.
  auto calls = [&](long number) {
    std::string s;
    auto* ovr = KindAs<CclOVRDBF>(prog->GetCommand(number));
    for (NodeRef* r = ovr->GetCalls()->GetFirst(); r; r = r->next)
      s += (s.empty() ? "" : " ") +
           std::to_string(KindAs<CclCallRef>(r->node)->GetCallNode()->GetNumber());
    return s;
  };
  EXPECT_EQ(calls(4),
            "5 7 9"); // the IF's call counts; the submitted call and the subroutine's do not
  // An override lists the calls after it, and a later one does not end an earlier one: call 9 is
  // in the lists of both 4 and 8.
  EXPECT_EQ(calls(8), "9");
  EXPECT_EQ(calls(15), "16"); // the subroutine is a procedure of its own
  std::vector<std::string> seen;
  for (CDecision& d : *prog->GetDecisions())
    seen.push_back(Shape(d.GetExpr().node) + " at " +
                   std::to_string(static_cast<CclCommand*>(d.GetStatement().node)->GetNumber()) +
                   " type " + std::to_string(d.GetDecisionType()) + " '" +
                   d.GetParentEntityName().str() + "'");
  // The statement of an override's decision is the call, not the OVRDBF, and both numbers go into
  // the key: OVR.4.7 is override 4 at call 7 in program OVR, which is the upper-cased name part of
  // the id. Without the call number the three decisions of override 4 would share one key. Command
  // 11, which override 4 does not list, makes a decision of type 3 without a key.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "&FILE@2 at 5 type 4 'OVR.4.5'", "&FILE@2 at 7 type 4 'OVR.4.7'",
                      "&FILE@2 at 9 type 4 'OVR.4.9'", "&FILE@2 at 11 type 3 ''",
                      "&FILE@2 at 16 type 4 'OVR.15.16'"}));
  // The inner list keeps a parameter together with the way it is passed. The quoted procedure name
  // keeps its lower-case letters and is a literal, so the decision at 16 comes from the override
  // alone.
  EXPECT_EQ(Shape(prog->GetCommand(16)),
            "CALLPRC#16{PRC='cleanUp':CHAR(7) PARM=[[&LIB@3 *BYVAL]] RTNVAL=&FILE@2}");
}

TEST(ClSourceReader, UnquotedNamesAsValuesAreText) {
  auto prog = ClSourceReader::Read("PGM\nDCL &P *CHAR 10 VALUE(first)\nCHGVAR &P MYPGM\n"
                                   "CHGVAR &P LIB/PGM\nCALL &P\n",
                                   "n.clp");
  // An unquoted word is folded to upper case before it becomes text, so first gives FIRST with 5
  // characters. A qualified name such as LIB/PGM stays a name, even as the VALUE of a CHGVAR.
  EXPECT_EQ(Shape(static_cast<CclDCL*>(prog->GetPGM()->GetDecls()->GetAt(0))->GetVALUE()),
            "FIRST:CHAR(5)");
  EXPECT_EQ(Shape(prog->GetCommand(3)), "CHGVAR#3{VAR=&P@2 VALUE=MYPGM:CHAR(5)}");
  EXPECT_EQ(Shape(prog->GetCommand(4)), "CHGVAR#4{VAR=&P@2 VALUE=N:LIB/PGM}");
}

TEST(ClSourceReader, DefinedVariablesKeepTheirOffset) {
  auto prog =
      ClSourceReader::Read("PGM\nDCL &X *CHAR 10\nDCL &Y *CHAR 3 STG(*DEFINED) DEFVAR(&X 5)\n"
                           "DCL &Z *CHAR 3 STG(*DEFINED) DEFVAR(&X)\n",
                           "d.clp");
  auto* decls = prog->GetPGM()->GetDecls();
  // DEFVAR counts positions from 1 and the offset counts from 0, so position 5 gives 4. A missing
  // position gives 0, and so does a variable that is not defined over another; the offset alone
  // cannot tell the two apart.
  EXPECT_EQ(static_cast<CclDCL*>(decls->GetAt(0))->GetOffset(), 0);
  EXPECT_EQ(static_cast<CclDCL*>(decls->GetAt(1))->GetOffset(), 4);
  EXPECT_EQ(static_cast<CclDCL*>(decls->GetAt(2))->GetOffset(), 0);
  // Position 0 would come out as offset -1, so it has to be refused.
  EXPECT_THROW(ClSourceReader::Read("PGM\nDCL &X *CHAR 9\nDCL &Y *CHAR 1 DEFVAR(&X 0)\n", "d.clp"),
               ClReadError);
}

TEST(ClSourceReader, KeyFallsBackToTheFileName) {
  // No ProgramIdScope is open here, so this test needs the configured id to be empty; an id left
  // behind by another test would change the key. CALL X has a literal target, which leaves the
  // decision of OVRDBF 3 at call 4 as the single one.
  auto prog =
      ClSourceReader::Read("PGM\nDCL &F *CHAR 10\nOVRDBF F1 &F\nCALL X\n", "/src/payroll.clp");
  ASSERT_EQ(prog->GetDecisions()->size(), 1u);
  EXPECT_EQ(prog->GetDecisions()->begin()->GetParentEntityName(), "PAYROLL.3.4");
}

TEST(ClSourceReader, TextItDoesNotUnderstandIsAnErrorWithFileAndLine) {
  // The line is where the cause lies, not where the reader noticed it: an open quote, comment or
  // DO is reported at its start, a second declaration or label at the second one. The two DCLs
  // that differ just in their initial value are an error as well. The byte DB makes the text
  // invalid as UTF-8, so it is read as a single-byte character, and the message shows that
  // character in UTF-8.
  struct Case {
    const char* text;
    int line;
    const char* message;
  } cases[] = {
      {"", 1, "the source holds no CL command"},
      {"PGM\nCHGVAR &X ('AB\nENDPGM\n", 2, "quoted text is not closed"},
      {"PGM\n/* open\nENDPGM\n", 2, "comment is not closed"},
      {"PGM\nDO\nCHGVAR &X 1\n", 2, "DO has no ENDDO"},
      {"PGM\nENDDO\n", 2, "ENDDO without DO"},
      {"PGM\nSELECT\nENDDO\n", 3, "ENDDO without DO"},
      {"PGM\nWHEN (&A) THEN(RETURN)\n", 2, "WHEN outside SELECT"},
      {"PGM\nELSE CALL X\n", 2, "ELSE does not follow an IF"},
      {"PGM\nCHGVAR VAR(&X VALUE(1)\n", 2, "a parenthesis is not closed"},
      {"PGM\nCHGVAR &X (&A +)\n", 2, "an operand is missing after '+'"},
      {"PGM\nDCL &X *FLOAT\n", 2, "unknown variable type '*FLOAT'"},
      {"PGM\nDCL &X *CHAR 1\nDCL &X *CHAR 2\n", 3, "&X is declared twice"},
      {"PGM\nA: RETURN\nA: RETURN\n", 3, "label A is defined twice"},
      {"PGM\nDCL &X *CHAR 1\nCHGVAR VAR(&X) VALUE('X' 'Y')\n", 3,
       "VALUE of CHGVAR takes one value, not a list"},
      {"PGM\nCALL PGM(A B)\n", 2, "PGM of CALL takes one value, not a list"},
      {"PGM\nDCL &X *DEC (16 0)\n", 2, "the length of *DEC must be from 1 to 15 digits"},
      {"PGM\nDCL &X *DEC (15 10)\n", 2,
       "the length of *DEC allows at most 9 decimal positions, and no more than its digits"},
      {"PGM\nDCL &X *DEC (3 4)\n", 2,
       "the length of *DEC allows at most 9 decimal positions, and no more than its digits"},
      {"PGM\nDCL &X *CHAR 32768\n", 2, "the length of *CHAR must be from 1 to 32767"},
      {"PGM\nDCL &X *CHAR 0\n", 2, "the length of *CHAR must be from 1 to 32767"},
      {"PGM\nDCL &X *INT 3\n", 2, "the length of *INT must be 2, 4 or 8"},
      {"PGM\nDCL &X *LGL 2\n", 2, "the length of *LGL must be 1"},
      {"PGM\nDO\nLEAVE\nENDDO\n", 3, "LEAVE is not inside DOFOR, DOWHILE or DOUNTIL"},
      {"PGM\nL: DO\nDOWHILE '1'\nITERATE L\nENDDO\nENDDO\n", 4,
       "ITERATE names L, which is no DOFOR, DOWHILE or DOUNTIL around it"},
      {"PGM\nDCL &X *CHAR 1 'A'\nDCL &X *CHAR 1 'B'\n", 3, "&X is declared twice"},
      {"PGM\nCHGVAR &X 1 2\n", 2, "CHGVAR has no positional parameter 3"},
      {"PGM\nCHGVAR VAR(&X) VAR(&Y)\n", 2, "VAR is given twice in CHGVAR"},
      {"PGM\nCHGVAR &X ?\n", 2, "unexpected character '?'"},
      {"PGM\nCALL X\x01\n", 2, "unexpected character \\x01"},
      {"PGM\nCALL X\xDB\n", 2, "unexpected character '\xC3\x9B'"}, // single-byte text
      {"PGM\nCHGVAR &X X'ABC'\n", 2, "a hexadecimal literal needs an even number of digits"},
      {"PGM\nRETURN\nPGM\n", 3, "PGM is not the first command"},
      {"PGM\nLOOSE:\n", 2, "a label has no command"},
  };
  // Read must throw for each text; if it returns, ADD_FAILURE records that and the loop goes on
  // with the next case. The text is added to each check because the table has no other names for
  // its cases.
  for (const Case& c : cases) {
    try {
      ClSourceReader::Read(c.text, "bad.clp");
      ADD_FAILURE() << "no error for: " << c.text;
    } catch (const ClReadError& e) {
      EXPECT_EQ(e.File(), "bad.clp") << c.text;
      EXPECT_EQ(e.Line(), c.line) << c.text;
      EXPECT_EQ(e.Message(), c.message) << c.text;
      // what() is composed of the three parts as file:line: message, for example "bad.clp:2: ENDDO
      // without DO".
      EXPECT_EQ(std::string(e.what()), "bad.clp:" + std::to_string(c.line) + ": " + c.message);
    }
  }
}

TEST(ClSourceReader, DeepNestingIsAnErrorNotACrash) {
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
      out += s;
    return out;
  };
  // Far beyond the limits of the reader. One that called itself for each level without a limit
  // would run out of stack here instead of throwing.
  const int n = 100000;
  struct Case {
    const char* what;
    std::string text;
    int line;
    const char* message;
  } cases[] = {
      {"parentheses", "PGM\nCHGVAR &X " + std::string(n, '(') + "1" + std::string(n, ')') + "\n", 2,
       "an expression is nested too deeply"},
      {"*NOT", "PGM\nIF (" + repeat("*NOT ", n) + "&A) THEN(RETURN)\n", 2,
       "an expression is nested too deeply"},
      {"value lists", "PGM\nCALL X PARM(" + repeat("(&A ", n) + std::string(n, ')') + ")\n", 2,
       "the values are nested too deeply"},
      {"IF ... THEN(DO) groups", "PGM\n" + repeat("IF (&A = 'X') THEN(DO)\n", n), 101,
       "the commands are nested too deeply"},
      {"inline IF ... THEN(",
       "PGM\n" + repeat("IF (&A = 'X') THEN(", n) + "CALL X" + std::string(n, ')') + "\n", 2,
       "the commands are nested too deeply"},
  };
  for (const Case& c : cases) {
    try {
      ClSourceReader::Read(c.text, "deep.clp");
      ADD_FAILURE() << c.what;
    } catch (const ClReadError& e) {
      EXPECT_EQ(e.Line(), c.line) << c.what;
      EXPECT_EQ(e.Message(), c.message) << c.what;
    }
  }
  // A flat chain of one operator is no nesting.
  auto flat =
      ClSourceReader::Read("PGM\nCHGVAR &X (&A" + repeat(" *CAT &A", 10000) + ")\n", "f.clp");
  // PGM and CHGVAR. The expression is not passed to Shape, which would call itself as deep as the
  // chain is long.
  EXPECT_EQ(flat->GetCommands().size(), 2u);
  // Neither is a long chain of ELSE IF: each ELSE goes to the chain's last IF.
  auto chain =
      ClSourceReader::Read("PGM\nIF (&A = 0) THEN(CALL P)\n" +
                               repeat("ELSE IF (&A = 1) THEN(CALL P)\n", 20000) + "ELSE CALL Q\n",
                           "c.clp");
  // Each link of the chain adds an IF and a CALL: 1 + 2 + 2 * 20000 + 1 makes 40004 commands. The
  // last three are the final IF, its CALL and CALL Q, so the IF has the number 40002, the count
  // less 2.
  auto* last = KindAs<CclIF>(chain->GetCommand(static_cast<long>(chain->GetCommands().size()) - 2));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(Shape(last->GetELSE()), "CALL#40004{PGM=N:Q}");
}

TEST(ClSourceReader, AccessorsOfAnotherKindAnswerNull) {
  auto prog = ClSourceReader::ReadFile(Fixture("Branches.clp"));
  CNode* chgvar = prog->GetCommand(9);
  // The node seen as other classes, as an asserting cast that failed would hand it on.
  auto* asPgm = static_cast<CclPGM*>(chgvar);
  EXPECT_EQ(asPgm->GetCmds(), nullptr);
  EXPECT_EQ(asPgm->GetDecls(), nullptr);
  EXPECT_EQ(asPgm->GetDecisions(), nullptr);
  auto* asDcl = static_cast<CclDCL*>(chgvar);
  EXPECT_EQ(asDcl->GetVAR(), nullptr);
  EXPECT_EQ(asDcl->GetVarType(), nullptr);
  EXPECT_EQ(asDcl->GetOffset(), 0);
  auto* asOvr = static_cast<CclOVRDBF*>(chgvar);
  EXPECT_EQ(asOvr->GetCalls(), nullptr);
  EXPECT_EQ(static_cast<CclGOTO*>(chgvar)->GetCMDLBL(), nullptr);
  EXPECT_EQ(static_cast<CclVar*>(chgvar)->GetDecl(), nullptr);
  EXPECT_EQ(static_cast<CclType*>(chgvar)->GetSize(), 0);
  EXPECT_EQ(static_cast<CclConst*>(chgvar)->GetValue(), "");
  // The answer is -1 because 0 is itself the number of a binary operator.
  EXPECT_EQ(static_cast<CclBinExpr*>(chgvar)->GetBinOper(), -1);
  EXPECT_EQ(static_cast<CclCallRef*>(chgvar)->GetCallNode(), nullptr);
  // A DCL's VAR is a name; the CHGVAR accessor on a DCL answers null.
  CNode* dcl = prog->GetPGM()->GetDecls()->GetAt(0);
  EXPECT_EQ(static_cast<CclCHGVAR*>(dcl)->GetVAR(), nullptr);
  EXPECT_EQ(static_cast<CclDCL*>(dcl)->GetVAR()->GetValue(), "&TARGET");
}

TEST(ClSourceReader, KindsDeriveAsTheAnalysesTestThem) {
  auto prog = ClSourceReader::ReadFile(Fixture("Overrides.clp"));
  CNode* dcl = prog->GetPGM()->GetDecls()->GetAt(0);
  // A kind answers to its own mark and to the marks it derives from: a DCL is 25 and also 21, but
  // not 22. LocalMark() gives the most specific one. The analyses test these numbers, so changing
  // a mark or a base changes what they recognise.
  EXPECT_TRUE(dcl->IsKindOf(CclNode::iFamily + 25));
  EXPECT_TRUE(dcl->IsKindOf(CclNode::iFamily + 21));
  EXPECT_FALSE(dcl->IsKindOf(CclNode::iFamily + 22));
  EXPECT_EQ(dcl->Family(), CclNode::iFamily);
  EXPECT_EQ(dcl->LocalMark(), 25);
  CNode* call = prog->GetCommand(5);
  // Commands 5 and 16 both answer to mark 30, and 16 is a CALLPRC, so one test finds both.
  EXPECT_TRUE(call->IsKindOf(CclNode::iFamily + 30));
  EXPECT_TRUE(prog->GetCommand(16)->IsKindOf(CclNode::iFamily + 30));
  EXPECT_TRUE(prog->GetCommand(18)->IsKindOf(CclNode::iFamily + 97));
  auto* var = KindAs<CclOVRDBF>(prog->GetCommand(4))->GetTOFILE();
  // The derivation crosses families: a variable has two marks of the CclNode family and one of the
  // CNode family.
  EXPECT_TRUE(var->IsKindOf(CclNode::iFamily + 13));
  EXPECT_TRUE(var->IsKindOf(CclNode::iFamily + 12));
  EXPECT_TRUE(var->IsKindOf(CNode::iFamily + 3));
  auto* type = static_cast<CclDCL*>(dcl)->GetVarType();
  EXPECT_TRUE(type->IsKindOf(CclNode::iFamily + 6));
  EXPECT_TRUE(type->IsKindOf(CclNode::iFamily + 5));
  EXPECT_TRUE(type->IsKindOf(CNode::iFamily + 4));
  EXPECT_TRUE(prog->GetRoot()->IsKindOf(CNode::iFamily + 1));
}

// A member written as real ones are: fixed columns, continuations, comments at line ends, lower
// case, a byte of a single-byte code page, names and operators of other code pages, and text
// after ENDPGM.
TEST(ClSourceReader, RealStyleMember) {
  auto prog = ClSourceReader::ReadFile(Fixture("RealStyle.clp"));
  auto shape = [&](long n) { return Shape(prog->GetCommand(n)); };
  // The shapes show further rules: a generic name keeps its asterisk as part of the name, and
  // ITERATE 30 has no arrow because Shape writes one for a GOTO alone.
  struct Case {
    long command;
    const char* shape;
  } cases[] = {
      // Generic names and a MONMSG of the whole program.
      {12, "MONMSG#12{MSGID=[N:CPF0000 N:CPA070*] EXEC=GOTO#13{CMDLBL=N:ERROR ->ERROR}}"},
      // An unquoted name joined by *CAT is text.
      {14, "CHGVAR#14{VAR=&FILE@6 VALUE=(14 WORKF:CHAR(5) &SFX@7)}"},
      {15, "DSPJOB#15{OUTPUT=* JOB=*}"},
      {16, "DLTF#16{FILE=N:QTEMP/JMDBS*}"},
      // Qualified names with variable parts (17 joins them), continued over a line.
      {17, "OVRDBF#17{FILE=N:INPUT TOFILE=(17 &LIB@4 &FILE@6) MBR=*FIRST}"},
      {18, "CALL#18{PGM=(17 &LIB@4 &PGM@5) PARM=[&MODE@3]}"},
      {20, "CALL#20{PGM=(17 &LIB@4 CLEANUP:CHAR(7))}"},
      // "^=" is *NE, "!" alone *OR, "!!" *CAT.
      {21, "IF#21{COND=(4 (11 &MODE@3 'B':CHAR(1)) &DONE@8) THEN=DO#22{CMDS=[CHGVAR#23{VAR=&PGM@5 "
           "VALUE=(14 'REP':CHAR(3) 'ORT':CHAR(3))} ENDDO#24]}}"},
      {27, "MONMSG#27{MSGID=N:CPF0864 EXEC=LEAVE#28}"},
      {30, "ITERATE#30{CMDLBL=N:LOOP}"},
      // Positional values of a command the reader has no table for stay in order.
      {31, "WRKOBJ#31{#1=(17 &RUNLIB@2 &PGM@5) #2=*PGM}"},
      {35, "ERROR:SNDPGMMSG#35{MSGID=N:CPF9898 MSGF=N:QCPFMSG MSGDTA='Failed in NIGHTLY':CHAR(17) "
           "MSGTYPE=*ESCAPE}"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shape(c.command), c.shape);
  // Nothing after ENDPGM was read.
  EXPECT_EQ(prog->GetCommands().size(), 36u);
  // The same attributes make the second DCL of &LIB a warning; with different ones it would be a
  // read error.
  std::vector<std::string> warnings;
  for (const ClReadWarning& w : prog->GetWarnings())
    warnings.push_back(std::to_string(w.line) + ": " + w.message.str());
  EXPECT_EQ(warnings,
            (std::vector<std::string>{"16: &LIB is declared again with the same attributes",
                                      "44: the text after ENDPGM is not read"}));
}

// Sources from code pages that show "|" as "!" and the not sign as "^".
TEST(ClSourceReader, OperatorsOfOtherCodePages) {
  // The longer operator has to be tried before the shorter one: "!!" must give 14, not two times
  // the 4 of a single "!". "^" alone is a unary operator, and before "=", ">" or "<" it is part of
  // a comparison. The variables are not declared, which is no error and prints as "@?".
  struct Case {
    const char* expr;
    const char* shape;
  } cases[] = {
      {"&A !! &B", "(14 &A@? &B@?)"}, {"&A !> &B", "(15 &A@? &B@?)"},
      {"&A !< &B", "(16 &A@? &B@?)"}, {"&A ! &B", "(4 &A@? &B@?)"},
      {"^&A", "(u0 &A@?)"},           {"&A ^= &B", "(11 &A@? &B@?)"},
      {"&A ^> &B", "(12 &A@? &B@?)"}, {"&A ^< &B", "(13 &A@? &B@?)"},
      {"&A != &B", "(11 &A@? &B@?)"}, {"&A \xC2\xAC= &B", "(11 &A@? &B@?)"},
      {"&A || &B", "(14 &A@? &B@?)"}, {"&A | &B", "(4 &A@? &B@?)"},
  };
  for (const Case& c : cases) {
    auto prog = ClSourceReader::Read(std::string("PGM\nCHGVAR &X (") + c.expr + ")\n", "o.clp");
    EXPECT_EQ(Shape(KindAs<CclCHGVAR>(prog->GetCommand(2))->GetVALUE()), c.shape) << c.expr;
  }
  // A not sign in a single-byte code page: the text is not UTF-8.
  auto latin = ClSourceReader::Read("PGM\nCHGVAR &X (&A \xAC= &B)\n", "o.clp");
  // The lone byte AC makes the text invalid as UTF-8; read as a single byte it is the not sign,
  // and the result is the same 11 as for its two-byte form.
  EXPECT_EQ(Shape(KindAs<CclCHGVAR>(latin->GetCommand(2))->GetVALUE()), "(11 &A@? &B@?)");
}

TEST(ClSourceReader, QualifiedNamesWithVariablePartsAndDivisions) {
  // Outside parentheses a slash joins the parts of a name, and inside them it divides: operator 17
  // against 2. One variable part is enough to make a join, whose fixed part becomes text, with the
  // asterisk of *LIBL counted in CHAR(5). Two fixed parts stay a single name.
  struct Case {
    const char* value;
    const char* shape;
  } cases[] = {
      {"&L/&P", "(17 &L@? &P@?)"},
      {"&L/NAME", "(17 &L@? NAME:CHAR(4))"},
      {"*LIBL/&P", "(17 *LIBL:CHAR(5) &P@?)"},
      {"LIB/PGM", "N:LIB/PGM"},
      {"(&A / &B)", "(2 &A@? &B@?)"},
      {"(&A/2)", "(2 &A@? 2:DEC(1,0))"},
  };
  for (const Case& c : cases) {
    auto prog = ClSourceReader::Read(std::string("PGM\nCALL ") + c.value + "\n", "q.clp");
    EXPECT_EQ(Shape(KindAs<CclCALL>(prog->GetCommand(2))->GetPGM()), c.shape) << c.value;
  }
}

TEST(ClSourceReader, FileThatCannotBeReadNamesTheReason) {
  try {
    ClSourceReader::ReadFile("/nonexistent/X.clp");
    ADD_FAILURE();
  } catch (const ClReadError& e) {
    EXPECT_EQ(e.Line(), 0);
    // The part after the colon is the system's own wording, so this check depends on the platform
    // and its message language.
    EXPECT_EQ(e.Message(), "the file cannot be read: No such file or directory");
  }
}
