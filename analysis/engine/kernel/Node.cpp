// Node data, kinds, parts and ids.
#include "analysis/engine/kernel/Node.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "analysis/engine/kernel/Storage.h"

namespace krnl {

int CNode::iFamily = 1000;

const KindInfo kKindNode{&CNode::iFamily, 0, nullptr, "Node"};
const KindInfo kKindSequence{&CNode::iFamily, 1, &kKindNode, "Sequence"};
const KindInfo kKindExpr{&CNode::iFamily, 3, &kKindNode, "Expr"};
const KindInfo kKindType{&CNode::iFamily, 4, &kKindNode, "Type"};

const KindInfo& CNode::ClassKind() {
  return kKindNode;
}
const KindInfo& CSequence::ClassKind() {
  return kKindSequence;
}
const KindInfo& CExpr::ClassKind() {
  return kKindExpr;
}
const KindInfo& CType::ClassKind() {
  return kKindType;
}

namespace {
// The blocks that CNode::operator new handed out whose node is not made yet, newest last: a node
// constructed inside one of them lives on the heap and joins the current pool; a node on the
// stack or inside another object does not. There can be several: a node made in the arguments of
// another's constructor is allocated and made between that one's allocation and construction.
struct PendingBlock {
  const char* block;
  size_t size;
};
constexpr int kMaxPending = 64;
thread_local PendingBlock t_pending[kMaxPending];
thread_local int t_pendingCount = 0;

void AddPending(const void* block, size_t size) {
  if (t_pendingCount == kMaxPending) {
    // Nested beyond any real constructor call: the oldest is forgotten (its node stays out of
    // the pool).
    std::copy(t_pending + 1, t_pending + kMaxPending, t_pending);
    --t_pendingCount;
  }
  t_pending[t_pendingCount++] = {static_cast<const char*>(block), size};
}

// Takes the pending block that holds the address, if any.
bool TakePending(const void* at) {
  const char* p = static_cast<const char*>(at);
  for (int i = t_pendingCount - 1; i >= 0; --i)
    if (p >= t_pending[i].block && p < t_pending[i].block + t_pending[i].size) {
      std::copy(t_pending + i + 1, t_pending + t_pendingCount, t_pending + i);
      --t_pendingCount;
      return true;
    }
  return false;
}

unsigned g_nextUid = 1;

// The live nodes by id. Ids are given in order, so the table is pages of consecutive ids: a node
// made or destroyed touches the page of its neighbours, and a page goes when its last node does.
class UidPages {
public:
  void Set(unsigned uid, CNode* node) {
    size_t p = uid / kPage;
    if (p >= m_pages.size())
      m_pages.resize(p + 1);
    if (!m_pages[p])
      m_pages[p] = std::make_unique<Page>();
    Page& page = *m_pages[p];
    CNode*& slot = page.nodes[uid % kPage];
    if (!slot)
      ++page.live;
    slot = node;
  }
  void Erase(unsigned uid) {
    size_t p = uid / kPage;
    if (p >= m_pages.size() || !m_pages[p])
      return;
    Page& page = *m_pages[p];
    CNode*& slot = page.nodes[uid % kPage];
    if (!slot)
      return;
    slot = nullptr;
    if (--page.live == 0)
      m_pages[p].reset();
  }
  CNode* Find(unsigned uid) const {
    size_t p = uid / kPage;
    if (p >= m_pages.size() || !m_pages[p])
      return nullptr;
    return m_pages[p]->nodes[uid % kPage];
  }

private:
  static constexpr unsigned kPage = 4096;
  struct Page {
    CNode* nodes[kPage] = {};
    unsigned live = 0;
  };
  std::vector<std::unique_ptr<Page>> m_pages;
};

UidPages& UidTable() {
  static auto* table = new UidPages(); // lives to the process end
  return *table;
}
} // namespace

void* NodeRef::operator new(size_t size) {
  return NodeBlockAlloc(size);
}

void NodeRef::operator delete(void* p) noexcept {
  NodeBlockFree(p);
}

void* CNode::operator new(size_t size) {
  void* p = NodeBlockAlloc(size);
  AddPending(p, size);
  return p;
}

void CNode::operator delete(void* p) noexcept {
  // A constructor's arguments may have thrown before the node was made.
  TakePending(p);
  NodeBlockFree(p);
}

CNode::CNode() : CNode(kKindNode) {}

CNode::CNode(const KindInfo& kind) : m_kind(&kind), m_uid(g_nextUid++) {
  UidTable().Set(m_uid, this);
  if (TakePending(this))
    GetCurrentPool().Adopt(this);
}

CNode::~CNode() {
  if (m_pool)
    m_pool->Release(this);
  UidTable().Erase(m_uid);
  for (NodeRef* r = m_first; r;) {
    NodeRef* next = r->next;
    delete r;
    r = next;
  }
  delete m_link;
}

bool CNode::IsKindOf(int code) const {
  for (const KindInfo* k = m_kind; k; k = k->base)
    if (*k->family + k->mark == code)
      return true;
  return false;
}

bool CNode::IsKindOf(const KindInfo& kind) const {
  for (const KindInfo* k = m_kind; k; k = k->base)
    if (k == &kind)
      return true;
  return false;
}

void CNode::SetAttribute(int n, bool on) {
  if (n < 0 || n >= 32)
    return;
  if (on)
    m_attributes |= 1u << n;
  else
    m_attributes &= ~(1u << n);
}

String CNode::Info() const {
  String info(m_kind->name);
  if (!m_text.empty() && m_text != info)
    info += String(" ") + m_text;
  if (m_line > 0)
    info += Format(" (line %d)", m_line);
  return info;
}

NodeRef* CNode::AddPart(const String& part, CNode* node) {
  auto* ref = new NodeRef(node);
  if (m_last)
    m_last->next = ref;
  else
    m_first = ref;
  m_last = ref;
  if (!part.empty())
    m_parts.emplace_back(part, ref);
  return ref;
}

NodeRef* CNode::GetPartRef(const String& part) const {
  for (const auto& [name, ref] : m_parts)
    if (name == part)
      return ref;
  return nullptr;
}

CNode* CNode::GetPart(const String& part) const {
  NodeRef* ref = GetPartRef(part);
  return ref ? ref->node : nullptr;
}

void CNode::SetPart(const String& part, CNode* node) {
  if (NodeRef* ref = GetPartRef(part))
    ref->node = node;
  else
    AddPart(part, node);
}

void CNode::SetLink(NodeRef* ref) {
  if (ref == m_link)
    return;
  delete m_link;
  m_link = ref;
}

CSequence::CSequence() : CNode(kKindSequence) {}

int CSequence::GetCount() const {
  int n = 0;
  for (NodeRef* r = GetSubNodes(); r; r = r->next)
    ++n;
  return n;
}

CNode* CSequence::GetAt(int i) const {
  for (NodeRef* r = GetSubNodes(); r; r = r->next)
    if (i-- == 0)
      return r->node;
  return nullptr;
}

CExpr::CExpr() : CNode(kKindExpr) {}
CType::CType() : CNode(kKindType) {}

unsigned GetUID(const CNode* node) {
  return node ? node->GetUID() : 0;
}

CNode* GetNodeByUID(unsigned uid) {
  return UidTable().Find(uid);
}

int GetKeyFromNode(CNode* node) {
  return static_cast<int>(GetUID(node));
}
bool CompareNodes(CNode* a, CNode* b) {
  return a == b;
}
int GetKeyFromInt(int n) {
  return n;
}
bool CompareInts(int a, int b) {
  return a == b;
}

} // namespace krnl
