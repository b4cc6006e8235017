// The decisions of a program: records of the values that an expression (the program of a call,
// the file of an override) can take at a statement, which decision resolution fills in.
#pragma once

#include <list>

#include "analysis/engine/kernel/Node.h"

enum DecisionType {
  dtCallProgram = 1,   // the program of a CALL
  dtCallProcedure = 2, // the procedure of a CALLPRC
  dtSubmitJob = 3,     // the program that a SBMJOB's command calls
  dtOverrideFile = 4   // the file that an OVRDBF's TOFILE names, at one call that follows it
};

class CDecision {
public:
  CDecision(krnl::CNode* expr, krnl::CNode* statement, DecisionType type,
            krnl::String parentEntityName = krnl::String());

  krnl::NodeRef& GetExpr() { return m_expr; }
  krnl::NodeRef& GetStatement() { return m_statement; }
  DecisionType GetDecisionType() const { return m_type; }
  // The value nodes that resolution appends, in order.
  std::list<krnl::CNode*>& GetValues() { return m_values; }
  void SetCompletelyResolved(const bool& on) { m_complete = on; }
  bool GetCompletelyResolved() const { return m_complete; }
  void SetDead(const bool& on) { m_dead = on; }
  bool GetDead() const { return m_dead; }
  // The key that groups the decisions of one override and one call; empty for the others.
  const krnl::String& GetParentEntityName() const { return m_parent; }

private:
  krnl::NodeRef m_expr;
  krnl::NodeRef m_statement;
  DecisionType m_type;
  std::list<krnl::CNode*> m_values;
  bool m_complete = false;
  bool m_dead = false;
  krnl::String m_parent;
};

class CApplicationDecisions {
public:
  using iterator = std::list<CDecision>::iterator;
  CApplicationDecisions() = default;

  iterator begin() { return m_decisions.begin(); }
  iterator end() { return m_decisions.end(); }
  size_t size() const { return m_decisions.size(); }
  CDecision& Add(CDecision decision);
  // Removes the decisions of [first, last); returns the position after them.
  iterator Erase(iterator first, iterator last) { return m_decisions.erase(first, last); }
  iterator Erase(iterator at) { return m_decisions.erase(at); }

private:
  std::list<CDecision> m_decisions;
};
