/*
 * Turns a parsed RPG program into one statement graph per procedure and one graph of calls between
 * procedures. The RpgProgram constructor wraps the procedures and indexes their variable
 * references straight from the trees. createFlowGraphs then has a CfgBuilder fill each procedure's
 * CCfg, collects the call sites and marks the procedures that no entry point reaches. The builder
 * walks statement lists backwards, handing each statement the set of nodes that follow it, and
 * joins subroutine ends to their call sites last. The graphs point into the tree and into the
 * program's node pool, so they must go before the pool does.
 */
#include "analysis/engine/rpgmodel/RpgProgram.h"

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "analysis/engine/kernel/Assert.h"

namespace krnl {

// Read only while graphs are being built, so an existing graph keeps its edges until
// createFlowGraphs(true).
EnskavolConfiguration EnskavolCfg;

void ReportGraphIndex(bool belowZero) {
  if (!DoDebug())
    _KS_ASSERT("graphutils\\BREGraph", belowZero ? 62 : 63,
               belowZero ? "index >= 0" : "index < (int)index2graphNode.size()");
}

BreGraphNode* CCfg::findNode(const CNode* stmt) const {
  auto it = m_index.find(stmt);
  return it == m_index.end() ? nullptr : getNode(it->second);
}
int CCfg::indexOf(const CNode* stmt) const {
  auto it = m_index.find(stmt);
  return it == m_index.end() ? -1 : it->second;
}
// Null means either that no true branch was recorded or that the recorded one was itself null.
CNode* CCfg::TrueSuccessor(const CNode* stmt) const {
  auto it = m_true.find(stmt);
  return it == m_true.end() ? nullptr : it->second;
}
// A statement outside the graph has index -1, for which getSuccessors gives its empty list, so the
// result is empty and no bad index reaches getNode.
std::vector<CNode*> CCfg::Successors(const CNode* stmt) const {
  std::vector<CNode*> out;
  for (int s : getSuccessors(indexOf(stmt)))
    out.push_back(getNode(s)->getData());
  return out;
}

// Builds one procedure's graph from its statement lists.
class CfgBuilder {
public:
  CfgBuilder(CCfg& g, CrpgProcedure* proc) : m_g(g), m_proc(proc) {}

  // Needs the PoolScope that createFlowGraphs opens, since the closing node is made with new and
  // nothing here deletes it. That node must exist before the first Seq call, because RETURN links
  // to it.
  void Build(bool mainline, CrpgSubroutine* inzsr) {
    m_g.m_root = Node(m_proc);
    auto* closing = new CrpgStmtEnd();
    closing->SetLine(m_proc->GetLine());
    m_closingStmt = closing;
    m_g.m_closing = Node(closing);
    Targets body = Seq(m_proc->GetBody(), {closing});
    Targets entry = body;
    // The root goes to *INZSR, and the body is stored as one of its return targets, so ENDSR leads
    // on to the calculations. Without an end there would be no way back, so the body stays the
    // entry.
    if (mainline && inzsr && inzsr->GetEnd()) {
      // *INZSR runs first and returns to the calculations.
      m_returns[inzsr].push_back(body);
      entry = {inzsr};
    }
    // The *ENTRY PLIST is where the parameters arrive.
    for (auto it = m_entryPlists.rbegin(); it != m_entryPlists.rend(); ++it) {
      // The list is in source order, and going through it from the back gives each PLIST its
      // follower: P1 and P2 become root -> P1 -> P2 -> entry.
      Node(*it);
      Link(*it, entry);
      entry = {*it};
    }
    Link(m_proc, entry);
    // By index, because walking a subroutine's body calls Seq, which may append to m_subrs and
    // would invalidate iterators.
    for (size_t i = 0; i < m_subrs.size(); ++i)
      Subroutine(m_subrs[i]);
    // Has to come last, as bodies walked above may still add call sites. Each ENDSR gets an edge
    // to the follower of every call, so a path may enter from one EXSR and leave after another.
    if (!EnskavolCfg.bNoSubroutineReturns)
      for (auto& [sr, sites] : m_returns)
        if (CrpgStmtEnd* end = sr->GetEnd())
          for (const Targets& t : sites)
            Link(end, t);
  }

private:
  using Targets = std::vector<CNode*>;
  // What ITER and LEAVE need to know about an enclosing loop; the back of m_loops is the innermost
  // one.
  struct Loop {
    CNode* test;
    Targets after;
  };

  // Safe to call repeatedly for one node, so a jump can link to a statement before the walk gets
  // to it. Indexes therefore follow first mention, not source order.
  int Node(CNode* n) {
    auto it = m_g.m_index.find(n);
    if (it != m_g.m_index.end())
      return it->second;
    int i = m_g.addNode(n);
    m_g.m_index[n] = i;
    return i;
  }
  // addEdge ignores an edge that is already there, so the order of the Link calls fixes the order
  // in which Successors answers.
  void Link(CNode* from, const Targets& to) {
    int f = Node(from);
    for (CNode* t : to)
      m_g.addEdge(f, Node(t));
  }
  static bool Conditioned(CNode* n) {
    auto* s = RpgAs<CrpgStatement>(n);
    return s && s->GetCondInds() && !s->GetCondInds()->IsEmpty();
  }

  // Links a list and returns the nodes where control enters it. It works from the last statement
  // to the first because each one needs its follower: for A, B with next {E} it links B -> E, then
  // A -> B, and returns {A}. An empty or null list returns next unchanged.
  Targets Seq(CSequence* list, Targets next) {
    std::vector<CNode*> items;
    for (NodeRef* r = list ? list->GetFirst() : nullptr; r; r = r->next)
      if (r->node)
        items.push_back(r->node);
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      CNode* s = *it;
      // next stays as it is, so the statement before a BEGSR leads to the one after the
      // subroutine.
      if (auto* sr = RpgAs<CrpgSubroutine>(s)) {
        m_subrs.push_back(sr); // reached only through EXSR and CASxx
        continue;
      }
      if (RpgAs<CrpgStatement>(s) && static_cast<CrpgStatement*>(s)->GetName() == "PLIST") {
        auto* n = RpgAs<CrpgConst>(static_cast<CrpgStatement*>(s)->GetFactor1());
        if (n && n->GetValue() == "*ENTRY") {
          m_entryPlists.insert(m_entryPlists.begin(), s);
          continue;
        }
      }
      // A conditioned statement adds its own followers to the entry set, so predecessors link past
      // it as well. With B and C conditioned in A, B, C, D, C's entry is {C, D} and B's is {B, C,
      // D}, so A gets edges to all three. The statement itself stays first, which the front()
      // calls for true successors rely on.
      Targets entry = Stmt(s, next);
      if (Conditioned(s) && !EnskavolCfg.bStatementsOnly)
        for (CNode* n : next)
          if (std::find(entry.begin(), entry.end(), n) == entry.end())
            entry.push_back(n);
      next = entry;
    }
    return next;
  }

  // Links s to its followers and returns {s} on every path; the bypass of a conditioned statement
  // is added by Seq.
  Targets Stmt(CNode* s, const Targets& next) {
    Node(s);
    if (auto* blk = RpgAs<CrpgBlock>(s))
      return Block(blk, next);
    // A resolved target replaces the fall-through edge; an unresolved one leaves the statement
    // leading to next.
    if (auto* g = RpgAs<CrpgStmtGoto>(s)) {
      if (NodeRef* t = g->GetTarget(); t && t->node)
        Link(s, {t->node});
      else
        Link(s, next);
      return {s};
    }
    if (RpgAs<CrpgStmtReturn>(s)) {
      Link(s, {m_closingStmt});
      return {s};
    }
    // No edge goes to next here. The follower is stored under the subroutine, and Build links it
    // from the ENDSR.
    if (auto* x = RpgAs<CrpgStmtExsr>(s)) {
      NodeRef* sr = x->GetSubroutine();
      if (sr && sr->node) {
        Link(s, {sr->node});
        m_returns[static_cast<CrpgSubroutine*>(sr->node)].push_back(next);
      } else {
        Link(s, next); // *PSSR or *INZSR called by name without one: nothing runs
      }
      return {s};
    }
    // m_currentSubr is set only while Subroutine walks a body, so elsewhere the statement just
    // leads to next.
    if (RpgAs<CrpgStmtLeavesr>(s)) {
      if (m_currentSubr && m_currentSubr->GetEnd())
        Link(s, {m_currentSubr->GetEnd()});
      else
        Link(s, next);
      return {s};
    }
    const String name = static_cast<CrpgStatement*>(s)->GetName();
    // Outside a loop both names fall through to the ordinary linking below.
    if ((name == "LEAVE" || name == "ITER") && !m_loops.empty()) {
      Link(s, name == "LEAVE" ? m_loops.back().after : Targets{m_loops.back().test});
      return {s};
    }
    // Only the innermost MONITOR's handlers are linked, and they come before the normal follower
    // in edge order.
    if (!m_monitorHandlers.empty())
      Link(s, m_monitorHandlers.back());
    Link(s, next);
    return {s};
  }

  // Links a block's inside and returns {blk}. Bodies lead to the block's end statement if it has
  // one, otherwise straight to next. The end is first linked to next; loops replace that edge
  // afterwards through Relink.
  Targets Block(CrpgBlock* blk, const Targets& next) {
    CrpgStmtEnd* end = blk->GetEnd();
    Targets after = next;
    if (end) {
      Node(end);
      Link(end, next);
    }
    Targets toEnd = end ? Targets{end} : next;
    std::vector<CNode*> branches;
    for (NodeRef* r = blk->GetBranches()->GetFirst(); r; r = r->next)
      if (r->node)
        branches.push_back(r->node);
    if (RpgAs<CrpgStmtIf>(blk)) {
      Link(blk, IfChain(static_cast<CrpgStmtIf*>(blk), branches, 0, toEnd));
      return {blk};
    }
    if (RpgAs<CrpgStmtSelect>(blk) || RpgAs<CrpgStmtCasGroup>(blk)) {
      // rest is where a failed test goes. Going backwards, WHEN1, WHEN2, OTHER gives block ->
      // WHEN1, WHEN1 -> its body or WHEN2, WHEN2 -> its body or OTHER. Without an OTHER, the last
      // failed test goes to toEnd.
      Targets rest = toEnd;
      for (auto it = branches.rbegin(); it != branches.rend(); ++it) {
        CNode* b = *it;
        Node(b);
        if (auto* cas = RpgAs<CrpgStmtCas>(b)) {
          NodeRef* sr = cas->GetSubroutine();
          if (sr && sr->node) {
            Link(b, {sr->node});
            m_g.m_true[b] = sr->node;
            // The subroutine returns to the end of the group, so no later CASxx is tested after
            // one has run.
            m_returns[static_cast<CrpgSubroutine*>(sr->node)].push_back(toEnd);
          }
          // A plain CAS has no comparison that could fail, so it gets no edge to the next branch.
          if (cas->GetName() != "CAS")
            Link(b, rest);
        } else if (auto* br = RpgAs<CrpgBranch>(b)) {
          Targets body = Seq(br->GetStatements(), toEnd);
          Link(b, body);
          // A branch without a condition, such as OTHER, has only its body to go to.
          if (br->GetCondition()) {
            m_g.m_true[b] = body.empty() ? nullptr : body.front();
            Link(b, rest);
          }
        }
        rest = {b};
      }
      Link(blk, rest);
      return {blk};
    }
    if (RpgAs<CrpgStmtMonitor>(blk)) {
      // Branch 0 is the monitored body and the rest are handlers. The handler bodies are linked
      // before the push below, so their statements get no edges to their own MONITOR's handlers,
      // only to those of an outer one.
      Targets handlers;
      for (size_t i = 1; i < branches.size(); ++i)
        handlers.push_back(branches[i]);
      for (size_t i = 1; i < branches.size(); ++i)
        if (auto* br = RpgAs<CrpgBranch>(branches[i]))
          Link(br, Seq(br->GetStatements(), toEnd));
      if (!branches.empty()) {
        auto* body = RpgAs<CrpgBranch>(branches[0]);
        m_monitorHandlers.push_back(handlers);
        Targets first = body ? Seq(body->GetStatements(), toEnd) : toEnd;
        m_monitorHandlers.pop_back();
        Link(branches[0], first);
        // Keeps each handler reachable even when the monitored body is empty.
        Link(branches[0], handlers);
        Link(blk, {branches[0]});
      } else {
        Link(blk, toEnd);
      }
      return {blk};
    }
    // Loops.
    auto* test = branches.empty() ? nullptr : RpgAs<CrpgLoopBranch>(branches[0]);
    if (!test) {
      Link(blk, toEnd);
      return {blk};
    }
    Node(test);
    // Must be pushed before the body is walked, so that LEAVE and ITER inside find it. LEAVE gets
    // after, not the end statement, whose edge leads back to the test.
    m_loops.push_back({test, after});
    // The body runs before the test: for A, B the path is DOU -> A -> B -> end -> test, and the
    // test goes to after or back to A. The true successor is after, since a DOU stops when its
    // condition holds.
    if (RpgAs<CrpgStmtDou>(blk)) {
      Targets body = Seq(test->GetStatements(), toEnd);
      m_loops.pop_back();
      Link(blk, body);
      Link(test, after);
      Link(test, body);
      m_g.m_true[test] = after.empty() ? nullptr : after.front();
      if (end) {
        // The end of a DOU body goes to the test, not past the loop.
        Relink(end, {test});
      }
      return {blk};
    }
    Targets body = Seq(test->GetStatements(), toEnd);
    m_loops.pop_back();
    // Here the test comes first and its true successor is the body; a false condition goes to
    // after.
    Link(blk, {test});
    Link(test, body);
    Link(test, after);
    m_g.m_true[test] = body.empty() ? nullptr : body.front();
    // Drops the edge to next made at the top of Block, which would let the loop end without its
    // test.
    if (end)
      Relink(end, {test});
    return {blk};
  }

  // An IF's branches from position i: THEN, ELSEIFs, ELSE.
  Targets IfChain(CrpgStmtIf* head, const std::vector<CNode*>& branches, size_t i,
                  const Targets& toEnd) {
    (void)head;
    // Running out of branches means that there is no ELSE, so the last failed test goes to the end
    // of the IF.
    if (i >= branches.size())
      return toEnd;
    CNode* b = branches[i];
    Node(b);
    // With THEN, ELSEIF, ELSE the IF goes to THEN or ELSEIF, and the ELSEIF to its own THEN or the
    // ELSE. All the bodies share the outer IF's toEnd.
    if (auto* elif = RpgAs<CrpgStmtIf>(b)) {
      Targets rest = IfChain(elif, branches, i + 1, toEnd);
      CrpgBranch* then = elif->GetBody();
      if (then) {
        Node(then);
        Link(then, Seq(then->GetStatements(), toEnd));
        Link(elif, {then});
        m_g.m_true[elif] = then;
      }
      Link(elif, rest);
      return {elif};
    }
    auto* br = RpgAs<CrpgBranch>(b);
    if (!br)
      return toEnd;
    Link(br, Seq(br->GetStatements(), toEnd));
    if (i == 0) {
      // The THEN of the IF itself.
      CNode* ifNode = head;
      m_g.m_true[ifNode] = br;
      Targets rest = IfChain(head, branches, 1, toEnd);
      Targets out{br};
      for (CNode* n : rest)
        out.push_back(n);
      return out;
    }
    return {br}; // ELSE
  }

  // Both directions are updated, as a stale entry in m_preds would make getPredecessors disagree
  // with getSuccessors.
  void Relink(CNode* from, const Targets& to) {
    // Replaces the node's out-edges (set before its block knew where it leads).
    int f = Node(from);
    auto& succs = m_g.m_succs[static_cast<size_t>(f)];
    for (int s : succs) {
      auto& preds = m_g.m_preds[static_cast<size_t>(s)];
      preds.erase(std::remove(preds.begin(), preds.end(), f), preds.end());
    }
    succs.clear();
    // succs must not be used after this call, which may add nodes and so move the storage of
    // m_succs.
    Link(from, to);
  }

  void Subroutine(CrpgSubroutine* sr) {
    CrpgSubroutine* saved = m_currentSubr;
    m_currentSubr = sr;
    CrpgStmtEnd* end = sr->GetEnd();
    Node(sr);
    Targets body = Seq(sr->GetBody(), end ? Targets{end} : Targets{m_closingStmt});
    Link(sr, body);
    // Puts the ENDSR in the graph even if no path through the body gets there, as when it finishes
    // with RETURN.
    if (end)
      Node(end);
    m_currentSubr = saved;
  }

  CCfg& m_g;
  CrpgProcedure* m_proc;
  CNode* m_closingStmt = nullptr;
  std::vector<CrpgSubroutine*> m_subrs;
  std::vector<CNode*> m_entryPlists;
  // For each subroutine, one set of follower nodes per call site.
  std::unordered_map<CrpgSubroutine*, std::vector<Targets>> m_returns;
  std::vector<Loop> m_loops;
  std::vector<Targets> m_monitorHandlers;
  CrpgSubroutine* m_currentSubr = nullptr;
};

// ---- the program --------------------------------------------------------------------------------

RpgProgram::RpgProgram(CrpgProgram* program) : m_program(program) {
  if (CSequence* procs = program ? program->GetProcedures() : nullptr)
    for (NodeRef* r = procs->GetFirst(); r; r = r->next)
      if (auto* p = RpgAs<CrpgProcedure>(r->node))
        m_procs.push_back(std::make_unique<RpgProcedure>(p));
  // Needs only the trees, so the variable lookups work before createFlowGraphs has run.
  MapVariables();
}

RpgProgram::~RpgProgram() {
  // m_pool is declared last and so destroyed first; dropping the graphs here keeps them from
  // outliving the closing nodes they point to.
  for (auto& p : m_procs)
    p->m_cfg.reset();
}

RpgProcedure* RpgProgram::findProcedure(const CNode* procNode) const {
  for (const auto& p : m_procs)
    if (p->getNode() == procNode)
      return p.get();
  return nullptr;
}

namespace {
// Calls the visitor for every statement under a list, nested ones included, without recursion.
void ForEachStatement(CSequence* list, const std::function<void(CrpgStatement*)>& visit) {
  std::vector<CNode*> stack;
  for (NodeRef* r = list ? list->GetFirst() : nullptr; r; r = r->next)
    stack.push_back(r->node);
  // The stack pops from the back, so reversing gives source order, with each statement visited
  // before those nested in it.
  std::reverse(stack.begin(), stack.end());
  while (!stack.empty()) {
    CNode* n = stack.back();
    stack.pop_back();
    auto* s = RpgAs<CrpgStatement>(n);
    if (!s)
      continue;
    visit(s);
    std::vector<CNode*> children;
    for (NodeRef* r = s->GetSubNodes(); r; r = r->next) {
      CNode* c = r->node;
      if (!c)
        continue;
      if (RpgAs<CrpgStatement>(c))
        children.push_back(c);
      else if (auto* seq = RpgAs<CSequence>(c))
        for (NodeRef* q = seq->GetFirst(); q; q = q->next)
          if (RpgAs<CrpgStatement>(q->node))
            children.push_back(q->node);
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      stack.push_back(*it);
  }
}

// The expression nodes of a statement that are not statements themselves.
void ForEachOwnNode(CrpgStatement* s, const std::function<void(CNode*)>& visit) {
  // Siblings are pushed unreversed, so the last is visited first, and getVars4Stmt does not list
  // variables in source order.
  std::vector<CNode*> stack;
  for (NodeRef* r = s->GetSubNodes(); r; r = r->next)
    if (r->node && !RpgAs<CrpgStatement>(r->node))
      stack.push_back(r->node);
  while (!stack.empty()) {
    CNode* n = stack.back();
    stack.pop_back();
    if (auto* seq = RpgAs<CSequence>(n)) {
      bool statements = false;
      for (NodeRef* q = seq->GetFirst(); q; q = q->next)
        statements = statements || RpgAs<CrpgStatement>(q->node);
      // One statement in the list is enough to skip all of it; ForEachStatement visits those
      // statements on their own.
      if (statements)
        continue; // a branch's body
    }
    visit(n);
    for (NodeRef* r = n->GetSubNodes(); r; r = r->next)
      if (r->node && !RpgAs<CrpgStatement>(r->node))
        stack.push_back(r->node);
  }
}
} // namespace

// Only references under procedure bodies are recorded; for any other, getStmtOfVar answers null.
void RpgProgram::MapVariables() {
  for (const auto& p : m_procs)
    ForEachStatement(p->getNode()->GetBody(), [&](CrpgStatement* s) {
      // A THEN branch is not in the graph on its own account: its condition belongs to the IF.
      CNode* owner = s;
      std::vector<CNode*>& vars = m_stmtVars[s];
      ForEachOwnNode(s, [&](CNode* n) {
        if (RpgAs<CrpgVar>(n)) {
          vars.push_back(n);
          m_varStmt[n] = owner;
        }
      });
    });
}

std::vector<CNode*> RpgProgram::getVars4Stmt(const CNode* stmt) const {
  auto it = m_stmtVars.find(stmt);
  return it == m_stmtVars.end() ? std::vector<CNode*>() : it->second;
}

CNode* RpgProgram::getStmtOfVar(const CNode* var) const {
  // The map is keyed by non-const pointers; the cast serves the lookup alone.
  auto it = m_varStmt.find(const_cast<CNode*>(var));
  return it == m_varStmt.end() ? nullptr : it->second;
}

// The same test as CfgBuilder::Conditioned, which decides on the bypass edges, so the two must
// stay in step.
bool RpgProgram::isConditioning(const CNode* stmt) const {
  auto* s = RpgAs<CrpgStatement>(stmt);
  return s && s->GetCondInds() && !s->GetCondInds()->IsEmpty();
}

// A rebuild destroys the earlier graphs and closing nodes, so pointers to them must not be kept
// across the call.
void RpgProgram::createFlowGraphs(bool rebuild) {
  if (m_built && !rebuild)
    return;
  m_built = true;
  // The graphs' own nodes live as long as the model (the old ones go with a rebuild).
  for (auto& p : m_procs)
    p->m_cfg.reset();
  m_pool = std::make_unique<Pool>();
  PoolScope scope(*m_pool);
  CrpgSubroutine* inzsr = getInzSubr(this);
  // Filled for all procedures before any call is looked up, so a call can name a procedure that
  // comes later. Of two equal upper-cased names, the later procedure wins.
  std::unordered_map<std::string, RpgProcedure*> byName;
  for (const auto& p : m_procs) {
    p->m_cfg = std::make_unique<CCfg>();
    p->m_calls.clear();
    byName[p->getNode()->GetName().Upper().str()] = p.get();
  }
  for (size_t i = 0; i < m_procs.size(); ++i) {
    RpgProcedure* p = m_procs[i].get();
    CfgBuilder(*p->m_cfg, p->getNode()).Build(i == 0, i == 0 ? inzsr : nullptr);
    // Calls of procedures of this program: CALLP and prototyped calls in expressions.
    ForEachStatement(p->getNode()->GetBody(), [&](CrpgStatement* s) {
      if (auto* call = RpgAs<CrpgStmtCall>(s))
        if (CNode* callee = call->GetCalledProc())
          if (RpgProcedure* target = findProcedure(callee))
            p->m_calls.push_back({s, s, target});
      ForEachOwnNode(s, [&](CNode* n) {
        auto* f = RpgAs<CrpgFunc>(n);
        if (!f || f->IsBuiltin())
          return;
        // A constant external name on the prototype replaces the name written in the call, unless
        // the prototype stands for a program.
        std::string name = f->GetName().str();
        if (NodeRef* proto = f->GetPrototype())
          if (auto* pr = RpgAs<CrpgDeclareProcedureSpecifiers>(proto->node))
            if (auto* ext = RpgAs<CrpgConst>(pr->GetExternalName()); ext && !pr->IsExtPgm())
              name = ext->GetValue().Upper().str();
        // Names unknown to this program are dropped, and an expression call never resolves to the
        // mainline.
        auto it = byName.find(name);
        if (it != byName.end() && it->second != m_procs[0].get())
          p->m_calls.push_back({s, f, it->second});
      });
    });
  }
  // The procedure graph and what is never called.
  m_procGraph.clear();
  // The graph was just cleared and gets its nodes in m_procs order, so a node's index equals the
  // procedure's position. The reachability pass below depends on that.
  std::unordered_map<RpgProcedure*, int> index;
  for (const auto& p : m_procs)
    index[p.get()] = m_procGraph.addNode(p.get());
  for (const auto& p : m_procs)
    for (const auto& c : p->m_calls)
      m_procGraph.addEdge(index[p.get()], index[c.callee]);
  // Spreads from the mainline and the exported procedures along call edges. If only an unreached B
  // calls C, both count as dead, although C has a caller.
  std::vector<char> reached(m_procs.size(), 0);
  std::vector<int> work;
  for (size_t i = 0; i < m_procs.size(); ++i)
    if (i == 0 || m_procs[i]->getNode()->IsExported()) {
      reached[i] = 1;
      work.push_back(static_cast<int>(i));
    }
  while (!work.empty()) {
    int i = work.back();
    work.pop_back();
    for (int s : m_procGraph.getSuccessors(i))
      if (!reached[static_cast<size_t>(s)]) {
        // Marked when pushed, so each procedure is queued once and recursive calls cannot loop
        // forever.
        reached[static_cast<size_t>(s)] = 1;
        work.push_back(s);
      }
  }
  for (size_t i = 0; i < m_procs.size(); ++i)
    m_procs[i]->m_dead = !reached[i];
}

// Looks only at the top level of the first procedure's body and returns the first match.
CrpgSubroutine* getInzSubr(const RpgProgram* program) {
  if (!program || program->getProcedures().empty())
    return nullptr;
  CSequence* body = program->getProcedures()[0]->getNode()->GetBody();
  for (NodeRef* r = body ? body->GetFirst() : nullptr; r; r = r->next)
    if (auto* sr = RpgAs<CrpgSubroutine>(r->node); sr && sr->GetSubrName() == "*INZSR")
      return sr;
  return nullptr;
}

CrpgKeyword* getInzKey(const CNode* declaration) {
  auto* d = RpgAs<CrpgDeclare>(declaration);
  return d ? d->GetKeyword("INZ") : nullptr;
}

// A null root gives an empty list, not null, so the caller has a list to delete in either case.
std::vector<CNode*>* GetNodes(CNode* root, int kind, int depth) {
  auto* out = new std::vector<CNode*>();
  if (!root)
    return out;
  std::vector<std::pair<CNode*, int>> stack{{root, 0}};
  while (!stack.empty()) {
    auto [n, d] = stack.back();
    stack.pop_back();
    if (n->IsKindOf(kind))
      out->push_back(n);
    // Depth 0 gives the root alone, 1 adds its direct sub-nodes, and a negative depth sets no
    // limit.
    if (depth >= 0 && d >= depth)
      continue;
    std::vector<CNode*> kids;
    for (NodeRef* r = n->GetSubNodes(); r; r = r->next)
      if (r->node)
        kids.push_back(r->node);
    // Pushed in reverse so that the first sub-node is popped first, which keeps the result in tree
    // order.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
      stack.push_back({*it, d + 1});
  }
  return out;
}

} // namespace krnl
