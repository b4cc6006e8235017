/*
 * Builds a control-flow graph for each procedure of a CL tree and the call graph between the
 * procedures. One walk over the tree records the calls and starts an InProcCFGBuilder for each
 * procedure it meets. That builder descends through the commands with a follower, the node that
 * gets control when the current one is done. It first links loops as if they ran once, then adds
 * monitor links and corrects loops and branches on the whole graph. These steps share g_treeInfo,
 * which Construct has to set before them.
 */
#include "analysis/clarune/DFA/ProgCFG.h"

#include <algorithm>

#include <memory>
#include <set>
#include <string>

#include "analysis/clarune/NodeCasts.h"
#include "analysis/engine/dfa/CPConfig.h"
#include "analysis/engine/dfa/DataFlow.h"
#include "analysis/engine/kernel/Assert.h"

namespace cl {

using krnl::CclNode;
using krnl::CFGraphType;
using krnl::CPCfg;

namespace {
// The tree info of the graph under construction; one graph is built at a time.
TreeInfo* g_treeInfo = nullptr;

bool IsKernelSequence(const CNode* node) {
  return node && node->Family() == CNode::iFamily && node->LocalMark() == 1;
}

// The cast gives null when the queries are not a cl::TreeInfo; InProcCFGBuilder::Construct then
// leaves its graph without nodes from the tree.
TreeInfo* CurrentTreeInfo(krnl::CommonDFA* dfa) {
  krnl::CmnTreeQueries* q = dfa ? dfa->GetTreeQueries() : krnl::CmnTreeQueries::Current();
  return dynamic_cast<TreeInfo*>(q);
}
} // namespace

// ---- program ----------------------------------------------------------------------------------

void ProgCFGBuilder::Construct() {
  // The call graph must exist before the levels are connected and walked. The marks go from the
  // forward walk to DetectUnreachable, which fixes the order of those two.
  ConstructCallGraph();
  ConnectUpperLevelProcs();
  krnl::CallNodeFlagMap marks(krnl::CompareCallNodes, krnl::GetKeyFromCallNode);
  krnl::BFS_Forward(GetTreeInfo(), GetCallGraph(), &marks);
  DetectUnreachable(&marks);
  DetectUnreturnable();
  marks.Clear();
}

void ProgCFGBuilder::ConstructCallGraph() {
  CreateMaps();
  if (CPCfg.CPSwitch7)
    GetDumpFile().PrintString("CalGraph:\n");
  ConstructCallGraph(GetProgTree(), nullptr, nullptr);
  if (CPCfg.CPSwitch7)
    GetDumpFile().Flush();
}

void ProgCFGBuilder::ConstructCallGraph(CNode* root, krnl::CclCommand* caller,
                                        krnl::CclCommand* callSite) {
  krnl::CmnTreeQueries* info = GetTreeInfo();
  if (!root || !info)
    return;
  // The walk keeps, for each node, the caller and call site current when it was met.
  struct Item {
    CNode* node;
    krnl::CclCommand* caller;
    krnl::CclCommand* site;
  };
  std::vector<Item> stack{{root, caller, callSite}};
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    CNode* node = it.node;
    krnl::PrefetchAhead(node);
    if (info->IsProcedure(node)) {
      // Changing the item's caller here hands the procedure on to its subnodes, while items
      // already on the stack keep the caller they were pushed with.
      it.caller = AsCclCommand(node);
      // Parents are visited before their subnodes, so the outermost procedure on the path to the
      // first one becomes the main node.
      if (!GetMainNode())
        SetMainNode(InsertCallGraphNode(node));
      if (!FindCallGraphNode(node))
        InsertCallGraphNode(node);
      BuildInProcCFG(it.caller);
    } else if (info->IsStatement(node)) {
      it.site = AsCclCommand(node);
    }
    // A call met outside any procedure has no caller and is left out of the call graph.
    if (it.caller && info->IsCall(node))
      TreatCall(AsCclCommand(node), it.caller, it.site);
    const size_t first = stack.size();
    for (NodeRef* r = node->GetSubNodes(); r; r = r->next)
      if (r->node)
        stack.push_back({r->node, it.caller, it.site});
    // Subnodes A, B, C are pushed in that order and turned to C, B, A, so A is popped first and
    // its whole subtree is walked before B, as recursion would do.
    std::reverse(stack.begin() + static_cast<long>(first), stack.end());
  }
}

void ProgCFGBuilder::TreatCall(krnl::CclCommand* call, krnl::CclCommand* caller,
                               krnl::CclCommand* callSite) {
  // The assertions are made when DoDebug() returns false; the test after them still returns on a
  // null call or call site.
  if (!krnl::DoDebug()) {
    if (!call)
      _KS_ASSERT(".\\DFA\\ProgCFG", 89, "Call");
    if (!caller)
      _KS_ASSERT(".\\DFA\\ProgCFG", 90, "Caller");
    if (!callSite)
      _KS_ASSERT(".\\DFA\\ProgCFG", 91, "CallSite");
  }
  if (!call || !callSite)
    return;
  if (CPCfg.CPSwitch7)
    GetDumpFile().PrintString(call->Info() + "\n");
  AddCallSite(callSite, call);
}

void ProgCFGBuilder::BuildInProcCFG(krnl::CclCommand* procedure) {
  // One graph is kept for a procedure, however often it is asked for.
  if (!procedure || HasProcedure(procedure))
    return;
  auto builder = std::make_unique<InProcCFGBuilder>(GetDFA(), procedure);
  builder->Construct();
  AddInProcCFG(builder.get());
}

// ---- procedure --------------------------------------------------------------------------------

void InProcCFGBuilder::Construct() {
  CNode* context = GetContext();
  if (!context)
    return;
  g_treeInfo = CurrentTreeInfo(m_dfa);
  auto graph = std::make_unique<CFGraphType>(context);
  SetGraph(std::move(graph));
  if (g_treeInfo)
    BuildCF(context);
  // Numbering waits until BuildCF has finished adding and removing nodes and links.
  GetGraph()->EnumerateNodes();
}

void InProcCFGBuilder::BuildCF(CNode* procedure) {
  CFGraphType* g = GetGraph();
  CNode* end = g_treeInfo->GetEndForStmt(procedure);
  // The graph needs an exit even when the command list has no end command; this one is made for
  // the graph and is not put into the tree.
  if (!end)
    end = new krnl::CclENDPGM();
  g->AddNode(procedure);
  g->SetEntry(procedure);
  g->AddNode(end);
  g->SetExit(end);
  CNode* body = g_treeInfo->GetProcedureBody(procedure);
  // A subroutine's body is its command list, but a PGM is its own body and would otherwise get a
  // link to itself.
  if (body && body != procedure)
    g->NewLink(procedure, body, -1);
  Build(body, nullptr);
  // The monitors look for senders among the graph's nodes, so Build must have entered them all by
  // now.
  ProgramMonitors(procedure);
  // LoopFix reads the sequential link that Build gave the loop's end, and BranchFix the links of
  // an IF, so both wait for the complete graph.
  for (CNode* n : g->Nodes()) {
    if (g_treeInfo->IsComplexDoStmt(n))
      LoopFix(n);
    else if (g_treeInfo->IsIfStmt(n))
      BranchFix(n);
  }
  RemoveFalseNodes();
  FillCallToNext();
  // Reachability is judged on the final links; before LoopFix, for instance, a loop statement has
  // no exit link of its own.
  g->DetectUnreachable();
}

void InProcCFGBuilder::BuildSequence(CNode* seq, CNode* follower) {
  CFGraphType* g = GetGraph();
  std::vector<CNode*> items;
  for (NodeRef* r = seq->GetSubNodes(); r; r = r->next)
    if (r->node && !r->node->GetAttribute(2))
      items.push_back(r->node);
  // An empty list, or one whose nodes all carry attribute 2, passes control straight on to the
  // follower.
  if (items.empty()) {
    g->NewLink(seq, follower, -1);
    g->AddNode(seq);
    return;
  }
  g->NewLink(seq, items.front(), -1);
  // For items A, B, C and follower F, A is built with B as follower, B with C, and C with F.
  for (size_t i = 0; i < items.size(); ++i)
    Build(items[i], i + 1 < items.size() ? items[i + 1] : follower);
}

bool InProcCFGBuilder::Build(CNode* node, CNode* follower) {
  if (!node)
    return false;
  CFGraphType* g = GetGraph();
  g->AddNode(node);
  if (IsKernelSequence(node)) {
    BuildSequence(node, follower);
    return true;
  }
  if (node->Family() != CclNode::iFamily) {
    g->NewLink(node, follower, -1);
    return true;
  }
  switch (node->LocalMark()) {
  case 27: { // GOTO
    // A GOTO gets no link to its follower. Its target is the command that holds the label, and a
    // jump without one is recorded as unresolved.
    NodeRef* label = AsCclGOTO(node)->GetCMDLBL();
    CNode* target =
        label ? g_treeInfo->GetParent(label->node, krnl::CclCommand::ClassKind()) : nullptr;
    if (target)
      g->NewLink(node, target, -1);
    else
      g->UnresolvedJumps()[node] = true;
    return true;
  }
  case 28: { // IF
    // An ELSE IF chain is built in a loop, however long it is.
    for (CNode* at = node; at;) {
      auto* stmt = AsCclIF(at);
      krnl::CclCommand* then = stmt->GetTHEN();
      krnl::CclCommand* otherwise = stmt->GetELSE();
      CNode* next = nullptr;
      if (then) {
        g->NewLink(at, then, 0);
        Build(then, follower);
      }
      if (otherwise) {
        g->NewLink(at, otherwise, 1);
        if (IsExactClKind(otherwise, 28)) {
          // Build is not called for the next IF of a chain, so its node has to be added here.
          g->AddNode(otherwise);
          next = otherwise;
        } else {
          Build(otherwise, follower);
        }
      }
      // A missing THEN or ELSE leaves a path straight to the follower. Each IF in a chain has the
      // same follower.
      if (!(then && otherwise))
        g->NewLink(at, follower, -1);
      at = next;
    }
    return true;
  }
  case 33: { // MONMSG
    // Both ways are linked: into the handler, which then continues at the follower, and past it.
    if (krnl::CclCommand* exec = AsCclMONMSG(node)->GetEXEC()) {
      g->NewLink(node, exec, 0);
      Build(exec, follower);
    }
    g->NewLink(node, follower, 1);
    return true;
  }
  case 34: // RETURN
  case 99: // RTNSUBR
    // The follower is not used, so a command after a return is reached only if something else
    // links to it.
    g->NewLink(node, g->GetExit(), -1);
    return true;
  case 36: { // PGM
    auto* pgm = AsCclPGM(node);
    // The commands are built first because the declarations need them as follower. The path
    // becomes PGM, declarations, commands, follower, and a missing list is skipped.
    CNode* target = follower;
    if (CSequence* cmds = pgm->GetCmds()) {
      g->AddNode(cmds);
      BuildSequence(cmds, follower);
      target = cmds;
    }
    if (CSequence* decls = pgm->GetDecls()) {
      g->AddNode(decls);
      BuildSequence(decls, target);
      g->NewLink(node, decls, -1);
    } else {
      g->NewLink(node, target, -1);
    }
    return true;
  }
  case 37: { // DO
    // A plain DO runs once: it is not entered in m_loops, so LEAVE and ITERATE look past it to the
    // loop around it.
    CSequence* cmds = AsCclDO(node)->GetCmds();
    if (cmds) {
      g->AddNode(cmds);
      BuildSequence(cmds, follower);
      if (cmds != node)
        g->NewLink(node, cmds, -1);
    } else {
      g->NewLink(node, follower, -1);
    }
    return true;
  }
  // The conditional loops have bodies as the counted loop has: each of the three enters its
  // command list, and the loop fix closes it.
  case 38:   // DOFOR
  case 39:   // DOUNTIL
  case 40: { // DOWHILE
    CSequence* cmds = AsCclBlockCmd(node)->GetCmds();
    if (cmds) {
      g->NewLink(node, cmds, 0);
      // The loop is open only while its body is built, so that jumps inside find it and later ones
      // do not. The body's last command first leads to the follower; LoopFix changes that.
      m_loops.push_back({AsCclBlockCmd(node), follower});
      Build(cmds, follower);
      m_loops.pop_back();
    } else {
      g->NewLink(node, follower, -1);
    }
    return true;
  }
  case 41: { // SELECT
    if (CSequence* cmds = AsCclSELECT(node)->GetCmds())
      for (NodeRef* r = cmds->GetFirst(); r; r = r->next)
        if (r->node) {
          // Each entry is built with the SELECT's follower, not with the next entry, so one WHEN
          // does not run into another.
          g->NewLink(node, r->node, 0);
          Build(r->node, follower);
        }
    g->NewLink(node, follower, 1);
    return true;
  }
  case 45: { // WHEN
    // The WHEN gets no link for a failed condition; the path past all choices is the SELECT's own
    // link labelled 1.
    if (krnl::CclCommand* then = static_cast<krnl::CclWHEN*>(node)->GetTHEN()) {
      g->NewLink(node, then, 0);
      Build(then, follower);
    }
    return true;
  }
  case 47: { // SBMJOB
    // The submitted command is placed between the SBMJOB and the follower, as if it ran in line.
    if (krnl::CclCommand* cmd = AsCclSBMJOB(node)->GetCMD()) {
      g->NewLink(node, cmd, -1);
      Build(cmd, follower);
    } else {
      g->NewLink(node, follower, -1);
    }
    return true;
  }
  default:
    // LEAVE and ITERATE have no kind of their own here and are recognized by name.
    if (auto* cmd = krnl::KindAs<krnl::CclUnsupCmd>(node);
        cmd && (cmd->GetName() == String("LEAVE") || cmd->GetName() == String("ITERATE"))) {
      LoopJump(cmd);
      return true;
    }
    g->NewLink(node, follower, -1);
    return true;
  }
}

void InProcCFGBuilder::LoopJump(krnl::CclCommand* jump) {
  CFGraphType* g = GetGraph();
  auto* label = krnl::KindAs<krnl::CclPathName>(jump->GetParam("CMDLBL"));
  const OpenLoop* target = nullptr;
  // The search goes from the innermost loop outwards. With loop B inside loop A, a jump naming A
  // passes B and stops at A, while a jump without a label takes B.
  for (auto it = m_loops.rbegin(); it != m_loops.rend() && !target; ++it) {
    if (!label) {
      target = &*it;
      break;
    }
    if (CSequence* labels = it->loop->GetLabels())
      for (NodeRef* r = labels->GetFirst(); r; r = r->next)
        if (static_cast<krnl::CclLabel*>(r->node)->GetValue() == label->GetValue())
          target = &*it;
  }
  if (!target) {
    // The reader lets no such jump through; one made otherwise goes nowhere.
    g->UnresolvedJumps()[jump] = true;
    return;
  }
  if (jump->GetName() == String("LEAVE")) {
    g->NewLink(jump, target->follower, -1);
    return;
  }
  // The end command is the way back to the loop statement, through the link that LoopFix adds
  // later. A loop without an end is entered directly.
  CNode* end = g_treeInfo->GetEndForStmt(target->loop);
  g->NewLink(jump, end ? end : static_cast<CNode*>(target->loop), -1);
}

void InProcCFGBuilder::ProgramMonitors(CNode* procedure) {
  auto* pgm = krnl::KindAs<krnl::CclPGM>(procedure);
  CSequence* cmds = pgm ? pgm->GetCmds() : nullptr;
  if (!cmds)
    return;
  std::vector<krnl::CclCommand*> handlers;
  for (NodeRef* r = cmds->GetFirst(); r; r = r->next) {
    auto* monitor = krnl::KindAs<krnl::CclMONMSG>(r->node);
    // Only the unbroken run of MONMSG commands at the head of the list counts; the first other
    // command ends it. A subroutine has no such monitors, as pgm is null for it.
    if (!monitor)
      break;
    if (krnl::CclCommand* exec = monitor->GetEXEC())
      handlers.push_back(exec);
  }
  if (handlers.empty())
    return;
  // Commands of the language itself send no escape message.
  static const std::set<std::string> kQuiet = {
      "PGM",     "ENDPGM",  "DCL",   "DCLF",    "IF",       "ELSE",      "DO",        "DOFOR",
      "DOWHILE", "DOUNTIL", "ENDDO", "SELECT",  "WHEN",     "OTHERWISE", "ENDSELECT", "GOTO",
      "LEAVE",   "ITERATE", "SUBR",  "ENDSUBR", "CALLSUBR", "RTNSUBR",   "RETURN",    "MONMSG"};
  CFGraphType* g = GetGraph();
  // Senders are gathered first and linked afterwards, so the walk over the nodes is over before
  // links are added.
  std::vector<CNode*> senders;
  for (CNode* n : g->Nodes()) {
    auto* cmd = krnl::KindAs<krnl::CclCommand>(n);
    if (!cmd || kQuiet.count(cmd->GetName().str()))
      continue;
    // A command that runs in a submitted job sends its messages there.
    if (IsExactClKind(g_treeInfo->GetParent(cmd), 47))
      continue;
    senders.push_back(cmd);
  }
  // Each sender is linked to each handler: three senders and two handlers give six links.
  for (CNode* sender : senders)
    for (krnl::CclCommand* handler : handlers)
      g->NewLink(sender, handler, 0);
}

void InProcCFGBuilder::LoopFix(CNode* loop) {
  CFGraphType* g = GetGraph();
  CNode* end = g_treeInfo->GetEndForStmt(loop);
  if (!end)
    return;
  // The successor is read before the back link is added, while the end has only its sequential
  // link.
  CNode* after = g->GetNextCFGNode(end);
  g->NewLink(end, loop, 0);
  if (!after)
    return;
  // The exit moves from the end to the loop statement: ENDDO to X becomes ENDDO to DOWHILE,
  // labelled 0, and DOWHILE to X, labelled 1.
  g->RemoveLinks(end, after);
  // With CPSwitch5 on, a DOUNTIL keeps its exit at the end, because its condition is tested after
  // the body; UntilEnds leads from that end back to the loop.
  if (CPCfg.CPSwitch5 && IsExactClKind(loop, 39)) {
    g->NewLink(end, after, 1);
    g->UntilEnds()[end] = loop;
  } else {
    g->NewLink(loop, after, 1);
  }
  g->LoopExits()[loop] = after;
}

void InProcCFGBuilder::BranchFix(CNode* stmt) {
  CFGraphType* g = GetGraph();
  const auto& succs = g->Succs(stmt);
  if (succs.size() < 2)
    return;
  CNode* first = succs.front().to;
  CNode* last = succs.back().to;
  auto* node = AsCclIF(stmt);
  // This rests on the order in which Build adds links. With a THEN, the first link is the true
  // one. With only an ELSE, the links are ELSE and follower, neither test holds, and the follower
  // is the true branch.
  if (first == node->GetTHEN() || last == node->GetELSE())
    g->TrueBranches()[stmt] = first;
  else
    g->TrueBranches()[stmt] = last;
}

} // namespace cl
