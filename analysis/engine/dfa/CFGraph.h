// Control-flow graphs of procedures and the call graph of a program.
//
// A procedure's graph (CFGraphType) has tree nodes as its nodes: the procedure, its statements and
// the statement lists between them. Each edge carries a label: 0 into a branch or a loop body (and
// a loop's back edge), 1 for the alternative (an ELSE, a loop exit), -1 for sequential flow. Nodes
// and edges keep the order they were added in, so every walk over a graph is deterministic.
//
// The program builder (CmnProgCFGBuilder) holds the call graph, one graph per procedure and the
// call sites; a language derives its builders from it and from InProcCFGInfo.
#pragma once

#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "analysis/engine/dfa/FlatNodeMap.h"
#include "analysis/engine/dfa/NodeIdMap.h"
#include "analysis/engine/dfa/TreeQueries.h"
#include "analysis/engine/kernel/DFAPool.h"
#include "analysis/engine/kernel/Files.h"
#include "analysis/engine/kernel/LHMap.h"

namespace krnl {

class CommonDFA;

struct CFGEdge {
  CNode* to;
  int label;
  int slot = -1; // where the node at the other end stands in its graph's list (CFGraphType)
};

class CFGraphType {
public:
  // context: the procedure whose graph this is.
  explicit CFGraphType(CNode* context);
  CFGraphType(const CFGraphType&) = delete;
  CFGraphType& operator=(const CFGraphType&) = delete;

  CNode* GetTree() const { return m_context; }
  // Adds a node once; returns its position in the graph's order.
  int AddNode(CNode* node);
  bool HasNode(CNode* node) const { return node && m_index.Find(node) != nullptr; }
  // An edge from -> to with a label; nothing when either is missing.
  void NewLink(CNode* from, CNode* to, int label);
  // Removes every edge from -> to.
  void RemoveLinks(CNode* from, CNode* to);
  // Removes a node and its edges; its predecessors are linked on to its successors (-1).
  void RemoveNode(CNode* node);
  void SetEntry(CNode* node) { m_entry = node; }
  void SetExit(CNode* node) { m_exit = node; }
  CNode* GetEntry() const { return m_entry; }
  CNode* GetExit() const { return m_exit; }

  // The nodes in the order they were added.
  std::vector<CNode*> Nodes() const;
  const DFAList<CFGEdge>& Succs(CNode* node) const;
  const DFAList<CFGEdge>& Preds(CNode* node) const;
  // The target of the node's first out-edge, or null.
  CNode* GetNextCFGNode(CNode* node) const;

  // Numbers the nodes 0..n-1 in graph order.
  void EnumerateNodes();
  int GetOperatorsNum() const { return static_cast<int>(m_order.size()); }
  CNode* GetNode(int index) const;
  // The node's number, -1 when it is not in the graph (valid after EnumerateNodes).
  int GetIndex(CNode* node) const;
  // By number (valid after EnumerateNodes): the edges of the node numbered index, and the number
  // of the node at an edge's other end; no node is looked up.
  const DFAList<CFGEdge>& SuccsAt(int index) const;
  const DFAList<CFGEdge>& PredsAt(int index) const;
  int IndexOf(const CFGEdge& edge) const;

  // Marks what the entry does not reach.
  void DetectUnreachable();
  bool IsUnreachable(CNode* node) const;

  // A GOTO whose label no command carries.
  std::unordered_map<CNode*, bool>& UnresolvedJumps() { return m_unresolved; }
  // A loop command to the statement after the loop.
  std::unordered_map<CNode*, CNode*>& LoopExits() { return m_loopExit; }
  // The end command of a DOUNTIL body to its DOUNTIL.
  std::unordered_map<CNode*, CNode*>& UntilEnds() { return m_untilEnd; }
  // An IF to the statement reached when its condition holds.
  std::unordered_map<CNode*, CNode*>& TrueBranches() { return m_trueBranch; }
  // A call to the node that follows it.
  std::unordered_map<CNode*, CNode*>& CallToNext() { return m_callToNext; }

private:
  struct Slot {
    CNode* node;
    DFAList<CFGEdge> succs;
    DFAList<CFGEdge> preds;
    bool removed = false;
    bool unreachable = false;
  };
  Slot* Find(CNode* node);
  // The number of the node at a position of m_slots, -1 when it has none.
  int NumberAt(int slot) const;
  const Slot* Find(CNode* node) const;

  CNode* m_context;
  CNode* m_entry = nullptr;
  CNode* m_exit = nullptr;
  // Positions by node, + 1; -1 marks a node without one.
  struct NoPosition {
    static int Value() { return -1; }
  };
  std::vector<Slot> m_slots;
  NodeIdMap<int, NoPosition> m_index; // position + 1
  std::vector<CNode*> m_order;
  std::vector<int> m_orderSlots;  // number -> position in m_slots
  std::vector<int> m_slotNumbers; // position in m_slots -> number, -1 for a removed node
  std::unordered_map<CNode*, bool> m_unresolved;
  std::unordered_map<CNode*, CNode*> m_loopExit;
  std::unordered_map<CNode*, CNode*> m_untilEnd;
  std::unordered_map<CNode*, CNode*> m_trueBranch;
  std::unordered_map<CNode*, CNode*> m_callToNext;
};

// The builder of one procedure's graph.
class InProcCFGInfo {
public:
  InProcCFGInfo(CNode* context);
  InProcCFGInfo(const InProcCFGInfo&) = delete;
  InProcCFGInfo& operator=(const InProcCFGInfo&) = delete;
  virtual ~InProcCFGInfo();
  struct CallEntry {
    CNode* call;
    CNode* callee;
  };
  virtual void GatherCallInfo(CNode*, std::vector<CallEntry>&) {}
  // A node that only structures the tree and is left out of the graph.
  virtual bool IsFalseNode(CNode*) { return false; }
  virtual void Construct() {}

  CNode* GetContext() const { return m_context; }
  CFGraphType* GetGraph() const { return m_graph.get(); }
  // Hands the graph over.
  std::unique_ptr<CFGraphType> TakeGraph() { return std::move(m_graph); }

protected:
  void SetGraph(std::unique_ptr<CFGraphType> graph) { m_graph = std::move(graph); }
  void RemoveFalseNodes();
  // Records, for every call of the graph, the node that follows it.
  void FillCallToNext();

private:
  CNode* m_context;
  std::unique_ptr<CFGraphType> m_graph;
};

struct CallGraphNode {
  CNode* proc;
  std::vector<CallGraphNode*> callees;
  std::vector<CallGraphNode*> callers;
  bool unreachable = false;
  bool unreturnable = false;
};

class CallGraph {
public:
  CallGraphNode* Find(CNode* proc) const;
  CallGraphNode* Insert(CNode* proc);
  void Connect(CallGraphNode* caller, CallGraphNode* callee);
  const std::vector<std::unique_ptr<CallGraphNode>>& Nodes() const { return m_nodes; }

private:
  std::vector<std::unique_ptr<CallGraphNode>> m_nodes;
  std::unordered_map<CNode*, CallGraphNode*> m_index;
};

using CallNodeFlagMap = lhmap_v1::LHMap<CallGraphNode*, bool, DefaultStdAllocator>;
bool CompareCallNodes(CallGraphNode* a, CallGraphNode* b);
int GetKeyFromCallNode(CallGraphNode* node);
// Marks every call-graph node that the first node (the main procedure) reaches.
void BFS_Forward(CmnTreeQueries* info, CallGraph* graph, CallNodeFlagMap* marks);

using NodeNodeMapPaged = lhmap_v1::LHMap<CNode*, CNode*, DFAPoolAlloc>;

class CmnProgCFGBuilder {
public:
  CmnProgCFGBuilder(CommonDFA* dfa, CNode* program);
  CmnProgCFGBuilder(const CmnProgCFGBuilder&) = delete;
  CmnProgCFGBuilder& operator=(const CmnProgCFGBuilder&) = delete;
  virtual ~CmnProgCFGBuilder();
  virtual CNode* GetMainOptionProc() { return m_program; }
  // Builds every graph; the languages build theirs in their own Construct.
  virtual void ConstructProgCFGraph() {}
  // Joins callers to callees in the call graph by the callee's name.
  virtual void ConnectUpperLevelProcs();

  CommonDFA* GetDFA() const { return m_dfa; }
  CNode* GetProgTree() const { return m_program; }
  CmnTreeQueries* GetTreeInfo() const;

  // Call graph and procedures.
  void CreateMaps();
  CallGraph* GetCallGraph() const { return m_callGraph.get(); }
  CallGraphNode* FindCallGraphNode(CNode* proc) const;
  CallGraphNode* InsertCallGraphNode(CNode* proc);
  CallGraphNode* GetMainNode() const { return m_main; }
  void SetMainNode(CallGraphNode* node) { m_main = node; }
  bool HasProcedure(CNode* context) const;
  // Takes the builder's graph.
  void AddInProcCFG(InProcCFGInfo* builder);
  // The procedures whose graph is built, in build order, and their graphs.
  const std::vector<CNode*>& Procedures() const { return m_procedures; }
  CFGraphType* GetCFG(CNode* proc) const;
  // Call sites: the statements with calls found in them, in order of discovery.
  const std::vector<CNode*>& CallSiteOrder() const { return m_callSiteOrder; }
  void AddCallSite(CNode* site, CNode* call);
  // The calls found in a call site, or null.
  std::vector<CNode*>* CallsAt(CNode* site) const;

  void DetectUnreachable(CallNodeFlagMap* marks);
  void DetectUnreturnable();
  IndentFile& GetDumpFile() { return m_dump; }

private:
  CommonDFA* m_dfa;
  CNode* m_program;
  std::unique_ptr<CallGraph> m_callGraph;
  CallGraphNode* m_main = nullptr;
  std::unique_ptr<NodeNodeMapPaged> m_procSet;
  std::unique_ptr<NodeNodeMapPaged> m_nodeMap;
  // A call site to its calls (a flat table: one is looked up for every statement of every
  // graph), the lists themselves side by side.
  FlatNodeMap<std::vector<CNode*>*> m_callSites;
  std::vector<CNode*>* m_nullSiteCalls = nullptr;
  std::deque<std::vector<CNode*>> m_callLists;
  std::vector<CNode*> m_callSiteOrder;
  std::vector<CNode*> m_procedures;
  std::unordered_map<CNode*, std::unique_ptr<CFGraphType>> m_graphs;
  IndentFile m_dump;
};

} // namespace krnl
