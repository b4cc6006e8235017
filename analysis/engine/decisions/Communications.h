// The communication decisions of an RPG program and their resolutions.
//
// A decision records an expression whose values decide where a program goes (the program a CALL
// or CALLP calls) at a statement. Resolution adds, per decision, one list of value texts per
// expression; GenerateErdAndTessagramForResolutions turns them into result records, one per
// decision and value, that the analysis host prints and the repository takes over.
#pragma once

#include <list>
#include <memory>
#include <vector>

#include "analysis/engine/kernel/Node.h"

class CCommunicationInfoDecision {
public:
  // exprs: a sequence (not part of the tree) of the decided expressions, which are tree nodes.
  CCommunicationInfoDecision(krnl::CNode* statement, krnl::CSequence* exprs);

  krnl::CNode* GetDecisionNode() const { return m_statement; }
  krnl::CSequence* GetDecisionExpressions() const { return m_exprs; }
  // One inner list per expression, in the expressions' order; the decision keeps a copy.
  void AddResolution(const std::list<std::list<krnl::String>>& resolution);
  const std::list<std::list<std::list<krnl::String>>>& GetResolutions() const {
    return m_resolutions;
  }
  void SetIsDead(bool dead) { m_dead = dead; }
  bool GetIsDead() const { return m_dead; }
  void SetCompletelyResolved(bool on) { m_complete = on; }
  bool GetCompletelyResolved() const { return m_complete; }

private:
  krnl::CNode* m_statement;
  krnl::CSequence* m_exprs;
  std::list<std::list<std::list<krnl::String>>> m_resolutions;
  bool m_dead = false;
  bool m_complete = false;
};

// A resolved value of one decision: the program it names (the part after a "/", trailing blanks
// dropped) and its library ("" when the value names none).
struct CommunicationResult {
  const CCommunicationInfoDecision* decision;
  krnl::String library;
  krnl::String program;
};

class CApplicationCommunications {
public:
  CApplicationCommunications() = default;
  CApplicationCommunications(const CApplicationCommunications&) = delete;
  CApplicationCommunications& operator=(const CApplicationCommunications&) = delete;
  ~CApplicationCommunications();

  // The decisions in source order; the object owns them.
  std::list<CCommunicationInfoDecision*>& GetDecisions() { return m_decisions; }
  CCommunicationInfoDecision* Add(krnl::CNode* statement, krnl::CSequence* exprs);
  // Turns the resolutions into result records (replacing earlier ones).
  void GenerateErdAndTessagramForResolutions();
  const std::vector<CommunicationResult>& GetResults() const { return m_results; }
  bool Generated() const { return m_generated; }

private:
  std::list<CCommunicationInfoDecision*> m_decisions;
  std::vector<CommunicationResult> m_results;
  bool m_generated = false;
};

// The decisions of the program under analysis (set by whoever reads the program; null when none).
extern CApplicationCommunications* ApplicationCommunications;

namespace tessagram {
// The tree node with a model id, or null. The ids are those of the current model (an RPG tree
// registers itself while it lives: RpgTree::GetModelId).
krnl::CNode* GetNodeByTGID(long id);
using NodeLookup = krnl::CNode* (*)(const void* model, long id);
void SetCurrentModel(const void* model, NodeLookup lookup);
const void* GetCurrentModel();
} // namespace tessagram
