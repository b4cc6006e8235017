// Syntax-tree nodes of the analysis engine.
//
// Every node of every language has the same layout: CNode holds all node data, and the node
// classes of the libraries (kernel, CL, later RPG and SQL) add accessors only. A kind is data (a
// family base plus a mark, with the kind it derives from), so IsKindOf needs no virtual call, and
// an accessor asked of a node of another kind reads fields that are there and answers null or
// empty. Nodes are not polymorphic on purpose: an asserting cast hands a node of a wrong kind on
// unchanged, and with one layout that can never read memory that is not there.
//
// A node keeps its sub-nodes as a chain of NodeRef cells in order. Nodes belong to the storage pool
// that was current when they were made (Storage::PoolScope); the pool frees them all at once.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "analysis/engine/kernel/String.h"

namespace krnl {

class CNode;
class Pool;

// A kind: its family base (read through a pointer, so the bases stay run-time values), its mark,
// the kind it derives from and its name.
struct KindInfo {
  const int* family;
  int mark;
  const KindInfo* base;
  const char* name;
};

void* NodeBlockAlloc(size_t size);
void NodeBlockFree(void* block) noexcept;

// An allocator over the node blocks, for what a node holds (its part list).
template <class T> struct NodeBlockAllocator {
  using value_type = T;
  NodeBlockAllocator() = default;
  template <class U> NodeBlockAllocator(const NodeBlockAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(NodeBlockAlloc(n * sizeof(T))); }
  void deallocate(T* p, size_t) noexcept { NodeBlockFree(p); }
  template <class U> bool operator==(const NodeBlockAllocator<U>&) const { return true; }
};

struct NodeRef {
  explicit NodeRef(CNode* n = nullptr) : node(n) {}
  // Cells live beside the nodes, in the current pool's arena.
  static void* operator new(size_t size);
  static void operator delete(void* p) noexcept;
  CNode* node = nullptr;
  NodeRef* next = nullptr;
};

class CNode {
public:
  using PartList =
      std::vector<std::pair<String, NodeRef*>, NodeBlockAllocator<std::pair<String, NodeRef*>>>;

private:
  // What every walk over the tree reads comes first, in the node's first cache line.
  const KindInfo* m_kind;
  unsigned m_uid;
  int m_line = 0;
  uint32_t m_attributes = 0;
  NodeRef* m_first = nullptr;
  NodeRef* m_last = nullptr;
  PartList m_parts;

public:
  static int iFamily;
  static const KindInfo& ClassKind();

  CNode();
  CNode(const CNode&) = delete;
  CNode& operator=(const CNode&) = delete;
  ~CNode();

  // A node's memory comes from the current pool's arena (Storage.h).
  static void* operator new(size_t size);
  static void operator delete(void* p) noexcept;

  // True when the node is of the kind with this code (family base + mark) or derives from it.
  bool IsKindOf(int code) const;
  bool IsKindOf(const KindInfo& kind) const;
  int Family() const { return *m_kind->family; }
  int LocalMark() const { return m_kind->mark; }
  const KindInfo& Kind() const { return *m_kind; }
  // Numbered attributes (bit n); the control-flow builders skip nodes with attribute 2.
  bool GetAttribute(int n) const { return n >= 0 && n < 32 && (m_attributes >> n) & 1u; }
  void SetAttribute(int n, bool on);
  // A descriptive text: the kind, the node's text and its line.
  String Info() const;

  int GetLine() const { return m_line; }
  void SetLine(int line) { m_line = line; }
  unsigned GetUID() const { return m_uid; }

  // The chain of sub-nodes, in order.
  NodeRef* GetSubNodes() const { return m_first; }
  NodeRef* GetLastSubNode() const { return m_last; }
  // Appends a sub-node under a part name (empty for a plain element) and returns its cell.
  NodeRef* AddPart(const String& part, CNode* node);
  NodeRef* GetPartRef(const String& part) const;
  CNode* GetPart(const String& part) const;
  // Replaces the node of a part, adding the part when missing.
  void SetPart(const String& part, CNode* node);
  const PartList& GetParts() const { return m_parts; }

protected:
  explicit CNode(const KindInfo& kind);
  void SetKind(const KindInfo& kind) { m_kind = &kind; }

  // Fields that the node classes give meaning to. What the walks and the analyses read of every
  // node (above: its kind, its sub-nodes and parts; here: its text, number, link and type) lies
  // in the node's first two lines (kHotNodeBytes); what only types, declarations, the program
  // and the pool read lies after them.
  String m_text;                   // a name, literal text, operator text or command name
  long m_number = 0;               // a command's number, an operator code
  NodeRef* m_link = nullptr;       // owned cell of a reference that is not a sub-node
  CNode* m_aux = nullptr;          // a node that is not a sub-node (a type, a call list)
  long m_size = 0;                 // a type's size in bytes
  long m_digits = 0;               // a decimal type's digits
  long m_decimals = 0;             // a decimal type's decimal positions
  long m_offset = 0;               // a declaration's offset
  std::shared_ptr<void> m_payload; // data owned by the node (a program's decisions)

  void SetLink(NodeRef* ref);

private:
  friend class Pool;
  Pool* m_pool = nullptr;
  CNode* m_poolPrev = nullptr;
  CNode* m_poolNext = nullptr;
};

// A walk over a tree meets its nodes and cells about in the order they were made, which is the
// order they lie in in their arena (Storage.h): asking for the node and the cell some way ahead of
// the ones in hand lets the memory fetch them while the walk works, where it would otherwise wait
// for each in turn on a program larger than the cache. Only addresses are computed; a prefetch of
// an address that is not mapped does nothing.
//
// Asks for every line of a record of the given size.
inline void PrefetchLines(const void* record, size_t size) {
  const auto at = reinterpret_cast<uintptr_t>(record);
  for (uintptr_t line = at & ~uintptr_t{63}; line < at + size; line += 64)
    __builtin_prefetch(reinterpret_cast<const void*>(line));
}

// PrefetchNodeAt asks for the lines of the node at an address that the walks read: what the
// accessors read (the text, the link) lies past the first.
constexpr uintptr_t kHotNodeBytes = 128;
inline void PrefetchNodeAt(uintptr_t address) {
  PrefetchLines(reinterpret_cast<const void*>(address), kHotNodeBytes);
}

// Asks for the node and the cell some way from the ones in hand: ahead when the walk meets the
// nodes in the order they were made, behind when it meets them against it (one that takes the
// last sub-node first).
template <bool kForward> inline void PrefetchAlong(const CNode* node) {
  constexpr intptr_t kNodes = 16, kCells = 64, kSign = kForward ? 1 : -1;
  PrefetchNodeAt(reinterpret_cast<uintptr_t>(node) +
                 static_cast<uintptr_t>(kSign * kNodes * static_cast<intptr_t>(sizeof(CNode))));
  if (const NodeRef* r = node->GetSubNodes())
    __builtin_prefetch(reinterpret_cast<const void*>(
        reinterpret_cast<uintptr_t>(r) +
        static_cast<uintptr_t>(kSign * kCells * static_cast<intptr_t>(sizeof(NodeRef)))));
}
inline void PrefetchAhead(const CNode* node) {
  PrefetchAlong<true>(node);
}
inline void PrefetchBehind(const CNode* node) {
  PrefetchAlong<false>(node);
}

// A walk with a stack of its own takes next the nodes near the stack's top, whose sub-nodes lie
// anywhere: for an entry some way down the cells of its sub-nodes are asked for, and for one
// nearer the top (whose cells came meanwhile) the sub-nodes themselves.
inline void PrefetchSubNodes(const CNode* node) {
  for (const NodeRef* r = node->GetSubNodes(); r; r = r->next)
    if (r->node)
      PrefetchNodeAt(reinterpret_cast<uintptr_t>(r->node));
}
template <class Stack, class NodeOf> inline void PrefetchStack(const Stack& stack, NodeOf nodeOf) {
  constexpr size_t kCells = 8, kNodes = 4;
  const size_t n = stack.size();
  if (n > kCells)
    if (const CNode* node = nodeOf(stack[n - 1 - kCells]))
      __builtin_prefetch(node->GetSubNodes());
  if (n > kNodes)
    if (const CNode* node = nodeOf(stack[n - 1 - kNodes]))
      PrefetchSubNodes(node);
}

// The kernel kinds.
extern const KindInfo kKindNode;     // mark 0, the root of every kind
extern const KindInfo kKindSequence; // mark 1
extern const KindInfo kKindExpr;     // mark 3
extern const KindInfo kKindType;     // mark 4

class CSequence : public CNode {
public:
  static const KindInfo& ClassKind();
  CSequence();
  NodeRef* AddNext(CNode* node) { return AddPart(String(), node); }
  bool IsEmpty() const { return GetSubNodes() == nullptr; }
  int GetCount() const;
  // The node of element i (from 0), or null.
  CNode* GetAt(int i) const;
  NodeRef* GetFirst() const { return GetSubNodes(); }
};

class CExpr : public CNode {
public:
  static const KindInfo& ClassKind();
  CExpr();

protected:
  explicit CExpr(const KindInfo& kind) : CNode(kind) {}
};

class CType : public CNode {
public:
  static const KindInfo& ClassKind();
  CType();

protected:
  explicit CType(const KindInfo& kind) : CNode(kind) {}
};

// Keys and unique ids of nodes. A node's id is given at creation and never reused in a process.
unsigned GetUID(const CNode* node);
CNode* GetNodeByUID(unsigned uid);
int GetKeyFromNode(CNode* node);
bool CompareNodes(CNode* a, CNode* b);
int GetKeyFromInt(int n);
bool CompareInts(int a, int b);

} // namespace krnl
