/*
 * Answers the data-flow engine's questions about an RPG tree: what kind a node is, which
 * declaration stands behind a reference, and which procedure a call reaches. Most answers come
 * straight from the node's kind and links. The callee map is the exception: SetCallee fills it
 * while the call graph is built, so IsCall and GetCalleeName know less before that. A reference is
 * resolved in steps: GetVarByNode accepts it, GetDeclareByNode gives its declaration, and
 * GetUpperDeclare climbs to the outermost one.
 */
#include "analysis/plinthar/DFA/TreeInfo.h"

#include "analysis/engine/kernel/Storage.h"

namespace plinthar {

using namespace krnl;

namespace {
CrpgDeclare* AsDeclare(CNode* node) {
  return RpgCast<CrpgDeclare>(node, "node->IsKindOf( MrpgDeclare() )");
}
// The declaration a reference holds, or null.
CrpgDeclare* RefDeclare(NodeRef* ref) {
  return ref ? AsDeclare(ref->node) : nullptr;
}
// The family is compared before the mark, so a node of another family with an equal mark is not
// taken for a variable. Callers cast to CrpgVar after this test, for array elements too.
bool IsRpgVarMark(const CNode* node) {
  return node && node->Family() == CrpgNode::iFamily &&
         (node->Kind().mark == CrpgVar::ClassKind().mark ||
          node->Kind().mark == CrpgSlice::ClassKind().mark);
}
} // namespace

// When this body runs, virtual calls already reach the overrides of TreeInfo, which is not so
// while the base constructor runs.
TreeInfo::TreeInfo(CNode* program) : CmnTreeQueries(program) {
  if (program)
    CollectTreeInfo(program);
}

int TreeInfo::MxProcedure() {
  return CrpgNode::iFamily + CrpgProcedure::ClassKind().mark;
}

void TreeInfo::NodeRefHook(NodeRef* ref, CNode*) {
  if (auto* d = RpgAs<CrpgDeclare>(ref ? ref->node : nullptr)) {
    // Offsets and sizes are in bits: offset 80 with size 40 ends at 120. The member keeps the
    // highest end seen so far.
    const long end = d->GetOffset() + d->GetSize();
    if (end >= m_highestDeclEnd)
      m_highestDeclEnd = end;
  }
}

bool TreeInfo::IsDeclaration(CNode* node) {
  return IsRpg<CrpgDeclare>(node);
}
bool TreeInfo::IsStatement(CNode* node) {
  return IsRpg<CrpgStatement>(node);
}
bool TreeInfo::IsProcedure(CNode* node) {
  return IsRpg<CrpgProcedure>(node);
}
bool TreeInfo::IsVariable(CNode* node) {
  return IsRpg<CrpgVar>(node);
}
bool TreeInfo::IsExpression(CNode* node) {
  return IsRpg<CrpgExpr>(node);
}

CNode* TreeInfo::GetDeclParent(CNode* node) {
  auto* d = RpgAs<CrpgDeclare>(node);
  return d ? RefDeclare(d->GetParent()) : nullptr;
}

CNode* TreeInfo::GetProcedureBody(CNode* node) {
  auto* p = RpgAs<CrpgProcedure>(node);
  return p ? p->GetBody() : nullptr;
}

String TreeInfo::GetProcName(CNode* node) {
  if (!node)
    return String();
  if (auto* p = RpgAs<CrpgProcedure>(node))
    return p->GetName();
  if (auto* seq = RpgAs<CSequence>(node))
    for (NodeRef* r = seq->GetFirst(); r; r = r->next) {
      // A sequence gives the first name that is not empty, searching nested sequences in order.
      String name = GetProcName(r->node);
      if (!name.empty())
        return name;
    }
  return String();
}

String TreeInfo::GetCalleeName(CNode* node) {
  if (!node)
    return String();
  // A recorded callee wins over the statement's own operand, even when its name turns out to be
  // empty.
  auto it = m_callees.find(node);
  if (it != m_callees.end())
    return GetProcName(it->second);
  if (auto* call = RpgAs<CrpgStmtCall>(node))
    return GetProcName(call->GetCalledProc());
  return String();
}

// emplace keeps the first procedure recorded for a node. When one statement makes two calls, the
// statement keeps the first callee, while each call node can still be recorded with its own.
void TreeInfo::SetCallee(CNode* call, CNode* procedure) {
  if (call && procedure)
    m_callees.emplace(call, procedure);
}

bool TreeInfo::IsParamDeclare(CNode* node) {
  return IsDeclaration(node) && IsRpg<CrpgParamDeclare>(node);
}

bool TreeInfo::IsBadDecl(CNode* node) {
  auto* d = RpgAs<CrpgDeclare>(node);
  return d && IsRpg<CrpgBadType>(d->GetVarType().Get());
}

// Only nodes recorded by SetCallee count. A CALL statement that was never recorded gives false
// here, though GetCalleeName may still find a name for it.
bool TreeInfo::IsCall(CNode* node) {
  return node && m_callees.count(node) != 0;
}

bool TreeInfo::IsReturnStmt(CNode* node) {
  return IsRpg<CrpgStmtReturn>(node);
}
CExpr* TreeInfo::GetReturnValue(CNode* node) {
  auto* r = RpgCast<CrpgStmtReturn>(node, "node->IsKindOf( MrpgStmtReturn() )");
  return r ? r->GetReturn() : nullptr;
}

bool TreeInfo::IsIfStmt(CNode* node) {
  if (IsRpg<CrpgStmtIf>(node))
    return true;
  // A plain CAS has no comparison and always runs its subroutine, so it is not a condition; CASEQ
  // and the other forms are.
  if (auto* cas = RpgAs<CrpgStmtCas>(node))
    return cas->GetName() != "CAS";
  // Loop branches are settled before the general branch test below, which would accept a condition
  // only under a SELECT.
  if (IsRpg<CrpgLoopBranch>(node))
    return static_cast<CrpgBranch*>(node)->GetCondition() != nullptr;
  // A WHEN: a branch of a SELECT with a condition (the THEN of an IF is the IF's).
  if (auto* br = RpgAs<CrpgBranch>(node); br && !IsRpg<CrpgStmtOnError>(node))
  {
    // A branch may sit in a sequence inside its block, so one sequence is skipped to reach the
    // SELECT. A branch without a condition, such as OTHER, gives false.
    CNode* block = GetParent(node);
    if (IsRpg<CSequence>(block))
      block = GetParent(block);
    return br->GetCondition() && IsRpg<CrpgStmtSelect>(block);
  }
  return false;
}

bool TreeInfo::IsDoStmt(CNode* node) {
  return IsRpg<CrpgStmtDow>(node);
}
CExpr* TreeInfo::GetDoUntil(CNode* node) {
  auto* dow = RpgCast<CrpgStmtDow>(node, "node->IsKindOf( MrpgStmtDow() )");
  // The condition is held by the loop's body branch, not by the loop statement. A loop without a
  // body gives null.
  CrpgBranch* body = dow ? dow->GetBody() : nullptr;
  return body ? body->GetCondition() : nullptr;
}
bool TreeInfo::IsComplexDoStmt(CNode* node) {
  return IsRpg<CrpgStmtDow>(node) || IsRpg<CrpgStmtDo>(node) || IsRpg<CrpgStmtFor>(node);
}

String TreeInfo::GetDeclName(CNode* node) {
  CrpgDeclare* d = AsDeclare(node);
  return d ? d->GetName() : String();
}

// An expression must itself be a variable or array element: for A + B the result is null, as the
// operands are not searched. A declaration gives itself.
CNode* TreeInfo::GetVarDeclare(CNode* node) {
  if (IsRpg<CExpr>(node))
    return GetDeclareByNode(static_cast<CExpr*>(GetVarByNode(node, false)), false);
  return GetDeclareByNode(node, false);
}

CNode* TreeInfo::GetUpperDeclare(CNode* node) {
  if (!node)
    return nullptr;
  // A declaration without a parent is its own outermost declaration. For a subfield nested two
  // levels deep, the loop takes two steps and returns the enclosing structure.
  if (auto* d = RpgAs<CrpgDeclare>(node)) {
    // Bounded by the number of declarations: a cycle of parents would be a broken tree.
    for (int guard = 0; guard < 1000; ++guard) {
      CrpgDeclare* parent = RefDeclare(d->GetParent());
      if (!parent)
        break;
      d = parent;
    }
    return d;
  }
  if (IsRpgVarMark(node)) {
    // A reference goes through its declaration first, so a reference to a subfield also ends at
    // the outermost structure.
    CrpgDeclare* d = RefDeclare(static_cast<CrpgVar*>(node)->GetDeclaration());
    return d ? GetUpperDeclare(d) : nullptr;
  }
  return nullptr;
}

unsigned TreeInfo::GetBitSize(CNode* node) {
  CrpgDeclare* d = AsDeclare(node);
  return d ? static_cast<unsigned>(d->GetSize()) : 0;
}
unsigned TreeInfo::GetBitOffset(CNode* node) {
  CrpgDeclare* d = AsDeclare(node);
  return d ? static_cast<unsigned>(d->GetOffset()) : 0;
}

bool TreeInfo::GetArrayIndexBounds(CNode* slice, CNode* index, int& low, int& high) {
  auto* s = RpgCast<CrpgSlice>(slice, "node->IsKindOf( MrpgSlice() )");
  if (!s)
    return false;
  CType* type = s->GetType().Get();
  if (!type || IsRpg<CrpgBadType>(type))
    return false;
  CSequence* indexes = s->GetIndexes();
  if (!indexes)
    return false;
  int position = 0;
  for (NodeRef* r = indexes->GetFirst(); r && r->node != index; r = r->next)
    ++position;
  position += static_cast<int>(indexes->GetCount());
  low = 0;
  high = position;
  return true;
}

CNode* TreeInfo::GetDeclareByNode(CExpr* node, bool mustExist) {
  // The cast selects the CNode overload; without it this method would call itself without end.
  return GetDeclareByNode(static_cast<CNode*>(node), mustExist);
}

CNode* TreeInfo::GetDeclareByNode(CNode* node, bool mustExist) {
  if (!node) {
    // mustExist concerns only a null node. A node that is neither a declaration nor a reference
    // gives null without an assertion.
    if (mustExist && !DoDebug())
      _KS_ASSERT("DFA\\TreeInfo", 0, "Node");
    return nullptr;
  }
  if (IsRpg<CrpgDeclare>(node))
    return node;
  if (IsRpgVarMark(node))
    return RefDeclare(static_cast<CrpgVar*>(node)->GetDeclaration());
  return nullptr;
}

CNode* TreeInfo::GetVarByNode(CNode* node, bool mustExist) {
  if (!node) {
    if (mustExist && !DoDebug())
      _KS_ASSERT("DFA\\TreeInfo", 0, "Node");
    return nullptr;
  }
  return IsRpgVarMark(node) ? node : nullptr;
}

CExpr* TreeInfo::SpawnNewVar(CNode* decl) {
  CrpgDeclare* d = AsDeclare(decl);
  if (!d)
    return nullptr;
  // No pool scope is opened here, so the caller's current pool decides how long the new reference
  // lives.
  auto* var = new CrpgVar(d->GetName());
  var->SetDeclaration(d);
  return var;
}

CExpr* TreeInfo::GetDummyConst() {
  // Made on the first call and shared by all later ones, so callers must not change it. The
  // persistent pool keeps it valid after the first caller's own pool is gone.
  static CrpgConst* dummy = [] {
    PoolScope scope(GetPersistentPool());
    return new CrpgConst(String(), rctCharacter);
  }();
  return dummy;
}

void TreeInfo::GatherIndices(CNode* node, std::vector<std::pair<CExpr*, CNode*>>& pairs,
                             bool recursive) {
  if (!node)
    return;
  // Recursion goes through sequences only; the index expressions of an array element are not
  // searched further.
  if (recursive)
    if (auto* seq = RpgAs<CSequence>(node))
      for (NodeRef* r = seq->GetFirst(); r; r = r->next)
        GatherIndices(r->node, pairs, recursive);
  auto* slice = RpgAs<CrpgSlice>(node);
  if (!slice || !slice->GetIndexes())
    return;
  for (NodeRef* r = slice->GetIndexes()->GetFirst(); r; r = r->next)
    if (IsRpg<CrpgVar>(r->node))
      pairs.emplace_back(static_cast<CExpr*>(r->node), node);
}

} // namespace plinthar
