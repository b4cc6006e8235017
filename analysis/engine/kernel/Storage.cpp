// Pools that own nodes and temporaries.
#include "analysis/engine/kernel/Storage.h"

#include <algorithm>
#include <cstdlib>

#include "analysis/engine/kernel/Node.h"

namespace krnl {

namespace {
Pool* g_current = nullptr;
} // namespace

Pool::~Pool() {
  // Newest first, so a node made from another is destroyed before it.
  while (m_head) {
    CNode* node = m_head;
    Release(node);
    delete node;
  }
  for (void* b : m_blocks)
    std::free(b);
}

void* Pool::PAlloc(size_t size) {
  void* b = std::malloc(size ? size : 1);
  if (!b)
    throw std::bad_alloc();
  m_blocks.push_back(b);
  return b;
}

void Pool::PFree(void* block) {
  auto it = std::find(m_blocks.begin(), m_blocks.end(), block);
  if (it == m_blocks.end())
    return;
  std::free(*it);
  m_blocks.erase(it);
}

void Pool::Adopt(CNode* node) {
  node->m_pool = this;
  node->m_poolPrev = nullptr;
  node->m_poolNext = m_head;
  if (m_head)
    m_head->m_poolPrev = node;
  m_head = node;
  ++m_nodeCount;
}

void Pool::Release(CNode* node) {
  if (node->m_poolPrev)
    node->m_poolPrev->m_poolNext = node->m_poolNext;
  else
    m_head = node->m_poolNext;
  if (node->m_poolNext)
    node->m_poolNext->m_poolPrev = node->m_poolPrev;
  node->m_pool = nullptr;
  node->m_poolPrev = node->m_poolNext = nullptr;
  --m_nodeCount;
}

Pool& GetPersistentPool() {
  static Pool* pool = new Pool(); // the process's nodes stay reachable until it ends
  return *pool;
}

Pool& GetTempPool() {
  static Pool* pool = new Pool();
  return *pool;
}

Pool& GetCurrentPool() {
  return g_current ? *g_current : GetPersistentPool();
}

PoolScope::PoolScope(Pool& pool) : m_previous(g_current) {
  g_current = &pool;
}
PoolScope::~PoolScope() {
  g_current = m_previous;
}

} // namespace krnl
