// Storage pools: the owners of nodes and of node-sized temporaries.
//
// A node belongs to the pool that is current when it is made; destroying the pool destroys its
// nodes. The persistent pool lives as long as the process; a reader makes a pool per program and
// makes it current while it builds the tree, so one program's nodes go away together.
#pragma once

#include <cstddef>
#include <vector>

namespace krnl {

class CNode;

class Pool {
public:
  Pool() = default;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool();

  // Raw blocks for node-sized temporaries; freed by PFree or with the pool.
  void* PAlloc(size_t size);
  void PFree(void* block);
  size_t NodeCount() const { return m_nodeCount; }

private:
  friend class CNode;
  void Adopt(CNode* node);
  void Release(CNode* node);
  CNode* m_head = nullptr;
  size_t m_nodeCount = 0;
  std::vector<void*> m_blocks;
};

Pool& GetPersistentPool();
// The pool that new nodes go to: the innermost PoolScope's, else the persistent pool.
Pool& GetCurrentPool();
Pool& GetTempPool();

class PoolScope {
public:
  explicit PoolScope(Pool& pool);
  ~PoolScope();
  PoolScope(const PoolScope&) = delete;
  PoolScope& operator=(const PoolScope&) = delete;

private:
  Pool* m_previous;
};

namespace Storage {
using krnl::GetPersistentPool;
using krnl::GetTempPool;
using krnl::Pool;
inline void* PAlloc(Pool& pool, size_t size) {
  return pool.PAlloc(size);
}
inline void PFree(Pool& pool, void* block) {
  pool.PFree(block);
}
} // namespace Storage

} // namespace krnl
