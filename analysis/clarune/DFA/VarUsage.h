// CL alias analysis and variable use/def. Each statement defines and uses the elementary variables
// of the operands its command table names. One file variable per overridden file ("F#" and the
// file name) is defined by each OVRDBF of the file and used by every calling command, so what an
// override reaches can be followed as a definition.
#pragma once

#include <map>

#include "analysis/clarune/DFA/TreeInfo.h"
#include "analysis/engine/dfa/VarUsage.h"

namespace cl {

class AliasAnalyzer : public krnl::CmnAliasAnalyzer {
public:
  explicit AliasAnalyzer(krnl::CommonDFA* dfa) : CmnAliasAnalyzer(dfa) {}
  ~AliasAnalyzer() override = default;
  bool ProcessNode(CNode* node, CNode* procedure) override;
  bool SimpleParams(CNode* formal, CNode* actual) override;
  bool IsArtificial(CNode*) override { return false; }
};

class VarUsageInfo;

class ProgVarUsageInfo : public krnl::CmnProgVarUsageInfo {
public:
  explicit ProgVarUsageInfo(krnl::CommonDFA* dfa) : CmnProgVarUsageInfo(dfa) {}
  ~ProgVarUsageInfo() override = default;
  krnl::CmnVarUsageInfo* CreateProcUsage(krnl::CFGraphType* graph) override;
};

class VarUsageInfo : public krnl::CmnVarUsageInfo {
public:
  VarUsageInfo(krnl::CommonDFA* dfa, krnl::CmnProgVarUsageInfo* prog, krnl::CFGraphType* graph)
      : CmnVarUsageInfo(dfa, prog, graph) {}
  ~VarUsageInfo() override;
  void GatherUsage() override;
  bool IsStructMember(CNode*) override { return false; }

  void AddDef(krnl::StmtUsage& record, CNode* operand);
  void AddUse(krnl::StmtUsage& record, CNode* operand);
  void GatherCommand(krnl::StmtUsage& record, CNode* stmt);
  // The file variable of a file name (made on first use), or null for an empty name.
  krnl::CclDCL* GetFileVar(CNode* path);

  // An OVRDBF to the variable node it defines for its file, in node order.
  const std::map<CNode*, CNode*>& Overrides() const { return m_overrides; }
  const std::map<String, krnl::CclDCL*>& FileVars() const { return m_fileVars; }

private:
  void Walk(krnl::StmtUsage& record, CNode* operand, bool def);
  void Mark(CNode* node, bool flag);

  std::map<String, krnl::CclDCL*> m_fileVars;
  std::map<CNode*, CNode*> m_overrides;
};

} // namespace cl
