/*
 * Finds which constants each variable and expression of a program can hold, by sparse conditional
 * constant propagation over single assignment form. CommonDFA::ExecCP creates the parts and runs
 * them in order: reaching definitions, then def-use sites, then propagation. For each procedure,
 * InProcReachDefCP numbers definitions, places merges and links uses to them; InProcCPInfo then
 * grows one LatticeValue per definition and marks executable edges until nothing changes.
 * Statements are run through the interpreter, with inputs and results passing through value maps
 * that CommonDFA shares among all procedures. ProgCPInfo afterwards answers queries about values
 * and unreachable statements.
 */
#include "analysis/engine/dfa/DataFlow.h"

#include <algorithm>
#include <unordered_set>

#include "analysis/engine/dfa/CPConfig.h"
#include "analysis/engine/kernel/Storage.h"

namespace krnl {

// ---- lattice values ---------------------------------------------------------------------------

LatticeValue::LatticeValue(const LatticeValue& other)
    : m_consts(other.m_consts), m_nonconst(other.m_nonconst) {
  for (RTConst* c : m_consts)
    c->AddRef();
}

// Takes its own reference on each constant of the other value before giving up the old ones. The
// node list is not copied: Clear empties it, and GetIter builds a new one when asked.
LatticeValue& LatticeValue::operator=(const LatticeValue& other) {
  if (this == &other)
    return *this;
  for (RTConst* c : other.m_consts)
    c->AddRef();
  Clear();
  m_consts = other.m_consts;
  m_nonconst = other.m_nonconst;
  return *this;
}

LatticeValue::~LatticeValue() {
  Clear();
}

// Back to the undefined state: no constants and not "not constant". The node list goes before the
// pool that its nodes were made under.
void LatticeValue::Clear() {
  for (RTConst* c : m_consts)
    c->Release();
  m_consts.clear();
  m_nonconst = false;
  m_nodes.clear();
  m_nodePool.reset();
}

// Takes over the caller's reference on every path, so a caller that keeps its own must pass
// AddRef(). Returns true only if the value grew, which is what makes Grow queue further work.
// Undefined adds nothing; NaN stands for "not constant".
bool LatticeValue::AddConstant(RTConst* value) {
  if (!value)
    return false;
  if (value->IsUndef()) {
    value->Release();
    return false;
  }
  if (value->IsNaN()) {
    value->Release();
    return SetNonconst();
  }
  // After MakeUnique equal constants are the same object, so comparing pointers is enough to find
  // a duplicate.
  value = RTConst::MakeUnique(value);
  for (RTConst* c : m_consts)
    if (c == value) {
      value->Release();
      return false;
    }
  // A further distinct constant beyond kMaxConstants is dropped and the value becomes "not
  // constant". This bounds how often a value can grow, and so helps the propagation to end.
  if (m_consts.size() >= kMaxConstants) {
    value->Release();
    return SetNonconst();
  }
  m_consts.push_back(value);
  // The node list no longer matches the constants; emptying it makes GetIter rebuild it.
  m_nodes.clear();
  return true;
}

// Keeps the constants already collected: a value can hold constants and be "not constant" as well,
// meaning these or something else. Returns true only the first time.
bool LatticeValue::SetNonconst() {
  if (m_nonconst)
    return false;
  m_nonconst = true;
  return true;
}

// Joins only ever add, so repeated joins settle. For example {1,2} joined with {2,3} gives {1,2,3}
// and returns true; doing it again returns false.
bool LatticeValue::Join(const LatticeValue& other) {
  if (&other == this)
    return false;
  bool grew = false;
  if (other.m_nonconst)
    grew = SetNonconst() || grew;
  // AddConstant stands left of the "||" so that it runs even when an earlier constant has already
  // grown the value.
  for (RTConst* c : other.m_consts)
    grew = AddConstant(c->AddRef()) || grew;
  return grew;
}

// Builds the nodes of the constants on demand and keeps them while their number matches that of
// the constants. The iterator is handed the address of m_nodes, so it must not be used after this
// value changes or goes away.
LatticeValue::Iter LatticeValue::GetIter(bool) const {
  if (m_nodes.size() != m_consts.size()) {
    if (!m_nodePool)
      m_nodePool = std::make_unique<Pool>();
    PoolScope scope(*m_nodePool);
    m_nodes.clear();
    for (RTConst* c : m_consts)
      if (CNode* n = c->getCNode(true))
        m_nodes.push_back(n);
  }
  return Iter(&m_nodes);
}

// ---- single assignment form -------------------------------------------------------------------

namespace {

// Appends the variables of a tree in preorder, without recursion, so that deep expressions cannot
// exhaust the call stack. A variable's own operands are visited too, and a variable that occurs
// twice is listed twice.
void CollectVars(CmnTreeQueries* info, CNode* node, std::vector<CNode*>& out) {
  if (!node)
    return;
  std::vector<CNode*> stack{node};
  while (!stack.empty()) {
    CNode* n = stack.back();
    stack.pop_back();
    PrefetchAhead(n);
    if (info->IsVariable(n))
      out.push_back(n);
    const size_t first = stack.size();
    for (NodeRef* r = n->GetSubNodes(); r; r = r->next)
      if (r->node)
        stack.push_back(r->node);
    // The stack pops from the end, so children pushed as a, b, c are turned into c, b, a and come
    // out left to right.
    std::reverse(stack.begin() + static_cast<long>(first), stack.end());
  }
}

} // namespace

InProcReachDefCP::InProcReachDefCP(CNode* proc, CFGraphType* graph, CmnVarUsageInfo* usage,
                                   CmnRuntime* runtime,
                                   const std::unordered_set<unsigned>& subroutineKeys,
                                   const std::unordered_set<CNode*>& procedureCalls)
    : m_proc(proc), m_graph(graph), m_usage(usage) {
  // The four steps depend on each other: Dominators needs the edges from Collect, PlaceMerges
  // needs the immediate dominators, and Rename needs both the dominators and the merges.
  Collect(runtime, subroutineKeys, procedureCalls);
  Dominators();
  PlaceMerges();
  Rename();
}

// Returns the index in m_defs by which the rest of the code names a definition. The append may
// move the array, so no reference to an element may be held across this call. The key has to be
// numbered by noteKey first, or keyId becomes -1.
int InProcReachDefCP::NewDef(SSADef::Kind kind, unsigned key, int node, CNode* var) {
  auto id = m_keyIds.find(key);
  m_defs.push_back(
      SSADef{kind, key, node, var, {}, {}, {}, id == m_keyIds.end() ? -1 : id->second});
  return static_cast<int>(m_defs.size()) - 1;
}

int InProcReachDefCP::EntryDef(unsigned key) const {
  auto it = m_entryDefs.find(key);
  return it == m_entryDefs.end() ? -1 : it->second;
}

// Fills each node with its edges, uses and definitions. Keys get dense numbers in the order they
// are first met, so later steps can index plain vectors by key.
void InProcReachDefCP::Collect(CmnRuntime* runtime,
                               const std::unordered_set<unsigned>& subroutineKeys,
                               const std::unordered_set<CNode*>& procedureCalls) {
  CmnTreeQueries* info = CmnTreeQueries::Current();
  const int n = m_graph->GetOperatorsNum();
  m_nodes.resize(static_cast<size_t>(n));
  m_entry = m_graph->GetIndex(m_graph->GetEntry());
  auto keyOf = [&](CNode* var) {
    const unsigned k = runtime->FindVarKey(var);
    // The first variable seen for a key stays its representative, which KeyVar later hands to the
    // seeding of entry values.
    m_keyVars.try_emplace(k, var);
    return k;
  };
  auto noteKey = [&](unsigned key) {
    if (!m_entryDefs.count(key)) {
      m_entryDefs[key] = -1;
      m_keyIds[key] = static_cast<int>(m_keyOrder.size());
      m_keyOrder.push_back(key);
    }
  };
  for (int i = 0; i < n; ++i) {
    CNode* stmt = m_graph->GetNode(i);
    if (stmt)
      PrefetchAhead(stmt);
    SSANode& node = m_nodes[static_cast<size_t>(i)];
    for (const CFGEdge& e : m_graph->PredsAt(i))
      node.preds.push_back(m_graph->IndexOf(e));
    for (const CFGEdge& e : m_graph->SuccsAt(i))
      node.succs.push_back(m_graph->IndexOf(e));
    StmtUsage* usage = m_usage ? m_usage->GetStmtAt(m_graph, i) : nullptr;
    // A node without usage keeps its edges, so control still flows through it, but it reads and
    // defines nothing.
    if (!usage)
      continue;
    for (CNode* v : usage->useVars) {
      const unsigned k = keyOf(v);
      node.useVars.emplace_back(v, k);
      // One use per key and node, while useVars keeps every occurrence. For a + a there are two
      // entries in useVars and one in uses.
      if (std::none_of(node.uses.begin(), node.uses.end(),
                       [&](const auto& u) { return u.first == k; })) {
        // The -1 is replaced by the reaching definition in Rename; it stays on nodes that the
        // entry does not reach.
        node.uses.emplace_back(k, -1);
        m_usedKeys.insert(k);
        noteKey(k);
        node.useIds.push_back(m_keyIds[k]);
      }
    }
    // A statement may define many keys (a call of a subroutine defines all of theirs): past a
    // few, the keys it defines already are looked up, not searched.
    std::unordered_set<unsigned> defined;
    // With 16 definitions recorded, the next call copies their keys into the set. From then on set
    // and list grow together, since addDef appends each key that is let through here.
    auto isNew = [&](unsigned k) {
      if (defined.empty() && node.defs.size() < 16)
        return std::none_of(node.defs.begin(), node.defs.end(),
                            [k](const auto& d) { return d.first == k; });
      if (defined.empty())
        for (const auto& d : node.defs)
          defined.insert(d.first);
      return defined.insert(k).second;
    };
    auto addDef = [&](unsigned k, CNode* var) {
      if (!isNew(k))
        return;
      // Must come before NewDef, which looks up the key's number.
      noteKey(k);
      node.defs.emplace_back(k, NewDef(SSADef::kStmt, k, i, var));
      m_definedKeys.insert(k);
    };
    for (CNode* v : usage->defVars)
      addDef(keyOf(v), v);
    for (CNode* v : usage->unknownDefVars)
      node.unknownDefs.push_back(keyOf(v));
    // A counted loop steps its variable in a way that is not interpreted.
    if (info && info->IsComplexDoStmt(stmt))
      for (CNode* op : usage->defOps) {
        std::vector<CNode*> vars;
        CollectVars(info, op, vars);
        for (CNode* v : vars)
          node.unknownDefs.push_back(keyOf(v));
      }
    // A call of a subroutine of the program may change what any subroutine defines.
    if (procedureCalls.count(stmt))
      for (unsigned k : subroutineKeys) {
        // There is no variable at the call that stands for the key, hence the null. If the
        // statement defines the key itself, that definition is kept, and the entry in unknownDefs
        // still makes it "not constant".
        addDef(k, nullptr);
        node.unknownDefs.push_back(k);
      }
    // Sorted, for IsUnknownDef's binary search.
    std::sort(node.unknownDefs.begin(), node.unknownDefs.end());
    node.unknownDefs.erase(std::unique(node.unknownDefs.begin(), node.unknownDefs.end()),
                           node.unknownDefs.end());
  }
  // Entry definitions are made last, when all keys are known. Each key gets one, so a use that no
  // statement definition reaches still has something to refer to.
  for (unsigned k : m_keyOrder)
    m_entryDefs[k] = NewDef(SSADef::kEntry, k, m_entry, nullptr);
}

// Finds the nodes the entry reaches and the immediate dominator of each. Unreached nodes keep
// reachable unset, and the later steps pass over them.
void InProcReachDefCP::Dominators() {
  const int n = static_cast<int>(m_nodes.size());
  if (m_entry < 0)
    return;
  // Reverse postorder over what the entry reaches, without recursion.
  std::vector<int> post;
  std::vector<char> seen(static_cast<size_t>(n), 0);
  std::vector<std::pair<int, size_t>> stack{{m_entry, 0}};
  seen[static_cast<size_t>(m_entry)] = 1;
  while (!stack.empty()) {
    // Both names refer into the stack, so the successor index is advanced before emplace_back,
    // which may move the frames.
    auto& [v, i] = stack.back();
    const auto& succs = m_nodes[static_cast<size_t>(v)].succs;
    if (i < succs.size()) {
      const int s = succs[i++];
      if (s >= 0 && !seen[static_cast<size_t>(s)]) {
        seen[static_cast<size_t>(s)] = 1;
        stack.emplace_back(s, 0);
      }
    } else {
      post.push_back(v);
      stack.pop_back();
    }
  }
  // For a diamond 0 to 1 and 2, both to 3, the nodes finish as 3, 1, 2, 0, which gives the order
  // 0, 2, 1, 3. Apart from back edges, a node comes after its predecessors.
  m_rpo.assign(post.rbegin(), post.rend());
  // Stays -1 for nodes the entry does not reach, and the loop over predecessors skips them by it.
  std::vector<int> order(static_cast<size_t>(n), -1);
  for (size_t i = 0; i < m_rpo.size(); ++i) {
    order[static_cast<size_t>(m_rpo[i])] = static_cast<int>(i);
    m_nodes[static_cast<size_t>(m_rpo[i])].reachable = true;
  }
  // The iterative dominator algorithm over reverse postorder numbers.
  auto& entry = m_nodes[static_cast<size_t>(m_entry)];
  // While iterating, the entry is its own dominator: that marks it as processed and gives both
  // climbs in intersect a common end.
  entry.idom = m_entry;
  // Finds the nearest common dominator: whichever node has the higher number climbs. In the
  // diamond above, intersect(1, 2) moves 1 (number 2) to 0, then 2 (number 1) to 0, and returns 0.
  auto intersect = [&](int a, int b) {
    while (a != b) {
      while (order[static_cast<size_t>(a)] > order[static_cast<size_t>(b)])
        a = m_nodes[static_cast<size_t>(a)].idom;
      while (order[static_cast<size_t>(b)] > order[static_cast<size_t>(a)])
        b = m_nodes[static_cast<size_t>(b)].idom;
    }
    return a;
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 1; i < m_rpo.size(); ++i) {
      const int b = m_rpo[i];
      int idom = -1;
      for (int p : m_nodes[static_cast<size_t>(b)].preds) {
        // A predecessor over a back edge has no dominator yet in the first pass. It is left out
        // now and taken into account in the next pass.
        if (p < 0 || order[static_cast<size_t>(p)] < 0 || m_nodes[static_cast<size_t>(p)].idom < 0)
          continue;
        idom = idom < 0 ? p : intersect(p, idom);
      }
      if (idom >= 0 && m_nodes[static_cast<size_t>(b)].idom != idom) {
        m_nodes[static_cast<size_t>(b)].idom = idom;
        changed = true;
      }
    }
  }
  // Back to -1, so that walks up the dominator tree, here and in ReachingDef, end after the entry.
  entry.idom = -1;
}

// Puts a merge wherever different definitions of a key can meet, using the iterated dominance
// frontier. Merges are made only for keys that some statement of the procedure uses.
void InProcReachDefCP::PlaceMerges() {
  const size_t n = m_nodes.size();
  if (m_entry < 0)
    return;
  // Dominance frontiers.
  std::vector<DFAList<int>> frontier(n);
  for (size_t b = 0; b < n; ++b) {
    const SSANode& node = m_nodes[b];
    if (!node.reachable || node.preds.size() < 2)
      continue;
    for (int p : node.preds) {
      if (p < 0 || !m_nodes[static_cast<size_t>(p)].reachable)
        continue;
      // Each node from the predecessor up to, but not including, the dominator of b has b in its
      // frontier. In the diamond, 3 lands in the frontiers of 1 and 2, and the walk stops at 0.
      for (int r = p; r >= 0 && r != node.idom; r = m_nodes[static_cast<size_t>(r)].idom) {
        auto& f = frontier[static_cast<size_t>(r)];
        // All entries for one b are made in a row, so looking at the last element is enough to
        // avoid a duplicate.
        if (f.empty() || f.back() != static_cast<int>(b))
          f.push_back(static_cast<int>(b));
        if (r == m_entry)
          break;
      }
    }
  }
  // Definition nodes per key, for the keys that are used here.
  std::vector<std::vector<int>> defNodes(m_keyOrder.size());
  for (size_t i = 0; i < n; ++i)
    for (const auto& d : m_nodes[i].defs)
      if (m_usedKeys.count(d.first))
        defNodes[static_cast<size_t>(m_defs[static_cast<size_t>(d.second)].keyId)].push_back(
            static_cast<int>(i));
  // Holding the stamp of the current key instead of a flag saves clearing both arrays for each
  // key.
  std::vector<int> placed(n, -1), queued(n, -1);
  int stamp = 0;
  for (size_t id = 0; id < m_keyOrder.size(); ++id) {
    if (defNodes[id].empty())
      continue;
    const unsigned key = m_keyOrder[id];
    ++stamp;
    std::vector<int> work = std::move(defNodes[id]);
    // The entry counts as a defining node, because each key has its entry definition there.
    work.push_back(m_entry);
    for (int w : work)
      queued[static_cast<size_t>(w)] = stamp;
    while (!work.empty()) {
      const int x = work.back();
      work.pop_back();
      if (!m_nodes[static_cast<size_t>(x)].reachable)
        continue;
      for (int y : frontier[static_cast<size_t>(x)]) {
        if (placed[static_cast<size_t>(y)] == stamp)
          continue;
        placed[static_cast<size_t>(y)] = stamp;
        SSANode& node = m_nodes[static_cast<size_t>(y)];
        const int d = NewDef(SSADef::kMerge, key, y, nullptr);
        // One argument per predecessor, at the same position as in preds. Rename fills them in,
        // and m_execEdge uses the same positions.
        m_defs[static_cast<size_t>(d)].args.assign(node.preds.size(), -1);
        node.merges.push_back(d);
        // A merge is itself a definition, so its node is queued for its own frontier unless it
        // already was for this key.
        if (queued[static_cast<size_t>(y)] != stamp) {
          queued[static_cast<size_t>(y)] = stamp;
          work.push_back(y);
        }
      }
    }
  }
}

// Walks the dominator tree with one stack of definitions per key; the top is the definition that
// is current at that point. This links uses and merge arguments to definitions, and definitions
// back to their users.
void InProcReachDefCP::Rename() {
  if (m_entry < 0)
    return;
  const size_t n = m_nodes.size();
  std::vector<DFAList<int>> children(n);
  for (size_t i = 0; i < n; ++i)
    if (m_nodes[i].reachable && m_nodes[i].idom >= 0)
      children[static_cast<size_t>(m_nodes[i].idom)].push_back(static_cast<int>(i));
  // One stack of definitions per key, by the key's dense number.
  std::vector<std::vector<int>> stacks(m_keyOrder.size());
  // The entry definition lies at the bottom. Frames pop only what they pushed, so it is never
  // removed.
  for (size_t id = 0; id < m_keyOrder.size(); ++id)
    stacks[id].push_back(m_entryDefs[m_keyOrder[id]]);
  auto top = [&](int id) {
    return id < 0 || stacks[static_cast<size_t>(id)].empty()
               ? -1
               : stacks[static_cast<size_t>(id)].back();
  };
  struct Frame {
    int node;
    size_t child;
    DFAList<int> pushed;
  };
  std::vector<Frame> frames;
  // The order inside is essential. Merges take effect before the statement, uses read before the
  // statement's own definitions are pushed, so x = x + 1 reads the old x, and successors see what
  // holds after it.
  auto enter = [&](int b) {
    Frame f{b, 0, {}};
    SSANode& node = m_nodes[static_cast<size_t>(b)];
    for (int d : node.merges) {
      const int id = m_defs[static_cast<size_t>(d)].keyId;
      stacks[static_cast<size_t>(id)].push_back(d);
      f.pushed.push_back(id);
    }
    for (size_t u = 0; u < node.uses.size(); ++u) {
      const int d = top(node.useIds[u]);
      node.uses[u].second = d;
      if (d >= 0)
        m_defs[static_cast<size_t>(d)].stmtUsers.push_back(b);
    }
    for (const auto& def : node.defs) {
      const int id = m_defs[static_cast<size_t>(def.second)].keyId;
      stacks[static_cast<size_t>(id)].push_back(def.second);
      f.pushed.push_back(id);
    }
    for (int s : node.succs) {
      if (s < 0)
        continue;
      SSANode& succ = m_nodes[static_cast<size_t>(s)];
      for (int m : succ.merges) {
        SSADef& merge = m_defs[static_cast<size_t>(m)];
        // The same predecessor may occur at several positions, and all are filled. If the
        // successor is listed twice too, the second round finds them set, so the merge is not
        // recorded twice as a user.
        for (size_t j = 0; j < succ.preds.size(); ++j)
          if (succ.preds[j] == b && merge.args[j] < 0) {
            const int d = top(merge.keyId);
            merge.args[j] = d;
            if (d >= 0) {
              // mergeUsers and mergeArgs run in parallel: the same index gives the merge and the
              // argument position in it.
              m_defs[static_cast<size_t>(d)].mergeUsers.push_back(m);
              m_defs[static_cast<size_t>(d)].mergeArgs.push_back(static_cast<int>(j));
            }
          }
      }
    }
    frames.push_back(std::move(f));
  };
  enter(m_entry);
  while (!frames.empty()) {
    Frame& f = frames.back();
    const auto& kids = children[static_cast<size_t>(f.node)];
    if (f.child < kids.size()) {
      // The child index is advanced first, since enter appends to frames and the reference f must
      // not be used afterwards.
      const int next = kids[f.child++];
      enter(next);
      continue;
    }
    // Leaving a subtree restores the stacks, so a sibling sees only the definitions of its
    // dominators.
    for (int id : f.pushed)
      stacks[static_cast<size_t>(id)].pop_back();
    frames.pop_back();
  }
}

// Gives the definition that holds just before the statement of the node runs, so the node's own
// definitions are not considered. Keys that nothing here uses give -1, since no merges were placed
// for them.
int InProcReachDefCP::ReachingDef(int node, unsigned key) const {
  if (node < 0 || node >= static_cast<int>(m_nodes.size()) || !m_usedKeys.count(key))
    return -1;
  const SSANode& self = m_nodes[static_cast<size_t>(node)];
  for (const auto& u : self.uses)
    if (u.first == key)
      return u.second;
  for (int m : self.merges)
    if (m_defs[static_cast<size_t>(m)].key == key)
      return m;
  // If two definitions could meet on the way, a merge would have been placed, so the nearest
  // dominator with a definition decides.
  for (int b = self.idom; b >= 0; b = m_nodes[static_cast<size_t>(b)].idom) {
    const SSANode& dom = m_nodes[static_cast<size_t>(b)];
    // A statement's own definition comes after the merges at its node, so it is looked at first.
    for (const auto& d : dom.defs)
      if (d.first == key)
        return d.second;
    for (int m : dom.merges)
      if (m_defs[static_cast<size_t>(m)].key == key)
        return m;
  }
  return EntryDef(key);
}

// Works in two rounds: first the facts that span the program, which every procedure's analysis
// needs complete, then one InProcReachDefCP per procedure that has a graph.
void ProgReachDefInfoCP::Compute() {
  CmnProgCFGBuilder* cfg = m_dfa->GetCFG();
  CmnProgVarUsageInfo* usage = m_dfa->GetProgVarUsage();
  CmnRuntime* runtime = m_dfa->GetRuntime();
  CmnTreeQueries* info = m_dfa->GetTreeQueries();
  if (!cfg || !usage || !runtime || !info)
    return;
  // The keys that subroutines define, and the calls of procedures of the program.
  CallGraphNode* main = cfg->GetMainNode();
  std::unordered_set<unsigned> subroutineKeys;
  std::unordered_set<CNode*> procedureCalls;
  std::unordered_set<std::string> procNames;
  for (CNode* proc : cfg->Procedures()) {
    procNames.insert(info->GetProcName(proc).str());
    if (main && proc == main->proc)
      continue;
    CmnVarUsageInfo* u = usage->GetProcUsage(proc);
    if (!u)
      continue;
    for (const auto& s : u->Statements())
      for (CNode* v : s->defVars)
        subroutineKeys.insert(runtime->FindVarKey(v));
  }
  for (CNode* site : cfg->CallSiteOrder())
    if (auto* calls = cfg->CallsAt(site))
      for (CNode* call : *calls) {
        // Only calls whose callee carries the name of a procedure in the program count, so all
        // names have to be gathered before this loop.
        const String name = info->GetCalleeName(call);
        if (!name.empty() && procNames.count(name.str()))
          procedureCalls.insert(call);
      }
  for (CNode* proc : cfg->Procedures()) {
    CFGraphType* g = cfg->GetCFG(proc);
    if (!g || m_procs.count(proc))
      continue;
    m_order.push_back(proc);
    m_procs[proc] = std::make_unique<InProcReachDefCP>(proc, g, usage->GetProcUsage(proc), runtime,
                                                       subroutineKeys, procedureCalls);
  }
}

InProcReachDefCP* ProgReachDefInfoCP::GetProc(CNode* proc) const {
  auto it = m_procs.find(proc);
  return it == m_procs.end() ? nullptr : it->second.get();
}

// ---- def-use sites ----------------------------------------------------------------------------

namespace {
const DFAList<DefUseSite*> kNoSites;
} // namespace

// Makes one site per key defined or used at each node. The pointer to the reaching definitions is
// kept, so those must outlive this object.
InProcDefUse::InProcDefUse(InProcReachDefCP* reach) : m_reach(reach) {
  CFGraphType* g = reach->GetGraph();
  const auto& nodes = reach->Nodes();
  m_defSites.resize(nodes.size());
  m_useSites.resize(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    CNode* stmt = g->GetNode(static_cast<int>(i));
    for (const auto& [k, d] : nodes[i].defs) {
      // Pointers to earlier sites are kept while more are appended, so m_sites has to be a
      // container whose elements stay in place.
      m_sites.emplace_back(stmt, reach->Defs()[static_cast<size_t>(d)].var, k, true, d);
      m_defSites[i].push_back(&m_sites.back());
    }
    // The site carries the first occurrence of the key in the statement as its variable; further
    // occurrences get no site of their own.
    for (const auto& [k, d] : nodes[i].uses) {
      CNode* var = nullptr;
      for (const auto& uv : nodes[i].useVars)
        if (uv.second == k) {
          var = uv.first;
          break;
        }
      m_sites.emplace_back(stmt, var, k, false, d);
      m_useSites[i].push_back(&m_sites.back());
    }
  }
}

const DFAList<DefUseSite*>& InProcDefUse::GetDefSites(CNode* stmt) const {
  const int i = m_reach->GetGraph()->GetIndex(stmt);
  return i < 0 ? kNoSites : m_defSites[static_cast<size_t>(i)];
}

const DFAList<DefUseSite*>& InProcDefUse::GetUseSites(CNode* stmt) const {
  const int i = m_reach->GetGraph()->GetIndex(stmt);
  return i < 0 ? kNoSites : m_useSites[static_cast<size_t>(i)];
}

// Follows the definition to its direct users and through merges to the users of those. The answer
// is stored in the site, so the walk is done once per definition; a site that is a use gives an
// empty list.
const DFAList<DefUseSite*>& InProcDefUse::GetReachedUses(DefUseSite* def) {
  if (!def || !def->m_def)
    return kNoSites;
  if (def->m_usesKnown)
    return def->m_uses;
  def->m_usesKnown = true;
  const auto& defs = m_reach->Defs();
  std::vector<int> nodes;
  // Merges around a loop can feed each other, and without this set the walk would not end.
  std::unordered_set<int> seen{def->m_ssa};
  std::vector<int> work{def->m_ssa};
  while (!work.empty()) {
    const SSADef& d = defs[static_cast<size_t>(work.back())];
    work.pop_back();
    for (int u : d.stmtUsers)
      nodes.push_back(u);
    for (int m : d.mergeUsers)
      if (seen.insert(m).second)
        work.push_back(m);
  }
  // Puts the uses in the order of the graph's indexes, whatever order the merges were walked in.
  std::sort(nodes.begin(), nodes.end());
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  for (int n : nodes)
    for (DefUseSite* u : m_useSites[static_cast<size_t>(n)])
      if (u->m_key == def->m_key)
        def->m_uses.push_back(u);
  return def->m_uses;
}

// Needs the reaching definitions computed already, as it makes sites only for the procedures
// listed there.
void ProgDDG_CP::Compute() {
  ProgReachDefInfoCP* reach = m_dfa->GetReachDef();
  if (!reach)
    return;
  for (CNode* proc : reach->Procedures())
    m_procs[proc] = std::make_unique<InProcDefUse>(reach->GetProc(proc));
}

InProcDefUse* ProgDDG_CP::GetProcDefUse(CNode* proc) const {
  auto it = m_procs.find(proc);
  return it == m_procs.end() ? nullptr : it->second.get();
}

// ---- propagation ------------------------------------------------------------------------------

InProcCPInfo::InProcCPInfo(CommonDFA* dfa, InProcReachDefCP* reach, bool main)
    : m_dfa(dfa), m_reach(reach), m_main(main), m_nan(RTConst::GetNaN()) {
  const size_t n = reach->Nodes().size();
  // One value per definition, all starting as undefined. The edge flags below are per node and
  // predecessor position.
  m_values.resize(reach->Defs().size());
  m_exec.assign(n, 0);
  m_queued.assign(n, 0);
  m_execEdge.resize(n);
  m_changedArgs.resize(n);
  for (size_t i = 0; i < n; ++i)
    m_execEdge[i].assign(reach->Nodes()[i].preds.size(), 0);
  // The condition of an IF is the operand of it that the usage marked as a condition.
  CmnTreeQueries* info = dfa->GetTreeQueries();
  CmnVarUsageInfo* usage = reach->GetUsage();
  if (info && usage) {
    m_conditions.assign(n, nullptr);
    for (size_t b = 0; b < n; ++b) {
      const StmtUsage* s = usage->GetStmtAt(reach->GetGraph(), static_cast<int>(b));
      if (!s || !info->IsIfStmt(s->stmt))
        continue;
      for (CNode* op : s->useOps)
        if (usage->ConditionOperands().count(op)) {
          m_conditions[b] = op;
          break;
        }
    }
  }
}

InProcCPInfo::~InProcCPInfo() {
  m_nan->Release();
}

// Runs fn once for every combination of input values, with the combination laid out in the shared
// memory. Returns false without running fn at all when there are more than CombinationCap; the
// caller must then assume "not constant". Without inputs fn runs once, on an empty memory.
template <class Fn> bool InProcCPInfo::ForEachCombination(const std::vector<Input>& inputs, Fn fn) {
  size_t total = 1;
  std::vector<size_t> counts;
  for (const Input& in : inputs) {
    // "Not constant" takes one more place after the constants. For {1,2} that is also "not
    // constant" the count is 3: picks 0 and 1 give the constants, pick 2 gives NaN.
    size_t c = in.value->Constants().size() + (in.value->isNonconst() ? 1 : 0);
    if (c == 0)
      c = 1; // undefined: nothing in the memory
    counts.push_back(c);
    total *= c;
    if (total > CPCfg.CombinationCap)
      return false;
  }
  ValueMap& memory = m_dfa->Memory();
  std::vector<size_t> pick(inputs.size(), 0);
  for (size_t step = 0; step < total; ++step) {
    // Nothing that the previous run stored may leak into this combination.
    ReleaseValues(memory);
    ReleaseValues(m_dfa->ExprValues());
    for (size_t i = 0; i < inputs.size(); ++i) {
      const LatticeValue& v = *inputs[i].value;
      if (pick[i] < v.Constants().size())
        PutValue(memory, inputs[i].key, v.Constants()[pick[i]]->AddRef());
      else if (v.isNonconst())
        PutValue(memory, inputs[i].key, m_nan->AddRef());
    }
    fn();
    // Counts up like an odometer, first input fastest. With counts 2 and 3 the picks are (0,0),
    // (1,0), (0,1), (1,1), (0,2), (1,2).
    for (size_t i = 0; i < inputs.size(); ++i) {
      if (++pick[i] < counts[i])
        break;
      pick[i] = 0;
    }
  }
  return true;
}

// Joins a value into a definition and, only if it grew, queues those who read it. Users not
// executable yet are not queued; MarkEdge queues them once an edge reaches them.
void InProcCPInfo::Grow(int def, const LatticeValue& v) {
  if (!m_values[static_cast<size_t>(def)].Join(v))
    return;
  const SSADef& d = m_reach->Defs()[static_cast<size_t>(def)];
  for (int u : d.stmtUsers)
    if (m_exec[static_cast<size_t>(u)] && !m_queued[static_cast<size_t>(u)]) {
      m_queued[static_cast<size_t>(u)] = 1;
      m_work.push_back(u);
    }
  for (size_t k = 0; k < d.mergeUsers.size(); ++k) {
    const int m = d.mergeUsers[k];
    const int node = m_reach->Defs()[static_cast<size_t>(m)].node;
    // Recorded even if the node is not executable yet. Visit drops arguments whose edge is not,
    // and MarkEdge enters them again when the edge opens.
    m_changedArgs[static_cast<size_t>(node)].emplace_back(m, d.mergeArgs[k]);
    if (m_exec[static_cast<size_t>(node)] && !m_queued[static_cast<size_t>(node)]) {
      m_queued[static_cast<size_t>(node)] = 1;
      m_work.push_back(node);
    }
  }
}

// Makes the edge executable and queues its target. An edge is marked only once, so a repeated call
// changes nothing and queues nothing.
void InProcCPInfo::MarkEdge(int from, int to) {
  if (to < 0)
    return;
  const auto& preds = m_reach->Nodes()[static_cast<size_t>(to)].preds;
  bool changed = false;
  for (size_t j = 0; j < preds.size(); ++j)
    if (preds[j] == from && !m_execEdge[static_cast<size_t>(to)][j]) {
      m_execEdge[static_cast<size_t>(to)][j] = 1;
      changed = true;
      // Every merge here takes what reaches it along the new edge.
      for (int m : m_reach->Nodes()[static_cast<size_t>(to)].merges)
        m_changedArgs[static_cast<size_t>(to)].emplace_back(m, static_cast<int>(j));
    }
  if (!changed)
    return;
  m_exec[static_cast<size_t>(to)] = 1;
  if (!m_queued[static_cast<size_t>(to)]) {
    m_queued[static_cast<size_t>(to)] = 1;
    m_work.push_back(to);
  }
}

bool InProcCPInfo::IsUnknownDef(const SSANode& node, unsigned key) {
  return std::binary_search(node.unknownDefs.begin(), node.unknownDefs.end(), key);
}

// Brings one node up to date: joins its merges, interprets the statement for each combination of
// input values, grows its definitions, and marks the outgoing edges that can be taken.
void InProcCPInfo::Visit(int b) {
  const SSANode& node = m_reach->Nodes()[static_cast<size_t>(b)];
  const auto& defs = m_reach->Defs();
  // Merges join the arguments that changed (or whose edge became executable) since the last
  // visit; what they joined before stays joined, values only grow.
  DFAList<std::pair<int, int>> changed;
  // Taken out first, because Grow may add new entries for this same node while the loop runs; they
  // wait for the next visit.
  changed.swap(m_changedArgs[static_cast<size_t>(b)]);
  for (const auto& [m, j] : changed) {
    const SSADef& merge = defs[static_cast<size_t>(m)];
    const int arg =
        j >= 0 && j < static_cast<int>(merge.args.size()) ? merge.args[static_cast<size_t>(j)] : -1;
    if (arg < 0 || !m_execEdge[static_cast<size_t>(b)][static_cast<size_t>(j)])
      continue;
    const LatticeValue value = m_values[static_cast<size_t>(arg)];
    Grow(m, value);
  }
  CNode* stmt = m_reach->GetGraph()->GetNode(b);
  CNode* condition =
      static_cast<size_t>(b) < m_conditions.size() ? m_conditions[static_cast<size_t>(b)] : nullptr;
  if (!node.defs.empty() || condition) {
    std::vector<Input> inputs;
    // The inputs point straight into m_values, so nothing there may change while combinations run.
    // Results are therefore collected apart and passed to Grow afterwards.
    for (const auto& [k, d] : node.uses)
      if (d >= 0)
        inputs.push_back({k, &m_values[static_cast<size_t>(d)]});
    std::vector<LatticeValue> results(node.defs.size());
    bool sawTrue = false, sawFalse = false, sawOther = false;
    CmnRTInterpreter* interpreter = m_dfa->GetInterpreter();
    CmnRuntime* runtime = m_dfa->GetRuntime();
    const bool done = ForEachCombination(inputs, [&] {
      ValueMap& memory = m_dfa->Memory();
      if (!node.defs.empty()) {
        // A variable the statement only defines reads as unknown, so a statement the
        // interpreter does not follow leaves it unknown rather than stale.
        for (const auto& [k, d] : node.defs)
          if (!FindValue(memory, k))
            PutValue(memory, k, m_nan->AddRef());
        NodeRef ref(stmt);
        // A variable that the statement sets without the interpreter computing it holds
        // nothing that was collected before: its value is only "not constant".
        const bool computed = interpreter->Interpret(&ref);
        // With x = x + 1 and x in {1,2}, the two runs leave 2 and 3 in the memory, and the result
        // becomes {2,3}.
        for (size_t i = 0; i < node.defs.size(); ++i) {
          RTConst* v = computed && !IsUnknownDef(node, node.defs[i].first)
                           ? FindValue(memory, node.defs[i].first)
                           : nullptr;
          results[i].AddConstant((v ? v : m_nan)->AddRef());
        }
      }
      if (condition) {
        NodeRef ref(condition);
        interpreter->Interpret(&ref);
        RTConst* v = FindValue(m_dfa->ExprValues(), runtime->FindSpecialKey(condition));
        if (v && v->IsValue() && v->isTrue())
          sawTrue = true;
        else if (v && v->IsValue() && v->isFalse())
          sawFalse = true;
        else
          sawOther = true;
      }
    });
    for (size_t i = 0; i < node.defs.size(); ++i) {
      // The constants gathered are thrown away here, since with unknown definitions or too many
      // combinations they would say nothing reliable.
      if (!done || IsUnknownDef(node, node.defs[i].first)) {
        results[i] = LatticeValue();
        results[i].SetNonconst();
      }
      Grow(node.defs[i].second, results[i]);
    }
    // A branch is left out only if every combination gave the same answer. If a later visit sees
    // the other one, the other edge is marked then; marks are never taken back.
    if (condition && done && !sawOther && sawTrue != sawFalse) {
      CNode* trueTarget = nullptr;
      auto& tb = m_reach->GetGraph()->TrueBranches();
      auto it = tb.find(stmt);
      if (it != tb.end())
        trueTarget = it->second;
      const int t = m_reach->GetGraph()->GetIndex(trueTarget);
      if (t >= 0) {
        // With the true target 5 and successors 5 and 8, a true condition marks 5, and a false one
        // marks 8.
        for (int s : node.succs)
          if ((s == t) == sawTrue)
            MarkEdge(b, s);
        return;
      }
    }
  }
  for (int s : node.succs)
    MarkEdge(b, s);
}

// Runs the work list of one procedure until it is empty. It ends because edges are marked once and
// each value can grow only a limited number of times.
void InProcCPInfo::Propagate() {
  const int entry = m_reach->EntryIndex();
  if (entry < 0)
    return;
  ProgCPInfo* cp = m_dfa->GetCP();
  for (size_t d = 0; d < m_reach->Defs().size(); ++d) {
    const SSADef& def = m_reach->Defs()[d];
    if (def.kind != SSADef::kEntry)
      continue;
    // An entry definition takes the value EntryValue supplies. Failing that, it is "not constant"
    // in a subroutine, whose callers may have set anything, and stays undefined in the main
    // procedure.
    CNode* var = m_reach->KeyVar(def.key);
    LatticeValue seeded;
    if (cp && var && cp->EntryValue(m_reach->GetProc(), var, seeded))
      m_values[d] = seeded;
    else if (!m_main)
      m_values[d].SetNonconst();
  }
  // No edge leads into the start of the procedure, so the entry is made executable by hand.
  m_exec[static_cast<size_t>(entry)] = 1;
  m_queued[static_cast<size_t>(entry)] = 1;
  m_work.push_back(entry);
  // The work list meets the nodes about in the order of their statements, whose records and
  // nodes lie far apart in a large program: those of the nodes queued a few places behind the one
  // in hand are asked for while it is visited, the records first, then what they point to.
  constexpr size_t kRecordsAhead = 4, kListsAhead = 2;
  const auto& nodes = m_reach->Nodes();
  CFGraphType* graph = m_reach->GetGraph();
  while (!m_work.empty()) {
    if (m_work.size() > kRecordsAhead) {
      const int w = m_work[kRecordsAhead];
      PrefetchLines(&nodes[static_cast<size_t>(w)], sizeof(SSANode));
      if (CNode* stmt = graph->GetNode(w))
        PrefetchNodeAt(reinterpret_cast<uintptr_t>(stmt));
    }
    if (m_work.size() > kListsAhead) {
      const int w = m_work[kListsAhead];
      const SSANode& next = nodes[static_cast<size_t>(w)];
      __builtin_prefetch(next.uses.data());
      __builtin_prefetch(next.defs.data());
      __builtin_prefetch(next.succs.data());
      __builtin_prefetch(m_execEdge[static_cast<size_t>(w)].data());
      if (CNode* stmt = graph->GetNode(w))
        PrefetchSubNodes(stmt);
    }
    const int b = m_work.front();
    m_work.pop_front();
    // Cleared before the visit, so that a node whose own inputs grow during it can be queued
    // again.
    m_queued[static_cast<size_t>(b)] = 0;
    Visit(b);
  }
  ReleaseValues(m_dfa->Memory());
  ReleaseValues(m_dfa->ExprValues());
}

// Works out what an expression can be just before statement b, from the finished values of the
// propagation. An empty result means that no value was found.
LatticeValue InProcCPInfo::Evaluate(int b, CNode* expr) {
  LatticeValue result;
  CmnTreeQueries* info = m_dfa->GetTreeQueries();
  CmnRuntime* runtime = m_dfa->GetRuntime();
  CmnRTInterpreter* interpreter = m_dfa->GetInterpreter();
  if (!expr || !info || !runtime || !interpreter)
    return result;
  std::vector<CNode*> vars;
  CollectVars(info, expr, vars);
  std::vector<Input> inputs;
  // Stands in for variables without a reaching definition here, which must not be taken for
  // undefined.
  LatticeValue unknown;
  unknown.SetNonconst();
  for (CNode* v : vars) {
    const unsigned k = runtime->FindVarKey(v);
    // One input per key, or the two occurrences in a + a would be varied independently.
    if (std::any_of(inputs.begin(), inputs.end(), [&](const Input& in) { return in.key == k; }))
      continue;
    const int d = m_reach->ReachingDef(b, k);
    inputs.push_back({k, d >= 0 ? &m_values[static_cast<size_t>(d)] : &unknown});
  }
  const bool done = ForEachCombination(inputs, [&] {
    NodeRef ref(expr);
    interpreter->Interpret(&ref);
    RTConst* v = FindValue(m_dfa->ExprValues(), runtime->FindSpecialKey(expr));
    if (v)
      result.AddConstant(v->AddRef());
  });
  if (!done)
    result.SetNonconst();
  ReleaseValues(m_dfa->Memory());
  ReleaseValues(m_dfa->ExprValues());
  return result;
}

ProgCPInfo::ProgCPInfo(CommonDFA* dfa, int type) : m_dfa(dfa), m_type(type) {}
ProgCPInfo::~ProgCPInfo() = default;

// Analyzes the procedures one by one and records for each statement which procedure and node
// answer for it.
void ProgCPInfo::Propagate() {
  ProgReachDefInfoCP* reach = m_dfa->GetReachDef();
  CmnProgCFGBuilder* cfg = m_dfa->GetCFG();
  if (!reach || !cfg)
    return;
  CallGraphNode* main = cfg->GetMainNode();
  for (CNode* proc : reach->Procedures()) {
    InProcReachDefCP* r = reach->GetProc(proc);
    auto cp = std::make_unique<InProcCPInfo>(m_dfa, r, main && main->proc == proc);
    // A procedure that the main procedure never calls never runs.
    CallGraphNode* node = cfg->FindCallGraphNode(proc);
    // A skipped procedure still gets its object and index entries; none of its nodes is
    // executable, so its statements are reported as unreachable.
    if (!node || !node->unreachable)
      cp->Propagate();
    CFGraphType* g = r->GetGraph();
    for (int i = 0; i < g->GetOperatorsNum(); ++i)
      if (CNode* stmt = g->GetNode(i)) {
        bool added = false;
        // A statement that stands in several graphs stays with the first procedure that listed it.
        auto& at = m_stmtIndex.Get(stmt, &added);
        if (added)
          at = {cp.get(), i};
      }
    // A procedure's own node also stands in the graph of the procedure around it; it answers for
    // its own graph, where it is the entry.
    m_stmtIndex.Get(proc) = {cp.get(), g->GetIndex(g->GetEntry())};
    m_order.push_back(proc);
    // Moving the pointer does not move the object, so the addresses stored in m_stmtIndex stay
    // good.
    m_procs[proc] = std::move(cp);
  }
}

InProcCPInfo* ProgCPInfo::GetProcCP(CNode* proc) const {
  auto it = m_procs.find(proc);
  return it == m_procs.end() ? nullptr : it->second.get();
}

// On failure proc and node are left as they were, so callers set them beforehand.
bool ProgCPInfo::Locate(CNode* stmt, InProcCPInfo*& proc, int& node) const {
  const auto* at = stmt ? m_stmtIndex.Find(stmt) : nullptr;
  if (!at)
    return false;
  proc = at->first;
  node = at->second;
  return true;
}

// A statement that is in no graph counts as unreachable, and so does null.
bool ProgCPInfo::IsUnreachable(CNode* stmt) const {
  InProcCPInfo* proc = nullptr;
  int node = -1;
  return !Locate(stmt, proc, node) || !proc->IsExecutable(node);
}

// Returns true only with a value. A false result with dead set means the statement never runs;
// with dead clear, there was no statement or no expression to evaluate.
bool ProgCPInfo::GetExprValue(CNode* stmt, CNode* expr, LatticeValue*& value, bool& dead) {
  value = nullptr;
  InProcCPInfo* proc = nullptr;
  int node = -1;
  if (!Locate(stmt, proc, node)) {
    // A statement outside every graph is never executed.
    dead = stmt != nullptr;
    return false;
  }
  if (!proc->IsExecutable(node)) {
    dead = true;
    return false;
  }
  dead = false;
  if (!expr)
    return false;
  // The answer is stored in m_results, so the pointer handed out does not refer to a temporary.
  // Each call evaluates anew and adds another entry.
  m_results.push_back(proc->Evaluate(node, expr));
  value = &m_results.back();
  return true;
}

// ---- driver -----------------------------------------------------------------------------------

namespace {
// The maps handed to the runtime of the latest run: the runtime outlives its driver, so they
// stay until the next run replaces them.
struct RuntimeMaps {
  NodeIntMap aliases;
  NodeIntMap second;
  DeclSeqMap declSequences{CompareNodes, GetKeyFromNode};
};
std::unique_ptr<RuntimeMaps>& LatestRuntimeMaps() {
  // The holder itself is never destroyed, so the maps are still there while the program shuts
  // down.
  static auto* maps = new std::unique_ptr<RuntimeMaps>();
  return *maps;
}
const std::vector<CNode*> kNoProcedures;
} // namespace

CommonDFA::CommonDFA(const String& name) : m_name(name) {}

// Takes the parts down in reverse order of use: the def-use sites point to the reaching
// definitions, and those to the graphs and the usage. The values go before the interpreter that
// was given their maps.
CommonDFA::~CommonDFA() {
  m_cp.reset();
  ReleaseValues(m_exprValues);
  ReleaseValues(m_memory);
  ReleaseValues(m_nodeValues);
  m_interpreter.reset();
  m_ddg.reset();
  m_reach.reset();
  m_usage.reset();
  m_alias.reset();
  m_cfg.reset();
  m_treeInfo.reset();
}

// Null until ExecCP has created the part, and also if the part created is not of the constant
// propagation kind.
ProgReachDefInfoCP* CommonDFA::GetReachDef() const {
  return dynamic_cast<ProgReachDefInfoCP*>(m_reach.get());
}

ProgDDG_CP* CommonDFA::GetDDG() const {
  return dynamic_cast<ProgDDG_CP*>(m_ddg.get());
}

const std::vector<CNode*>& CommonDFA::GetUsageProcedures() const {
  return m_usage ? m_usage->Procedures() : kNoProcedures;
}

CmnVarUsageInfo* CommonDFA::GetVarUsage(CNode* proc) const {
  return m_usage ? m_usage->GetProcUsage(proc) : nullptr;
}

InProcDefUse* CommonDFA::GetDefUse(CNode* proc) const {
  ProgDDG_CP* ddg = GetDDG();
  return ddg ? ddg->GetProcDefUse(proc) : nullptr;
}

// Builds and runs the whole analysis once. Later calls return the first result, whatever program
// they are given.
ProgCPInfo* CommonDFA::ExecCP(CNode* program) {
  if (m_ran)
    return m_cp.get();
  m_ran = true;
  m_treeInfo.reset(CreateTreeInfo(program));
  // Set before the other parts are created, since code such as Collect asks for the current
  // instance instead of being handed one.
  CmnTreeInfo::SetInstance(m_treeInfo.get());
  m_cfg.reset(CreateCFG(program));
  m_alias.reset(CreateAliasAnalyzer());
  if (m_alias)
    m_alias->Analyze();
  m_usage.reset(CreateVarUsageInfo());
  if (m_usage)
    m_usage->Gather();

  auto maps = std::make_unique<RuntimeMaps>();
  if (m_alias) {
    int index = 0;
    // Only aliased declarations get a number, without gaps: of a, b, c with a and c aliased, a
    // gets 0 and c gets 1.
    for (CNode* decl : m_alias->Declarations())
      if (m_alias->IsAliased(decl))
        maps->aliases[decl] = index++;
  }
  m_runtime = CreateRuntime(&maps->aliases, &maps->second, &maps->declSequences);
  // The runtime has the addresses of the new maps by now, and moving the owner does not change
  // them. Only here are the maps of the previous run freed.
  LatestRuntimeMaps() = std::move(maps);
  if (m_runtime) {
    m_runtime->GetPool();
    // The interpreter works directly on the maps of this object. That is how propagation hands it
    // inputs and reads back results.
    m_interpreter.reset(
        m_runtime->AllocInterpreter(&m_exprValues, &m_memory, &m_nodeValues, &m_flags, &m_links));
  }

  m_reach.reset(CreateReachDefInfo());
  m_ddg.reset(CreateDDG());
  // Has to be stored before Propagate is called, because the analysis of each procedure asks GetCP
  // for entry values.
  m_cp.reset(CreateProgCP());
  // Without these parts nothing can be computed, and the caller gets the result object unfilled,
  // or null if none was created.
  if (!m_interpreter || !m_cfg || !m_usage)
    return m_cp.get();
  if (m_reach)
    m_reach->Compute();
  if (m_ddg)
    m_ddg->Compute();
  if (m_cp)
    m_cp->Propagate();
  return m_cp.get();
}

} // namespace krnl
