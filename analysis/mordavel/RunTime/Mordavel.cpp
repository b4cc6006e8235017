// The RPG runtime object: what it makes for the engine and its queries about declarations.
#include "analysis/mordavel/RunTime/Mordavel.h"

#include "analysis/mordavel/NodeCasts.h"
#include "analysis/mordavel/RunTime/MemoryLayout.h"

namespace rpg {

using krnl::CrpgDeclare;
using krnl::CrpgVar;

Mordavel* Mordavel::instance = nullptr;

Mordavel::Mordavel(RpgProgram* p, NodeIntMap* m1, NodeIntMap* m2, DeclSeqMap* m3, String name,
                   String trace)
    : CmnRuntime(m1, m2, m3, name, trace), program(p) {
  // The instance is set only once InitRuntime has returned, so GetInstance cannot hand out a
  // runtime that is still being set up. A newer runtime takes the place of an older one without
  // deleting it.
  InitRuntime();
  instance = this;
}

// The copy points to the same program as the original and does not own it.
Mordavel::Mordavel(const Mordavel& other) : CmnRuntime(other), program(other.program) {}

Mordavel::~Mordavel() {
  // A copy or an older runtime going away leaves the current runtime in place.
  if (instance == this)
    instance = nullptr;
}

krnl::CmnMemoryLayout* Mordavel::AllocLayout() {
  return new MemoryLayout(GetDeclSequences());
}

krnl::RTConstPoolBase* Mordavel::AllocPool() {
  return new krnl::RTConstPool<RPGRTConst>(&RPGRTConst::NaNPrototype,
                                           &RPGRTConst::UndefPrototype);
}

bool Mordavel::ForceBlock(CNode* declaration) {
  CType* type = GetDeclType(declaration);
  return IsRpg(type, mDataStructType) || IsRpg(type, mArrayType) || IsRpg(type, mProcSpecType);
}

krnl::CmnRTInterpreter* Mordavel::AllocInterpreter(ValueMap* m1, ValueMap* m2, ValueMap* m3,
                                                   NodeFlagMap* m4, NodeMap* m5) {
  return new RPGRTInterpreter(this, program, m1, m2, m3, m4, m5);
}

krnl::CmnRTTraverser* Mordavel::AllocTraverser(ValueMap* m1, ValueMap* m2, NodeFlagMap* m3,
                                               NodeMap* m4) {
  return new RPGRTTraverser(this, m1, m2, m3, m4);
}

String Mordavel::GetDeclName(CNode* node) {
  // The kind test is what makes the static_cast below valid, so it has to stay in front of it.
  if (!IsRpg(node, mDeclare))
    return "?";
  return static_cast<CrpgDeclare*>(node)->GetName();
}

CNode* Mordavel::GetVarDecl(CNode* node) {
  if (!IsRpg(node, mVar))
    return nullptr;
  NodeRef* decl = static_cast<CrpgVar*>(node)->GetDeclaration();
  return decl ? decl->node : nullptr;
}

CType* Mordavel::GetPointerType() {
  return nullptr;
}

bool Mordavel::IsPointerType(CType*) {
  return false;
}

CType* Mordavel::GetDeclType(CNode* declaration) {
  CrpgDeclare* d = AsCrpgDeclare(declaration);
  return d ? d->GetVarType().Get() : nullptr;
}

// Gives a subfield the same key as the structure around it, so that both lead to one piece of
// storage. For a subfield of a structure nested in another, the walk climbs two parents and the
// outer structure's alias index decides.
unsigned Mordavel::FindVarKey(CNode* node) {
  CNode* taken = nullptr;
  if (IsRpg(node, mVar)) {
    NodeRef* decl = static_cast<CrpgVar*>(node)->GetDeclaration();
    taken = decl ? decl->node : nullptr;
  } else if (IsRpg(node, mDeclare)) {
    taken = node;
  } else {
    return FindSpecialKey(node);
  }
  CrpgDeclare* d = AsCrpgDeclare(taken);
  // A variable without a declaration is keyed by its own node.
  if (!d)
    return FindSpecialKey(node);
  // The outermost declaration; a chain of parents longer than any program nests (a structure
  // that holds itself) ends the walk.
  for (int depth = 0; depth < 1000; ++depth) {
    // When the limit ends the walk, the declaration reached by then is used and no error is
    // raised.
    NodeRef* up = d->GetParent();
    CrpgDeclare* parent = up ? AsCrpgDeclare(up->node) : nullptr;
    if (!parent)
      break;
    d = parent;
  }
  const int alias = FindAlias(d);
  // Alias indexes start at 0 and keys from them at 1: index 4 gives key 5, and key 0 never comes
  // from an alias. A negative index means no alias, and the outermost declaration gets a special
  // key.
  return alias >= 0 ? static_cast<unsigned>(alias) + 1 : FindSpecialKey(d);
}

} // namespace rpg
