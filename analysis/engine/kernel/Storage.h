// Storage pools: the owners of nodes and of node-sized temporaries.
//
// A node belongs to the pool that is current when it is made; destroying the pool destroys its
// nodes. The persistent pool lives as long as the process; a reader makes a pool per program and
// makes it current while it builds the tree, so one program's nodes go away together.
//
// The memory of nodes and of their cells comes from an arena: blocks of one size side by side in
// large chunks, in the order they are made. Pools share the process's arena; a pool made for a
// whole program has an arena of its own, so the program's tree is walked through memory that lies
// together, never mixed with other heap blocks, and its chunks go back at once. A block goes back
// to the arena it came from; an arena outlives its pool while blocks of it are still in use (a
// cell made for another pool's node).
#pragma once

#include <cstddef>
#include <vector>

namespace krnl {

class CNode;
class NodeArena;

// Blocks for nodes and node cells: NodeBlockAlloc takes one from the current pool's arena,
// NodeBlockFree gives it back to the arena it came from.
void* NodeBlockAlloc(size_t size);
void NodeBlockFree(void* block) noexcept;

class Pool {
public:
  enum class Arena { kShared, kOwn };
  explicit Pool(Arena arena = Arena::kShared);
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool();

  // Raw blocks for node-sized temporaries; freed by PFree or with the pool.
  void* PAlloc(size_t size);
  void PFree(void* block);
  size_t NodeCount() const { return m_nodeCount; }

private:
  friend class CNode;
  friend void* NodeBlockAlloc(size_t size);
  void Adopt(CNode* node);
  void Release(CNode* node);
  CNode* m_head = nullptr;
  size_t m_nodeCount = 0;
  std::vector<void*> m_blocks;
  NodeArena* m_arena = nullptr;
};

Pool& GetPersistentPool();
// The pool that new nodes go to: the innermost PoolScope's, else the persistent pool.
Pool& GetCurrentPool();
Pool& GetTempPool();

// The nodes made while a StatementNodes lives (a reader making a command) go to a stream of their
// own in the arena: a program's statements lie together, and the many passes that visit only
// statements read dense memory.
class StatementNodes {
public:
  StatementNodes();
  ~StatementNodes();
  StatementNodes(const StatementNodes&) = delete;
  StatementNodes& operator=(const StatementNodes&) = delete;

private:
  bool m_previous;
};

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
