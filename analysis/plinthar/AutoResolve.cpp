/*
 * Works out which values the decision expressions of an RPG program can take at their statements
 * and stores them as resolutions. AutoResolveDecisions runs Resolve inside RunReported, which
 * turns an exception into an error entry and return code 1. Resolve runs the propagation once for
 * the program, and ResolveDecisions then questions its result for each expression of each
 * decision. The output for the resolutions is generated only after all decisions have been
 * handled.
 */
#include "analysis/plinthar/AutoResolve.h"

#include <exception>
#include <memory>

#include "analysis/engine/kernel/Config.h"
#include "analysis/engine/kernel/DFAPool.h"
#include "analysis/engine/kernel/ErrorTable.h"
#include "analysis/engine/rpg/RpgNodes.h"
#include "analysis/engine/rpgmodel/RpgProgram.h"
#include "analysis/plinthar/DFA/TreeInfo.h"
#include "analysis/plinthar/ProgDFAInfo.h"

namespace plinthar {

using krnl::CNode;
using krnl::String;

namespace {
// There is one saved copy of each flag, so saving and clearing must be paired with a restore and
// not nested: a second save would store the cleared values.
bool g_savedStatementsOnly = false;
bool g_savedNoSubroutineReturns = false;

bool IsVariable(const CNode* node) {
  return node && node->IsKindOf(krnl::CrpgNode::iFamily + 65);
}
bool IsConstant(const CNode* node) {
  return node && node->IsKindOf(krnl::CrpgNode::iFamily + 64);
}
} // namespace

void SaveAndClearCfgFlags() {
  g_savedStatementsOnly = krnl::EnskavolCfg.bStatementsOnly;
  g_savedNoSubroutineReturns = krnl::EnskavolCfg.bNoSubroutineReturns;
  krnl::EnskavolCfg.bStatementsOnly = false;
  krnl::EnskavolCfg.bNoSubroutineReturns = false;
}

void RestoreCfgFlags() {
  krnl::EnskavolCfg.bStatementsOnly = g_savedStatementsOnly;
  krnl::EnskavolCfg.bNoSubroutineReturns = g_savedNoSubroutineReturns;
}

// An empty list counts as resolved, which lets Resolve stop before the costly analysis.
bool AllDecisionsResolved(const std::list<CCommunicationInfoDecision*>& decisions) {
  for (const CCommunicationInfoDecision* d : decisions)
    if (!d->GetCompletelyResolved())
      return false;
  return true;
}

// Gives null for an expression that is neither a variable nor a constant, for a statement found
// dead, and when there is no propagation result. The caller must set dead to false beforehand,
// because it is read even if nothing has written it.
krnl::LatticeValue* ValueAtDecision(krnl::ProgCPInfo* cp, CNode* expression, CNode* statement,
                                    bool& dead) {
  if (!IsVariable(expression)) {
    if (!IsConstant(expression))
      return nullptr;
    RpgCast<krnl::CrpgConst>(expression, "node->IsKindOf( MrpgConst() )");
  }
  krnl::LatticeValue* value = nullptr;
  if (cp)
    cp->GetExprValue(statement, expression, value, dead);
  if (dead) {
    krnl::ErrorTable.Error(statement, kDeadDecision);
    return nullptr;
  }
  return value;
}

// Appends what is known and returns true only if the value has no part that is not constant. On
// false the list may still hold some of the possible values.
bool CollectDecisionValues(krnl::ProgCPInfo* cp, CNode* statement, CNode* expression,
                           std::list<String>& values, bool& dead) {
  krnl::LatticeValue* value = ValueAtDecision(cp, expression, statement, dead);
  if (!value)
    return false;
  krnl::LatticeValue::Iter it = value->GetIter(false);
  while (CNode* node = it.Next()) {
    if (IsVariable(node))
      values.push_back(String().Strip());
    else if (IsConstant(node))
      values.push_back(static_cast<krnl::CrpgConst*>(node)->GetValue().Strip());
  }
  return !value->isNonconst();
}

void ResolveDecisions(krnl::ProgCPInfo* cp, std::list<CCommunicationInfoDecision*>& decisions) {
  for (CCommunicationInfoDecision* decision : decisions) {
    // One inner list for each expression, in the order of the expressions. A list is added even
    // when it is empty or partial, so that positions keep matching.
    std::list<std::list<String>> resolution;
    // Stays true for a decision without expressions, which is therefore marked as completely
    // resolved. One expression that fails or has no values is enough to clear it; a dead one does
    // so too.
    bool complete = true;
    if (krnl::CSequence* exprs = decision->GetDecisionExpressions())
      for (krnl::NodeRef* r = exprs->GetFirst(); r; r = r->next) {
        std::list<String> values;
        bool dead = false;
        bool ok = CollectDecisionValues(cp, decision->GetDecisionNode(), r->node, values, dead);
        if (dead)
          decision->SetIsDead(true);
        if (!ok || values.empty())
          complete = false;
        resolution.push_back(values);
      }
    decision->AddResolution(resolution);
    if (complete)
      decision->SetCompletelyResolved(true);
    else
      krnl::ErrorTable.Error(decision->GetDecisionNode(), kPartlyResolvedDecision);
  }
}

namespace {

void ReportFailure(CNode* program, const char* reason) {
  try {
    krnl::ErrorTable.Error(program, kAnalysisFailed, {String(reason)});
  } catch (...) {
    // Not even the report could be made; the return code still tells.
  }
  // Placed after the try block so that the code is set even when writing the report throws.
  krnl::Erd.SetReturnCode(1);
}

void Resolve(CNode* program) {
  if (!program || !program->IsKindOf(krnl::CrpgNode::iFamily + 3))
    return;
  CfgFlagsCleared cleared;
  RpgCast<krnl::CrpgProgram>(program, "node->IsKindOf( MrpgProgram() )");
  if (!ApplicationCommunications)
    return;
  std::list<CCommunicationInfoDecision*>& decisions = ApplicationCommunications->GetDecisions();
  // Like the earlier exits, this leaves the return code untouched.
  if (AllDecisionsResolved(decisions))
    return;
  krnl::DFAPoolCreate();
  auto dfa = std::make_unique<ProgDFAInfo>();
  krnl::ProgCPInfo* cp = dfa->ExecCP(program);
  ResolveDecisions(cp, decisions);
  ApplicationCommunications->GenerateErdAndTessagramForResolutions();
  dfa.reset();
  // Set last, so that an exception in any step above reaches RunReported without a success code
  // having been stored.
  krnl::Erd.SetReturnCode(0);
}

} // namespace

// Exceptions not derived from std::exception carry no text that can be read here, so they get a
// fixed reason.
void RunReported(CNode* program, const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    ReportFailure(program, e.what());
  } catch (...) {
    ReportFailure(program, "the analysis failed");
  }
}

} // namespace plinthar

// The same node is returned whether or not the analysis succeeded; the outcome shows only in the
// return code and the error table.
krnl::CNode* AutoResolveDecisions(krnl::CNode* program) {
  plinthar::RunReported(program, [program] { plinthar::Resolve(program); });
  return program;
}
