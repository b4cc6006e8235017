/*
 * Makes the CL or shared engine object for each stage of the data-flow analysis and returns it as
 * a plain pointer from new. The graph builder is the one object that needs a further step,
 * Construct, before it is returned. The runtime is the one object with process-wide state.
 */
#include "analysis/clarune/ProgDFAInfo.h"

#include "analysis/clarune/DFA/ProgCFG.h"
#include "analysis/clarune/DFA/TreeInfo.h"
#include "analysis/clarune/DFA/VarUsage.h"
#include "analysis/clarune/RunTime/CLRuntime.h"

namespace cl {

ProgDFAInfo::ProgDFAInfo() : CommonDFA(String()) {}

ProgDFAInfo::~ProgDFAInfo() = default;

krnl::CmnTreeQueries* ProgDFAInfo::CreateTreeInfo(CNode* program) {
  return new TreeInfo(program);
}

krnl::CmnProgCFGBuilder* ProgDFAInfo::CreateCFG(CNode* program) {
  auto* builder = new ProgCFGBuilder(this, program);
  builder->Construct();
  return builder;
}

krnl::CmnAliasAnalyzer* ProgDFAInfo::CreateAliasAnalyzer() {
  return new AliasAnalyzer(this);
}

krnl::CmnProgVarUsageInfo* ProgDFAInfo::CreateVarUsageInfo() {
  return new ProgVarUsageInfo(this);
}

krnl::ProgReachDefInfo* ProgDFAInfo::CreateReachDefInfo() {
  return new krnl::ProgReachDefInfoCP(this);
}

krnl::ProgDDG* ProgDFAInfo::CreateDDG() {
  return new krnl::ProgDDG_CP(this);
}

krnl::CmnRuntime* ProgDFAInfo::CreateRuntime(krnl::NodeIntMap* m1, krnl::NodeIntMap* m2,
                                             krnl::DeclSeqMap* m3) {
  // The runtime's destructor clears the instance; the constructor installs the new one.
  delete CLRuntime::instance;
  // On the first run there is no instance, and deleting null does nothing. On later runs pointers
  // to the previous runtime are dead from here on.
  return new CLRuntime(m1, m2, m3, String(), "Off");
}

krnl::ProgCPInfo* ProgDFAInfo::CreateProgCP() {
  return new krnl::ProgCPInfo(this, 1);
}

} // namespace cl
