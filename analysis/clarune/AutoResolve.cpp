/*
 * Turns the answers of a constant-propagation query into value lists and flags on decisions, and
 * removes the decisions of override calls that are not reached. ResolveDecisions passes each
 * decision to ResolveDecision and then reports from the result and the flag it left.
 * PruneOverrideCalls shortens an override's call list and erases decisions through a
 * DecisionIndex, which holds iterators into the same container. RunReported is the outer guard,
 * turning an exception into an error-table entry and a return code.
 */
#include "analysis/clarune/AutoResolve.h"

#include <exception>

#include "analysis/clarune/NodeCasts.h"
#include "analysis/clarune/RunTime/StringData.h"
#include "analysis/engine/kernel/Config.h"
#include "analysis/engine/kernel/ErrorTable.h"

namespace cl {

using krnl::CclConst;
using krnl::CclPGM;
using krnl::CNode;
using krnl::String;

String ResolvedValueText(const CclConst* constant) {
  String text = constant->GetValue().Strip();
  bool quoted = !text.empty() && text[0] == '\'';
  bool hex = text.size() > 1 && (text[0] == 'X' || text[0] == 'x') && text[1] == '\'';
  if (!quoted && !hex)
    return text;
  // The hexadecimal prefix is made upper case first, so x'C1' and X'C1' reach UnDecorate in the
  // same form.
  String value = StringData::UnDecorate(hex ? String("X") + text.ByteSubstr(1) : text);
  // The suffix is looked for in the source text, not in the value: 'LOG' ends in a quote there and
  // so is not taken for a graphic literal.
  if (text[text.size() - 1] == 'G' || text[text.size() - 1] == 'g')
    value = value.RemoveSOSI();
  // The first Strip cannot reach blanks inside the quotes; this one removes them.
  return value.Strip();
}

String OverrideDecisionKey(long overrideNumber, long callNumber) {
  String program = krnl::CSplitedSpec(krnl::cfg.GetProgramId()).Name().Upper();
  // Program PAY, override 3 and call 7 give PAY.3.7. DecisionIndex compares keys as exact strings,
  // so the decisions' parent entity names must have this very form.
  return krnl::Format("%s.%ld.%ld", program.c_str(), overrideNumber, callNumber);
}

bool ResolveDecision(CDecision& decision, const ExprValueQuery& query) {
  CNode* expr = decision.GetExpr().node;
  // Another kind of expression leaves the decision untouched, and the false result keeps
  // ResolveDecisions from reporting it.
  if (!expr || !expr->IsKindOf(krnl::CclNode::iFamily + 12))
    return false;
  CNode* statement = decision.GetStatement().node;
  ExprValue value = query(statement, expr);
  static const bool kOn = true;
  static const bool kOff = false;
  if (value.dead) {
    decision.SetDead(kOn);
    krnl::ErrorTable.Error(statement, kDeadDecision);
    return false;
  }
  // No value is added here, but the decision counts as examined, so the caller reports it as
  // partly resolved.
  if (!value.found || value.undef) {
    decision.SetCompletelyResolved(kOff);
    return true;
  }
  decision.SetCompletelyResolved(kOn);
  if (value.nonconst)
    decision.SetCompletelyResolved(kOff);
  int added = 0;
  for (const ExprValue::Constant& c : value.constants) {
    // A non-constant entry clears the flag without ending the loop: for 'A', a non-constant and
    // 'B', both A and B are added and the decision stays incomplete.
    if (c.nonconst) {
      decision.SetCompletelyResolved(kOff);
    } else if (c.node && c.node->IsKindOf(krnl::CclNode::iFamily + 14)) {
      decision.GetValues().push_back(
          new CclConst(ResolvedValueText(static_cast<CclConst*>(c.node))));
      ++added;
    }
  }
  // A decision that gained no value must not pass as complete, whatever the query said.
  if (added == 0)
    decision.SetCompletelyResolved(kOff);
  return true;
}

void ResolveDecisions(CApplicationDecisions& decisions, const ExprValueQuery& query) {
  // The decisions lie in the order of their statements, but far apart in a large program: the
  // nodes of one some way ahead are asked for while the one in hand is resolved.
  constexpr int kAhead = 8;
  auto ahead = decisions.begin();
  // With ten decisions the lead iterator starts at the ninth; with eight or fewer it starts at the
  // end and nothing is prefetched.
  for (int i = 0; i < kAhead && ahead != decisions.end(); ++i)
    ++ahead;
  for (CDecision& d : decisions) {
    if (ahead != decisions.end()) {
      krnl::PrefetchNodeAt(reinterpret_cast<uintptr_t>(ahead->GetStatement().node));
      krnl::PrefetchNodeAt(reinterpret_cast<uintptr_t>(ahead->GetExpr().node));
      ++ahead;
    }
    if (ResolveDecision(d, query) && !d.GetCompletelyResolved())
      krnl::ErrorTable.Error(d.GetStatement().node, kPartlyResolvedDecision);
  }
}

DecisionIndex::DecisionIndex(CApplicationDecisions& decisions) : m_decisions(decisions) {}

void DecisionIndex::Erase(const String& key) {
  if (!m_made) {
    m_made = true;
    m_byKey.reserve(m_decisions.size());
    // Decisions without a parent name are left out, so no key can erase them. Decisions added to
    // the container after this point are not seen.
    for (auto it = m_decisions.begin(); it != m_decisions.end(); ++it)
      if (!it->GetParentEntityName().empty())
        m_byKey[it->GetParentEntityName().str()].push_back(it);
  }
  auto found = m_byKey.find(key.str());
  if (found == m_byKey.end())
    return;
  // This relies on Erase leaving the iterators to other decisions valid, since the index keeps
  // them for later calls.
  for (CApplicationDecisions::iterator it : found->second)
    m_decisions.Erase(it);
  // The used iterators go with the entry, so erasing the same key again finds nothing.
  m_byKey.erase(found);
}

void PruneOverrideCalls(krnl::CclOVRDBF* override, const std::set<CNode*>& reached,
                        const std::function<bool(CNode*)>& unreachable, DecisionIndex& index) {
  krnl::CSequence* calls = override->GetCalls();
  if (!calls) {
    override->SetCalls(new krnl::CSequence());
    return;
  }
  auto keeps = [&](krnl::NodeRef* r) {
    auto* ref = krnl::KindAs<krnl::CclCallRef>(r->node);
    return ref && reached.count(ref->GetCallNode());
  };
  bool all = true;
  // This pass only looks: when every reference stays, the override keeps its list and the index
  // need not be made.
  for (krnl::NodeRef* r = calls->GetFirst(); r && all; r = r->next)
    all = keeps(r);
  if (all)
    return;
  auto* kept = new krnl::CSequence();
  for (krnl::NodeRef* r = calls->GetFirst(); r; r = r->next) {
    auto* ref = krnl::KindAs<krnl::CclCallRef>(r->node);
    if (!ref)
      continue;
    krnl::CclCommand* call = ref->GetCallNode();
    if (reached.count(call)) {
      kept->AddNext(ref);
      continue;
    }
    // A call that never runs is reported dead with its override's decision.
    if (call && unreachable && unreachable(call))
      continue;
    // With calls 1, 2 and 3 and only 2 unreached, the new list holds 1 and 3 and the key ending in
    // call number 2 is erased. A reference without a call uses number 0.
    index.Erase(OverrideDecisionKey(override->GetNumber(), call ? call->GetNumber() : 0));
  }
  override->SetCalls(kept);
}

void PruneOverrideCalls(krnl::CclOVRDBF* override, const std::set<CNode*>& reached,
                        CApplicationDecisions& decisions) {
  DecisionIndex index(decisions);
  // The null function turns off the test for calls that never run, so each unreached call loses
  // its decisions. The index lasts for this one override; callers with several can share one
  // through the other overload.
  PruneOverrideCalls(override, reached, nullptr, index);
}

krnl::CclPGM* ProgramOf(CNode* program) {
  if (!program || !program->IsKindOf(CNode::iFamily + 1))
    return nullptr;
  CNode* first = static_cast<krnl::CSequence*>(program)->GetAt(0);
  if (!first || !first->IsKindOf(krnl::CclNode::iFamily + 36))
    return nullptr;
  return AsCclPGM(first);
}

namespace {
void ReportFailure(CNode* program, const char* reason) {
  // This runs inside a handler of RunReported, so a second exception from the reporting must be
  // held here or it would leave the guard.
  try {
    CclPGM* pgm = ProgramOf(program);
    krnl::ErrorTable.Error(pgm ? static_cast<CNode*>(pgm) : program, kAnalysisFailed,
                           {String(reason)});
  } catch (...) {
    // Not even the report could be made; the return code still tells.
  }
  krnl::Erd.SetReturnCode(1);
}
} // namespace

void RunReported(CNode* program, const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    ReportFailure(program, e.what());
  } catch (...) {
    ReportFailure(program, "the analysis failed");
  }
}

} // namespace cl
