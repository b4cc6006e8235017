// The CL control-flow graphs (one per procedure: the program and each subroutine) and the call
// graph between them. Edge labels: 0 into a branch or body (THEN, loop body, WHEN, MONMSG handler,
// a loop's back edge), 1 for the alternative (ELSE, loop exit, the path past a MONMSG or SELECT),
// -1 for sequential flow. With CPSwitch7 on, the calls are dumped as they are found.
//
// One procedure graph is built at a time: the builder keeps the current tree info while it works.
#pragma once

#include "analysis/clarune/DFA/TreeInfo.h"
#include "analysis/engine/dfa/CFGraph.h"

namespace krnl {
class CommonDFA;
}

namespace cl {

class ProgCFGBuilder : public krnl::CmnProgCFGBuilder {
public:
  ProgCFGBuilder(krnl::CommonDFA* dfa, CNode* program) : CmnProgCFGBuilder(dfa, program) {}
  ~ProgCFGBuilder() override = default;
  CNode* GetMainOptionProc() override { return GetProgTree(); }

  // Builds the call graph and every procedure's graph, and marks what the program never reaches.
  void Construct();

private:
  void ConstructCallGraph();
  void ConstructCallGraph(CNode* node, krnl::CclCommand* caller, krnl::CclCommand* callSite);
  void TreatCall(krnl::CclCommand* call, krnl::CclCommand* caller, krnl::CclCommand* callSite);
  void BuildInProcCFG(krnl::CclCommand* procedure);
};

class InProcCFGBuilder : public krnl::InProcCFGInfo {
public:
  InProcCFGBuilder(krnl::CommonDFA* dfa, CNode* context) : InProcCFGInfo(context), m_dfa(dfa) {}
  ~InProcCFGBuilder() override = default;
  void GatherCallInfo(CNode*, std::vector<CallEntry>&) override {}
  void Construct() override;

protected:
  void BuildCF(CNode* procedure);

private:
  bool Build(CNode* node, CNode* follower);
  void BuildSequence(CNode* seq, CNode* follower);
  void LoopFix(CNode* loop);
  void BranchFix(CNode* stmt);
  // LEAVE goes past the end of its loop, ITERATE to the loop's test (through its ENDDO).
  void LoopJump(krnl::CclCommand* jump);
  // A MONMSG of the whole program (one before the first other command) whose EXEC runs: every
  // command that can send an escape message may go there.
  void ProgramMonitors(CNode* procedure);

  struct OpenLoop {
    krnl::CclBlockCmd* loop;
    CNode* follower;
  };
  std::vector<OpenLoop> m_loops; // the loops around the command being built, innermost last
  krnl::CommonDFA* m_dfa;
};

} // namespace cl
