/*
 * Builds, for each procedure handed to it, a map from declaration ids to the value nodes they
 * start with, and feeds constant propagation from these maps. The InitialValues constructor seeds
 * declarations first and then replaces the entries of parameters with empty lists, so that order
 * matters. EntryValue looks up a variable's outermost declaration, interprets the listed nodes and
 * adds the results to the lattice value, while SetInitials matches the keys of a map to def-use
 * sites. A missing entry makes EntryValue decline, whereas an empty list makes it answer "not a
 * constant"; the two must stay distinct.
 */
#include "analysis/plinthar/DFA/CPInfo.h"

#include <unordered_set>

#include "analysis/engine/rpgmodel/RpgProgram.h"

namespace plinthar {

using namespace krnl;

namespace {
// The node handed back by InzValue for a value known only when the program runs (never read).
CNode kUnknownNode;
CNode* const kUnknown = &kUnknownNode;

// The caller passes upper-case text, so inz(*sys) matches as well. A special value outside this
// list, such as *BLANKS, counts as a constant and is seeded as it stands.
bool IsUnknownSpecial(const String& text) {
  for (const char* s : {"*SYS", "*JOB", "*USER", "*EXTDFT", "*LIKEDS"})
    if (text == s)
      return true;
  return false;
}

// The parameters of the mainline's *ENTRY PLIST.
std::unordered_set<CNode*> EntryParameters(CrpgProcedure* mainline) {
  std::unordered_set<CNode*> out;
  // An explicit stack keeps deeply nested statements from exhausting the call stack. The visiting
  // order does not matter, because the result is a set.
  std::vector<CNode*> stack;
  if (mainline && mainline->GetBody())
    stack.push_back(mainline->GetBody());
  while (!stack.empty()) {
    CNode* n = stack.back();
    stack.pop_back();
    auto* s = RpgAs<CrpgStatement>(n);
    auto* f1 = s ? RpgAs<CrpgConst>(s->GetFactor1()) : nullptr;
    // Only a PLIST with *ENTRY in factor 1 contributes, through the declarations of its
    // parameters' result fields. Any other PLIST is walked like an ordinary statement.
    if (s && s->GetName() == "PLIST" && f1 && f1->GetValue() == "*ENTRY") {
      for (NodeRef* r = s->GetParms() ? s->GetParms()->GetFirst() : nullptr; r; r = r->next)
        if (auto* parm = RpgAs<CrpgStatement>(r->node))
          if (auto* v = RpgAs<CrpgVar>(parm->GetResult()))
            if (CrpgDeclare* d = v->GetDecl())
              out.insert(d);
      // Nothing below the matched PLIST is visited, but the nodes still on the stack are, so a
      // second *ENTRY list would contribute too.
      continue;
    }
    for (NodeRef* r = n->GetSubNodes(); r; r = r->next)
      if (r->node && !RpgAs<CrpgExpr>(r->node))
        stack.push_back(r->node);
  }
  return out;
}

// True when the node lies in the subtree below (or is) the root; depth first, in order.
bool Within(CNode* root, CNode* node) {
  std::vector<CNode*> stack{root};
  while (!stack.empty()) {
    CNode* n = stack.back();
    stack.pop_back();
    if (n == node)
      return true;
    for (NodeRef* r = n->GetSubNodes(); r; r = r->next)
      if (r->node)
        stack.push_back(r->node);
  }
  return false;
}
} // namespace

// ---- seeding ----------------------------------------------------------------------------------

InitialValues::InitialValues(CrpgProgram* program, const std::vector<CNode*>& procedures)
    : m_pool(std::make_unique<Pool>()) {
  // Without a program no procedure gets a map, so each later lookup gives null and EntryValue
  // declines.
  if (!program)
    return;
  const std::unordered_set<CNode*> entry = EntryParameters(program->GetMainline());
  for (CNode* node : procedures) {
    auto* proc = RpgAs<CrpgProcedure>(node);
    // A procedure listed twice is seeded once, and nodes of another kind are passed over.
    if (!proc || m_maps.count(proc))
      continue;
    InitialValueMap& map = m_maps[proc];
    auto seedList = [&](CSequence* decls, bool local) {
      for (NodeRef* r = decls ? decls->GetFirst() : nullptr; r; r = r->next)
        if (auto* d = RpgAs<CrpgDeclare>(r->node))
          Seed(map, d, local, 0);
    };
    // A subprocedure gets no entries for the program's declarations: the mainline may have changed
    // them before the call, so their INZ values cannot be assumed there.
    if (proc->GetMainline())
      seedList(program->GetDeclarations(), false);
    // The local flag is false for the mainline, so STATIC drops the initial value only in
    // subprocedures.
    seedList(proc->GetDeclarations(), !proc->GetMainline());
    // Parameters arrive from the caller.
    for (NodeRef* r = proc->GetParameters() ? proc->GetParameters()->GetFirst() : nullptr; r;
         r = r->next)
      if (r->node)
        map[GetUID(r->node)] = std::make_shared<ValueList>();
    // These entries come after the declarations so that the empty lists replace whatever Seed
    // stored under the same ids.
    if (CrpgDeclareProcedureSpecifiers* pi = proc->GetInterface())
      for (NodeRef* r = pi->GetSubDeclarations()->GetFirst(); r; r = r->next)
        if (r->node)
          map[GetUID(r->node)] = std::make_shared<ValueList>();
    // The *ENTRY parameters are ordinary program declarations and were seeded above with INZ
    // values or type defaults. The caller's values take their place, so those seeds must be
    // overwritten here.
    if (proc->GetMainline())
      for (CNode* d : entry)
        map[GetUID(d)] = std::make_shared<ValueList>();
  }
}

InitialValues::~InitialValues() = default;

const InitialValueMap* InitialValues::Get(CNode* procedure) const {
  auto it = m_maps.find(procedure);
  return it == m_maps.end() ? nullptr : &it->second;
}

const ValueList* InitialValues::Values(CNode* procedure, CNode* declaration) const {
  const InitialValueMap* map = Get(procedure);
  if (!map || !declaration)
    return nullptr;
  auto it = map->find(GetUID(declaration));
  return it == map->end() ? nullptr : it->second.get();
}

CNode* InitialValues::InzValue(CrpgKeyword* inz) {
  CNode* arg = inz->getArgByPosition(1);
  if (!arg)
    return nullptr;
  if (auto* c = RpgAs<CrpgConst>(arg))
    return IsUnknownSpecial(c->GetValue().Upper()) ? kUnknown : c;
  // INZ(LIMIT) with LIMIT a named constant gives the value node of LIMIT. A named constant without
  // a value node falls through to unknown.
  if (auto* v = RpgAs<CrpgVar>(arg))
    if (CrpgDeclare* d = v->GetDecl(); d && d->GetDeclKind() == rdConstant && d->GetConstValue())
      return d->GetConstValue();
  // Other expressions and ordinary variables are not evaluated here. Unknown is the cautious
  // answer, since a wrong constant would spread through the propagation.
  return kUnknown;
}

CNode* InitialValues::TypeDefault(CType* type) {
  // The nodes made below go into m_pool, which lives as long as this object; the value lists hold
  // plain pointers to them.
  PoolScope scope(*m_pool);
  if (auto* a = RpgAs<CrpgArrayType>(type))
    return TypeDefault(a->GetElemType());
  if (auto* c = RpgAs<CrpgCharacterFormat>(type)) {
    if (c->GetDataKind() == rdkIndicator)
      return new CrpgConst("0", rctIndicator);
    if (c->GetDataKind() != rdkCharacter)
      return nullptr; // dates and times start from a format-dependent value
    if (c->GetVariableLength())
      return new CrpgConst(String(), rctCharacter);
    // A fixed field of length 3 gets a literal of three blanks, so the value has the full length
    // of the field.
    return Blanks(c->GetLength());
  }
  if (auto* t = RpgAs<CrpgCharacterType>(type)) {
    if (RpgAs<CrpgBitStringFormat>(type))
      return nullptr;
    return t->GetVariableLength() ? new CrpgConst(String(), rctCharacter)
                                  : new CrpgConst("*BLANKS", rctFigurative);
  }
  if (RpgAs<CrpgNumericType>(type))
    return new CrpgConst("0", rctInteger);
  if (RpgAs<CrpgPointerType>(type) || RpgAs<CrpgProcPointerType>(type))
    return new CrpgConst("*NULL", rctFigurative);
  // Null means that no default is known for the type; Seed then leaves the value list empty.
  return nullptr;
}

CNode* InitialValues::Blanks(long length) {
  PoolScope scope(*m_pool);
  // Length 65535 still gives a literal; 0, a negative length or 65536 gives *BLANKS, which needs
  // no storage for the text.
  if (length <= 0 || length > kMaxBlanks)
    return new CrpgConst("*BLANKS", rctFigurative);
  return new CrpgConst(String(std::string(static_cast<size_t>(length), ' ')), rctCharacter);
}

CNode* InitialValues::FitToField(CNode* value, CType* type) {
  // A character field holds its INZ text padded with blanks to its length.
  if (auto* a = RpgAs<CrpgArrayType>(type))
    type = a->GetElemType();
  auto* c = RpgAs<CrpgConst>(value);
  auto* f = RpgAs<CrpgCharacterFormat>(type);
  // Padding applies only to character literals in fixed-length character fields. A figurative
  // constant such as *BLANKS has another constant type and passes through unchanged.
  if (!c || !f || f->GetVariableLength() || f->GetDataKind() != rdkCharacter ||
      c->GetConstType() != rctCharacter)
    return value;
  const std::string text = c->GetValue().str();
  const long length = f->GetLength();
  // Text as long as the field or longer is returned as it is, not cut. The test also keeps the
  // subtraction below positive.
  if (length <= 0 || length > kMaxBlanks || static_cast<long>(text.size()) >= length)
    return value;
  PoolScope scope(*m_pool);
  // 'AB' for a field of length 5 gets 5 - 2 = 3 blanks.
  return new CrpgConst(String(text + std::string(static_cast<size_t>(length) - text.size(), ' ')),
                       rctCharacter);
}

// structure: 0 outside a data structure, 1 inside one without INZ, 2 inside one with INZ.
void InitialValues::Seed(InitialValueMap& map, CrpgDeclare* decl, bool local, int structure) {
  // For an interface, all its parameters share this one empty list, so a value added to it later
  // would show up under each of them.
  auto values = std::make_shared<ValueList>();
  const RpgDeclKind kind = decl->GetDeclKind();
  CType* type = decl->GetVarType().Get();
  switch (kind) {
  case rdInterface:
    // The parameters of the procedure whose declarations these are arrive from its caller.
    for (NodeRef* r = decl->GetSubDeclarations()->GetFirst(); r; r = r->next)
      if (r->node)
        map[GetUID(r->node)] = values;
    return;
  case rdPrototype:
  case rdFile:
    return;
  case rdConstant:
    if (CExpr* v = decl->GetConstValue())
      values->push_back(v);
    map[GetUID(decl)] = values;
    return;
  case rdParameter:
  case rdExternal:
    map[GetUID(decl)] = values;
    return;
  default:
    break;
  }
  // These declarations get an empty list before INZ is even looked at. For a STATIC local the INZ
  // value holds only for the first call.
  if (RpgAs<CrpgParamDeclare>(decl) || RpgAs<CrpgExternalType>(type) ||
      RpgAs<CrpgBadType>(type) || (local && decl->GetKeyword("STATIC"))) {
    map[GetUID(decl)] = values;
    return;
  }
  CrpgKeyword* inz = getInzKey(decl);
  CNode* value = inz ? InzValue(inz) : nullptr;
  if (kind == rdDataStructure || RpgAs<CrpgDataStructType>(type)) {
    // Without INZ the structure's storage is blank; with it each subfield starts from its own
    // default.
    if (!inz) {
      auto* ds = RpgAs<CrpgDataStructType>(type);
      // The declaration's size is in bits: 80 bits give 10 blanks when the type has no byte size
      // of its own.
      values->push_back(Blanks(ds && ds->GetByteSize() > 0 ? ds->GetByteSize()
                                                           : decl->GetSize() / 8));
    } else if (value && value != kUnknown) {
      values->push_back(value);
    }
    map[GetUID(decl)] = values;
    // Code 3 marks a structure whose INZ value is unknown, such as INZ(*EXTDFT). INZ without a
    // value and INZ with a known value both give 2.
    const int inner = !inz ? 1 : value == kUnknown ? 3 : 2;
    for (NodeRef* r = decl->GetSubDeclarations()->GetFirst(); r; r = r->next)
      if (auto* sub = RpgAs<CrpgDeclare>(r->node))
        Seed(map, sub, local, inner);
    return;
  }
  // This test comes first, so under code 3 even a subfield with its own INZ value stays unknown.
  if (value == kUnknown || structure == 3) {
    // known only when the program runs
  } else if (value) {
    values->push_back(FitToField(value, type));
  } else if (structure == 1 && !inz) {
    // A subfield of a blank structure: blank characters, numbers not known.
    if (RpgAs<CrpgCharacterType>(type) && !RpgAs<CrpgBitStringFormat>(type))
      if (CNode* d = TypeDefault(type))
        values->push_back(d);
  } else if (CNode* d = TypeDefault(type)) {
    // Also reached for a subfield with a bare INZ inside a blank structure: a numeric one then
    // starts from 0, where without INZ it would be unknown.
    values->push_back(d);
  }
  // The entry is stored even when the list is empty, so that EntryValue finds it and answers "not
  // a constant".
  map[GetUID(decl)] = values;
}

// ---- matching ---------------------------------------------------------------------------------

bool RpgProgCPInfo::FindParamInitial(CNode* node, const DefUseSite* site) {
  CmnTreeQueries* info = CmnTreeQueries::Current();
  if (!info || !node || !site)
    return false;
  return info->IsDeclaration(node) && info->IsParamDeclare(node) &&
         node == info->GetVarDeclare(site->GetVar());
}

void RpgProgCPInfo::FindDeclInitial(CNode* node, const DefUseSite* site, CNode** found) {
  CmnTreeQueries* info = CmnTreeQueries::Current();
  *found = nullptr;
  if (info && node && site && info->IsDeclaration(node) &&
      info->GetUpperDeclare(node) == site->GetVar())
    *found = node;
}

void RpgProgCPInfo::FindExprInitial(CNode* node, const DefUseSite* site, CNode** found) {
  CmnTreeQueries* info = CmnTreeQueries::Current();
  *found = nullptr;
  if (!info || !site)
    return;
  CNode* var = site->GetVar();
  // The climb ends without a match at the first enclosing node that is not a variable reference.
  while (node && IsRpg<CrpgVar>(node)) {
    if (var && Within(node, var)) {
      *found = node;
      return;
    }
    node = info->GetParent(node);
    // The index sequence of an array element stands between it and its indexes.
    if (node && node->Family() == CNode::iFamily && IsRpg<CSequence>(node) &&
        IsRpg<CrpgSlice>(info->GetParent(node)))
      node = info->GetParent(node);
  }
}

void RpgProgCPInfo::EnsureLattice(InitialState& state, const DefUseSite* site) {
  CNode* stmt = site->GetStmt();
  auto& sites = state.siteLists[stmt];
  auto& values = state.latticeLists[stmt];
  // A statement holds one lattice value per variable, so a second site for the same variable adds
  // nothing.
  for (const DefUseSite* s : sites)
    if (s->GetVar() == site->GetVar())
      return;
  sites.push_back(site);
  values.push_back(std::make_unique<LatticeValue>());
}

void RpgProgCPInfo::SetInitials(const std::list<DefUseSite*>& sites, InitialState& state,
                                const InitialValueMap& initials, NodeFlags& nodeFlags) {
  CmnTreeQueries* info = CmnTreeQueries::Current();
  for (const DefUseSite* site : sites) {
    if (!site)
      continue;
    const unsigned id = site->GetVar() ? GetUID(site->GetVar()) : 0;
    CNode* declared = info && site->GetVar() ? info->GetVarDeclare(site->GetVar()) : nullptr;
    // Each site is tested against every key, so the work grows with the number of sites times the
    // number of entries.
    for (const auto& [key, list] : initials) {
      CNode* node = GetNodeByUID(key);
      bool belongs = false;
      CNode* found = nullptr;
      // A direct match by id or declaration is tried first; the searches below run only when it
      // fails, and which one runs depends on the site.
      if (key == id || (node && node == declared)) {
        belongs = true;
      } else if (SiteKind(site) == 0) {
        belongs = FindParamInitial(node, site);
      } else if (IsRpg<CrpgDeclare>(site->GetStmt())) {
        FindDeclInitial(node, site, &found);
        belongs = found != nullptr;
      } else {
        FindExprInitial(node, site, &found);
        belongs = found != nullptr;
      }
      if (belongs && list && !list->empty()) {
        if (SiteKind(site) == 6)
          EnsureLattice(state, site);
        else
          state.siteFlags[site] = true;
        nodeFlags[node] = true;
      } else if (belongs && list) {
        nodeFlags[node] = false;
        // emplace leaves an existing flag alone, so a key handled later cannot turn a site's true
        // back into false.
        state.siteFlags.emplace(site, false);
      } else {
        state.siteFlags.emplace(site, false);
      }
    }
  }
}

// ---- entry values -----------------------------------------------------------------------------

RpgProgCPInfo::~RpgProgCPInfo() = default;

const InitialValues* RpgProgCPInfo::GetInitialValues() {
  // The seeds are made once from the procedures the graph builder lists at that moment. Procedures
  // added later are not seeded, so the graphs must be built before the first call.
  if (!m_initials) {
    CmnProgCFGBuilder* cfg = m_dfa ? m_dfa->GetCFG() : nullptr;
    auto* program = cfg ? RpgAs<CrpgProgram>(cfg->GetProgTree()) : nullptr;
    m_initials = std::make_unique<InitialValues>(
        program, cfg ? cfg->Procedures() : std::vector<CNode*>());
  }
  return m_initials.get();
}

bool RpgProgCPInfo::EntryValue(CNode* proc, CNode* var, LatticeValue& value) {
  CmnTreeQueries* info = CmnTreeQueries::Current();
  const InitialValues* seeds = GetInitialValues();
  // The runtime keeps one value per outermost declaration: a structure's subfields are read
  // from the structure's value.
  CNode* decl = info ? info->GetUpperDeclare(info->GetVarDeclare(var)) : nullptr;
  auto* d = RpgAs<CrpgDeclare>(decl);
  const ValueList* list = seeds->Values(proc, decl);
  if (!list || !d)
    return false;
  // An array starts from one value per element: left to the default.
  if (RpgAs<CrpgArrayType>(d->GetVarType().Get()))
    return false;
  // An empty list is a definite answer and returns true; returning false would mean that there is
  // no answer.
  if (list->empty()) {
    value.SetNonconst();
    return true;
  }
  CmnRTInterpreter* interpreter = m_dfa->GetInterpreter();
  CmnRuntime* runtime = m_dfa->GetRuntime();
  if (!interpreter || !runtime)
    return false;
  for (CNode* v : *list) {
    // The table is emptied before each node, so the lookup below cannot find a value left by an
    // earlier evaluation.
    ReleaseValues(m_dfa->ExprValues());
    NodeRef ref(v);
    interpreter->Interpret(&ref);
    // A node that the interpreter cannot turn into a value makes the variable not a constant.
    // Otherwise the lattice takes its own reference, because the table's values are released
    // again.
    RTConst* c = FindValue(m_dfa->ExprValues(), runtime->FindSpecialKey(v));
    if (c)
      value.AddConstant(c->AddRef());
    else
      value.SetNonconst();
  }
  ReleaseValues(m_dfa->ExprValues());
  return true;
}

} // namespace plinthar
