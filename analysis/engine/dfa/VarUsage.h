// Alias analysis and variable use/def: the variables that each statement of a procedure defines
// and uses, and the declarations that may share storage. A language derives its analyzer and its
// per-procedure usage from these bases and fills the statement records; the framework reads them
// to build reaching definitions and to propagate constants.
#pragma once

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/engine/dfa/CFGraph.h"
#include "analysis/engine/kernel/DFAPool.h"

namespace krnl {

class CommonDFA;
class CmnProgVarUsageInfo;

// A set of nodes that keeps the order of insertion. Statement sets are small, so they are kept
// as a list and searched; a large one gets an index.
class OrderedNodeSet {
public:
  bool Insert(CNode* node);
  bool Contains(CNode* node) const;
  const DFAList<CNode*>& Items() const { return m_items; }
  size_t size() const { return m_items.size(); }
  bool empty() const { return m_items.empty(); }
  auto begin() const { return m_items.begin(); }
  auto end() const { return m_items.end(); }

private:
  static constexpr size_t kIndexFrom = 32;
  DFAList<CNode*> m_items;
  std::unique_ptr<std::unordered_set<CNode*>> m_index;
};

// What one statement defines and uses: variable nodes (or declarations defined in place) and the
// operands they were found in.
struct StmtUsage {
  // Records are made one per statement in the graph's order: in the data-flow pool they lie in
  // that order, beside their lists.
  static void* operator new(size_t size) { return DFAPoolAlloc().Alloc(size); }
  static void operator delete(void* p, size_t size) { DFAPoolAlloc().Free(p, size); }

  CNode* stmt = nullptr;
  OrderedNodeSet defVars;
  OrderedNodeSet useVars;
  OrderedNodeSet defOps;
  OrderedNodeSet useOps;
  // Defined variables that the statement sets in a way the interpreter does not follow (a
  // call's parameters, file input, a loop counter): they hold no constant after it.
  OrderedNodeSet unknownDefVars;
};

class CmnAliasAnalyzer {
public:
  explicit CmnAliasAnalyzer(CommonDFA* dfa);
  CmnAliasAnalyzer(const CmnAliasAnalyzer&) = delete;
  CmnAliasAnalyzer& operator=(const CmnAliasAnalyzer&) = delete;
  virtual ~CmnAliasAnalyzer();
  virtual bool ProcessNode(CNode* node, CNode* procedure) = 0;
  virtual bool SimpleParams(CNode* formal, CNode* actual) = 0;
  virtual bool IsArtificial(CNode*) { return false; }

  // Runs ProcessNode over every procedure until nothing new is added.
  void Analyze();

  struct AliasEntry {
    CNode* target; // the declaration shared with, or null for the declaration's own storage
    long offset;
  };
  // Makes sure a declaration has an entry.
  std::vector<AliasEntry>& EnsureEntry(CNode* decl);
  // Adds an alias of a declaration; true when it was new.
  bool AddToVariableMap(CNode* decl, CNode* target, long offset);
  // The declarations with an entry, in the order they were entered.
  const std::vector<CNode*>& Declarations() const { return m_order; }
  const std::vector<AliasEntry>* Aliases(CNode* decl) const;
  // True when the declaration shares storage with another one.
  bool IsAliased(CNode* decl) const;
  CommonDFA* GetDFA() const { return m_dfa; }

private:
  CommonDFA* m_dfa;
  std::unordered_map<CNode*, std::vector<AliasEntry>> m_map;
  std::vector<CNode*> m_order;
};

class CmnVarUsageInfo {
public:
  CmnVarUsageInfo(CommonDFA* dfa, CmnProgVarUsageInfo* prog, CFGraphType* graph);
  CmnVarUsageInfo(const CmnVarUsageInfo&) = delete;
  CmnVarUsageInfo& operator=(const CmnVarUsageInfo&) = delete;
  virtual ~CmnVarUsageInfo();
  virtual void GatherUsage() = 0;
  virtual bool IsStructMember(CNode*) { return false; }

  CommonDFA* GetDFA() const { return m_dfa; }
  CmnProgVarUsageInfo* GetProgUsage() const { return m_prog; }
  CFGraphType* GetGraph() const { return m_graph; }

  // The statement records, one per graph node in the graph's numbering (EnumerateNodes).
  const std::vector<std::unique_ptr<StmtUsage>>& Statements() const { return m_stmts; }
  StmtUsage* GetStmt(CNode* stmt) const;
  StmtUsage* GetStmtByIndex(int index) const;
  // The record of the node numbered index in a graph: by number when it is this usage's graph.
  StmtUsage* GetStmtAt(const CFGraphType* graph, int index) const;

  // True when the variable's declaration may share storage with another.
  bool isAliasVar(CNode* var) const;

  IntNodeMapPaged& FormalParams() { return *m_formals; }
  // A call to its arguments by index.
  std::unordered_map<CNode*, std::unique_ptr<IntNodeMapHashed>>& CallArguments() {
    return m_callArgs;
  }
  std::unordered_set<CNode*>& ConditionVars() { return m_condVars; }
  std::unordered_set<CNode*>& RelevantNodes() { return m_relevant; }
  std::unordered_set<CNode*>& BranchTargets() { return m_branchTargets; }
  std::unordered_set<CNode*>& ConditionOperands() { return m_condOps; }
  std::vector<CNode*>& TrackedNodes() { return m_tracked; }
  // Variables the language made for the procedure (not in the source).
  OrderedNodeSet& ExtraVars() { return m_extra; }

private:
  CommonDFA* m_dfa;
  CmnProgVarUsageInfo* m_prog;
  CFGraphType* m_graph;
  std::vector<std::unique_ptr<StmtUsage>> m_stmts;
  std::unique_ptr<IntNodeMapPaged> m_formals;
  std::unordered_map<CNode*, std::unique_ptr<IntNodeMapHashed>> m_callArgs;
  std::unordered_set<CNode*> m_condVars;
  std::unordered_set<CNode*> m_relevant;
  std::unordered_set<CNode*> m_branchTargets;
  std::unordered_set<CNode*> m_condOps;
  std::vector<CNode*> m_tracked;
  OrderedNodeSet m_extra;
};

class CmnProgVarUsageInfo {
public:
  explicit CmnProgVarUsageInfo(CommonDFA* dfa);
  CmnProgVarUsageInfo(const CmnProgVarUsageInfo&) = delete;
  CmnProgVarUsageInfo& operator=(const CmnProgVarUsageInfo&) = delete;
  virtual ~CmnProgVarUsageInfo();
  // Makes and fills the usage of every procedure graph.
  virtual void Gather();
  virtual CmnVarUsageInfo* CreateProcUsage(CFGraphType* graph) = 0;

  CommonDFA* GetDFA() const { return m_dfa; }
  // The procedures in the order their usage was gathered.
  const std::vector<CNode*>& Procedures() const { return m_order; }
  CmnVarUsageInfo* GetProcUsage(CNode* proc) const;

private:
  CommonDFA* m_dfa;
  std::vector<CNode*> m_order;
  std::unordered_map<CNode*, std::unique_ptr<CmnVarUsageInfo>> m_usage;
};

} // namespace krnl
