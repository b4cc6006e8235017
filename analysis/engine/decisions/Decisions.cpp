/*
 * Stores decision records in a list, so the reference Add returns stays valid until that record is
 * erased.
 */
#include "analysis/engine/decisions/Decisions.h"

CDecision::CDecision(krnl::CNode* expr, krnl::CNode* statement, DecisionType type,
                     krnl::String parentEntityName)
    : m_expr(expr), m_statement(statement), m_type(type), m_parent(std::move(parentEntityName)) {}

CDecision& CApplicationDecisions::Add(CDecision decision) {
  m_decisions.push_back(std::move(decision));
  return m_decisions.back();
}
