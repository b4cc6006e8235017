// The library's entry for the analysis host: constant propagation over a CL program, then
// override pruning and decision resolution. Nothing thrown inside leaves it: a failure is
// reported at the program and through the return code.
#include <memory>
#include <set>
#include <vector>

#include "analysis/clarune/AutoResolve.h"
#include "analysis/clarune/DFA/VarUsage.h"
#include "analysis/clarune/NodeCasts.h"
#include "analysis/clarune/ProgDFAInfo.h"
#include "analysis/engine/dfa/CPConfig.h"
#include "analysis/engine/dfa/FlatNodeMap.h"
#include "analysis/engine/kernel/Assert.h"
#include "analysis/engine/kernel/ErrorTable.h"

namespace cl {

using namespace krnl;

namespace {

// Each override keeps the calls that its file variable's definition reaches. A procedure whose
// def-use information is missing keeps its overrides' calls as they are.
void PruneOverrides(ProgDFAInfo& dfa, ProgCPInfo* cp, CApplicationDecisions& decisions) {
  DecisionIndex index(decisions);
  auto unreachable = [cp](CNode* call) { return cp && cp->IsUnreachable(call); };
  for (CNode* proc : dfa.GetUsageProcedures()) {
    auto* usage = dynamic_cast<VarUsageInfo*>(dfa.GetVarUsage(proc));
    InProcDefUse* defUse = dfa.GetDefUse(proc);
    if (!usage || !defUse)
      continue;
    for (const auto& [override, fileVar] : usage->Overrides()) {
      DefUseSite* definition = nullptr;
      for (DefUseSite* site : defUse->GetDefSites(override))
        if (site->GetVar() == fileVar) {
          definition = site;
          break;
        }
      std::set<CNode*> reached;
      if (definition)
        for (DefUseSite* use : defUse->GetReachedUses(definition))
          reached.insert(use->GetStmt());
      PruneOverrideCalls(AsCclOVRDBF(override), reached, unreachable, index);
    }
  }
}

ExprValue ValueAt(ProgDFAInfo& dfa, ProgCPInfo* cp, CNode* statement, CNode* expr) {
  ExprValue out;
  LatticeValue* value = nullptr;
  bool dead = false;
  if (cp)
    cp->GetExprValue(statement, expr, value, dead);
  out.dead = dead;
  if (!value)
    return out;
  out.found = true;
  out.undef = value->isUndef();
  out.nonconst = value->isNonconst();
  CmnTreeQueries* info = dfa.GetTreeQueries();
  LatticeValue::Iter it = value->GetIter(false);
  while (CNode* node = it.Next())
    out.constants.push_back({node, info && info->IsNonconst(node)});
  return out;
}

void Resolve(CNode* program) {
  CclPGM* pgm = ProgramOf(program);
  if (!pgm)
    return;
  // Without decisions of its own the program is still analysed; nothing is resolved.
  CApplicationDecisions none;
  CApplicationDecisions* decisions = pgm->GetDecisions() ? pgm->GetDecisions() : &none;
  CPCfg.CPSwitch1 = false;
  CPCfg.CPSwitch2 = true;
  CPCfg.CPSwitch3 = true;
  CPCfg.CPSwitch4 = true;
  CPCfg.CPSwitch5 = true;
  CPCfg.CPSwitch6 = false;
  // What earlier programs reported is theirs.
  ClearUnsupportedBuiltinReports();
  ClearAssertionReports();
  auto dfa = std::make_unique<ProgDFAInfo>();
  ProgCPInfo* cp = dfa->ExecCP(pgm);
  PruneOverrides(*dfa, cp, *decisions);
  // An override's decisions at its calls all ask for one value: it is found once. The file
  // expression names its override, so it alone is the key.
  FlatNodeMap<size_t> atOverrides; // the expression -> its value's place in overrideValues, + 1
  std::vector<ExprValue> overrideValues;
  ResolveDecisions(*decisions, [&](CNode* statement, CNode* expr) {
    // An override's file is named when the override runs, not when its call does: a call that
    // is reached takes the value at its override.
    CmnTreeQueries* info = dfa->GetTreeQueries();
    CNode* owner = info ? info->GetParent(expr, krnl::CclCommand::ClassKind()) : nullptr;
    if (owner && owner != statement && KindAs<CclOVRDBF>(owner)) {
      if (!cp || cp->IsUnreachable(statement)) {
        ExprValue dead;
        dead.dead = true;
        return dead;
      }
      size_t& at = atOverrides.Get(expr);
      if (!at) {
        overrideValues.push_back(ValueAt(*dfa, cp, owner, expr));
        at = overrideValues.size();
      }
      return overrideValues[at - 1];
    }
    return ValueAt(*dfa, cp, statement, expr);
  });
  dfa.reset();
  Erd.SetReturnCode(0);
}

} // namespace

} // namespace cl

extern "C" krnl::CNode* AutoResolveDecisions(krnl::CNode* program) {
  cl::RunReported(program, [program] { cl::Resolve(program); });
  return program;
}
