// Decision resolution: the values that constant propagation finds for a decision's expression at
// its statement become the decision's values, with its completely-resolved and dead flags; the
// calls that an override does not reach lose their decisions first.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/engine/cl/ClNodes.h"
#include "analysis/engine/decisions/Decisions.h"

namespace cl {

// Reported at the decision's statement: never reached, and only partly resolved.
inline constexpr int kDeadDecision = 19500;
inline constexpr int kPartlyResolvedDecision = 19501;
// Reported at the program when the analysis itself failed (the reason is the argument); the
// entry's return code is then 1.
inline constexpr int kAnalysisFailed = 19502;

// The text that a resolved constant gives a decision: a quoted literal as the text it stands for
// (doubled quotes single, a hexadecimal literal decoded, a graphic one without shift bytes), with
// leading and trailing blanks removed; a number or a name as written.
krnl::String ResolvedValueText(const krnl::CclConst* constant);

// The key of the decisions of an override at one call: "<PROGRAM>.<override>.<call>", where the
// program is the name part of the configuration's program id, upper-cased.
krnl::String OverrideDecisionKey(long overrideNumber, long callNumber);

// What constant propagation found for an expression at a statement.
struct ExprValue {
  struct Constant {
    krnl::CNode* node;
    bool nonconst; // the tree info counts the node as non-constant
  };
  bool dead = false;     // the statement is never reached
  bool found = false;    // the analysis holds a value
  bool undef = false;    // nothing sets it
  bool nonconst = false; // it may also take values that are not constants
  std::vector<Constant> constants;
};
using ExprValueQuery = std::function<ExprValue(krnl::CNode* statement, krnl::CNode* expr)>;

// Resolves one decision; true when it was examined (a dead one is marked and reported, not
// examined). Error 19500 goes to the error table from here.
bool ResolveDecision(CDecision& decision, const ExprValueQuery& query);

// Resolves every decision in order and reports those examined and left incomplete with 19501.
void ResolveDecisions(CApplicationDecisions& decisions, const ExprValueQuery& query);

// Keeps the override's call references whose call is among the reached statements, in order, and
// erases the decisions of the override at every other call. The override gets a new list when it
// loses a call.
void PruneOverrideCalls(krnl::CclOVRDBF* override, const std::set<krnl::CNode*>& reached,
                        CApplicationDecisions& decisions);

// The decisions by their key ("<PROGRAM>.<override>.<call>"), so that pruning finds those of a
// call without looking at the others. Erasing through the index keeps it right. The index is made
// at the first erasure: a program whose overrides reach all their calls never needs it.
class DecisionIndex {
public:
  explicit DecisionIndex(CApplicationDecisions& decisions);
  // Erases the decisions of a key.
  void Erase(const krnl::String& key);

private:
  CApplicationDecisions& m_decisions;
  bool m_made = false;
  std::unordered_map<std::string, std::vector<CApplicationDecisions::iterator>> m_byKey;
};

// As above, through an index; a call that is never reached keeps the override's decisions, so
// that they are resolved as dead as the call's own are.
void PruneOverrideCalls(krnl::CclOVRDBF* override, const std::set<krnl::CNode*>& reached,
                        const std::function<bool(krnl::CNode*)>& unreachable, DecisionIndex& index);

// The PGM command of a program (a sequence whose first element is one), or null.
krnl::CclPGM* ProgramOf(krnl::CNode* program);

// Runs body; whatever it throws is reported at the program's PGM (or the program) as 19502 with
// the reason as argument and sets the return code 1, and goes no further.
void RunReported(krnl::CNode* program, const std::function<void()>& body);

} // namespace cl

// The entry of the analysis host: resolves the decisions of a program read from CL text (a
// sequence whose first element is the PGM command) and returns its argument.
extern "C" __attribute__((visibility("default"))) krnl::CNode*
AutoResolveDecisions(krnl::CNode* program);
