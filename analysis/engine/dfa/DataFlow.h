// Constant propagation: the driver (CommonDFA::ExecCP), reaching definitions (ProgReachDefInfoCP),
// def-use sites (ProgDDG_CP, DefUseSite) and the propagation itself (ProgCPInfo, InProcCPInfo) over
// lattice values (LatticeValue).
//
// How it works. Each procedure's graph is put in static single assignment form over memory keys
// (the runtime's FindVarKey): the dominator tree, merge definitions where definitions of a key
// meet, and every use linked to the one definition that reaches it. Propagation is sparse and
// conditional: a worklist of graph nodes and of definitions whose value grew, until nothing
// changes. A statement is interpreted by the runtime's interpreter once per combination of the
// constants its inputs may hold (up to CPCfg.CombinationCap combinations, after which its results
// are not constant); a condition that holds in every combination, or fails in every one, makes
// only that branch executable. What is never made executable is unreachable. Values only grow and
// each holds at most 16 constants, so the fixed point is reached in a bounded number of steps;
// sets keep the order constants were found in, so results are deterministic.
//
// Procedures are analysed one by one: the main procedure starts from nothing (undefined), every
// other one from unknown values, and a call of a procedure of the program makes every variable
// that any subroutine defines unknown after it. A procedure that the main procedure never calls
// is unreachable as a whole.
#pragma once

#include <deque>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/engine/dfa/CFGraph.h"
#include "analysis/engine/dfa/FlatNodeMap.h"
#include "analysis/engine/dfa/NodeIdMap.h"
#include "analysis/engine/dfa/Runtime.h"
#include "analysis/engine/dfa/VarUsage.h"

namespace krnl {

class CommonDFA;

// Undefined, or up to 16 constants, with a flag for values that are not constant; a value can be
// not constant and still carry the constants seen.
class LatticeValue {
public:
  static constexpr size_t kMaxConstants = 16;

  LatticeValue() = default;
  LatticeValue(const LatticeValue& other);
  LatticeValue& operator=(const LatticeValue& other);
  ~LatticeValue();

  bool isUndef() const { return !m_nonconst && m_consts.empty(); }
  bool isNonconst() const { return m_nonconst; }
  // The pooled constants, in the order they were found.
  const std::vector<RTConst*>& Constants() const { return m_consts; }
  // Takes over a reference: a not-a-constant value sets the flag, an undefined one adds nothing,
  // a 17th constant sets the flag. True when the value grew.
  bool AddConstant(RTConst* value);
  bool SetNonconst();
  bool Join(const LatticeValue& other);

  // The literal nodes of the constants, one per constant, made on first use and owned by the
  // value.
  class Iter {
  public:
    explicit Iter(const std::vector<CNode*>* nodes) : m_nodes(nodes) {}
    // The next node, or null at the end.
    CNode* Next() { return m_i < m_nodes->size() ? (*m_nodes)[m_i++] : nullptr; }

  private:
    const std::vector<CNode*>* m_nodes;
    size_t m_i = 0;
  };
  Iter GetIter(bool) const;

private:
  void Clear();
  std::vector<RTConst*> m_consts;
  bool m_nonconst = false;
  mutable std::unique_ptr<Pool> m_nodePool;
  mutable std::vector<CNode*> m_nodes;
};

// One procedure in single assignment form.
struct SSADef {
  enum Kind { kEntry, kStmt, kMerge };
  Kind kind;
  unsigned key;
  int node;               // graph index of the defining node
  CNode* var;             // the variable node defined, or null
  DFAList<int> args;      // a merge: the definition along each in-edge of its node
  DFAList<int> stmtUsers; // graph indexes of statements that use it
  DFAList<int> mergeUsers;
  int keyId = -1;         // the key's dense number in its procedure
  DFAList<int> mergeArgs; // for each merge user, the in-edge it takes this definition along
};

struct SSANode {
  DFAList<int> merges;                    // merge definitions at the node
  DFAList<std::pair<unsigned, int>> uses; // key -> reaching definition
  DFAList<int> useIds;                    // the dense number of each use's key
  DFAList<std::pair<unsigned, int>> defs; // key -> the statement's definition
  DFAList<std::pair<CNode*, unsigned>> useVars;
  DFAList<unsigned> unknownDefs; // keys the statement makes unknown
  DFAList<int> preds, succs;     // graph indexes, in edge order
  int idom = -1;
  bool reachable = false;
};

class InProcReachDefCP {
public:
  InProcReachDefCP(CNode* proc, CFGraphType* graph, CmnVarUsageInfo* usage, CmnRuntime* runtime,
                   const std::unordered_set<unsigned>& subroutineKeys,
                   const std::unordered_set<CNode*>& procedureCalls);
  CNode* GetProc() const { return m_proc; }
  CFGraphType* GetGraph() const { return m_graph; }
  CmnVarUsageInfo* GetUsage() const { return m_usage; }
  const std::vector<SSADef>& Defs() const { return m_defs; }
  const std::vector<SSANode>& Nodes() const { return m_nodes; }
  int EntryDef(unsigned key) const;
  int EntryIndex() const { return m_entry; }
  // The definition of a key that reaches the point before the node's statement; -1 when the key
  // is not followed in this procedure.
  int ReachingDef(int node, unsigned key) const;
  // The keys the statements define.
  const std::unordered_set<unsigned>& DefinedKeys() const { return m_definedKeys; }
  // A variable node of the key that a statement defines or uses (the first met), or null.
  CNode* KeyVar(unsigned key) const {
    auto it = m_keyVars.find(key);
    return it == m_keyVars.end() ? nullptr : it->second;
  }

private:
  void Collect(CmnRuntime* runtime, const std::unordered_set<unsigned>& subroutineKeys,
               const std::unordered_set<CNode*>& procedureCalls);
  void Dominators();
  void PlaceMerges();
  void Rename();
  int NewDef(SSADef::Kind kind, unsigned key, int node, CNode* var);

  CNode* m_proc;
  CFGraphType* m_graph;
  CmnVarUsageInfo* m_usage;
  int m_entry = -1;
  std::vector<SSADef> m_defs;
  std::vector<SSANode> m_nodes;
  std::vector<int> m_rpo;
  std::unordered_map<unsigned, int> m_entryDefs;
  std::unordered_map<unsigned, int> m_keyIds;
  std::unordered_set<unsigned> m_definedKeys;
  std::unordered_set<unsigned> m_usedKeys;
  std::vector<unsigned> m_keyOrder;
  std::unordered_map<unsigned, CNode*> m_keyVars;
};

class ProgReachDefInfo {
public:
  virtual ~ProgReachDefInfo() = default;
  virtual void Compute() = 0;
};

class ProgReachDefInfoCP : public ProgReachDefInfo {
public:
  explicit ProgReachDefInfoCP(CommonDFA* dfa) : m_dfa(dfa) {}
  void Compute() override;
  InProcReachDefCP* GetProc(CNode* proc) const;
  const std::vector<CNode*>& Procedures() const { return m_order; }

private:
  CommonDFA* m_dfa;
  std::vector<CNode*> m_order;
  std::unordered_map<CNode*, std::unique_ptr<InProcReachDefCP>> m_procs;
};

// A definition or a use of a variable at a statement.
class DefUseSite {
public:
  DefUseSite(CNode* stmt, CNode* var, unsigned key, bool def, int ssa)
      : m_stmt(stmt), m_var(var), m_key(key), m_def(def), m_ssa(ssa) {}
  CNode* GetStmt() const { return m_stmt; }
  // The variable node defined or used (null for a definition the analysis added).
  CNode* GetVar() const { return m_var; }
  unsigned GetKey() const { return m_key; }
  bool IsDef() const { return m_def; }
  int GetSSA() const { return m_ssa; }

private:
  friend class InProcDefUse;
  CNode* m_stmt;
  CNode* m_var;
  unsigned m_key;
  bool m_def;
  int m_ssa;
  bool m_usesKnown = false;
  DFAList<DefUseSite*> m_uses;
};

// The def-use information of one procedure.
class InProcDefUse {
public:
  explicit InProcDefUse(InProcReachDefCP* reach);
  // The definition sites of a statement, in the order of its defined variables.
  const DFAList<DefUseSite*>& GetDefSites(CNode* stmt) const;
  const DFAList<DefUseSite*>& GetUseSites(CNode* stmt) const;
  // The use sites that a definition site reaches (directly or through merges), in graph order.
  const DFAList<DefUseSite*>& GetReachedUses(DefUseSite* def);
  CNode* GetProc() const { return m_reach->GetProc(); }

private:
  InProcReachDefCP* m_reach;
  std::deque<DefUseSite> m_sites;
  // By graph index.
  std::vector<DFAList<DefUseSite*>> m_defSites;
  std::vector<DFAList<DefUseSite*>> m_useSites;
};

class ProgDDG {
public:
  virtual ~ProgDDG() = default;
  virtual void Compute() = 0;
};

class ProgDDG_CP : public ProgDDG {
public:
  explicit ProgDDG_CP(CommonDFA* dfa) : m_dfa(dfa) {}
  void Compute() override;
  InProcDefUse* GetProcDefUse(CNode* proc) const;

private:
  CommonDFA* m_dfa;
  std::unordered_map<CNode*, std::unique_ptr<InProcDefUse>> m_procs;
};

// The propagation over one procedure.
class InProcCPInfo {
public:
  InProcCPInfo(CommonDFA* dfa, InProcReachDefCP* reach, bool main);
  ~InProcCPInfo();
  InProcCPInfo(const InProcCPInfo&) = delete;
  InProcCPInfo& operator=(const InProcCPInfo&) = delete;
  void Propagate();
  bool IsExecutable(int node) const { return node >= 0 && m_exec[static_cast<size_t>(node)]; }
  const LatticeValue& DefValue(int def) const { return m_values[static_cast<size_t>(def)]; }
  InProcReachDefCP* GetReach() const { return m_reach; }
  // The value of an expression on the state before a graph node's statement.
  LatticeValue Evaluate(int node, CNode* expr);

private:
  struct Input {
    unsigned key;
    const LatticeValue* value;
  };
  void Visit(int node);
  static bool IsUnknownDef(const SSANode& node, unsigned key);
  void Grow(int def, const LatticeValue& v);
  void MarkEdge(int from, int to);
  // Runs fn once per combination of input constants, with the memory filled; false when there
  // are more combinations than the cap.
  template <class Fn> bool ForEachCombination(const std::vector<Input>& inputs, Fn fn);

  CommonDFA* m_dfa;
  InProcReachDefCP* m_reach;
  bool m_main;
  std::vector<LatticeValue> m_values;
  std::vector<char> m_exec;
  std::vector<DFAList<char>> m_execEdge; // per node, per in-edge
  std::vector<char> m_queued;
  // Per node, the merge arguments (merge, in-edge) that changed since the node's last visit: a
  // merge joins what changed, not all its arguments again.
  std::vector<DFAList<std::pair<int, int>>> m_changedArgs;
  std::deque<int> m_work;
  std::vector<CNode*> m_conditions; // by node: an IF's condition operand, else null
  RTConst* m_nan;                   // the language's not-a-constant value
};

class ProgCPInfo {
public:
  // type: the kind of analysis; 1 is constant propagation.
  ProgCPInfo(CommonDFA* dfa, int type);
  virtual ~ProgCPInfo();
  ProgCPInfo(const ProgCPInfo&) = delete;
  ProgCPInfo& operator=(const ProgCPInfo&) = delete;
  virtual void Propagate();
  // The value a variable holds where a procedure starts; false leaves the default (nothing for
  // the main procedure, not a constant for the others).
  virtual bool EntryValue(CNode* /*proc*/, CNode* /*var*/, LatticeValue& /*value*/) {
    return false;
  }

  // value: the value of expr before stmt (null when there is none); dead: true when stmt is
  // unreachable. The value lives as long as this object.
  bool GetExprValue(CNode* stmt, CNode* expr, LatticeValue*& value, bool& dead);
  bool IsUnreachable(CNode* stmt) const;
  InProcCPInfo* GetProcCP(CNode* proc) const;
  int GetType() const { return m_type; }

private:
  bool Locate(CNode* stmt, InProcCPInfo*& proc, int& node) const;

  CommonDFA* m_dfa;
  int m_type;
  std::vector<CNode*> m_order;
  std::unordered_map<CNode*, std::unique_ptr<InProcCPInfo>> m_procs;
  struct NotLocated {
    static std::pair<InProcCPInfo*, int> Value() { return {nullptr, -1}; }
  };
  NodeIdMap<std::pair<InProcCPInfo*, int>, NotLocated> m_stmtIndex;
  std::deque<LatticeValue> m_results;
};

// The driver. A language derives its factory from it; ExecCP obtains the language objects
// through the factory operations, runs the analysis and owns everything it made (the runtime
// excepted, which stays the language's current runtime).
class CommonDFA {
public:
  explicit CommonDFA(const String& name);
  CommonDFA(const CommonDFA&) = delete;
  CommonDFA& operator=(const CommonDFA&) = delete;
  virtual ~CommonDFA();

  virtual CmnTreeQueries* CreateTreeInfo(CNode* program) = 0;
  virtual CmnProgCFGBuilder* CreateCFG(CNode* program) = 0;
  virtual CmnAliasAnalyzer* CreateAliasAnalyzer() = 0;
  virtual CmnProgVarUsageInfo* CreateVarUsageInfo() = 0;
  virtual void* CreateSideEffectInfo() { return nullptr; }
  virtual void* CreateProgIMSClosure() { return nullptr; }
  virtual ProgReachDefInfo* CreateReachDefInfo() { return new ProgReachDefInfoCP(this); }
  virtual ProgDDG* CreateDDG() { return new ProgDDG_CP(this); }
  virtual CmnRuntime* CreateRuntime(NodeIntMap* m1, NodeIntMap* m2, DeclSeqMap* m3) = 0;
  virtual ProgCPInfo* CreateProgCP() { return new ProgCPInfo(this, 1); }

  // Runs the whole analysis of a program tree; the result belongs to the driver. A second call
  // answers the first result.
  ProgCPInfo* ExecCP(CNode* program);

  const String& GetName() const { return m_name; }
  CmnTreeQueries* GetTreeQueries() const { return m_treeInfo.get(); }
  CmnProgCFGBuilder* GetCFG() const { return m_cfg.get(); }
  CmnAliasAnalyzer* GetAliasAnalyzer() const { return m_alias.get(); }
  CmnProgVarUsageInfo* GetProgVarUsage() const { return m_usage.get(); }
  ProgReachDefInfoCP* GetReachDef() const;
  ProgDDG_CP* GetDDG() const;
  CmnRuntime* GetRuntime() const { return m_runtime; }
  CmnRTInterpreter* GetInterpreter() const { return m_interpreter.get(); }
  ProgCPInfo* GetCP() const { return m_cp.get(); }

  // Kept after ExecCP for the passes that follow it: the procedures with a variable usage, in
  // order, each procedure's usage and its def-use information.
  const std::vector<CNode*>& GetUsageProcedures() const;
  CmnVarUsageInfo* GetVarUsage(CNode* proc) const;
  InProcDefUse* GetDefUse(CNode* proc) const;

  // The interpreter's maps, filled per interpretation.
  ValueMap& ExprValues() { return m_exprValues; }
  ValueMap& Memory() { return m_memory; }

private:
  String m_name;
  std::unique_ptr<CmnTreeQueries> m_treeInfo;
  std::unique_ptr<CmnProgCFGBuilder> m_cfg;
  std::unique_ptr<CmnAliasAnalyzer> m_alias;
  std::unique_ptr<CmnProgVarUsageInfo> m_usage;
  std::unique_ptr<ProgReachDefInfo> m_reach;
  std::unique_ptr<ProgDDG> m_ddg;
  CmnRuntime* m_runtime = nullptr;
  std::unique_ptr<CmnRTInterpreter> m_interpreter;
  std::unique_ptr<ProgCPInfo> m_cp;
  bool m_ran = false;
  ValueMap m_exprValues, m_memory, m_nodeValues;
  NodeFlagMap m_flags;
  NodeMap m_links;
};

} // namespace krnl
