/*
 * Builds and queries two kinds of graph: control flow within a procedure, and calls between
 * procedures. A procedure builder hands its finished graph to CmnProgCFGBuilder through
 * AddInProcCFG, which also keeps the call sites. ConnectUpperLevelProcs then matches callee names
 * to call-graph nodes and links them. The marks that BFS_Forward sets feed the call graph's
 * DetectUnreachable, while DetectUnreturnable reads flags that each procedure graph's own
 * DetectUnreachable must have set before.
 */
#include "analysis/engine/dfa/CFGraph.h"

#include <algorithm>
#include <deque>

#include "analysis/engine/dfa/DataFlow.h"

namespace krnl {

namespace {
// Returned by reference when a node or number is unknown, so callers can iterate without a null
// check.
const DFAList<CFGEdge> kNoEdges;
}

// ---- procedure graph --------------------------------------------------------------------------

CFGraphType::CFGraphType(CNode* context) : m_context(context) {}

CFGraphType::Slot* CFGraphType::Find(CNode* node) {
  const int* at = m_index.Find(node);
  if (!at)
    return nullptr;
  // The index holds position + 1, so a stored 1 means m_slots[0]. Removed slots stay in the
  // vector, which keeps the positions recorded in edges valid.
  Slot& s = m_slots[static_cast<size_t>(*at - 1)];
  return s.removed ? nullptr : &s;
}

const CFGraphType::Slot* CFGraphType::Find(CNode* node) const {
  return const_cast<CFGraphType*>(this)->Find(node);
}

int CFGraphType::AddNode(CNode* node) {
  bool inserted = false;
  int& at = m_index.Get(node, &inserted);
  if (!inserted) {
    // Adding a removed node again revives its old slot, at its old place in the order; RemoveNode
    // has already emptied its edge lists.
    m_slots[static_cast<size_t>(at - 1)].removed = false;
    return at - 1;
  }
  m_slots.push_back(Slot{node, {}, {}});
  at = static_cast<int>(m_slots.size());
  return at - 1;
}

void CFGraphType::NewLink(CNode* from, CNode* to, int label) {
  if (!from || !to)
    return;
  // Both nodes are added before either slot is touched, because AddNode may grow m_slots and move
  // its elements. Positions survive that, references would not.
  const int fromSlot = AddNode(from);
  const int toSlot = AddNode(to);
  m_slots[static_cast<size_t>(fromSlot)].succs.push_back({to, label, toSlot});
  // In a predecessor edge, "to" and "slot" describe the source node. Equal links are not merged,
  // so parallel edges can exist.
  m_slots[static_cast<size_t>(toSlot)].preds.push_back({from, label, fromSlot});
}

void CFGraphType::RemoveLinks(CNode* from, CNode* to) {
  Slot* f = Find(from);
  Slot* t = Find(to);
  if (!f || !t)
    return;
  std::erase_if(f->succs, [&](const CFGEdge& e) { return e.to == to; });
  std::erase_if(t->preds, [&](const CFGEdge& e) { return e.to == from; });
}

void CFGraphType::RemoveNode(CNode* node) {
  Slot* s = Find(node);
  if (!s)
    return;
  // Copies are needed because RemoveLinks erases from the very lists being walked.
  DFAList<CFGEdge> preds = s->preds, succs = s->succs;
  for (const CFGEdge& p : preds)
    RemoveLinks(p.to, node);
  for (const CFGEdge& n : succs)
    RemoveLinks(node, n.to);
  // Each predecessor is joined to each successor: two of each give four new edges, appended after
  // the existing ones. Self-loops are skipped so that the node gets no new edges.
  for (const CFGEdge& p : preds)
    for (const CFGEdge& n : succs)
      if (p.to != node && n.to != node)
        NewLink(p.to, n.to, -1);
  // The flag is set last, since RemoveLinks works through Find, which no longer returns a removed
  // slot.
  Find(node)->removed = true;
  if (m_entry == node)
    m_entry = succs.empty() ? nullptr : succs.front().to;
}

std::vector<CNode*> CFGraphType::Nodes() const {
  std::vector<CNode*> out;
  out.reserve(m_slots.size());
  for (const Slot& s : m_slots)
    if (!s.removed)
      out.push_back(s.node);
  return out;
}

const DFAList<CFGEdge>& CFGraphType::Succs(CNode* node) const {
  const Slot* s = Find(node);
  return s ? s->succs : kNoEdges;
}

const DFAList<CFGEdge>& CFGraphType::Preds(CNode* node) const {
  const Slot* s = Find(node);
  return s ? s->preds : kNoEdges;
}

CNode* CFGraphType::GetNextCFGNode(CNode* node) const {
  const auto& succs = Succs(node);
  return succs.empty() ? nullptr : succs.front().to;
}

// Numbers skip removed slots: with A, a removed B and C, m_slotNumbers becomes 0, -1, 1 and
// m_orderSlots 0, 2. Later changes to the graph do not update these tables, so call this again
// after adding or removing nodes.
void CFGraphType::EnumerateNodes() {
  m_order.clear();
  m_orderSlots.clear();
  m_slotNumbers.assign(m_slots.size(), -1);
  for (size_t i = 0; i < m_slots.size(); ++i)
    if (!m_slots[i].removed) {
      m_slotNumbers[i] = static_cast<int>(m_order.size());
      m_order.push_back(m_slots[i].node);
      m_orderSlots.push_back(static_cast<int>(i));
    }
}

const DFAList<CFGEdge>& CFGraphType::SuccsAt(int index) const {
  if (index < 0 || index >= GetOperatorsNum())
    return kNoEdges;
  return m_slots[static_cast<size_t>(m_orderSlots[static_cast<size_t>(index)])].succs;
}

const DFAList<CFGEdge>& CFGraphType::PredsAt(int index) const {
  if (index < 0 || index >= GetOperatorsNum())
    return kNoEdges;
  return m_slots[static_cast<size_t>(m_orderSlots[static_cast<size_t>(index)])].preds;
}

// A slot added since the last EnumerateNodes lies beyond the table and gives -1, as does an edge's
// default slot of -1.
int CFGraphType::NumberAt(int slot) const {
  return slot >= 0 && static_cast<size_t>(slot) < m_slotNumbers.size()
             ? m_slotNumbers[static_cast<size_t>(slot)]
             : -1;
}

int CFGraphType::IndexOf(const CFGEdge& edge) const {
  return NumberAt(edge.slot);
}

CNode* CFGraphType::GetNode(int index) const {
  return index >= 0 && index < GetOperatorsNum() ? m_order[static_cast<size_t>(index)] : nullptr;
}

int CFGraphType::GetIndex(CNode* node) const {
  const int* at = node ? m_index.Find(node) : nullptr;
  return at ? NumberAt(*at - 1) : -1;
}

// Assumes all nodes unreachable, then clears the flag along a depth-first walk from the entry. If
// the entry is not found, all stay unreachable.
void CFGraphType::DetectUnreachable() {
  for (Slot& s : m_slots)
    s.unreachable = true;
  Slot* e = Find(m_entry);
  if (!e)
    return;
  std::vector<Slot*> stack{e};
  e->unreachable = false;
  while (!stack.empty()) {
    Slot* s = stack.back();
    stack.pop_back();
    for (const CFGEdge& edge : s->succs) {
      Slot* t = Find(edge.to);
      if (t && t->unreachable) {
        // Clearing the flag before pushing puts a node on the stack at most once, so cycles end.
        t->unreachable = false;
        stack.push_back(t);
      }
    }
  }
}

// A node that is not in the graph, or was removed from it, counts as unreachable.
bool CFGraphType::IsUnreachable(CNode* node) const {
  const Slot* s = Find(node);
  return !s || s->unreachable;
}

// ---- procedure graph builder ------------------------------------------------------------------

InProcCFGInfo::InProcCFGInfo(CNode* context) : m_context(context) {}
InProcCFGInfo::~InProcCFGInfo() = default;

void InProcCFGInfo::RemoveFalseNodes() {
  if (!m_graph)
    return;
  // Nodes() returns a separate vector, so removing nodes during the loop does not disturb it.
  // Entry and exit are kept even when they are false nodes.
  for (CNode* n : m_graph->Nodes())
    if (n != m_graph->GetEntry() && n != m_graph->GetExit() && IsFalseNode(n))
      m_graph->RemoveNode(n);
}

void InProcCFGInfo::FillCallToNext() {
  CmnTreeQueries* info = CmnTreeQueries::Current();
  if (!m_graph || !info)
    return;
  // Run this after RemoveFalseNodes, because RemoveNode does not update the recorded successors. A
  // call without an out-edge gets no entry.
  for (CNode* n : m_graph->Nodes())
    if (info->IsCall(n))
      if (CNode* next = m_graph->GetNextCFGNode(n))
        m_graph->CallToNext()[n] = next;
}

// ---- call graph -------------------------------------------------------------------------------

CallGraphNode* CallGraph::Find(CNode* proc) const {
  auto it = m_index.find(proc);
  return it == m_index.end() ? nullptr : it->second;
}

CallGraphNode* CallGraph::Insert(CNode* proc) {
  if (CallGraphNode* n = Find(proc))
    return n;
  // Nodes are held by pointer, so the addresses kept in m_index and in caller and callee lists
  // survive growth of m_nodes.
  m_nodes.push_back(std::make_unique<CallGraphNode>(CallGraphNode{proc, {}, {}}));
  m_index[proc] = m_nodes.back().get();
  return m_nodes.back().get();
}

void CallGraph::Connect(CallGraphNode* caller, CallGraphNode* callee) {
  if (!caller || !callee)
    return;
  // Repeated calls between the same two procedures give one edge; a recursive procedure becomes
  // its own caller and callee.
  if (std::find(caller->callees.begin(), caller->callees.end(), callee) != caller->callees.end())
    return;
  caller->callees.push_back(callee);
  callee->callers.push_back(caller);
}

bool CompareCallNodes(CallGraphNode* a, CallGraphNode* b) {
  return a == b;
}
int GetKeyFromCallNode(CallGraphNode* node) {
  return node ? GetKeyFromNode(node->proc) : 0;
}

void BFS_Forward(CmnTreeQueries*, CallGraph* graph, CallNodeFlagMap* marks) {
  if (!graph || !marks || graph->Nodes().empty())
    return;
  // The walk starts at the first node inserted, so the main procedure must be inserted before the
  // others.
  std::deque<CallGraphNode*> queue{graph->Nodes().front().get()};
  marks->FindOrInsert(queue.front())->value = true;
  while (!queue.empty()) {
    CallGraphNode* n = queue.front();
    queue.pop_front();
    for (CallGraphNode* c : n->callees) {
      auto* e = marks->Find(c);
      if (e && e->value)
        continue;
      // Marking on entry to the queue, not on leaving it, keeps a callee shared by two callers
      // from being queued twice.
      marks->FindOrInsert(c)->value = true;
      queue.push_back(c);
    }
  }
}

// ---- program builder --------------------------------------------------------------------------

CmnProgCFGBuilder::CmnProgCFGBuilder(CommonDFA* dfa, CNode* program)
    : m_dfa(dfa), m_program(program) {}

CmnProgCFGBuilder::~CmnProgCFGBuilder() = default;

CmnTreeQueries* CmnProgCFGBuilder::GetTreeInfo() const {
  return m_dfa ? m_dfa->GetTreeQueries() : CmnTreeQueries::Current();
}

// The three maps are created together, so a null check on one covers all. Calling this again
// discards the call graph, and pointers to its nodes with it.
void CmnProgCFGBuilder::CreateMaps() {
  m_callGraph = std::make_unique<CallGraph>();
  m_procSet = std::make_unique<NodeNodeMapPaged>(CompareNodes, GetKeyFromNode);
  m_nodeMap = std::make_unique<NodeNodeMapPaged>(CompareNodes, GetKeyFromNode);
}

CallGraphNode* CmnProgCFGBuilder::FindCallGraphNode(CNode* proc) const {
  return m_callGraph ? m_callGraph->Find(proc) : nullptr;
}

CallGraphNode* CmnProgCFGBuilder::InsertCallGraphNode(CNode* proc) {
  if (!m_callGraph)
    CreateMaps();
  return m_callGraph->Insert(proc);
}

bool CmnProgCFGBuilder::HasProcedure(CNode* context) const {
  return m_procSet && m_procSet->Find(context) != nullptr;
}

void CmnProgCFGBuilder::AddInProcCFG(InProcCFGInfo* builder) {
  if (!builder || !builder->GetGraph())
    return;
  if (!m_procSet)
    CreateMaps();
  CNode* context = builder->GetContext();
  m_procSet->FindOrInsert(context)->value = context;
  m_procedures.push_back(context);
  // Taking the graph leaves the builder without one, so passing the same builder again returns
  // early.
  m_graphs[context] = builder->TakeGraph();
}

CFGraphType* CmnProgCFGBuilder::GetCFG(CNode* proc) const {
  auto it = m_graphs.find(proc);
  return it == m_graphs.end() ? nullptr : it->second.get();
}

void CmnProgCFGBuilder::AddCallSite(CNode* site, CNode* call) {
  if (!m_callGraph)
    CreateMaps();
  bool added = false;
  // "calls" refers to the stored pointer itself, in the table or in the null-site member, so
  // assigning it below registers the new list.
  std::vector<CNode*>*& calls = site ? m_callSites.Get(site, &added) : m_nullSiteCalls;
  if (!site)
    added = !calls;
  if (added) {
    // A deque does not move its elements on emplace_back, so list pointers stored earlier stay
    // valid.
    calls = &m_callLists.emplace_back();
    m_callSiteOrder.push_back(site);
  }
  calls->push_back(call);
}

std::vector<CNode*>* CmnProgCFGBuilder::CallsAt(CNode* site) const {
  if (!site)
    return m_nullSiteCalls;
  std::vector<CNode*>* const* calls = m_callSites.Find(site);
  return calls ? *calls : nullptr;
}

void CmnProgCFGBuilder::ConnectUpperLevelProcs() {
  CmnTreeQueries* info = GetTreeInfo();
  if (!info || !m_callGraph)
    return;
  std::unordered_map<std::string, CallGraphNode*> byName;
  // emplace keeps the first entry, so when two procedures share a name, calls go to the one
  // inserted first.
  for (const auto& n : m_callGraph->Nodes())
    byName.emplace(info->GetProcName(n->proc).str(), n.get());
  // The caller of a call site is the procedure whose graph holds it.
  for (CNode* proc : m_procedures) {
    CFGraphType* g = GetCFG(proc);
    CallGraphNode* caller = FindCallGraphNode(proc);
    for (CNode* site : g->Nodes())
      if (std::vector<CNode*>* calls = CallsAt(site))
        for (CNode* call : *calls) {
          const String name = info->GetCalleeName(call);
          // Calls with an empty callee name, or one that matches no procedure, add no edge.
          auto it = name.empty() ? byName.end() : byName.find(name.str());
          if (it != byName.end())
            m_callGraph->Connect(caller, it->second);
        }
  }
}

void CmnProgCFGBuilder::DetectUnreachable(CallNodeFlagMap* marks) {
  if (!m_callGraph || !marks)
    return;
  // Expects marks already filled by BFS_Forward; a node missing from the map counts as
  // unreachable.
  for (const auto& n : m_callGraph->Nodes()) {
    auto* e = marks->Find(n.get());
    n->unreachable = !(e && e->value);
  }
}

void CmnProgCFGBuilder::DetectUnreturnable() {
  if (!m_callGraph)
    return;
  for (const auto& n : m_callGraph->Nodes()) {
    CFGraphType* g = GetCFG(n->proc);
    // Needs DetectUnreachable to have run on the procedure's graph, as slots start out as
    // reachable. A procedure without a graph counts as unreturnable.
    n->unreturnable = !g || g->IsUnreachable(g->GetExit());
  }
}

} // namespace krnl
