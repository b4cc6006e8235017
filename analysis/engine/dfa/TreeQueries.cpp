#include "analysis/engine/dfa/TreeQueries.h"

#include <algorithm>
#include <vector>

namespace krnl {

namespace {
// The mark of an id without a recorded parent (never a node's address).
const char kNoEntryMark = 0;
CNode* const kNoEntry = reinterpret_cast<CNode*>(const_cast<char*>(&kNoEntryMark));
} // namespace

CNode*& NodeParents::Get(const CNode* node, bool* added) {
  if (node) {
    const unsigned uid = node->GetUID();
    if (m_byId.empty() && m_others.size() == 0)
      m_base = uid > kSlack ? uid - kSlack : 0;
    if (uid >= m_base) {
      const size_t at = uid - m_base;
      // The array grows with the ids met while it stays dense: at most a few slots a node.
      if (at >= m_byId.size() && at < 4 * (m_count + kSlack)) {
        const size_t size = std::max(at + 1, m_byId.size() * 2);
        m_byId.resize(size, kNoEntry);
      }
      // A node that went to the map before the array reached its id stays there.
      if (at < m_byId.size() && (m_byId[at] != kNoEntry || !m_others.Find(node))) {
        const bool fresh = m_byId[at] == kNoEntry;
        if (fresh) {
          m_byId[at] = nullptr;
          ++m_count;
        }
        if (added)
          *added = fresh;
        return m_byId[at];
      }
    }
  }
  return m_others.Get(node, added);
}

CNode* const* NodeParents::Find(const CNode* node) const {
  if (!node)
    return nullptr;
  const unsigned uid = node->GetUID();
  if (uid >= m_base && uid - m_base < m_byId.size()) {
    const size_t at = uid - m_base;
    if (m_byId[at] != kNoEntry)
      return &m_byId[at];
  }
  return m_others.Find(node);
}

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
    for (NodeRef* r = n->GetSubNodes(); r; r = r->next) {
      NodeRefHook(r, n);
      bool inserted = false;
      if (r->node) {
        CNode*& parent = m_parents.Get(r->node, &inserted);
        if (inserted) {
          parent = n;
          stack.push_back(r->node);
        }
      }
    }
  }
  CollectLabels(root);
}

void CmnTreeQueries::GetActualParams(CNode* call, IntNodeMapHashed* map, ParamFilter filter) {
  if (!call || !map)
    return;
  CSequence* args = GetCallArguments(call);
  if (!args)
    return;
  int i = 0;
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
