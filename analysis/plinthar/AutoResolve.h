// Decision resolution for RPG: the constant values that reach a decision's statement become the
// decision's resolution, with its dead and completely-resolved marks. Value on demand reads values
// the same way.
#pragma once

#include <functional>
#include <list>

#include "analysis/engine/decisions/Communications.h"
#include "analysis/engine/dfa/DataFlow.h"

namespace plinthar {

// Reported at the statement: never reached; at the decision's statement: only partly resolved.
inline constexpr int kDeadDecision = 19500;
inline constexpr int kPartlyResolvedDecision = 19501;
// Reported at the program when the analysis itself failed (the reason is the argument); the
// entry's return code is then 1.
inline constexpr int kAnalysisFailed = 19502;

// The flow-graph switches are cleared for an analysis run and put back afterwards. The saved copy
// is process-wide and not nested.
void SaveAndClearCfgFlags();
void RestoreCfgFlags();

// Clears the switches while it lives and restores them however the scope is left.
class CfgFlagsCleared {
public:
  CfgFlagsCleared() { SaveAndClearCfgFlags(); }
  ~CfgFlagsCleared() { RestoreCfgFlags(); }
  CfgFlagsCleared(const CfgFlagsCleared&) = delete;
  CfgFlagsCleared& operator=(const CfgFlagsCleared&) = delete;
};

// True when every decision is completely resolved (and for none).
bool AllDecisionsResolved(const std::list<CCommunicationInfoDecision*>& decisions);

// The value of a variable or constant expression at a statement; null for any other expression
// or when the analysis holds none. A statement that is never reached sets dead, is reported as
// 19500 and gives null.
krnl::LatticeValue* ValueAtDecision(krnl::ProgCPInfo* cp, krnl::CNode* expression,
                                    krnl::CNode* statement, bool& dead);

// Appends the texts of the constants that the expression can hold at the statement (a variable
// in the set gives the empty text), stripped, in the set's order. True when the value is known
// and constant.
bool CollectDecisionValues(krnl::ProgCPInfo* cp, krnl::CNode* statement, krnl::CNode* expression,
                           std::list<krnl::String>& values, bool& dead);

// Resolves every decision of the list in order with the propagation result cp.
void ResolveDecisions(krnl::ProgCPInfo* cp, std::list<CCommunicationInfoDecision*>& decisions);

// Runs body; whatever it throws is reported at the program as 19502 with the reason as its
// argument, and sets the return code 1.
void RunReported(krnl::CNode* program, const std::function<void()>& body);

} // namespace plinthar

#define PLINTHAR_ENTRY extern "C" __attribute__((visibility("default")))

// The analysis host's entry: resolves the decisions of ApplicationCommunications for an RPG
// program and returns its argument. Anything else is returned untouched.
PLINTHAR_ENTRY krnl::CNode* AutoResolveDecisions(krnl::CNode* program);
