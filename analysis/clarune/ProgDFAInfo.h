// The CL data-flow factory: the analysis objects that the engine's driver asks for, made for CL.
// Only the library's entry makes one, for one run.
#pragma once

#include "analysis/engine/dfa/DataFlow.h"

namespace cl {

class ProgDFAInfo : public krnl::CommonDFA {
public:
  ProgDFAInfo();
  ~ProgDFAInfo() override;

  krnl::CmnTreeQueries* CreateTreeInfo(krnl::CNode* program) override;
  // The program graph and call graph, finished before they are handed over.
  krnl::CmnProgCFGBuilder* CreateCFG(krnl::CNode* program) override;
  krnl::CmnAliasAnalyzer* CreateAliasAnalyzer() override;
  krnl::CmnProgVarUsageInfo* CreateVarUsageInfo() override;
  krnl::ProgReachDefInfo* CreateReachDefInfo() override;
  krnl::ProgDDG* CreateDDG() override;
  // Replaces the process's CL runtime: the previous one is destroyed first. The runtime outlives
  // the factory, until the next one replaces it.
  krnl::CmnRuntime* CreateRuntime(krnl::NodeIntMap* m1, krnl::NodeIntMap* m2,
                                  krnl::DeclSeqMap* m3) override;
  krnl::ProgCPInfo* CreateProgCP() override;
};

} // namespace cl
