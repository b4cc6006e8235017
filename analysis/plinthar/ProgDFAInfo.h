// The RPG data-flow factory: the analysis objects that the engine's driver asks for, made for RPG.
// An entry makes one for one run.
#pragma once

#include "analysis/engine/dfa/DataFlow.h"
#include "analysis/engine/rpgmodel/RpgProgram.h"

namespace plinthar {

class ProgDFAInfo : public krnl::CommonDFA {
public:
  ProgDFAInfo();
  ProgDFAInfo(const ProgDFAInfo& other);
  ProgDFAInfo& operator=(const ProgDFAInfo& other);
  ~ProgDFAInfo() override;

  krnl::CmnTreeQueries* CreateTreeInfo(krnl::CNode* program) override;
  // Builds the program model with its flow graphs, then the finished program and call graphs.
  krnl::CmnProgCFGBuilder* CreateCFG(krnl::CNode* program) override;
  krnl::CmnAliasAnalyzer* CreateAliasAnalyzer() override;
  krnl::CmnProgVarUsageInfo* CreateVarUsageInfo() override;
  krnl::ProgReachDefInfo* CreateReachDefInfo() override;
  krnl::ProgDDG* CreateDDG() override;
  // Replaces the process's RPG runtime: the previous one is destroyed first. The runtime outlives
  // the factory, until the next one replaces it, and keeps the program model it was made with.
  krnl::CmnRuntime* CreateRuntime(krnl::NodeIntMap* m1, krnl::NodeIntMap* m2,
                                  krnl::DeclSeqMap* m3) override;
  krnl::ProgCPInfo* CreateProgCP() override;

  // The program model of the last CreateCFG, or null.
  krnl::RpgProgram* GetProgram() const { return m_program; }

private:
  krnl::RpgProgram* m_program = nullptr;
};

} // namespace plinthar
