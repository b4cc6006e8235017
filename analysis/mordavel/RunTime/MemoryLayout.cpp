#include "analysis/mordavel/RunTime/MemoryLayout.h"

#include <algorithm>

#include "analysis/engine/kernel/Storage.h"
#include "analysis/mordavel/NodeCasts.h"
#include "analysis/mordavel/RunTime/RTArithmetic.h"
#include "analysis/mordavel/RunTime/RTReport.h"

namespace rpg {

using krnl::CrpgDeclare;
using krnl::NodeRef;

namespace {
// The alignment byte: the second count, or the first when the second is 0; no count gives 0, a
// count of 1 the second value, any other the first. The layout applies it to counts 1 and 1 and
// values 8 and 8.
unsigned char Alignment(int first, int second, unsigned char value1, unsigned char value2) {
  const int count = second ? second : first;
  return count == 0 ? 0 : count == 1 ? value2 : value1;
}
const unsigned char kAlignment = Alignment(1, 1, 8, 8);

// A declaration's size in bits as the tree gives it; 0 when the tree gives none.
long TreeSize(const CNode* declaration) {
  const auto* d = krnl::RpgAs<CrpgDeclare>(declaration);
  return d && d->GetSize() > 0 ? d->GetSize() : 0;
}

// The outermost declaration, walking up at most as far as a sane tree goes deep.
CrpgDeclare* Outermost(CrpgDeclare* d) {
  for (int guard = 0; d && guard < 1000; ++guard) {
    NodeRef* up = d->GetParent();
    CNode* parent = up ? up->node : nullptr;
    if (!parent)
      break;
    d = AsCrpgDeclare(parent);
  }
  return d;
}
// The type of procedure specifiers that have none of their own.
CType* ProcSpecType() {
  static CType* const type = [] {
    krnl::PoolScope scope(krnl::GetPersistentPool());
    return new krnl::CrpgProcSpecType();
  }();
  return type;
}
} // namespace

void MemoryLayout::AddDeclaration(CNode* declaration) {
  CrpgDeclare* outer = Outermost(AsCrpgDeclare(declaration));
  if (!outer || FindNode(outer))
    return;
  krnl::DeclSeqMap* seqs = GetDeclSequences();
  const int operation = seqs && seqs->Find(outer) ? 2 : 1;
  MemoryLayoutNode* root = NewNode(static_cast<MemoryLayoutNode*>(nullptr), outer, operation,
                                   static_cast<CType*>(nullptr));
  root->offset = 0;
  root->charMark = 0;
  root->alignment = 0;
  AddRoot(root);
  MemoryLayoutNode* d = LayOut(outer, root, 0, nullptr);
  long first = 0, second = 0;
  AlignTree(d, &first, &second);
  if (operation == 1)
    d->offset += first;
  root->size = d->size;
}

MemoryLayoutNode* MemoryLayout::LayOut(CNode* declaration, MemoryLayoutNode* parent, long offset,
                                       CType* type) {
  MemoryLayoutNode* n = NewNode(declaration, parent, offset);
  SetNode(declaration, n);
  // The tree's size is the declaration's own; an element laid out in its place is sized by its
  // type.
  const long treeSize = type ? 0 : TreeSize(declaration);
  if (!type) {
    auto* d = krnl::RpgAs<CrpgDeclare>(declaration);
    type = d ? d->GetVarType().Get() : nullptr;
    // A prototype or interface is its parameters, whether or not the tree gave it a type.
    if (!type && IsRpg(declaration, mDeclareProcedureSpecifiers))
      type = ProcSpecType();
    if (!type)
      return n;
  }
  CType* inner = type;
  for (int guard = 0; IsRpg(inner, mArrayType) && guard < 100; ++guard)
    inner = static_cast<krnl::CrpgArrayType*>(inner)->GetElemType();
  auto* decl = krnl::RpgAs<CrpgDeclare>(declaration);
  auto* elementary = krnl::RpgAs<krnl::CrpgElementaryType>(type);

  if (IsRpg(type, mNumericType)) {
    n->type = type;
    n->size = treeSize ? treeSize
                       : 8L * ArithmData::FromRpgType(static_cast<krnl::CrpgNumericType*>(type))
                                  .Size();
    n->alignment = kAlignment;
  } else if (IsRpg(type, mCharacterType)) {
    n->charMark = n->charMark == 0 || n->charMark == 1 ? 1 : 255;
    n->type = type;
    n->alignment = kAlignment;
    long length = elementary->GetLength();
    if (length <= 0)
      length = 1;
    const int mark = RpgMarkOf(type);
    const long perChar = mark == mCharacterFormat || mark == mBitStringFormat ? 8 : 16;
    n->size = treeSize ? treeSize : length * perChar;
  } else if (IsRpg(type, mDataStructType) && decl && decl->GetSubDeclarations() &&
             !decl->GetSubDeclarations()->IsEmpty()) {
    n->type = inner;
    n->alignment = kAlignment;
    // Subfields sit where the tree puts them when it has laid the structure out.
    const long spanned = LayOutParts(decl->GetSubDeclarations(), n, treeSize != 0);
    n->size = treeSize ? treeSize : spanned;
  } else if (IsRpg(type, mArrayType)) {
    n->type = type;
    auto* array = static_cast<krnl::CrpgArrayType*>(type);
    MemoryLayoutNode* a = NewNode(declaration, n, 0);
    a->operation = 5;
    a->elemCount = array->GetElems();
    MemoryLayoutNode* element = LayOut(declaration, a, 0, array->GetElemType());
    FinishArrayConstruction(element, declaration);
    if (treeSize)
      n->size = treeSize;
  } else if (IsRpg(type, mProcSpecType)) {
    auto* proto = AsCrpgDeclareProcedureSpecifiers(declaration);
    n->type = inner;
    n->alignment = kAlignment;
    n->size = proto && proto->GetParameters() ? LayOutParts(proto->GetParameters(), n, false) : 0;
  } else if (IsRpg(type, mElementaryType) || IsRpg(type, mDataStructType)) {
    // The other elementary types (pointers, objects, external and bad types) and a data
    // structure without subfields: the tree's size, else the type's storage.
    n->type = type;
    n->alignment = kAlignment;
    const long bytes = elementary ? elementary->GetByteSize()
                                  : static_cast<krnl::CrpgDataStructType*>(type)->GetByteSize();
    n->size = treeSize ? treeSize : 8L * std::max(1L, bytes);
  } else {
    RTReport(false, "RunTime\\Layout", 190, "false");
  }

  if (parent) {
    const unsigned char mark = n->charMark == 0 ? 255 : n->charMark;
    if (parent->charMark == 0)
      parent->charMark = mark;
    else if (parent->charMark != mark)
      parent->charMark = 255;
  }
  return n;
}

long MemoryLayout::LayOutParts(krnl::CSequence* parts, MemoryLayoutNode* n, bool atTreeOffsets) {
  long running = 0, end = 0;
  if (m_depth >= 100) {
    RTReport(false, "RunTime\\Layout", 230, "depth < 100");
    return 0;
  }
  ++m_depth;
  for (NodeRef* r = parts->GetFirst(); r; r = r->next) {
    auto* sub = AsCrpgDeclare(r->node);
    if (!sub)
      continue;
    const long at = atTreeOffsets ? sub->GetOffset() : running;
    MemoryLayoutNode* s = LayOut(sub, n, at, nullptr);
    const long size = std::max(0L, s->size);
    running = at + size;
    end = std::max(end, running);
  }
  --m_depth;
  return end;
}

void MemoryLayout::FinishArrayConstruction(MemoryLayoutNode* element, CNode*) {
  MemoryLayoutNode* a = element->parent;
  if (!a)
    return;
  a->alignment = element->alignment;
  a->type = element->type;
  a->charMark = element->charMark;
  long total = 0;
  // An element count that no storage could hold leaves the array without a size.
  if (element->HasSize() &&
      !__builtin_mul_overflow(std::max(0L, a->elemCount), element->size, &total))
    a->size = total;
  if (MemoryLayoutNode* n = a->parent) {
    n->alignment = a->alignment;
    if (a->HasSize())
      n->size = a->size;
  }
}

void MemoryLayout::AlignTree(MemoryLayoutNode* node, long* first, long* second) {
  // Every RPG field is byte aligned and laid out where the tree puts it: nothing goes before it.
  *first = 0;
  *second = node ? node->alignment : 0;
}

String MemoryLayout::GetDeclName(CNode* declaration) {
  CrpgDeclare* d = AsCrpgDeclare(declaration);
  return krnl::RpgAs<CrpgDeclare>(d) ? d->GetName() : String();
}

bool MemoryLayout::IsExternal(CNode*) {
  return false;
}

} // namespace rpg
