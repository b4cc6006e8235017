/*
 * Records the parent links of a tree in one walk and answers later lookups from them.
 * CollectTreeInfo has to run, or SetParent be called, before GetParent can find anything; until
 * then it returns null. Labels are kept in a second map, written through SetLabelled.
 */
#include "analysis/engine/dfa/TreeQueries.h"

#include <algorithm>
#include <vector>

namespace krnl {

namespace {
const char kNoParentMark = 0;
} // namespace
// The address of a private byte can never equal a node's address, so it differs from both a real
// parent and a recorded null.
CNode* const NoParentRecorded::mark = reinterpret_cast<CNode*>(const_cast<char*>(&kNoParentMark));

CmnTreeQueries::CmnTreeQueries(CNode* root) : m_root(root) {}

CmnTreeQueries::~CmnTreeQueries() = default;

CmnTreeQueries* CmnTreeQueries::Current() {
  return dynamic_cast<CmnTreeQueries*>(CmnTreeInfo::GetInstance());
}

void CmnTreeQueries::CollectTreeInfo(CNode* root) {
  if (!root)
    return;
  // Iterative, so deep trees cannot exhaust the stack. The last sub-node is met first, so the
  // walk goes through the nodes against the order they were made in.
  std::vector<CNode*> stack{root};
  while (!stack.empty()) {
    CNode* n = stack.back();
    stack.pop_back();
    PrefetchBehind(n);
    PrefetchStack(stack, [](CNode* at) { return at; });
    for (NodeRef* r = n->GetSubNodes(); r; r = r->next) {
      NodeRefHook(r, n);
      bool inserted = false;
      if (r->node) {
        // A node shared by several parents keeps the first one reached and is walked once. A node
        // recorded before the walk is not descended into.
        CNode*& parent = m_parents.Get(r->node, &inserted);
        if (inserted) {
          parent = n;
          stack.push_back(r->node);
        }
      }
    }
  }
  // Called last, so an override can already use the parent links.
  CollectLabels(root);
}

void CmnTreeQueries::GetActualParams(CNode* call, IntNodeMapHashed* map, ParamFilter filter) {
  if (!call || !map)
    return;
  CSequence* args = GetCallArguments(call);
  if (!args)
    return;
  int i = 0;
  // A rejected argument keeps its position as null: with the second of three filtered out, the map
  // holds 0, null at 1, and 2.
  for (NodeRef* r = args->GetFirst(); r; r = r->next, ++i)
    (*map)[i] = (filter && !filter(r->node)) ? nullptr : r->node;
}

CNode* CmnTreeQueries::GetParent(CNode* node) const {
  if (!node)
    return nullptr;
  CNode* const* parent = m_parents.Find(node);
  return parent ? *parent : nullptr;
}

CNode* CmnTreeQueries::GetParent(CNode* node, const KindInfo& kind) const {
  for (CNode* p = GetParent(node); p; p = GetParent(p))
    if (p->IsKindOf(kind))
      return p;
  return nullptr;
}

void CmnTreeQueries::SetParent(CNode* node, CNode* parent) {
  if (node)
    m_parents.Get(node) = parent;
}

CNode* CmnTreeQueries::GetLabelled(CNode* label) const {
  if (!label)
    return nullptr;
  CNode* const* command = m_labels.Find(label);
  return command ? *command : nullptr;
}

void CmnTreeQueries::SetLabelled(CNode* label, CNode* command) {
  if (label)
    m_labels.Get(label) = command;
}

} // namespace krnl
