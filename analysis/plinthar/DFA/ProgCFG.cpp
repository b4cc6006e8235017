#include "analysis/plinthar/DFA/ProgCFG.h"

#include "analysis/engine/dfa/DataFlow.h"
#include "analysis/engine/kernel/Storage.h"

namespace plinthar {

using namespace krnl;

namespace {
TreeInfo* CurrentTreeInfo(CommonDFA* dfa) {
  CmnTreeQueries* q = dfa ? dfa->GetTreeQueries() : CmnTreeQueries::Current();
  return dynamic_cast<TreeInfo*>(q);
}
} // namespace

ProgCFGBuilder::ProgCFGBuilder(CommonDFA* dfa, CNode* program, RpgProgram* model)
    : CmnProgCFGBuilder(dfa, program), m_model(model) {
  PoolScope scope(GetPersistentPool());
  m_end = new CrpgStmtEnd();
}

ProgCFGBuilder::~ProgCFGBuilder() {
  delete m_end;
}

CNode* ProgCFGBuilder::GetMainOptionProc() {
  for (CNode* proc : Procedures()) {
    auto* p = RpgCast<CrpgProcedure>(proc, "node->IsKindOf( MrpgProcedure() )");
    if (p && p->GetMainline())
      return proc;
  }
  return nullptr;
}

void ProgCFGBuilder::Construct() {
  ConstructFlowGraphs();
  ConnectUpperLevelProcs();
  CallNodeFlagMap marks(CompareCallNodes, GetKeyFromCallNode);
  BFS_Forward(GetTreeInfo(), GetCallGraph(), &marks);
  DetectUnreachable(&marks);
  DetectUnreturnable();
  marks.Clear();
}

void ProgCFGBuilder::ConstructFlowGraphs() {
  CreateMaps();
  if (!m_model)
    return;
  // The analyses read the full graphs: the edges past conditioned statements and the returns
  // of subroutines.
  EnskavolCfg.bStatementsOnly = false;
  EnskavolCfg.bNoSubroutineReturns = false;
  m_model->createFlowGraphs(false);
  ConstructCallGraph();
}

void ProgCFGBuilder::ConstructCallGraph() {
  TreeInfo* info = CurrentTreeInfo(GetDFA());
  const BreGraphT<RpgProcedure*>& graph = m_model->getProcGraph();
  const std::vector<BreGraphT<RpgProcedure*>::Node*> nodes = graph.getNodes();
  for (auto* gn : nodes) {
    RpgProcedure* p = gn ? gn->getData() : nullptr;
    if (!p || p->isComplDead())
      continue;
    CNode* n = p->getNode();
    CallGraphNode* caller = FindCallGraphNode(n);
    if (!caller)
      caller = InsertCallGraphNode(n);
    // The mainline comes first in the program model: the call graph is walked from it.
    if (!GetMainNode() && p->getNode()->GetMainline())
      SetMainNode(caller);
    for (int s : graph.getSuccessors(gn->getIndex())) {
      BreGraphT<RpgProcedure*>::Node* sn = graph.getNode(s);
      RpgProcedure* callee = sn ? sn->getData() : nullptr;
      if (!callee)
        continue;
      CallGraphNode* c = FindCallGraphNode(callee->getNode());
      if (!c)
        c = InsertCallGraphNode(callee->getNode());
      GetCallGraph()->Connect(caller, c);
    }
    // A statement that calls a procedure of the program is a call site of its graph; the
    // statement itself stands for its calls, so what follows it sees what the callee changed.
    for (const RpgProcedure::CallSite& site : p->getCallSites()) {
      if (!site.statement || !site.callee)
        continue;
      if (info) {
        info->SetCallee(site.statement, site.callee->getNode());
        info->SetCallee(site.call, site.callee->getNode());
      }
      if (!CallsAt(site.statement))
        AddCallSite(site.statement, site.statement);
    }
    BuildInProcCFG(p->getNode(), p);
  }
}

void ProgCFGBuilder::BuildInProcCFG(CrpgProcedure* procedure, RpgProcedure* model) {
  if (!procedure || HasProcedure(procedure))
    return;
  InProcCFGBuilder builder(GetDFA(), procedure, model);
  builder.Construct();
  AddInProcCFG(&builder);
}

// ---- procedure --------------------------------------------------------------------------------

void InProcCFGBuilder::Construct() {
  CNode* context = GetContext();
  if (!context)
    return;
  SetGraph(std::make_unique<CFGraphType>(context));
  BuildCF(context);
  GetGraph()->EnumerateNodes();
}

void InProcCFGBuilder::BuildCF(CNode*) {
  CFGraphType* g = GetGraph();
  CCfg* cfg = m_procedure ? m_procedure->getCfg() : nullptr;
  if (!cfg || m_procedure->isComplDead())
    return;
  BreGraphNode* root = cfg->getRootNode();
  BreGraphNode* closing = cfg->getClosingNode();
  if (!root || !closing)
    return;
  g->AddNode(root->getData());
  g->SetEntry(root->getData());
  const std::vector<BreGraphNode*> nodes = cfg->getNodes();
  for (BreGraphNode* n : nodes)
    g->AddNode(n->getData());
  g->AddNode(closing->getData());
  g->SetExit(closing->getData());
  for (BreGraphNode* n : nodes)
    for (int s : cfg->getSuccessors(n->getIndex()))
      if (BreGraphNode* to = cfg->getNode(s))
        g->NewLink(n->getData(), to->getData(), -1);
  // What a conditional statement goes to when its condition holds.
  for (BreGraphNode* n : nodes)
    if (CNode* t = cfg->TrueSuccessor(n->getData()))
      g->TrueBranches()[n->getData()] = t;
  RemoveFalseNodes();
  FillCallToNext();
  g->DetectUnreachable();
}

// ---- aliases ----------------------------------------------------------------------------------

bool AliasAnalyzer::ProcessNode(CNode* node, CNode*) {
  // No RPG node shares storage through the tree: the walk visits every element below the node
  // (procedures apart) and finds nothing. Iterative, so deep expressions cannot exhaust the stack.
  if (!node)
    return false;
  std::vector<CNode*> stack{node};
  while (!stack.empty()) {
    CNode* n = stack.back();
    stack.pop_back();
    for (NodeRef* r = n->GetSubNodes(); r; r = r->next)
      if (r->node && !IsRpg<CrpgProcedure>(r->node))
        stack.push_back(r->node);
  }
  return false;
}

} // namespace plinthar
