// The full set of tree queries that the data-flow framework asks a language: which nodes are
// procedures, statements, calls, loops and ends, what a procedure's body and parameters are, where
// a loop ends. It extends the runtime's tree info (CmnTreeInfo) with the parent links and the label
// map that CollectTreeInfo fills, so one object answers both the runtime and the framework; the
// current one is CmnTreeInfo::GetInstance, seen as queries through Current().
//
// Every query answers null, false or the empty text for a null node.
#pragma once

#include <unordered_map>
#include <vector>

#include "analysis/engine/dfa/FlatNodeMap.h"
#include "analysis/engine/dfa/NodeIdMap.h"
#include "analysis/engine/dfa/TreeInfo.h"
#include "analysis/engine/kernel/LHMap.h"
#include "analysis/engine/kernel/Node.h"

namespace krnl {

using IntNodeMapPaged = lhmap_v1::LHMap<int, CNode*, DFAPoolAlloc>;
using IntNodeMapHashed = lhmap_v2::LHMap<int, CNode*>;
// A filter of parameters: true keeps the node.
using ParamFilter = bool (*)(CNode*);

// The parents of a tree's nodes, by node id. A node recorded without a parent holds null; the
// mark of a node not recorded is never a node's address.
struct NoParentRecorded {
  static CNode* Value() { return mark; }
  static CNode* const mark;
};
using NodeParents = NodeIdMap<CNode*, NoParentRecorded>;

class CmnTreeQueries : public CmnTreeInfo {
public:
  explicit CmnTreeQueries(CNode* root);
  ~CmnTreeQueries() override;

  // The current run's tree info as queries, or null when there is none of this kind.
  static CmnTreeQueries* Current();

  // Fills the parent links and, through the table, the label map; calls NodeRefHook per cell.
  void CollectTreeInfo(CNode* root);
  virtual void CollectLabels(CNode*) {}
  virtual void NodeRefHook(NodeRef*, CNode*) {}

  virtual bool IsProcedure(CNode*) { return false; }
  virtual bool IsNormalProcedure(CNode* node) { return IsProcedure(node); }
  virtual bool IsProcDeclare(CNode* node) { return IsProcedure(node); }
  virtual bool IsPackage(CNode*) { return false; }
  virtual bool IsNonconst(CNode*) { return false; }
  virtual bool IsCall(CNode*) { return false; }
  virtual bool IsReturnStmt(CNode*) { return false; }
  virtual bool IsEndStmt(CNode*) { return false; }
  virtual bool IsIfStmt(CNode*) { return false; }
  virtual bool IsDoStmt(CNode*) { return false; }
  virtual bool IsComplexDoStmt(CNode*) { return false; }
  virtual bool IsPointer(CNode*) { return false; }
  virtual bool IsParamDeclare(CNode*) { return false; }
  virtual bool IsArray(CNode*) { return false; }

  virtual CNode* GetProcedureBody(CNode*) { return nullptr; }
  virtual String GetProcName(CNode*) { return String(); }
  // The name of the procedure a call calls, matched against GetProcName; empty when unknown.
  virtual String GetCalleeName(CNode*) { return String(); }
  virtual CSequence* GetCallArguments(CNode*) { return nullptr; }
  virtual void GetActualParams(CNode* call, IntNodeMapHashed* map, ParamFilter filter);
  virtual void GetFormalParams(CNode*, IntNodeMapPaged*, ParamFilter) {}
  virtual CExpr* GetReturnValue(CNode*) { return nullptr; }
  virtual CExpr* GetDoUntil(CNode*) { return nullptr; }
  virtual CNode* GetEndForStmt(CNode*) { return nullptr; }
  virtual unsigned GetBitSize(CNode*) { return 0; }
  virtual unsigned GetBitOffset(CNode*) { return 0; }
  virtual CNode* GetDeclareByNode(CExpr*, bool) { return nullptr; }
  virtual CNode* GetDeclareByNode(CNode*, bool) { return nullptr; }
  virtual CNode* GetVarByNode(CNode*, bool) { return nullptr; }
  virtual CNode* GetDUSiteRoot(CNode* node) { return GetVarByNode(node, false); }
  virtual CExpr* SpawnNewVar(CNode*) { return nullptr; }
  virtual CExpr* GetDummyConst() { return nullptr; }

  // The node a sub-node hangs under (recorded by CollectTreeInfo or SetParent), or null.
  CNode* GetParent(CNode* node) const;
  // The nearest strict ancestor of a kind, or null.
  CNode* GetParent(CNode* node, const KindInfo& kind) const;
  void SetParent(CNode* node, CNode* parent);

  CNode* GetRoot() const { return m_root; }
  // The command that carries a label, or null.
  CNode* GetLabelled(CNode* label) const;
  void SetLabelled(CNode* label, CNode* command);

private:
  CNode* m_root;
  NodeParents m_parents;
  FlatNodeMap<CNode*> m_labels;
};

} // namespace krnl
