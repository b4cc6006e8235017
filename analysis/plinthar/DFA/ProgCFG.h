// The RPG control-flow graphs (one per live procedure, converted from the program model's flow
// graphs) and the call graph between the procedures. Every edge is sequential (-1); what a
// conditional statement reaches when its condition holds is kept in the graph's true-branch map,
// and every statement that calls a procedure of the program is a call site of the call graph.
// The alias analyser finds no aliases: RPG storage shared through OVERLAY and pointers is laid out
// by the runtime's memory.
#pragma once

#include "analysis/engine/dfa/CFGraph.h"
#include "analysis/engine/dfa/VarUsage.h"
#include "analysis/engine/rpgmodel/RpgProgram.h"
#include "analysis/plinthar/DFA/TreeInfo.h"

namespace krnl {
class CommonDFA;
}

namespace plinthar {

class ProgCFGBuilder : public krnl::CmnProgCFGBuilder {
public:
  // The program model is not owned; its flow graphs are built when they are not yet.
  ProgCFGBuilder(krnl::CommonDFA* dfa, CNode* program, krnl::RpgProgram* model);
  ~ProgCFGBuilder() override;
  // The first procedure with its mainline flag set, or null.
  CNode* GetMainOptionProc() override;

  // Builds the call graph, every live procedure's graph and the call sites, and marks the
  // procedures that the mainline never reaches.
  void Construct();
  CNode* GetArtificialEnd() const { return m_end; }

private:
  void ConstructFlowGraphs();
  void ConstructCallGraph();
  void BuildInProcCFG(krnl::CrpgProcedure* procedure, krnl::RpgProcedure* model);

  krnl::RpgProgram* m_model;
  CNode* m_end; // the artificial END statement
};

class InProcCFGBuilder : public krnl::InProcCFGInfo {
public:
  InProcCFGBuilder(krnl::CommonDFA* dfa, CNode* context, krnl::RpgProcedure* procedure)
      : InProcCFGInfo(context), m_procedure(procedure), m_dfa(dfa) {}
  ~InProcCFGBuilder() override = default;
  void GatherCallInfo(CNode*, std::vector<CallEntry>&) override {}
  void Construct() override;
  krnl::CommonDFA* GetDFA() const { return m_dfa; }

protected:
  void BuildCF(CNode* procedure);

private:
  krnl::RpgProcedure* m_procedure;
  krnl::CommonDFA* m_dfa;
};

class AliasAnalyzer : public krnl::CmnAliasAnalyzer {
public:
  explicit AliasAnalyzer(krnl::CommonDFA* dfa) : CmnAliasAnalyzer(dfa) {}
  ~AliasAnalyzer() override = default;
  bool ProcessNode(CNode* node, CNode* context) override;
  bool SimpleParams(CNode*, CNode*) override { return false; }
  bool IsArtificial(CNode*) override { return false; }
};

} // namespace plinthar
