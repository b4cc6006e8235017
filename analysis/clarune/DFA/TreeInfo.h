// The CL answers of the data-flow framework's tree queries. A CL program has two kinds of
// procedure: the program itself (PGM) and its subroutines (SUBR). Every query answers null, false
// or the empty text for a null node.
#pragma once

#include "analysis/engine/cl/ClNodes.h"
#include "analysis/engine/dfa/TreeQueries.h"

namespace cl {

using krnl::CExpr;
using krnl::CNode;
using krnl::CSequence;
using krnl::NodeRef;
using krnl::String;

class TreeInfo : public krnl::CmnTreeQueries {
public:
  // Collects the parents and labels of the tree when the root is given.
  explicit TreeInfo(CNode* root);
  ~TreeInfo() override = default;

  void CollectLabels(CNode* node) override;
  void NodeRefHook(NodeRef*, CNode*) override {}
  CNode* StripCasts(CNode* node) override { return node; }
  bool IsProcDeclare(CNode* node) override { return IsProcedure(node); }
  bool IsDeclaration(CNode* node) override;
  bool IsStatement(CNode* node) override;
  bool IsProcedure(CNode* node) override;
  bool IsVariable(CNode* node) override;
  bool IsNormalProcedure(CNode* node) override { return IsProcedure(node); }
  bool IsExpression(CNode* node) override;
  bool IsNonconst(CNode* node) override { return node == nullptr; }
  CNode* GetProcedureBody(CNode* node) override;
  String GetProcName(CNode* node) override;
  String GetCalleeName(CNode* node) override;
  void GetFormalParams(CNode* node, krnl::IntNodeMapPaged* map, krnl::ParamFilter filter) override;
  CSequence* GetCallArguments(CNode* node) override;
  bool IsParamDeclare(CNode*) override { return false; }
  bool IsPointer(CNode* node) override;
  bool IsCall(CNode* node) override;
  bool IsReturnStmt(CNode* node) override;
  CExpr* GetReturnValue(CNode* node) override;
  bool IsEndStmt(CNode* node) override;
  bool IsIfStmt(CNode* node) override;
  bool IsDoStmt(CNode* node) override;
  CExpr* GetDoUntil(CNode* node) override;
  bool IsComplexDoStmt(CNode* node) override;
  String GetDeclName(CNode* node) override;
  CNode* GetVarDeclare(CNode* node) override;
  CNode* GetUpperDeclare(CNode* node) override;
  CNode* GetEndForStmt(CNode* node) override;
  unsigned GetBitSize(CNode* node) override;
  unsigned GetBitOffset(CNode* node) override;
  CNode* GetDeclareByNode(CExpr* node, bool) override;
  CNode* GetDeclareByNode(CNode* node, bool) override;
  CNode* GetVarByNode(CNode* node, bool) override;
  CNode* GetDUSiteRoot(CNode* node) override { return GetVarByNode(node, false); }
  CExpr* SpawnNewVar(CNode* decl) override;
  CExpr* GetDummyConst() override;
};

// A CL type is elementary when it is CHAR, DEC, INT, LGL, PTR or UINT.
bool IsElementaryType(const CNode* type);

// The node is of the CL kind with this mark, or of a kind derived from it.
inline bool IsClKind(const CNode* node, int mark) {
  return node && node->IsKindOf(krnl::CclNode::iFamily + mark);
}
// The node is of exactly that CL kind.
inline bool IsExactClKind(const CNode* node, int mark) {
  return node && node->Family() == krnl::CclNode::iFamily && node->LocalMark() == mark;
}

} // namespace cl
