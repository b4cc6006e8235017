// RPG variable use/def: the variables that each statement of a procedure's graph defines and
// uses, found through a table of statement kinds (embedded SQL included). A conditional statement
// also gets its condition marked among its used operands, so the propagation can decide which
// branch runs; a statement that sets variables in a way the interpreter does not follow (a call,
// file input, EXEC SQL INTO, a loop counter, the *ENTRY parameters) lists them as unknown.
#pragma once

#include <memory>

#include "analysis/engine/dfa/VarUsage.h"
#include "analysis/engine/kernel/Storage.h"
#include "analysis/plinthar/DFA/TreeInfo.h"

namespace plinthar {

class ProgVarUsageInfo : public krnl::CmnProgVarUsageInfo {
public:
  explicit ProgVarUsageInfo(krnl::CommonDFA* dfa) : CmnProgVarUsageInfo(dfa) {}
  ~ProgVarUsageInfo() override = default;
  krnl::CmnVarUsageInfo* CreateProcUsage(krnl::CFGraphType* graph) override;
};

class VarUsageInfo : public krnl::CmnVarUsageInfo {
public:
  VarUsageInfo(krnl::CommonDFA* dfa, krnl::CmnProgVarUsageInfo* prog, krnl::CFGraphType* graph);
  ~VarUsageInfo() override;
  void GatherUsage() override;
  // A subfield, or a whole array: a partial write also reads the rest of its storage.
  bool IsStructMember(CNode* var) override;

  void AddDef(krnl::StmtUsage& record, CNode* operand);
  void AddUse(krnl::StmtUsage& record, CNode* operand);
  void GatherStatement(krnl::StmtUsage& record, CNode* stmt);

private:
  void Walk(krnl::StmtUsage& record, CNode* operand, bool def);
  void GatherSql(krnl::StmtUsage& record, CNode* node);
  // Marks the condition of a conditional statement among its used operands.
  void MarkCondition(krnl::StmtUsage& record, CNode* condition);
  // The comparison of a CASxx as an expression (made in the usage's own pool), or null.
  CNode* CasCondition(krnl::CrpgStmtCas* cas);

  std::unique_ptr<krnl::Pool> m_pool; // the expressions made for CASxx conditions
};

} // namespace plinthar
