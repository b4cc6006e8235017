/*
 * Works out which variables each CL statement of a procedure sets and reads, and enters formal
 * parameters in the alias map. GatherUsage drives the work: GatherCommand picks a statement's
 * operands by its command mark, and AddDef and AddUse hand them to Walk, which reduces them to
 * elementary variables. Overrides take part through one made-up variable per file, so all OVRDBF
 * statements must have passed through GetFileVar before deletes of *ALL and calls are handled. The
 * passes share the statement records, m_fileVars and m_overrides, so their order matters. Tree
 * walks keep their own stack, so deep nesting does not use up the call stack.
 */
#include "analysis/clarune/DFA/VarUsage.h"

#include <algorithm>

#include "analysis/clarune/NodeCasts.h"
#include "analysis/engine/dfa/CPConfig.h"
#include "analysis/engine/dfa/DataFlow.h"

namespace cl {

using krnl::CclNode;
using krnl::CPCfg;
using krnl::StmtUsage;

namespace {

// Derived kinds match too. Where a command must not be confused with a kind derived from it, the
// code uses IsExactClKind instead.
bool Is(const CNode* node, int mark) {
  return IsClKind(node, mark);
}

// The result is null when no queries are current or when they are not the CL ones, so callers test
// it before use.
TreeInfo* Info() {
  return dynamic_cast<TreeInfo*>(krnl::CmnTreeQueries::Current());
}

// The kind test comes first because it is what makes the static_cast valid.
bool IsElementaryDecl(const CNode* node) {
  return Is(node, 25) && IsElementaryType(static_cast<const krnl::CclDCL*>(node)->GetVarType());
}

// A variable is as elementary as its declaration. One that has no declaration attached is not
// elementary, so Walk goes on into its subnodes instead of recording it.
bool IsElementaryVar(CNode* node) {
  if (!Is(node, 13))
    return false;
  NodeRef* decl = static_cast<krnl::CclVar*>(node)->GetDecl();
  return decl && IsElementaryDecl(decl->node);
}

bool AcceptAll(CNode*) {
  return true;
}

// The command table: for each command mark, its operands in order, 'u' used and 'd' defined.
struct Operand {
  // GatherCommand compares this with 'd' and treats any other letter as a use.
  char how;
  // The parameter keyword, spelled as GetParam expects it. A command that lacks the parameter
  // yields no operand.
  const char* part;
};
// Built once, on the first call. A parameter that a command both reads and sets needs two entries,
// as VAR has under mark 38: the loop variable is set at the start and read again on each round.
const std::map<int, std::vector<Operand>>& CommandTable() {
  // For mark 32, VAR(&A) VALUE(&B *CAT &C) gives a definition of &A and uses of &B and &C.
  static const std::map<int, std::vector<Operand>> table = {
      {32, {{'d', "VAR"}, {'u', "VALUE"}}},
      {28, {{'u', "COND"}}},
      {38, {{'d', "VAR"}, {'u', "VAR"}, {'u', "FROM"}, {'u', "TO"}, {'u', "BY"}}},
      {40, {{'u', "COND"}}},
      {45, {{'u', "COND"}}},
      {31, {{'u', "PGM"}, {'u', "PARM"}}},
      {62, {{'u', "PRC"}, {'u', "PARM"}, {'d', "RTNVAL"}}},
      {98, {{'u', "SUBR"}, {'d', "RTNVAL"}}},
      {46,
       {{'u', "FILE"},
        {'u', "TOFILE"},
        {'u', "MBR"},
        {'u', "POSITION"},
        {'u', "SEQONLY"},
        {'u', "NBRRCDS"},
        {'u', "WAITRCD"}}},
      {48, {{'u', "FILE"}, {'u', "LVL"}}},
      {47,
       {{'u', "JOB"},
        {'u', "JOBD"},
        {'u', "USER"},
        {'u', "JOBQ"},
        {'u', "RQSDTA"},
        {'u', "LOG"},
        {'u', "INLLIBL"},
        {'u', "JOBPTY"}}},
      {66, {{'u', "FILE"}, {'u', "MBR"}}},
      {67,
       {{'d', "JOB"},
        {'d', "USER"},
        {'d', "NBR"},
        {'d', "DATE"},
        {'d', "TYPE"},
        {'d', "SBMMSGQ"},
        {'d', "USRLIBL"},
        {'d', "CURLIB"},
        {'d', "ENDSTS"},
        {'d', "CYMDDATE"}}},
      {63, {{'u', "OBJ"}, {'u', "OBJTYPE"}, {'u', "MBR"}, {'u', "AUT"}}},
      {68,
       {{'u', "MSG"},
        {'u', "MSGID"},
        {'u', "MSGF"},
        {'u', "MSGDTA"},
        {'u', "MSGTYPE"},
        {'u', "TOMSGQ"},
        {'d', "MSGRPY"}}},
      {59, {{'u', "LVL"}}},
      {65, {{'u', "OBJ"}}},
      {57,
       {{'u', "FILE"},
        {'u', "OPTION"},
        {'u', "FORMAT"},
        {'u', "QRYSLT"},
        {'u', "KEYFLD"},
        {'u', "UNIQUEKEY"},
        {'u', "ALWCPYDTA"},
        {'u', "OPNID"},
        {'u', "JFLD"},
        {'u', "JDFTVAL"},
        {'u', "MAPFLD"},
        {'u', "GRPFLD"}}},
      {56,
       {{'u', "FILE"},
        {'u', "TOFILE"},
        {'u', "DEV"},
        {'u', "SECURE"},
        {'u', "OUTQ"},
        {'u', "USRDTA"},
        {'u', "HOLD"},
        {'u', "OVRSCOPE"},
        {'u', "SPLFNAME"},
        {'u', "PAGESIZE"},
        {'u', "LPI"},
        {'u', "CPI"},
        {'u', "OVRFLW"},
        {'u', "PAGRTT"},
        {'u', "FORMTYPE"},
        {'u', "COPIES"},
        {'u', "SAVE"},
        {'u', "DRAWER"},
        {'u', "FONT"}}},
      {61, {{'u', "OBJ"}, {'u', "WAIT"}}},
      {54,
       {{'u', "FROMFILE"},
        {'u', "TOFILE"},
        {'u', "FROMMBR"},
        {'u', "TOMBR"},
        {'u', "MBROPT"},
        {'u', "CRTFILE"},
        {'u', "TORCD"},
        {'u', "INCREL"},
        {'u', "FROMRCD"},
        {'u', "FROMKEY"},
        {'u', "TOKEY"},
        {'u', "FMTOPT"},
        {'u', "NBRRCDS"}}},
      {55,
       {{'u', "PGMQ"},
        {'u', "MSGQ"},
        {'u', "MSGTYPE"},
        {'u', "MSGKEY"},
        {'u', "WAIT"},
        {'d', "MSGDTA"},
        {'d', "MSG"},
        {'u', "RMV"},
        {'d', "MSGID"},
        {'d', "MSGF"},
        {'d', "MSGFLIB"},
        {'d', "SENDER"},
        {'d', "KEYVAR"},
        {'d', "SEV"},
        {'d', "RTNTYPE"}}},
      {64, {{'u', "OPNID"}}},
      {52, {{'u', "DTAARA"}, {'d', "RTNVAR"}}},
      {49, {{'u', "DTAARA"}, {'u', "VALUE"}}},
      {50, {{'u', "FILE"}, {'u', "MBR"}}},
      {51,
       {{'u', "MSG"},
        {'u', "MSGID"},
        {'u', "MSGF"},
        {'u', "MSGDTA"},
        {'u', "MSGTYPE"},
        {'u', "TOPGMQ"},
        {'u', "TOMSGQ"},
        {'d', "KEYVAR"}}},
      {76, {{'u', "OBJ"}, {'u', "TODIR"}, {'u', "TOOBJ"}}},
      {81, {{'u', "FILE"}, {'u', "SRCFILE"}, {'u', "SRCMBR"}, {'u', "MBR"}}},
      {80, {{'u', "FILE"}, {'u', "SRCFILE"}, {'u', "SRCMBR"}, {'u', "MBR"}}},
      {58, {{'u', "DEV"}, {'u', "RCDFMT"}}},
      {83, {{'u', "PGM"}, {'u', "PARM"}, {'u', "STOP"}}},
      {87, {{'u', "FILE"}, {'u', "TOFILE"}}},
      {26, {{'u', "FILE"}, {'u', "RCDFMT"}}},
      {93, {{'u', "INFILE"}, {'u', "OUTFILE"}, {'u', "SRCFILE"}, {'u', "SRCMBR"}}},
      {60, {{'u', "FILE"}, {'u', "MBR"}, {'u', "DTAMBRS"}}},
      {71,
       {{'u', "FILE"},
        {'u', "JOB"},
        {'u', "SPLNBR"},
        {'u', "COPIES"},
        {'u', "OUTQ"},
        {'u', "USRDTA"},
        {'u', "FORMTYPE"}}},
      {72, {{'d', "GRPJOB"}, {'d', "GRPJOBL"}, {'d', "GRPJOBCNT"}}},
      {95, {{'u', "DTAARA"}}},
      {73, {{'u', "LIB"}, {'u', "POSITION"}}},
      {78, {{'u', "FILE"}, {'u', "MBR"}}},
      {94, {{'u', "DTAARA"}, {'u', "TYPE"}}},
      {70, {{'u', "FILE"}}},
      {53, {{'u', "SYSVAL"}, {'d', "RTNVAR"}}},
      {74, {{'u', "FILE"}, {'u', "MBR"}}},
      {75, {{'u', "FILE"}, {'u', "MBR"}}},
      {77, {{'u', "FILE"}, {'u', "MBR"}}},
      {89, {{'u', "FILE"}, {'u', "TOFILE"}}},
      {90, {{'u', "MSGF"}, {'u', "TOMSGF"}}},
      {91, {{'u', "FILE"}, {'u', "TOFILE"}}},
      {92, {{'u', "FILE"}, {'u', "TOFILE"}}},
  };
  return table;
}

} // namespace

// ---- aliases ----------------------------------------------------------------------------------

bool AliasAnalyzer::ProcessNode(CNode* root, CNode* procedure) {
  // Returns true when at least one parameter was newly added to the variable map. The root itself
  // is visited whatever its kind; below it, nodes of mark 96 other than the given procedure are
  // not entered.
  if (!root)
    return false;
  TreeInfo* info = Info();
  bool added = false;
  std::vector<CNode*> stack{root};
  while (!stack.empty()) {
    CNode* node = stack.back();
    stack.pop_back();
    krnl::PrefetchAhead(node);
    if (Is(node, 96) && info) {
      krnl::IntNodeMapPaged params(krnl::CompareInts, krnl::GetKeyFromInt);
      info->GetFormalParams(node, &params, nullptr);
      krnl::IntNodeMapPaged::Iterator it(params);
      while (auto* e = it.Next()) {
        CNode* decl = AsCclDCL(e->value);
        if (!decl)
          continue;
        EnsureEntry(decl);
        // The call stands left of the || on purpose: with the operands swapped, the first success
        // would short-circuit and later parameters would never be added.
        added = AddToVariableMap(decl, nullptr, -1) || added;
      }
    }
    // Remembers where this node's children begin, so that the reversal below touches them alone.
    // Children A, B, C are pushed, turned into C, B, A, and A is popped first: the visit runs in
    // tree order.
    const size_t first = stack.size();
    for (NodeRef* r = node->GetSubNodes(); r; r = r->next)
      if (r->node && !(Is(r->node, 96) && r->node != procedure))
        stack.push_back(r->node);
    std::reverse(stack.begin() + static_cast<long>(first), stack.end());
  }
  return added;
}

// A missing side is accepted as simple; otherwise both sides must be variables, so a constant or
// expression as the actual argument answers false.
bool AliasAnalyzer::SimpleParams(CNode* formal, CNode* actual) {
  if (!formal || !actual)
    return true;
  return Is(formal, 13) && Is(actual, 13);
}

// ---- usage ------------------------------------------------------------------------------------

krnl::CmnVarUsageInfo* ProgVarUsageInfo::CreateProcUsage(krnl::CFGraphType* graph) {
  // The new object is not kept here, so it is the caller's to manage.
  return new VarUsageInfo(GetDFA(), this, graph);
}

// The maps hold plain pointers, so clearing them deletes no declaration or variable node.
VarUsageInfo::~VarUsageInfo() {
  m_overrides.clear();
  m_fileVars.clear();
}

// Reduces an operand to its elementary variables, carrying with each node whether it is being set
// or read. A variable or elementary declaration ends its branch; other nodes pass their own role
// on to their children, except functions, whose parameters are read.
void VarUsageInfo::Walk(StmtUsage& record, CNode* root, bool def) {
  if (!root)
    return;
  struct Item {
    CNode* node;
    bool def;
  };
  std::vector<Item> stack{{root, def}};
  while (!stack.empty()) {
    auto [node, asDef] = stack.back();
    stack.pop_back();
    if (!node)
      continue;
    krnl::PrefetchAhead(node);
    // A declaration counts when it is being set, as for a DCL statement. Met as a use it adds
    // nothing, and its parts are not searched either way.
    if (IsElementaryDecl(node)) {
      if (asDef)
        record.defVars.Insert(node);
      continue;
    }
    if (IsElementaryVar(node)) {
      (asDef ? record.defVars : record.useVars).Insert(node);
      continue;
    }
    const size_t first = stack.size();
    if (Is(node, 15)) {
      auto* func = static_cast<krnl::CclFunc*>(node);
      const String name = func->GetName();
      // The substring's variable is pushed twice, as set and as read, because the characters
      // outside the substring keep their old value. VAR(%SST(&A &I 2)) therefore defines &A and
      // uses &A and &I. For any other function on the left, its parameters are uses and nothing is
      // defined.
      krnl::CSequence* params = func->GetParams();
      // %SUBSTRING on the left of an assignment changes its variable as %SST does.
      if (asDef && params && (name == String("%SST") || name == String("%SUBSTRING")))
        stack.push_back({params->GetAt(0), true});
      if (params)
        for (NodeRef* r = params->GetFirst(); r; r = r->next)
          stack.push_back({r->node, false});
    } else {
      for (NodeRef* r = node->GetSubNodes(); r; r = r->next)
        stack.push_back({r->node, asDef});
    }
    std::reverse(stack.begin() + static_cast<long>(first), stack.end());
  }
}

// Besides the variables found inside, the operand node itself goes into defOps, even when it holds
// no elementary variable. GatherUsage later marks these nodes as relevant. A null operand leaves
// the record unchanged.
void VarUsageInfo::AddDef(StmtUsage& record, CNode* operand) {
  Walk(record, operand, true);
  if (operand)
    record.defOps.Insert(operand);
}

void VarUsageInfo::AddUse(StmtUsage& record, CNode* operand) {
  Walk(record, operand, false);
  if (operand)
    record.useOps.Insert(operand);
}

// Sorts a command into one of three cases: declarations and loop ends with rules of their own,
// commands listed in the table, and the rest. Nodes outside the CL family add nothing.
void VarUsageInfo::GatherCommand(StmtUsage& record, CNode* stmt) {
  if (!stmt || stmt->Family() != CclNode::iFamily)
    return;
  auto* cmd = static_cast<krnl::CclCommand*>(stmt);
  const int mark = stmt->LocalMark();
  // The declaration defines its own variable, with or without VALUE, so the DCL statement itself
  // is the operand.
  if (mark == 25) {
    AddDef(record, stmt);
    AddUse(record, cmd->GetParam("VALUE"));
    return;
  }
  // A DOUNTIL tests its condition after the body. With CPSwitch5 on, the use is therefore recorded
  // at the matching end, mark 43, found through UntilEnds; with it off, it is recorded here. The
  // two branches must stay complementary, or the condition would be counted twice or not at all.
  if (mark == 39) {
    if (!CPCfg.CPSwitch5)
      AddUse(record, cmd->GetParam("COND"));
    return;
  }
  if (mark == 43) {
    krnl::CFGraphType* graph = GetGraph();
    if (CPCfg.CPSwitch5 && graph) {
      auto it = graph->UntilEnds().find(stmt);
      if (it != graph->UntilEnds().end())
        AddUse(record, AsCclDOUNTIL(it->second)->GetCOND());
    }
    return;
  }
  TreeInfo* info = Info();
  // A command submitted to another job runs there: it changes nothing here.
  const bool submitted = info && Is(info->GetParent(stmt), 47);
  auto it = CommandTable().find(mark);
  if (it == CommandTable().end()) {
    // A command the analysis does not know may set every variable it names.
    if (KindAs<krnl::CclUnsupCmd>(stmt) && !submitted)
      for (const auto& [keyword, ref] : cmd->GetParts())
        if (keyword.str().front() != ':' && ref && !KindAs<krnl::CclCommand>(ref->node) &&
            ref->node != cmd->GetLabels()) {
          AddUse(record, ref->node);
          AddDef(record, ref->node);
        }
    return;
  }
  // Absent parameters come back as null and are ignored by AddDef and AddUse, so the table can
  // list every optional operand.
  for (const Operand& op : it->second) {
    CNode* part = cmd->GetParam(op.part);
    if (op.how == 'd')
      AddDef(record, part);
    else
      AddUse(record, part);
  }
  if (submitted)
    return;
  // A retrieving or receiving command fills the variables of its other parameters too.
  const std::string name = cmd->GetName().str();
  const bool fills = name.rfind("RTV", 0) == 0 || name.rfind("RCV", 0) == 0;
  // Parameters the table does not list are still read. Those it lists were handled above and are
  // skipped, as are nested commands, labels and keywords that begin with ':'.
  for (const auto& [keyword, ref] : cmd->GetParts()) {
    if (keyword.str().front() == ':' || !ref || KindAs<krnl::CclCommand>(ref->node) ||
        ref->node == cmd->GetLabels() ||
        std::any_of(it->second.begin(), it->second.end(),
                    [&keyword = keyword](const Operand& op) { return keyword == String(op.part); }))
      continue;
    AddUse(record, ref->node);
    if (fills)
      AddDef(record, ref->node);
  }
  // Arguments of a call are passed by reference: the called program may change them. A
  // procedure's argument passed *BYVAL, or an expression, is a copy.
  if (mark == 31 || mark == 62)
    if (auto* args = KindAs<krnl::CSequence>(cmd->GetParam("PARM")))
      for (NodeRef* r = args->GetFirst(); r; r = r->next) {
        // The table loop has already recorded the arguments as uses; this adds the definitions. A
        // group holds the argument first and the way it is passed second, so PARM((&A *BYVAL) &B)
        // defines &B but not &A.
        CNode* arg = r->node;
        if (auto* group = KindAs<krnl::CSequence>(arg)) {
          auto* how = KindAs<krnl::CclName>(group->GetAt(1));
          if (how && how->GetValue() == String("*BYVAL"))
            continue;
          arg = group->GetAt(0);
        }
        if (IsElementaryVar(arg))
          AddDef(record, arg);
      }
}

// The same file name gives the same declaration on every call, which is how an OVRDBF and a DLTOVR
// of one file come to speak of one variable. File ORDERS gets the variable F#ORDERS. Making a new
// one needs a graph, which GatherUsage checks for before it starts.
krnl::CclDCL* VarUsageInfo::GetFileVar(CNode* path) {
  auto* name = krnl::KindAs<krnl::CclPathName>(path);
  const String file = name ? name->getProgramName(false) : String();
  if (file.empty())
    return nullptr;
  auto it = m_fileVars.find(file);
  if (it != m_fileVars.end())
    return it->second;
  TreeInfo* info = Info();
  // Its parts are made first: a node made while another is being allocated would keep that one
  // out of the current pool, and it would never be freed.
  auto* varName = new krnl::CclName(String("F#") + file);
  auto* type = new krnl::CclName("*CHAR");
  auto* varType = new krnl::CclCHAR(128);
  auto* decl = new krnl::CclDCL(varName, type, varType);
  // The declaration is in no source tree, so it is given the graph's tree as its parent.
  if (info)
    info->SetParent(decl, GetGraph()->GetTree());
  m_fileVars[file] = decl;
  if (info)
    if (CNode* var = info->SpawnNewVar(decl))
      ExtraVars().Insert(var);
  return decl;
}

// Collects the nodes that matter as operands and the THEN and ELSE branches as branch targets.
// With flag set, every visited node becomes relevant as well. Procedures nested below the root are
// not entered.
void VarUsageInfo::Mark(CNode* root, bool flag) {
  TreeInfo* info = Info();
  if (!root || !info)
    return;
  std::vector<CNode*> stack{root};
  while (!stack.empty()) {
    CNode* node = stack.back();
    stack.pop_back();
    krnl::PrefetchAhead(node);
    if (flag)
      RelevantNodes().insert(node);
    if (Is(node, 38)) {
      if (CNode* v = AsCclDOFOR(node)->GetVAR())
        RelevantNodes().insert(v);
    } else if (Is(node, 39) || Is(node, 40)) {
      if (CNode* c = static_cast<krnl::CclCommand*>(node)->GetParam("COND"))
        RelevantNodes().insert(c);
    } else if (Is(node, 15)) {
      auto* f = static_cast<krnl::CclFunc*>(node);
      if (f->GetName() == String("%SST") && f->GetParams() && f->GetParams()->GetAt(0))
        RelevantNodes().insert(f->GetParams()->GetAt(0));
    } else if (Is(node, 25)) {
      if (CNode* v = static_cast<krnl::CclDCL*>(node)->GetVAR())
        RelevantNodes().insert(v);
    } else if (Is(node, 28)) {
      auto* s = static_cast<krnl::CclIF*>(node);
      if (s->GetTHEN())
        BranchTargets().insert(s->GetTHEN());
      if (s->GetELSE())
        BranchTargets().insert(s->GetELSE());
    } else if (Is(node, 45)) {
      if (CNode* t = static_cast<krnl::CclWHEN*>(node)->GetTHEN())
        BranchTargets().insert(t);
    }
    const size_t first = stack.size();
    for (NodeRef* r = node->GetSubNodes(); r; r = r->next)
      if (r->node && !info->IsProcedure(r->node))
        stack.push_back(r->node);
    std::reverse(stack.begin() + static_cast<long>(first), stack.end());
  }
}

// The passes run in a fixed order. Statements come first and create the file variables; deletes
// and calls then refer to them; alias variables are treated once the definitions are in; relevance
// is settled last, from the finished records. Without CL queries or a graph nothing is gathered.
void VarUsageInfo::GatherUsage() {
  TreeInfo* info = Info();
  krnl::CFGraphType* graph = GetGraph();
  if (!info || !graph)
    return;
  CNode* proc = AsCclCommand(graph->GetTree());
  info->GetFormalParams(proc, &FormalParams(), AcceptAll);

  // What each statement is to the passes below, noted at the one look the first pass takes: in
  // a large program the later passes would otherwise fetch every statement again.
  enum : unsigned char { kCall = 1, kCallCmd = 2, kDeleteOverride = 4, kIf = 8, kWhen = 16 };
  // By the records' numbering, which is the graph's: a record found by index has its entry.
  std::vector<unsigned char> kinds(Statements().size(), 0);
  for (size_t at = 0; at < Statements().size(); ++at) {
    StmtUsage* record = Statements()[at].get();
    CNode* stmt = record->stmt;
    // The statements come in the order they were read, which is the order their nodes lie in.
    if (stmt)
      krnl::PrefetchAhead(stmt);
    // The flags together reach at most 31, so they fit the byte. A record without a statement gets
    // 0 and is passed over by the later tests.
    kinds[at] = static_cast<unsigned char>((info->IsCall(stmt) ? kCall : 0) |
                                           (Is(stmt, 30) ? kCallCmd : 0) |
                                           (IsExactClKind(stmt, 48) ? kDeleteOverride : 0) |
                                           (Is(stmt, 28) ? kIf : 0) | (Is(stmt, 45) ? kWhen : 0));
    GatherCommand(*record, stmt);
    if (CPCfg.CPSwitch5 &&
        (info->IsIfStmt(stmt) || info->IsComplexDoStmt(stmt) || info->IsEndStmt(stmt)))
      for (CNode* v : record->useVars) {
        // A variable tested here also gets a definition here, so what follows the test can see a
        // value of its own. IF COND(&A *EQ 1) lists &A as both used and defined. This must come
        // after GatherCommand, which fills useVars.
        record->defVars.Insert(v);
        ConditionVars().insert(v);
      }
    if (IsExactClKind(stmt, 46))
      if (krnl::CclDCL* fileVar = GetFileVar(static_cast<krnl::CclOVRDBF*>(stmt)->GetFILE()))
        if (CNode* var = info->SpawnNewVar(fileVar)) {
          // The record and m_overrides must hold the very same node: override pruning finds the
          // definition by comparing its variable with this pointer.
          record->defVars.Insert(var);
          m_overrides[stmt] = var;
        }
  }
  // DLTOVR ends the overrides of its files (all of them for *ALL): it defines their variables.
  for (size_t at = 0; at < Statements().size(); ++at) {
    StmtUsage* record = Statements()[at].get();
    if (!(kinds[at] & kDeleteOverride))
      continue;
    CNode* files = static_cast<krnl::CclCommand*>(record->stmt)->GetParam("FILE");
    std::vector<CNode*> names;
    if (auto* list = KindAs<krnl::CSequence>(files)) {
      for (NodeRef* r = list->GetFirst(); r; r = r->next)
        names.push_back(r->node);
    } else if (files) {
      names.push_back(files);
    }
    for (CNode* name : names) {
      auto* all = KindAs<krnl::CclName>(name);
      if (all && all->GetValue() == String("*ALL")) {
        // This relies on the first pass being complete: m_fileVars already holds the files of
        // overrides that stand later in the program than this statement.
        for (const auto& [file, decl] : m_fileVars)
          if (CNode* var = info->SpawnNewVar(decl))
            record->defVars.Insert(var);
      } else if (krnl::CclDCL* fileVar = GetFileVar(name)) {
        if (CNode* var = info->SpawnNewVar(fileVar))
          record->defVars.Insert(var);
      }
    }
  }
  const int count = graph->GetOperatorsNum();
  std::map<krnl::CclDCL*, CNode*> fileUses;
  for (int i = 0; i < count; ++i) {
    StmtUsage* record = GetStmtByIndex(i);
    if (!record)
      continue;
    const unsigned char kind = kinds[static_cast<size_t>(i)];
    if (kind & kCall) {
      // Sized by the call's own arguments: a table of a hundred buckets per call would be most
      // of the memory of a large program.
      krnl::CSequence* list = info->GetCallArguments(record->stmt);
      auto args = std::make_unique<krnl::IntNodeMapHashed>(
          list ? static_cast<size_t>(list->GetCount()) : 0);
      info->GetActualParams(record->stmt, args.get(), AcceptAll);
      // The table is filled before it is moved, and CallArguments then owns it under the call
      // statement. A call without arguments still gets an empty table.
      CallArguments()[record->stmt] = std::move(args);
    }
    // Every call reads the file variables through one node each.
    if (kind & kCallCmd)
      for (const auto& [name, decl] : m_fileVars) {
        // The map slot is taken by reference, so the node made for the first call is stored and
        // reused by the next ones.
        CNode*& var = fileUses[decl];
        if (!var)
          var = info->SpawnNewVar(decl);
        if (var)
          record->useVars.Insert(var);
      }
  }
  // Setting an alias variable may leave an older value in place, so the statement is counted as
  // reading it too. The pass follows the others that add definitions, and so sees them all.
  for (int i = 0; i < count; ++i)
    if (StmtUsage* record = GetStmtByIndex(i))
      for (CNode* v : std::vector<CNode*>(record->defVars.begin(), record->defVars.end()))
        if (isAliasVar(v))
          record->useVars.Insert(v);
  Mark(proc, false);
  // Variables that are defined merely by being tested are left out here; they can still become
  // relevant through Mark or as defined operands.
  for (CNode* n : TrackedNodes())
    if (!ConditionVars().count(n))
      RelevantNodes().insert(n);
  for (int i = 0; i < count; ++i)
    if (StmtUsage* record = GetStmtByIndex(i))
      for (CNode* op : record->defOps)
        RelevantNodes().insert(op);
  for (int i = 0; i < count; ++i) {
    StmtUsage* record = GetStmtByIndex(i);
    if (!record)
      continue;
    // The flag noted in the first pass stands for the kind test, which is what makes the
    // static_cast valid.
    if (kinds[static_cast<size_t>(i)] & kIf) {
      if (CNode* c = static_cast<krnl::CclIF*>(record->stmt)->GetCOND())
        ConditionOperands().insert(c);
    } else if (kinds[static_cast<size_t>(i)] & kWhen) {
      if (CNode* c = static_cast<krnl::CclWHEN*>(record->stmt)->GetCOND())
        for (NodeRef* r = c->GetSubNodes(); r; r = r->next)
          if (r->node)
            ConditionOperands().insert(r->node);
    }
  }
}

} // namespace cl
