/*
 * Collects which declarations share storage and holds one use/def record per graph node, all
 * filled through virtual calls that a language supplies. Analyze repeats ProcessNode over the
 * procedures until a round adds nothing. Gather then builds one usage object per procedure graph
 * and lets it fill its own records. Statement lookups go through the graph's numbering, and
 * isAliasVar joins the two halves by asking the alias table about a variable's declaration.
 */
#include "analysis/engine/dfa/VarUsage.h"

#include "analysis/engine/dfa/DataFlow.h"

namespace krnl {

bool OrderedNodeSet::Contains(CNode* node) const {
  if (m_index)
    return m_index->count(node) != 0;
  for (CNode* n : m_items)
    if (n == node)
      return true;
  return false;
}

bool OrderedNodeSet::Insert(CNode* node) {
  if (Contains(node))
    return false;
  // The node goes into the list before the size test, so the 32nd insertion builds the index from
  // all 32 items, the new one included. From then on list and index grow together.
  m_items.push_back(node);
  if (m_index)
    m_index->insert(node);
  else if (m_items.size() >= kIndexFrom)
    m_index = std::make_unique<std::unordered_set<CNode*>>(m_items.begin(), m_items.end());
  return true;
}

// ---- aliases ----------------------------------------------------------------------------------

CmnAliasAnalyzer::CmnAliasAnalyzer(CommonDFA* dfa) : m_dfa(dfa) {}
CmnAliasAnalyzer::~CmnAliasAnalyzer() = default;

void CmnAliasAnalyzer::Analyze() {
  CmnProgCFGBuilder* cfg = m_dfa ? m_dfa->GetCFG() : nullptr;
  if (!cfg)
    return;
  // Each round can only add entries, so this ends; the bound guards a language that misreports.
  for (int round = 0; round < 64; ++round) {
    bool changed = false;
    // ProcessNode stands left of the || so that it runs for each procedure even when an earlier
    // one has already changed something.
    for (CNode* proc : cfg->Procedures())
      changed = ProcessNode(proc, proc) || changed;
    if (!changed)
      break;
  }
}

// Only the first request for a declaration appends it to m_order, which keeps that list free of
// duplicates.
std::vector<CmnAliasAnalyzer::AliasEntry>& CmnAliasAnalyzer::EnsureEntry(CNode* decl) {
  auto [it, inserted] = m_map.try_emplace(decl);
  if (inserted)
    m_order.push_back(decl);
  return it->second;
}

// Target and offset together identify an entry: the same target at offsets 0 and 8 gives two.
// Returning false for a known pair is what lets the rounds of Analyze come to an end.
bool CmnAliasAnalyzer::AddToVariableMap(CNode* decl, CNode* target, long offset) {
  if (!decl)
    return false;
  auto& entries = EnsureEntry(decl);
  for (const AliasEntry& e : entries)
    if (e.target == target && e.offset == offset)
      return false;
  entries.push_back({target, offset});
  return true;
}

const std::vector<CmnAliasAnalyzer::AliasEntry>* CmnAliasAnalyzer::Aliases(CNode* decl) const {
  auto it = m_map.find(decl);
  return it == m_map.end() ? nullptr : &it->second;
}

// Entries with a null target or the declaration itself describe its own storage and do not count.
bool CmnAliasAnalyzer::IsAliased(CNode* decl) const {
  const auto* entries = Aliases(decl);
  if (!entries)
    return false;
  for (const AliasEntry& e : *entries)
    if (e.target && e.target != decl)
      return true;
  return false;
}

// ---- procedure usage --------------------------------------------------------------------------

CmnVarUsageInfo::CmnVarUsageInfo(CommonDFA* dfa, CmnProgVarUsageInfo* prog, CFGraphType* graph)
    : m_dfa(dfa), m_prog(prog), m_graph(graph),
      m_formals(std::make_unique<IntNodeMapPaged>(CompareInts, GetKeyFromInt)) {
  if (!graph)
    return;
  // One record per graph node, in the graph's numbering.
  for (int i = 0; i < graph->GetOperatorsNum(); ++i) {
    m_stmts.push_back(std::make_unique<StmtUsage>());
    m_stmts.back()->stmt = graph->GetNode(i);
  }
}

CmnVarUsageInfo::~CmnVarUsageInfo() = default;

StmtUsage* CmnVarUsageInfo::GetStmt(CNode* stmt) const {
  // Without a graph the index is -1, which GetStmtByIndex turns into null.
  return GetStmtByIndex(m_graph ? m_graph->GetIndex(stmt) : -1);
}

// An index from another graph is first turned into its node, then into this graph's own number for
// that node.
StmtUsage* CmnVarUsageInfo::GetStmtAt(const CFGraphType* graph, int index) const {
  if (graph == m_graph)
    return GetStmtByIndex(index);
  return graph ? GetStmt(graph->GetNode(index)) : nullptr;
}

StmtUsage* CmnVarUsageInfo::GetStmtByIndex(int index) const {
  return index >= 0 && index < static_cast<int>(m_stmts.size())
             ? m_stmts[static_cast<size_t>(index)].get()
             : nullptr;
}

// Answers false when there is no analyzer, no current tree queries or no declaration, so false can
// also mean unknown.
bool CmnVarUsageInfo::isAliasVar(CNode* var) const {
  CmnAliasAnalyzer* aliases = m_dfa ? m_dfa->GetAliasAnalyzer() : nullptr;
  CmnTreeQueries* info = CmnTreeQueries::Current();
  if (!aliases || !info || !var)
    return false;
  CNode* decl = info->GetVarDeclare(var);
  return decl && aliases->IsAliased(info->GetUpperDeclare(decl));
}

// ---- program usage ----------------------------------------------------------------------------

CmnProgVarUsageInfo::CmnProgVarUsageInfo(CommonDFA* dfa) : m_dfa(dfa) {}
CmnProgVarUsageInfo::~CmnProgVarUsageInfo() = default;

void CmnProgVarUsageInfo::Gather() {
  CmnProgCFGBuilder* cfg = m_dfa ? m_dfa->GetCFG() : nullptr;
  if (!cfg)
    return;
  for (CNode* proc : cfg->Procedures()) {
    CFGraphType* g = cfg->GetCFG(proc);
    if (!g || m_usage.count(proc))
      continue;
    std::unique_ptr<CmnVarUsageInfo> usage(CreateProcUsage(g));
    if (!usage)
      continue;
    // The usage is stored only after it is filled, so GetProcUsage returns null for a procedure
    // while its own GatherUsage runs.
    usage->GatherUsage();
    m_order.push_back(proc);
    m_usage[proc] = std::move(usage);
  }
}

CmnVarUsageInfo* CmnProgVarUsageInfo::GetProcUsage(CNode* proc) const {
  auto it = m_usage.find(proc);
  return it == m_usage.end() ? nullptr : it->second.get();
}

} // namespace krnl
