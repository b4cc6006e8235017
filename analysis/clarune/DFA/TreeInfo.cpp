/*
 * Answers the questions that the graph builders and the data-flow engine put to a CL tree: what
 * kind of node this is, and which name, body, end, declaration or size belongs to it. Kind tests
 * rest on the node's mark, and they usually come before the cast to the matching class. Questions
 * about a variable's declaration meet in the GetDeclareByNode overloads, which give null for a
 * node that leads to none. CollectLabels walks the tree and ties each label to its command.
 */
#include "analysis/clarune/DFA/TreeInfo.h"

#include <algorithm>

#include "analysis/clarune/NodeCasts.h"
#include "analysis/engine/kernel/Assert.h"
#include "analysis/engine/kernel/Storage.h"

namespace cl {

using krnl::CclNode;
using krnl::KindAs;

namespace {
// ProgCFG.cpp uses the same marks as bare numbers in its switch and kind tests, so the two have to
// change together.
constexpr int kCommand = 21, kDCL = 25, kIF = 28, kCALL = 31, kRETURN = 34, kPGM = 36, kDO = 37,
              kDOFOR = 38, kDOUNTIL = 39, kDOWHILE = 40, kSELECT = 41, kENDSELECT = 42, kENDDO = 43,
              kENDPGM = 44, kCALLPRC = 62, kPTR = 10, kVar = 13, kExpr = 12, kSUBR = 96,
              kENDSUBR = 97, kCALLSUBR = 98, kRTNSUBR = 99;

bool Is(const CNode* node, int mark) {
  return IsClKind(node, mark);
}
// This exact test guards the cast to CclVar in GetDeclareByNode; IsVariable goes through Is
// instead.
bool IsExactVar(const CNode* node) {
  return IsExactClKind(node, kVar);
}
// The four kinds are not told apart, so GetEndForStmt takes whichever comes first in a command
// list.
bool IsEnd(const CNode* node) {
  return Is(node, kENDDO) || Is(node, kENDPGM) || Is(node, kENDSELECT) || Is(node, kENDSUBR);
}
} // namespace

// A null type or one of another family is not elementary; pointers, mark 10, are.
bool IsElementaryType(const CNode* type) {
  return type && type->Family() == CclNode::iFamily &&
         (Is(type, 6) || Is(type, 7) || Is(type, 8) || Is(type, 9) || Is(type, 10) || Is(type, 11));
}

TreeInfo::TreeInfo(CNode* root) : CmnTreeQueries(root) {
  if (root)
    CollectTreeInfo(root);
}

void TreeInfo::CollectLabels(CNode* root) {
  if (!root)
    return;
  std::vector<CNode*> stack{root};
  while (!stack.empty()) {
    CNode* node = stack.back();
    stack.pop_back();
    krnl::PrefetchAhead(node);
    if (Is(node, kCommand)) {
      auto* cmd = AsCclCommand(node);
      if (CSequence* labels = cmd->GetLabels())
        for (NodeRef* r = labels->GetFirst(); r; r = r->next) {
          AsCclLabel(r->node);
          // The link runs from the label node to its command, and a command with several labels is
          // entered once for each.
          SetLabelled(r->node, cmd);
        }
    }
    const size_t first = stack.size();
    for (NodeRef* r = node->GetSubNodes(); r; r = r->next)
      if (r->node)
        stack.push_back(r->node);
    // Subnodes are reversed on the stack so that they are popped in tree order and labels are met
    // as the program has them.
    std::reverse(stack.begin() + static_cast<long>(first), stack.end());
  }
}

bool TreeInfo::IsDeclaration(CNode* node) {
  return IsProcedure(node) || Is(node, kDCL);
}
bool TreeInfo::IsStatement(CNode* node) {
  return Is(node, kCommand);
}
bool TreeInfo::IsProcedure(CNode* node) {
  return Is(node, kPGM) || Is(node, kSUBR);
}
bool TreeInfo::IsVariable(CNode* node) {
  return Is(node, kVar);
}
bool TreeInfo::IsExpression(CNode* node) {
  return Is(node, kExpr);
}

CNode* TreeInfo::GetProcedureBody(CNode* node) {
  if (Is(node, kSUBR))
    return AsCclSUBR(node)->GetCmds();
  // A PGM holds declarations and commands in separate lists, so the node itself stands as the body
  // and the graph builder chains the two. Callers must expect the body to equal the procedure.
  if (Is(node, kPGM))
    return node;
  return nullptr;
}

String TreeInfo::GetProcName(CNode* node) {
  if (Is(node, kSUBR)) {
    krnl::CclName* name = AsCclSUBR(node)->GetSUBR();
    return name ? name->GetValue() : String();
  }
  // The main program has a fixed name instead of one read from the tree.
  if (Is(node, kPGM))
    return "PGM";
  return String();
}

String TreeInfo::GetCalleeName(CNode* node) {
  // A CALLSUBR names a subroutine of the program; other calls leave it.
  if (Is(node, kCALLSUBR)) {
    krnl::CclName* name = AsCclCALLSUBR(node)->GetSUBR();
    return name ? name->GetValue() : String();
  }
  return String();
}

void TreeInfo::GetFormalParams(CNode* node, krnl::IntNodeMapPaged* map, krnl::ParamFilter filter) {
  if (!Is(node, kPGM) || !map)
    return;
  CSequence* params = AsCclPGM(node)->GetPARM();
  if (!params)
    return;
  int i = 0;
  // A parameter that the filter refuses still takes its position: if the second of three is
  // refused, the map has 0 and 2 filled and 1 null, so the numbers still match the parameter list.
  for (NodeRef* r = params->GetFirst(); r; r = r->next, ++i)
    map->FindOrInsert(i)->value = (!filter || filter(r->node)) ? r->node : nullptr;
}

CSequence* TreeInfo::GetCallArguments(CNode* node) {
  if (Is(node, kCALL) || Is(node, kCALLPRC))
    return static_cast<krnl::CclCallImpl*>(node)->GetPARM();
  // A CALLSUBR counts as a call in IsCall but has no argument list here, so callers must allow for
  // null.
  return nullptr;
}

bool TreeInfo::IsPointer(CNode* node) {
  // The question is about a declaration; a variable node gives false even if it was declared as a
  // pointer.
  return Is(node, kDCL) && Is(static_cast<krnl::CclDCL*>(node)->GetVarType(), kPTR);
}
bool TreeInfo::IsCall(CNode* node) {
  return Is(node, kCALL) || Is(node, kCALLPRC) || Is(node, kCALLSUBR);
}
bool TreeInfo::IsReturnStmt(CNode* node) {
  return Is(node, kRTNSUBR) || Is(node, kRETURN);
}
CExpr* TreeInfo::GetReturnValue(CNode* node) {
  // A RETURN is a return statement too, but it yields null because only RTNSUBR carries a value.
  return Is(node, kRTNSUBR) ? AsCclRTNSUBR(node)->GetRTNVAL() : nullptr;
}
bool TreeInfo::IsEndStmt(CNode* node) {
  return IsEnd(node);
}
bool TreeInfo::IsIfStmt(CNode* node) {
  return Is(node, kIF);
}
bool TreeInfo::IsDoStmt(CNode* node) {
  return Is(node, kDO) || Is(node, kDOFOR) || Is(node, kDOUNTIL) || Is(node, kDOWHILE);
}
CExpr* TreeInfo::GetDoUntil(CNode* node) {
  return Is(node, kDOUNTIL) ? AsCclDOUNTIL(node)->GetCOND() : nullptr;
}
bool TreeInfo::IsComplexDoStmt(CNode* node) {
  // The plain DO is missing on purpose of the test: it does not repeat, and the graph builder
  // closes a loop for each node accepted here.
  return Is(node, kDOFOR) || Is(node, kDOUNTIL) || Is(node, kDOWHILE);
}

String TreeInfo::GetDeclName(CNode* node) {
  if (!node)
    return String();
  if (IsProcedure(node))
    return GetProcName(node);
  // Whatever is not a procedure is taken for a DCL, so callers must pass one of the two or null.
  krnl::CclName* var = AsCclDCL(node)->GetVAR();
  return var ? var->GetValue() : String();
}

CNode* TreeInfo::GetVarDeclare(CNode* node) {
  if (!node)
    return nullptr;
  // An expression leads to a declaration only when it is itself a variable; a compound one such as
  // &A + 1 gives null. Other nodes use the overload that also accepts a DCL.
  if (node->IsKindOf(krnl::CExpr::ClassKind()))
    return GetDeclareByNode(static_cast<CExpr*>(GetVarByNode(node, false)), false);
  return GetDeclareByNode(node, false);
}

CNode* TreeInfo::GetUpperDeclare(CNode* node) {
  // Neither overload acts on the flag, so the result is the same as with false.
  return GetDeclareByNode(node, true);
}

CNode* TreeInfo::GetEndForStmt(CNode* node) {
  if (!node) {
    if (!krnl::DoDebug())
      _KS_ASSERT(".\\DFA\\TreeInfo", 289, "Stmt");
    return nullptr;
  }
  CSequence* cmds = nullptr;
  // A plain DO is not looked into and gives null, as do commands without a list of their own.
  if (IsComplexDoStmt(node))
    cmds = AsCclBlockCmd(node)->GetCmds();
  else if (Is(node, kPGM))
    cmds = AsCclPGM(node)->GetCmds();
  else if (Is(node, kSELECT))
    cmds = AsCclSELECT(node)->GetCmds();
  else if (Is(node, kSUBR))
    cmds = AsCclSUBR(node)->GetCmds();
  if (!cmds)
    return nullptr;
  // Only this list is searched, not the blocks nested in it, so the end of an inner loop is not
  // mistaken for that of the outer one.
  for (NodeRef* r = cmds->GetFirst(); r; r = r->next)
    if (IsEnd(r->node))
      return r->node;
  return nullptr;
}

unsigned TreeInfo::GetBitSize(CNode* node) {
  if (!node || IsProcedure(node))
    return 0;
  krnl::CclType* type = AsCclDCL(node)->GetVarType();
  AsCclType(type);
  // Sizes are counted in bytes and the answer in bits: 10 gives 80. A declaration without a type
  // gives 0, the same as a procedure or null.
  return type ? static_cast<unsigned>(type->GetSize()) * 8 : 0;
}

unsigned TreeInfo::GetBitOffset(CNode* node) {
  if (!node || IsProcedure(node))
    return 0;
  return static_cast<unsigned>(AsCclDCL(node)->GetOffset()) * 8;
}

CNode* TreeInfo::GetDeclareByNode(CExpr* node, bool) {
  if (!IsExactVar(node))
    return nullptr;
  NodeRef* decl = static_cast<krnl::CclVar*>(static_cast<CNode*>(node))->GetDecl();
  return decl ? decl->node : nullptr;
}

CNode* TreeInfo::GetDeclareByNode(CNode* node, bool upper) {
  if (!node)
    return nullptr;
  // A DCL is its own declaration, so callers may pass either the variable or its DCL.
  if (Is(node, kDCL))
    return node;
  if (IsExactVar(node))
    return GetDeclareByNode(static_cast<CExpr*>(node), upper);
  return nullptr;
}

CNode* TreeInfo::GetVarByNode(CNode* node, bool) {
  return IsExactVar(node) ? node : nullptr;
}

CExpr* TreeInfo::SpawnNewVar(CNode* decl) {
  if (!decl)
    return nullptr;
  auto* dcl = AsCclDCL(decl);
  krnl::CclName* name = dcl->GetVAR();
  auto* var = new krnl::CclVar(name ? name->GetValue() : String());
  // The reference ties the new variable to its declaration, so GetDeclareByNode finds decl from it
  // as from a variable of the program.
  var->SetDecl(new NodeRef(decl));
  return var;
}

CExpr* TreeInfo::GetDummyConst() {
  // Made once, in the persistent pool, for the life of the process.
  static krnl::CclConst* dummy = [] {
    // The scope ends with the initializer, so only this allocation is affected. All callers get
    // the same node and must not change it.
    krnl::PoolScope scope(krnl::GetPersistentPool());
    return new krnl::CclConst(String());
  }();
  return dummy;
}

} // namespace cl
