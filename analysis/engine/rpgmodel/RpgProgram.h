// The RPG program model: the procedures of a program tree, a flow graph (CCfg) of statements per
// procedure, the graph of which procedure calls which, and the lookups the analyses need (the
// statement of a variable reference, the variables of a statement, the *INZSR subroutine, a
// declaration's INZ keyword).
//
// A procedure's graph runs from its root (the procedure node) to its closing node (an artificial
// end statement). What it holds:
// - every statement of the procedure, and the branches of blocks: an IF's THEN branch (the IF's
//   successor when its condition holds), each ELSEIF (an IF statement, with its own THEN), the
//   ELSE, the WHENs and OTHER of a SELECT, a loop's test (LoopBranch), MONITOR's branches and the
//   ends of blocks;
// - loops: DOW, DO and FOR go to their test, which goes into the body or past the loop; the body
//   ends at the loop's end statement, which goes back to the test; DOU runs its body first and
//   tests at its end; LEAVE leaves the loop, ITER goes to its test;
// - subroutines: EXSR goes to the BEGSR, and the ENDSR goes back to the statement after every
//   EXSR (and CASxx) of that subroutine; a BEGSR is never reached by falling through; LEAVESR goes
//   to the ENDSR; the mainline starts with the *ENTRY PLIST and *INZSR when it has them;
// - GOTO goes to its TAG, RETURN to the closing node;
// - a statement with conditioning indicators may be passed over: what reaches it also reaches
//   the statement after it;
// - every statement of a MONITOR's body may go to each ON-ERROR.
// TrueSuccessor gives, for a conditional statement (IF, ELSEIF, WHEN, a loop's test, CASxx), the
// node it goes to when its condition holds.
//
// EnskavolCfg holds two switches that a viewer of the graphs may set; the analyses clear both:
// bStatementsOnly leaves out the edges past conditioned statements and bNoSubroutineReturns the
// edges from ENDSR back to the callers.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "analysis/engine/kernel/Storage.h"
#include "analysis/engine/rpg/RpgNodes.h"

namespace krnl {

struct EnskavolConfiguration {
  bool bStatementsOnly = false;
  bool bNoSubroutineReturns = false;
};
extern EnskavolConfiguration EnskavolCfg;

template <class T> class BreGraphT;

// A node of a graph: what it holds, its index in its graph and the graph.
template <class T> class BreGraphNodeT {
public:
  BreGraphNodeT(T data, int index, const BreGraphT<T>* graph)
      : m_data(data), m_index(index), m_graph(graph) {}
  T getData() const { return m_data; }
  int getIndex() const { return m_index; }
  const BreGraphT<T>* getGraph() const { return m_graph; }

private:
  T m_data;
  int m_index;
  const BreGraphT<T>* m_graph;
};

void ReportGraphIndex(bool belowZero);

template <class T> class BreGraphT {
public:
  using Node = BreGraphNodeT<T>;
  BreGraphT() = default;
  BreGraphT(const BreGraphT&) = delete;
  BreGraphT& operator=(const BreGraphT&) = delete;

  // The node of an index; a bad index is reported and answers null.
  Node* getNode(int index) const {
    if (index < 0) {
      ReportGraphIndex(true);
      return nullptr;
    }
    if (index >= static_cast<int>(index2graphNode.size())) {
      ReportGraphIndex(false);
      return nullptr;
    }
    return index2graphNode[static_cast<size_t>(index)].get();
  }
  const std::vector<int>& getSuccessors(int index) const {
    static const std::vector<int> none;
    return index >= 0 && index < static_cast<int>(m_succs.size())
               ? m_succs[static_cast<size_t>(index)]
               : none;
  }
  const std::vector<int>& getPredecessors(int index) const {
    static const std::vector<int> none;
    return index >= 0 && index < static_cast<int>(m_preds.size())
               ? m_preds[static_cast<size_t>(index)]
               : none;
  }
  // Every node, by index.
  std::vector<Node*> getNodes() const {
    std::vector<Node*> out;
    out.reserve(index2graphNode.size());
    for (const auto& n : index2graphNode)
      out.push_back(n.get());
    return out;
  }
  int size() const { return static_cast<int>(index2graphNode.size()); }
  void clear() {
    index2graphNode.clear();
    m_succs.clear();
    m_preds.clear();
  }
  int addNode(T data) {
    const int i = size();
    index2graphNode.push_back(std::make_unique<Node>(data, i, this));
    m_succs.emplace_back();
    m_preds.emplace_back();
    return i;
  }
  // An edge once; false when it was there.
  bool addEdge(int from, int to) {
    if (from < 0 || to < 0 || from >= size() || to >= size())
      return false;
    auto& s = m_succs[static_cast<size_t>(from)];
    for (int x : s)
      if (x == to)
        return false;
    s.push_back(to);
    m_preds[static_cast<size_t>(to)].push_back(from);
    return true;
  }

protected:
  std::vector<std::unique_ptr<Node>> index2graphNode;
  std::vector<std::vector<int>> m_succs;
  std::vector<std::vector<int>> m_preds;
};

using BreGraphNode = BreGraphNodeT<CNode*>;

class RpgProcedure;

// The flow graph of one procedure; its nodes hold statement nodes.
class CCfg : public BreGraphT<CNode*> {
public:
  BreGraphNode* getRootNode() const { return getNode(m_root); }
  BreGraphNode* getClosingNode() const { return getNode(m_closing); }
  // The node of a statement, or null when the graph does not hold it.
  BreGraphNode* findNode(const CNode* stmt) const;
  int indexOf(const CNode* stmt) const;
  // The statement a conditional statement goes to when its condition holds, or null.
  CNode* TrueSuccessor(const CNode* stmt) const;
  // The successor statements of a statement, in edge order.
  std::vector<CNode*> Successors(const CNode* stmt) const;

private:
  friend class CfgBuilder;
  int m_root = -1;
  int m_closing = -1;
  std::unordered_map<const CNode*, int> m_index;
  std::unordered_map<const CNode*, CNode*> m_true;
};

// A procedure of the program: its node first, then its graph and what it calls.
class RpgProcedure {
public:
  explicit RpgProcedure(CrpgProcedure* node) : m_node(node) {}
  CrpgProcedure* getNode() const { return m_node; }
  CCfg* getCfg() const { return m_cfg.get(); }
  // The procedure is never called: not the mainline, not exported and reached by no call from
  // either.
  bool isComplDead() const { return m_dead; }
  struct CallSite {
    CNode* statement; // the CALLP, or the statement whose expression calls
    CNode* call;      // the CALLP or the function node
    RpgProcedure* callee;
  };
  const std::vector<CallSite>& getCallSites() const { return m_calls; }

private:
  friend class RpgProgram;
  CrpgProcedure* m_node;
  std::unique_ptr<CCfg> m_cfg;
  bool m_dead = false;
  std::vector<CallSite> m_calls;
};

class RpgProgram {
public:
  explicit RpgProgram(CrpgProgram* program);
  ~RpgProgram();
  RpgProgram(const RpgProgram&) = delete;
  RpgProgram& operator=(const RpgProgram&) = delete;

  CrpgProgram* getProgramNode() const { return m_program; }
  // Builds the procedures' graphs and the procedure graph (again when rebuild is set).
  void createFlowGraphs(bool rebuild);
  // The procedures in program order (the mainline first).
  const std::vector<std::unique_ptr<RpgProcedure>>& getProcedures() const { return m_procs; }
  RpgProcedure* findProcedure(const CNode* procNode) const;
  // The graph of procedures: an edge from each procedure to every one it calls.
  const BreGraphT<RpgProcedure*>& getProcGraph() const { return m_procGraph; }
  // The variable references written in a statement (not those of nested statements).
  std::vector<CNode*> getVars4Stmt(const CNode* stmt) const;
  // Every variable reference of the program to its statement (the block statement for a
  // condition that a branch outside the graph holds).
  std::unordered_map<CNode*, CNode*>& GetVarStmtMap() { return m_varStmt; }
  CNode* getStmtOfVar(const CNode* var) const;
  // The statement has conditioning indicators.
  bool isConditioning(const CNode* stmt) const;

private:
  void MapVariables();
  CrpgProgram* m_program;
  std::vector<std::unique_ptr<RpgProcedure>> m_procs;
  BreGraphT<RpgProcedure*> m_procGraph;
  std::unordered_map<CNode*, CNode*> m_varStmt;
  std::unordered_map<const CNode*, std::vector<CNode*>> m_stmtVars;
  bool m_built = false;
  std::unique_ptr<Pool> m_pool; // the nodes the graphs add (closing nodes)
};

// The *INZSR subroutine of the program's mainline, or null.
CrpgSubroutine* getInzSubr(const RpgProgram* program);
// The INZ keyword of a declaration, or null.
CrpgKeyword* getInzKey(const CNode* declaration);
// The nodes under root (root included) of the kind with that code, in tree order, down to depth
// levels of sub-nodes (-1: all). The caller deletes the list.
std::vector<CNode*>* GetNodes(CNode* root, int kind, int depth);

} // namespace krnl
