/*
 * Keeps abstract values in keyed maps and turns variable references into storage areas for a
 * language's constant propagation. LocateRef gives a reference its key and bit range; Fetch then
 * reads and Store writes the pooled constant under that key, and both fall back to not-a-constant
 * when the range is only part of the storage. A function that takes a value over must store or
 * release it on every path, while Evaluate and Fetch hand their caller a reference. Layout, pool
 * and traverser are made on first use.
 */
#include "analysis/engine/dfa/Runtime.h"

namespace krnl {

RTConst* FindValue(ValueMap& map, unsigned key) {
  RTConst** v = map.FindValue(key);
  return v ? *v : nullptr;
}

void PutValue(ValueMap& map, unsigned key, RTConst* value) {
  // Pooling must come before the comparison: equal values of one class are then one object, so a
  // pointer test is enough to see that nothing changed.
  value = RTConst::MakeUnique(value);
  RTConst*& slot = map[key];
  if (slot == value) {
    // The same pooled constant: the map keeps its one reference.
    if (value)
      value->Release();
    return;
  }
  if (slot)
    slot->Release();
  slot = value;
}

void CopyValues(const ValueMap& from, ValueMap& to) {
  if (&from == &to)
    return;
  // Without the self-copy test above, this would empty the source as well. Null entries of the
  // source get no entry in the target.
  ReleaseValues(to);
  for (auto& node : from)
    if (node.value)
      to[node.key] = node.value->AddRef();
}

void ReleaseValues(ValueMap& map) {
  for (auto& node : map)
    if (node.value)
      node.value->Release();
  map.Clear();
}

// ---- layout -------------------------------------------------------------------------------------

MemoryLayoutNode::MemoryLayoutNode(CNode* d, MemoryLayoutNode* p, long off)
    : decl(d), parent(p), offset(off) {
  if (parent)
    parent->children.push_back(this);
}

MemoryLayoutNode::MemoryLayoutNode(MemoryLayoutNode* p, CNode* d, int op, CType* t)
    : decl(d), parent(p), type(t), operation(op) {
  if (parent)
    parent->children.push_back(this);
}

// Sums the offsets up the parent chain: a member at bit 32 of a structure that starts at bit 64 of
// a root at 0 gives 96.
long MemoryLayoutNode::AbsoluteOffset() const {
  long total = 0;
  for (const MemoryLayoutNode* n = this; n; n = n->parent)
    total += n->offset;
  return total;
}

const MemoryLayoutNode* MemoryLayoutNode::Root() const {
  const MemoryLayoutNode* n = this;
  while (n->parent)
    n = n->parent;
  return n;
}

CmnMemoryLayout::CmnMemoryLayout(DeclSeqMap* declSequences)
    : m_declSequences(declSequences) {}

CmnMemoryLayout::~CmnMemoryLayout() = default;

MemoryLayoutNode* CmnMemoryLayout::FindNode(CNode* decl) {
  MemoryLayoutNode* const* n = m_nodes.Find(decl);
  return n ? *n : nullptr;
}

// A replaced node is not freed here; nodes made by NewNode live until the layout goes, so pointers
// to them stay valid.
void CmnMemoryLayout::SetNode(CNode* decl, MemoryLayoutNode* node) {
  m_nodes.Get(decl) = node;
}

// ---- runtime ------------------------------------------------------------------------------------

CmnRuntime::CmnRuntime(NodeIntMap* m1, NodeIntMap* m2, DeclSeqMap* declSequences,
                       const String& name, const String& trace)
    : m_aliases(m1), m_second(m2), m_declSequences(declSequences), m_name(name), m_trace(trace) {}

// The return variables are not copied either, so the copy starts as after InitRuntime.
CmnRuntime::CmnRuntime(const CmnRuntime& other)
    : m_aliases(other.m_aliases), m_second(other.m_second), m_declSequences(other.m_declSequences),
      m_name(other.m_name), m_trace(other.m_trace) {}

CmnRuntime::~CmnRuntime() {
  delete m_layout;
  delete m_pool;
}

void CmnRuntime::RegisterRetVar(CNode* call, CNode* var, bool byReference) {
  m_retVars.push_back({call, var, byReference});
}

// Pointers obtained earlier from GetLayout or GetPool dangle after this call. The members are
// nulled so that the next call of those getters allocates again.
void CmnRuntime::InitRuntime() {
  delete m_layout;
  m_layout = nullptr;
  delete m_pool;
  m_pool = nullptr;
  m_retVars.clear();
}

int CmnRuntime::FindAlias(CNode* decl) {
  if (!m_aliases || !decl)
    return -1;
  int* a = m_aliases->FindValue(decl);
  return a ? *a : -1;
}

// A node with id 5 gets 0x80000005. Null gives 0, the key that Fetch and Store treat as no
// storage.
unsigned CmnRuntime::FindSpecialKey(CNode* node) const {
  return node ? (GetUID(node) | 0x80000000u) : 0;
}

CmnMemoryLayout* CmnRuntime::GetLayout() {
  if (!m_layout)
    m_layout = AllocLayout();
  return m_layout;
}

RTConstPoolBase* CmnRuntime::GetPool() {
  if (!m_pool)
    m_pool = AllocPool();
  return m_pool;
}

// ---- traverser ----------------------------------------------------------------------------------

CmnRTTraverser::CmnRTTraverser(CmnRuntime* runtime, ValueMap* memory, ValueMap*, NodeFlagMap*,
                               NodeMap*)
    : m_runtimeBase(runtime), m_memoryBase(memory) {}

CmnRTTraverser::~CmnRTTraverser() = default;

// The base writes neither type nor text, but still gives up the reference it was handed.
void CmnRTTraverser::ValueToText(RTConst* value, int*, void*, void*, void*, void*, String*) {
  if (value)
    value->Release();
}

CNode* CmnRTTraverser::GetRefDecl(CNode* ref, void*, void*, bool strict) {
  CmnTreeInfo* info = CmnTreeInfo::GetInstance();
  if (!info || !ref) {
    if (strict)
      throw EBadExpressionInLocateRef;
    return nullptr;
  }
  // Only strict callers get the exception; for others a node that is no variable goes straight to
  // GetVarDeclare, which may answer null.
  if (strict && !info->IsVariable(ref))
    throw EBadExpressionInLocateRef;
  return info->GetVarDeclare(ref);
}

// The kind test is what makes the downcast valid; anything else evaluates to not-a-constant. The
// call below is virtual, so a language need only override the expression form.
RTConst* CmnRTTraverser::Evaluate(NodeRef* ref) {
  if (!ref || !ref->node || !ref->node->IsKindOf(CExpr::ClassKind()))
    return RTConst::GetNaN();
  return Evaluate(static_cast<CExpr*>(ref->node));
}

RTConst* CmnRTTraverser::Evaluate(CExpr*) {
  return RTConst::GetNaN();
}

MemoryArea CmnRTTraverser::LocateRef(CNode* ref, bool strict) {
  MemoryArea area;
  CNode* node = NormalizeExpr(ref);
  area.node = node;
  // Runs before the runtime is tested, so a strict caller gets the exception even without a
  // runtime.
  CNode* decl = GetRefDecl(node, nullptr, nullptr, strict);
  if (!m_runtimeBase || !node)
    return area;
  area.key = m_runtimeBase->FindVarKey(node);
  if (!decl)
    return area;
  area.decl = decl;
  if (CmnMemoryLayout* layout = m_runtimeBase->GetLayout()) {
    // The declaration has to be laid out before FindNode can be expected to find it.
    layout->AddDeclaration(decl);
    if (MemoryLayoutNode* n = layout->FindNode(decl)) {
      area.type = n->type;
      area.offset = n->AbsoluteOffset();
      area.size = n->size;
      area.rootSize = n->Root()->size;
      // The element of an array: the array node above it tells how many there are.
      if (n->parent && n->parent->operation == 5) {
        // For a root array of 10 elements of 32 bits, count is 10 and stride 32. The area's size
        // is 32 against a rootSize of 320, so it is not whole even at offset 0.
        area.count = n->parent->elemCount;
        area.stride = n->size;
        area.elemSize = n->size;
        area.elemType = n->type;
      }
    }
  }
  // Without a layout node the sizes stay -1 and the offset 0, so IsWhole holds and a store
  // replaces the entire value.
  if (!area.type)
    area.type = m_runtimeBase->GetDeclType(decl);
  return area;
}

// Each path returns a reference that the caller must release, the pooled fallbacks included.
RTConst* CmnRTTraverser::Fetch(const MemoryArea& area, CNode*) {
  if (!m_memoryBase || area.key == 0 || !area.IsWhole())
    return RTConst::GetNaN();
  RTConst* v = FindValue(*m_memoryBase, area.key);
  return v ? v->AddRef() : RTConst::GetUndef();
}

// ---- interpreter --------------------------------------------------------------------------------

CmnRTInterpreter::CmnRTInterpreter(CmnRuntime* runtime, ValueMap* m1, ValueMap* m2, ValueMap* m3,
                                   NodeFlagMap* m4, NodeMap* m5)
    : m_runtimeBase(runtime), m_exprValues(m1), m_memory(m2), m_nodeValues(m3), m_flags(m4),
      m_links(m5) {}

CmnRTInterpreter::~CmnRTInterpreter() {
  delete m_traverser;
}

// The expression values are not passed on, so the traverser does not see what RecordExprValue
// stores. The result is null without a runtime, and Evaluate then answers not-a-constant.
CmnRTTraverser* CmnRTInterpreter::GetTraverser() {
  if (!m_traverser && m_runtimeBase)
    m_traverser = m_runtimeBase->AllocTraverser(m_memory, m_nodeValues, m_flags, m_links);
  return m_traverser;
}

RTConst* CmnRTInterpreter::Evaluate(CExpr* expr) {
  CmnRTTraverser* t = GetTraverser();
  return t ? t->Evaluate(expr) : RTConst::GetNaN();
}

RTConst* CmnRTInterpreter::Evaluate(NodeRef* ref) {
  CmnRTTraverser* t = GetTraverser();
  return t ? t->Evaluate(ref) : RTConst::GetNaN();
}

// Writing bits 32 to 63 of a 64-bit variable turns the whole variable into not-a-constant,
// whatever the value was.
void CmnRTInterpreter::Store(const MemoryArea& area, RTConst* value) {
  if (!m_memory || area.key == 0) {
    if (value)
      value->Release();
    return;
  }
  if (!area.IsWhole()) {
    // Part of a value changed: what the whole holds is no longer known.
    if (value)
      value->Release();
    value = RTConst::GetNaN();
  }
  PutValue(*m_memory, area.key, value);
}

void CmnRTInterpreter::RecordExprValue(unsigned key, RTConst* value) {
  if (!m_exprValues) {
    if (value)
      value->Release();
    return;
  }
  PutValue(*m_exprValues, key, value);
}

} // namespace krnl
