/*
 * Finds what each statement of one procedure's graph reads and sets, for the constant propagation
 * to work on. GatherUsage drives it: GatherStatement picks the operands by statement kind, hands
 * what is not an RPG kind to GatherSql, and both pass operands through AddUse and AddDef to Walk,
 * which breaks them down to variables and slices. Later passes over the same records add the
 * implied reads and fill the lists of tracked and relevant nodes. The current tree queries must be
 * a TreeInfo before GatherUsage runs, or it gathers nothing. With CPCfg.CPSwitch1 set, only the
 * variable sets and tracked nodes are filled.
 */
#include "analysis/plinthar/DFA/VarUsage.h"

#include "analysis/engine/dfa/CPConfig.h"
#include "analysis/engine/dfa/DataFlow.h"
#include "analysis/engine/sql/SqlNodes.h"

namespace plinthar {

using namespace krnl;

namespace {
// Null when no tree queries are current or when they are of another class, so callers test the
// result.
TreeInfo* Info() {
  return dynamic_cast<TreeInfo*>(CmnTreeQueries::Current());
}
bool AcceptAll(CNode*) {
  return true;
}
// Compares the node's own family and mark instead of calling IsKindOf, so a kind derived from
// CrpgVar does not pass. CloneOperand copies just name, declaration and line, which would lose
// whatever a derived kind adds.
bool IsExactVar(const CNode* node) {
  return node && node->Family() == CrpgNode::iFamily &&
         node->Kind().mark == CrpgVar::ClassKind().mark;
}
// A copy of a plain variable reference or a literal, or null for anything else.
CExpr* CloneOperand(CNode* node) {
  if (IsExactVar(node)) {
    auto* v = static_cast<CrpgVar*>(node);
    auto* copy = new CrpgVar(v->GetName());
    if (CrpgDeclare* d = v->GetDecl())
      copy->SetDeclaration(d);
    copy->SetLine(v->GetLine());
    return copy;
  }
  if (auto* c = RpgAs<CrpgConst>(node)) {
    auto* copy = new CrpgConst(c->GetValue(), static_cast<RpgConstType>(c->GetConstType()));
    copy->SetLine(c->GetLine());
    return copy;
  }
  return nullptr;
}
} // namespace

CmnVarUsageInfo* ProgVarUsageInfo::CreateProcUsage(CFGraphType* graph) {
  return new VarUsageInfo(GetDFA(), this, graph);
}

VarUsageInfo::VarUsageInfo(CommonDFA* dfa, CmnProgVarUsageInfo* prog, CFGraphType* graph)
    : CmnVarUsageInfo(dfa, prog, graph), m_pool(std::make_unique<Pool>()) {}

// The CASxx conditions live in m_pool, so the pointers to them in useOps and ConditionOperands
// must not be used after this object is gone.
VarUsageInfo::~VarUsageInfo() = default;

void VarUsageInfo::Walk(StmtUsage& record, CNode* operand, bool def) {
  if (!operand)
    return;
  OrderedNodeSet& set = def ? record.defVars : record.useVars;
  if (set.Contains(operand))
    return;
  if (auto* slice = RpgAs<CrpgSlice>(operand)) {
    set.Insert(operand);
    Walk(record, slice->GetIndexes(), false);
    return;
  }
  if (IsRpg<CrpgVar>(operand)) {
    set.Insert(operand);
    return;
  }
  for (NodeRef* r = operand->GetSubNodes(); r; r = r->next)
    Walk(record, r->node, def);
}

// Records the variables under the operand and then the operand itself, so a whole expression can
// be found in defOps as well as its parts. A null operand is ignored, which lets callers pass
// optional factors unchecked.
void VarUsageInfo::AddDef(StmtUsage& record, CNode* operand) {
  Walk(record, operand, true);
  if (operand && !CPCfg.CPSwitch1)
    record.defOps.Insert(operand);
}

void VarUsageInfo::AddUse(StmtUsage& record, CNode* operand) {
  Walk(record, operand, false);
  if (operand && !CPCfg.CPSwitch1)
    record.useOps.Insert(operand);
}

// Adds the condition as a whole and does not walk it, so the caller must record its variables
// through AddUse separately.
void VarUsageInfo::MarkCondition(StmtUsage& record, CNode* condition) {
  if (!condition || CPCfg.CPSwitch1)
    return;
  record.useOps.Insert(condition);
  ConditionOperands().insert(condition);
}

// Turns the operation name into a comparison of the two factors: CASGT with factors A and 5 gives
// the expression A > 5. A name outside the table, such as a plain CAS, or a factor that is neither
// a plain variable nor a literal gives null, and MarkCondition then marks nothing.
CNode* VarUsageInfo::CasCondition(CrpgStmtCas* cas) {
  static const struct {
    const char* name;
    int code;
  } kCompares[] = {{"CASEQ", roEq}, {"CASNE", roNe}, {"CASLT", roLt},
                   {"CASLE", roLe}, {"CASGT", roGt}, {"CASGE", roGe}};
  const String name = cas->GetName();
  for (const auto& c : kCompares)
    if (name == c.name) {
      PoolScope scope(*m_pool);
      CExpr* left = CloneOperand(cas->GetFactor1());
      CExpr* right = CloneOperand(cas->GetFactor2());
      if (!left || !right)
        return nullptr;
      auto* cond = new CrpgOper(c.code, left, right);
      cond->SetLine(cas->GetLine());
      return cond;
    }
  return nullptr;
}

// The first kind test that matches decides, so the order matters: broad kinds such as
// CrpgStmtArith and CrpgStatement must stay behind the narrower ones, or they would take their
// statements.
void VarUsageInfo::GatherStatement(StmtUsage& r, CNode* stmt) {
  if (!stmt)
    return;
  // The kind is not known yet at this cast. The lambdas read s only when called, so a branch may
  // call them only once its own test has shown a statement kind.
  auto* s = static_cast<CrpgStatement*>(stmt);
  auto F1 = [&] { return s->GetFactor1(); };
  auto F2 = [&] { return s->GetFactor2(); };
  auto R = [&] { return s->GetResult(); };
  auto H = [&] {
    AddDef(r, s->GetHi());
    AddDef(r, s->GetLo());
    AddDef(r, s->GetEq());
  };
  // Operands common to nearly all operations: the conditioning operands and the listed read
  // variables are uses, the listed written variables are definitions.
  auto T = [&] {
    AddUse(r, s->GetCli());
    AddUse(r, s->GetCondInds());
    AddUse(r, s->GetRUsedVars());
    AddDef(r, s->GetWUsedVars());
  };
  // What the statement sets without the interpreter following it.
  auto Unknown = [&] {
    // Copies the definitions recorded so far, so a branch must call this after its last def, H and
    // T. A definition added later would be missing from the unknown ones.
    for (CNode* v : r.defVars)
      r.unknownDefVars.Insert(v);
  };
  auto use = [&](CNode* n) { AddUse(r, n); };
  auto def = [&](CNode* n) { AddDef(r, n); };

  if (IsRpg<CSequence>(stmt) && stmt->Family() == CNode::iFamily)
    return;
  if (auto* p = RpgAs<CrpgProcedure>(stmt)) {
    def(p->GetParameters());
    // The parameters arrive from the caller.
    Unknown();
    return;
  }
  if (IsRpg<CrpgSubroutine>(stmt))
    return;
  // No condition is marked at the loop statement itself; the loop's test is a CrpgLoopBranch,
  // handled next. Only DO makes its result unknown.
  if (IsRpg<CrpgStmtDo>(stmt) || IsRpg<CrpgStmtDow>(stmt) || IsRpg<CrpgStmtDou>(stmt)) {
    use(F1()), use(F2()), def(R()), T();
    if (IsRpg<CrpgStmtDo>(stmt))
      Unknown(); // the counter
    return;
  }
  if (auto* lb = RpgAs<CrpgLoopBranch>(stmt)) {
    use(lb->GetCondition()), use(lb->GetFrom()), use(lb->GetTo()), use(lb->GetBy());
    MarkCondition(r, lb->GetCondition());
    return;
  }
  if (auto* br = RpgAs<CrpgBranch>(stmt)) {
    use(br->GetCondition());
    // The condition's variables count as read for every branch, but it is marked as deciding the
    // path only where IsIfStmt accepts the statement.
    if (Info() && Info()->IsIfStmt(stmt))
      MarkCondition(r, br->GetCondition());
    return;
  }
  if (auto* call = RpgAs<CrpgStmtCall>(stmt)) {
    // Parameters are recorded as read here, so the unknown definitions are the indicators and the
    // variables listed as written.
    use(call->GetProcedure()), use(call->GetParameters()), H(), T();
    Unknown(); // what the callee changes
    return;
  }
  if (auto* cas = RpgAs<CrpgStmtCas>(stmt)) {
    use(F1()), use(F2()), use(cas->GetLabel()), H(), T();
    MarkCondition(r, CasCondition(cas));
    return;
  }
  if (IsRpg<CrpgStmtCasGroup>(stmt))
    return T();
  if (IsRpg<CrpgStmtCat>(stmt))
    return use(F1()), use(F2()), def(R()), H(), T();
  if (auto* check = RpgAs<CrpgStmtCheck>(stmt))
    return use(F1()), use(F2()), def(R()), use(check->GetStart()), H(), T();
  if (IsRpg<CrpgStmtCond>(stmt))
    return use(F1()), use(F2()), T();
  if (auto* eval = RpgAs<CrpgStmtEval>(stmt)) {
    def(eval->GetLhs());
    // A nonzero operator means that the old value takes part in the result: in X += Y, X is both
    // read and set.
    if (eval->GetOper() != 0)
      use(eval->GetLhs());
    use(eval->GetRhs()), T();
    return;
  }
  if (IsRpg<CrpgStmtExecSql>(stmt)) {
    T();
    Unknown(); // INTO
    return;
  }
  if (IsRpg<CrpgStmtExsr>(stmt))
    return T();
  if (IsRpg<CrpgStmtExtrct>(stmt))
    return use(F2()), def(R()), H(), T();
  if (IsRpg<CrpgStmtFor>(stmt)) {
    // The index is set by the loop, in steps the interpreter does not follow.
    def(R()), T();
    Unknown();
    return;
  }
  if (auto* g = RpgAs<CrpgStmtGoto>(stmt))
    return use(F1()), use(F2()), use(g->GetTag()), H(), T();
  if (IsRpg<CrpgStmtIf>(stmt)) {
    T();
    // The IF keeps its condition in the list of read variables, which T has just recorded as used.
    MarkCondition(r, s->GetRUsedVars());
    return;
  }
  if (IsRpg<CrpgStmtIO>(stmt)) {
    use(s->GetSearchArg()), use(F1()), use(F2()), use(R()), H(), T();
    Unknown();
    return;
  }
  if (IsRpg<CrpgStmtLeavesr>(stmt))
    return T();
  // The indicators are recorded as read here and as set by H; in RPG, the ones given select the
  // kind of match that LOOKUP seeks.
  if (IsRpg<CrpgStmtLookup>(stmt))
    return use(F1()), use(F2()), use(R()), use(s->GetHi()), use(s->GetLo()), use(s->GetEq()),
           H(), T();
  if (IsRpg<CrpgStmtMonitor>(stmt) || IsRpg<CrpgStmtOnError>(stmt))
    return T();
  if (IsRpg<CrpgStmtChain>(stmt) || IsRpg<CrpgStmtRead>(stmt)) {
    use(s->GetSearchArg()), use(F1()), use(F2()), def(R()), H(), T();
    Unknown(); // the record's fields
    return;
  }
  if (IsRpg<CrpgStmtDelete>(stmt))
    return use(s->GetSearchArg()), use(F1()), def(F2()), H(), T();
  if (IsRpg<CrpgStmtExfmt>(stmt)) {
    use(F2()), def(F2()), H(), T();
    Unknown(); // what the display sends back
    return;
  }
  if (IsRpg<CrpgStmtNext>(stmt))
    return use(F1()), use(F2()), H(), T();
  if (IsRpg<CrpgStmtPost>(stmt)) {
    use(F1()), use(F2()), def(R()), H(), T();
    Unknown();
    return;
  }
  if (IsRpg<CrpgStmtUpdate>(stmt))
    return use(F2()), def(R()), H(), T();
  if (IsRpg<CrpgStmtWrite>(stmt))
    return def(F2()), use(R()), H(), T();
  if (IsRpg<CrpgStmtPort>(stmt))
    return use(F1()), use(F2()), def(R()), H(), T();
  // The value returned is read; the return sets nothing of the procedure's.
  if (auto* ret = RpgAs<CrpgStmtReturn>(stmt))
    return use(ret->GetReturn()), T();
  if (auto* scan = RpgAs<CrpgStmtScan>(stmt))
    return use(F1()), use(F2()), def(R()), use(scan->GetStart()), H(), T();
  if (IsRpg<CrpgStmtSelect>(stmt))
    return T();
  if (IsRpg<CrpgStmtSorta>(stmt))
    return def(F2()), H(), T();
  if (auto* sub = RpgAs<CrpgStmtSubstr>(stmt))
    return use(F1()), use(F2()), def(R()), use(sub->GetStart()), H(), T();
  if (IsRpg<CrpgStmtTag>(stmt))
    return T();
  if (IsRpg<CrpgStmtTest>(stmt))
    return use(F1()), use(F2()), use(R()), H(), T();
  if (auto* x = RpgAs<CrpgStmtXlate>(stmt))
    return use(F1()), use(F2()), def(R()), use(x->GetStart()), H(), T();
  if (IsRpg<CrpgStmtUnlock>(stmt))
    return def(F2()), H(), T();
  if (IsRpg<CrpgStmtAdd>(stmt) || IsRpg<CrpgStmtSub>(stmt) || IsRpg<CrpgStmtMult>(stmt) ||
      IsRpg<CrpgStmtDiv>(stmt)) {
    auto* a = static_cast<CrpgStmtArith*>(stmt);
    use(a->GetFirst()), use(a->GetSecond()), def(R());
    // Without a first operand the result field takes its place: ADD 5 TOTAL computes TOTAL + 5, so
    // TOTAL is read before it is set.
    if (!a->GetFirst())
      use(R());
    if (auto* div = RpgAs<CrpgStmtDiv>(stmt); div && div->GetTemp())
      def(div->GetTemp());
    H(), T();
    return;
  }
  if (auto* mvr = RpgAs<CrpgStmtMvr>(stmt)) {
    def(R());
    // MVR takes the remainder of a preceding DIV, so the variables under the linked node count as
    // read. The link may be null.
    if (NodeRef* d = mvr->GetDiv())
      use(d->node);
    H(), T();
    return;
  }
  // The target is read as well as set because a move can leave part of it unchanged: moving 2
  // characters into a 5-character field keeps the other 3.
  if (auto* move = RpgAs<CrpgStmtMove>(stmt))
    return use(move->GetFrom()), use(move->GetTo()), def(move->GetTo()), H(), T();
  if (IsRpg<CrpgStmtArith>(stmt))
    return use(F1()), use(F2()), def(R()), H(), T();
  // Reading the outgoing parameters here gives their last definitions a use at the end of the
  // procedure.
  if (auto* end = RpgAs<CrpgStmtEnd>(stmt))
    return use(end->GetLocalParametersOut()), use(end->GetReturnPoint()), T();
  if (IsRpg<CrpgDirective>(stmt))
    return;
  if (IsRpg<CrpgStatement>(stmt)) {
    use(F1()), use(F2()), def(R()), H(), T();
    // The *ENTRY PLIST: its parameters arrive from the caller.
    if (s->GetName() == "PLIST" && RpgAs<CrpgConst>(F1()) &&
        static_cast<CrpgConst*>(F1())->GetValue() == "*ENTRY")
      Unknown();
    return;
  }
  GatherSql(r, stmt);
}

// Works on the given node by its kind, with CSQLQuery last because it is the general case for
// statements not named before it. Whatever the branch, all definitions in the record end up
// unknown too.
void VarUsageInfo::GatherSql(StmtUsage& r, CNode* node) {
  auto use = [&](CNode* n) { AddUse(r, n); };
  auto def = [&](CNode* n) { AddDef(r, n); };
  if (auto* q = RpgAs<CSQLSelectStatement>(node)) {
    use(q->GetInputParameters()), def(q->GetOutputParameters());
    for (CNode* n : {q->GetModifier(), q->GetSelectList(), q->GetColumns(), q->GetHostVariables(),
                     q->GetRecordSets(), q->GetWhereCondition(), q->GetGroupByList(),
                     q->GetHavingCondition(), q->GetOrderByList(), q->GetValues(), q->GetUnions(),
                     q->GetOptimize(), q->GetReadType(), q->GetWith()})
      use(n);
    def(q->GetSQLCA());
  } else if (auto* q = RpgAs<CSQLDeclareCursorForSelectStatement>(node)) {
    use(q->GetInputParameters()), def(q->GetOutputParameters());
    use(q->GetAppliedTo()), use(q->GetTimes()), use(q->GetCursorName());
    use(q->GetStatementName()), use(q->GetColumnNames());
  } else if (RpgAs<CSQLHandler>(node)) {
  } else if (auto* ca = RpgAs<CSQLCommunicationArea>(node)) {
    use(ca->GetSQLCODE()), use(ca->GetSQLCA()), use(ca->GetSQLSTATE());
  } else if (auto* hv = RpgAs<CSQLHostVariable>(node)) {
    use(hv->GetIndicatorExpr()), use(hv->GetColumnToBind()), use(hv->GetTableNameToBind());
    use(hv->GetExpr());
  } else if (auto* q = RpgAs<CSQLSetStatement>(node)) {
    use(q->GetInputParameters()), def(q->GetOutputParameters()), def(q->GetSQLCA());
  } else if (auto* pair = RpgAs<CSQLSetPair>(node)) {
    use(pair->GetSrc()), def(pair->GetDest());
  } else if (RpgAs<CSQLRollback>(node) || RpgAs<CSQLCommit>(node) ||
             RpgAs<CSQLCallStatement>(node)) {
    def(static_cast<CSQLQuery*>(node)->GetSQLCA());
  } else if (auto* call = RpgAs<CSQLCall>(node)) {
    // Arguments are both read and set, since a called SQL procedure may take values in, hand them
    // out, or both, and the mode is not examined here.
    use(call->GetValue()), use(call->GetDescriptor()), use(call->GetArguments());
    def(call->GetArguments());
  } else if (auto* q = RpgAs<CSQLAllocateCursorStatement>(node)) {
    use(q->GetCursorName()), use(q->GetRsLocatorVar()), def(q->GetSQLCA());
  } else if (auto* q = RpgAs<CSQLFetchStatement>(node)) {
    def(q->GetSQLCA()), use(q->GetCursorName()), def(q->GetHostVariables());
    use(q->GetRowPosition()), use(q->GetRows());
  } else if (auto* q = RpgAs<CSQLDescribeStatement>(node)) {
    use(q->GetWhat()), def(q->GetInto());
  } else if (auto* q = RpgAs<CSQLConnectStatement>(node)) {
    use(q->GetDB()), use(q->GetUser()), use(q->GetPassword());
  } else if (auto* q = RpgAs<CSQLPrepareStatement>(node)) {
    def(q->GetHostVariable());
  } else if (auto* q = RpgAs<CSQLQuery>(node)) {
    if (!RpgAs<CSQLDirective>(node))
      use(q->GetInputParameters()), def(q->GetOutputParameters()), def(q->GetSQLCA());
  }
  // What SQL sets is not interpreted.
  for (CNode* v : r.defVars)
    r.unknownDefVars.Insert(v);
}

// Decides by the declaration, not by the form of the reference. A variable without a declaration
// answers false.
bool VarUsageInfo::IsStructMember(CNode* var) {
  TreeInfo* info = Info();
  auto* decl = info ? RpgAs<CrpgDeclare>(info->GetVarDeclare(var)) : nullptr;
  if (!decl)
    return false;
  if (decl->GetParentDecl())
    return true;
  return IsRpg<CrpgArrayType>(decl->GetVarType().Get());
}

void VarUsageInfo::GatherUsage() {
  TreeInfo* info = Info();
  CFGraphType* graph = GetGraph();
  if (!info || !graph)
    return;
  if (auto* proc = RpgAs<CrpgProcedure>(graph->GetTree()))
    info->GetFormalParams(proc, &FormalParams(), AcceptAll);
  // Must come first: the passes below work from the definitions gathered here.
  for (const auto& record : Statements())
    GatherStatement(*record, record->stmt);
  const int count = graph->GetOperatorsNum();
  if (!CPCfg.CPSwitch1)
    for (int i = 0; i < count; ++i) {
      StmtUsage* record = GetStmtByIndex(i);
      if (!record)
        continue;
      // A write that may replace only part of the storage also counts as a read, so earlier
      // definitions still matter at this statement. Declarations are exempt from the member rule
      // but not from the alias rule.
      for (CNode* v : record->defVars.Items()) {
        if (!IsRpg<CrpgDeclare>(record->stmt) && IsStructMember(v))
          record->useVars.Insert(v);
        if (isAliasVar(v))
          record->useVars.Insert(v);
      }
    }
  // The set only answers whether a node is already listed. New nodes are appended to the vector
  // once each, in statement order.
  std::unordered_set<CNode*> tracked(TrackedNodes().begin(), TrackedNodes().end());
  for (int i = 0; i < count; ++i)
    if (StmtUsage* record = GetStmtByIndex(i))
      for (CNode* v : record->defVars)
        if (tracked.insert(v).second)
          TrackedNodes().push_back(v);
  if (!CPCfg.CPSwitch1) {
    // Needs the completed tracked list. A node in ConditionVars is left out here, but the next
    // loop still adds it if it is itself an operand that some statement defines.
    for (CNode* n : TrackedNodes())
      if (!ConditionVars().count(n))
        RelevantNodes().insert(n);
    for (int i = 0; i < count; ++i)
      if (StmtUsage* record = GetStmtByIndex(i))
        for (CNode* op : record->defOps)
          RelevantNodes().insert(op);
  }
}

} // namespace plinthar
