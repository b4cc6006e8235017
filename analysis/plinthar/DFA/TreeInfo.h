// The RPG answers of the data-flow framework's tree queries. An RPG program has one kind of
// procedure (the mainline and each DCL-PROC / P-line procedure); subroutines are statements of
// their procedure. Every query answers null, false or the empty text for a null node, and for a
// declaration without a type.
#pragma once

#include <unordered_map>

#include "analysis/engine/dfa/TreeQueries.h"
#include "analysis/engine/kernel/Assert.h"
#include "analysis/engine/rpg/RpgNodes.h"

namespace plinthar {

using krnl::CExpr;
using krnl::CNode;
using krnl::CSequence;
using krnl::NodeRef;
using krnl::String;

class TreeInfo : public krnl::CmnTreeQueries {
public:
  // Collects the parents of the tree (and the highest declaration end) when the node is given.
  explicit TreeInfo(CNode* program);
  ~TreeInfo() override = default;

  // The kind code of a procedure.
  static int MxProcedure();

  void CollectLabels(CNode*) override {}
  // Raises the highest declaration end (offset + size, in bits) over every declaration met.
  void NodeRefHook(NodeRef*, CNode* node) override;
  long GetHighestDeclEnd() const { return m_highestDeclEnd; }

  CNode* StripCasts(CNode* node) override { return node; }
  bool IsProcDeclare(CNode*) override { return false; }
  bool IsDeclaration(CNode* node) override;
  bool IsStatement(CNode* node) override;
  bool IsProcedure(CNode* node) override;
  bool IsVariable(CNode* node) override;
  bool IsNormalProcedure(CNode* node) override { return IsProcedure(node); }
  bool IsExpression(CNode* node) override;
  bool IsNonconst(CNode*) override { return false; }
  // The declaration that encloses a declaration (a subfield's data structure), or null.
  CNode* GetDeclParent(CNode* node);
  CNode* GetProcedureBody(CNode* node) override;
  String GetProcName(CNode* node) override;
  // The name of the procedure of this program that a call (a CALLP, a function in an expression,
  // or a statement recorded as a call site) calls; empty for anything else.
  String GetCalleeName(CNode* node) override;
  void SetCallee(CNode* call, CNode* procedure);
  CSequence* GetCallArguments(CNode*) override { return nullptr; }
  void GetActualParams(CNode*, krnl::IntNodeMapHashed*, krnl::ParamFilter) override {}
  void GetFormalParams(CNode*, krnl::IntNodeMapPaged*, krnl::ParamFilter) override {}
  bool IsParamDeclare(CNode* node) override;
  bool IsPointer(CNode*) override { return false; }
  bool IsArray(CNode*) override { return false; }
  bool IsBadDecl(CNode* node);
  // A call of a procedure of this program (recorded by the control-flow builder).
  bool IsCall(CNode* node) override;
  bool IsReturnStmt(CNode* node) override;
  CExpr* GetReturnValue(CNode* node) override;
  bool IsEndStmt(CNode*) override { return false; }
  // A statement whose successor when its condition holds is known: IF and ELSEIF, a WHEN, a
  // loop's test with a condition, and a comparing CASxx.
  bool IsIfStmt(CNode* node) override;
  bool IsDoStmt(CNode* node) override;
  CExpr* GetDoUntil(CNode* node) override;
  // A loop statement whose counter steps in a way that is not interpreted (DO, FOR), and DOW.
  bool IsComplexDoStmt(CNode* node) override;
  String GetDeclName(CNode* node) override;
  CNode* GetVarDeclare(CNode* node) override;
  CNode* GetUpperDeclare(CNode* node) override;
  CNode* GetEndForStmt(CNode*) override { return nullptr; }
  unsigned GetBitSize(CNode* node) override;
  unsigned GetBitOffset(CNode* node) override;
  bool GetArrayIndexBounds(CNode* slice, CNode* index, int& low, int& high);
  CNode* GetDeclareByNode(CExpr* node, bool mustExist) override;
  CNode* GetDeclareByNode(CNode* node, bool mustExist) override;
  CNode* GetVarByNode(CNode* node, bool mustExist) override;
  CNode* GetDUSiteRoot(CNode*) override { return nullptr; }
  // A new variable reference to a declaration; the caller owns it.
  CExpr* SpawnNewVar(CNode* decl) override;
  // One process-wide empty character literal.
  CExpr* GetDummyConst() override;
  // Appends (index variable, slice) for every variable index of an array element reference,
  // of the node's elements first when recursive.
  void GatherIndices(CNode* node, std::vector<std::pair<CExpr*, CNode*>>& pairs, bool recursive);

private:
  long m_highestDeclEnd = 0;
  std::unordered_map<CNode*, CNode*> m_callees;
};

// Kind tests by class.
template <class T> bool IsRpg(const CNode* node) {
  return node && node->IsKindOf(T::ClassKind());
}
// The node as T, reporting a node of another kind (which is still answered, as the node's own
// kind is what the caller reads through T's accessors).
template <class T> T* RpgCast(CNode* node, const char* text) {
  if (node && !node->IsKindOf(T::ClassKind()) && !krnl::DoDebug())
    _KS_ASSERT("DFA\\TreeInfo", 0, text);
  return static_cast<T*>(node);
}

} // namespace plinthar
