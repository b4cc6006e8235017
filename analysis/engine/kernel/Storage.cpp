// Pools that own nodes and temporaries.
#include "analysis/engine/kernel/Storage.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "analysis/engine/kernel/LargePages.h"
#include "analysis/engine/kernel/Node.h"

#if defined(__SANITIZE_ADDRESS__)
#define KRNL_ARENA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KRNL_ARENA_ASAN 1
#endif
#endif
#ifdef KRNL_ARENA_ASAN
#include <sanitizer/asan_interface.h>
#define KRNL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define KRNL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define KRNL_POISON(p, n) ((void)(p), (void)(n))
#define KRNL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace krnl {

namespace {
Pool* g_current = nullptr;
bool g_statements = false; // blocks go to the statement stream

// Chunks are aligned to their size, so a block finds its chunk's head by masking its address.
// A slab is the chunks taken from the heap at once: one at first, twice as many each time up to
// kMaxSlabChunks, so a small program takes little and a large one few heap blocks. Past those,
// slabs are large-page slabs (LargePages.h).
constexpr size_t kChunkBytes = 32 * 1024;
constexpr size_t kMaxSlabChunks = 32;
constexpr size_t kSmallSlabs = 6; // 1 + 2 + ... + 32 chunks: 2 MiB before the large slabs
// Slabs come from the aligned global operator new, so what counts the heap counts them.
constexpr std::align_val_t kChunkAlign{kChunkBytes};
constexpr size_t kGrain = 16;
constexpr size_t kSmallLimit = 1024;
constexpr size_t kClasses = kSmallLimit / kGrain; // class c holds blocks of (c + 1) * 16 bytes
constexpr size_t kLarge = kClasses;               // a block of its own, over kSmallLimit bytes

struct alignas(64) ChunkHead {
  NodeArena* owner;
  size_t cls;
  int stream;
};

ChunkHead* HeadOf(void* block) {
  return reinterpret_cast<ChunkHead*>(reinterpret_cast<uintptr_t>(block) & ~(kChunkBytes - 1));
}
} // namespace

class NodeArena {
public:
  NodeArena() = default;
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;

  void* Alloc(size_t size) {
    size_t r = (size ? size + kGrain - 1 : kGrain) / kGrain * kGrain;
    if (r > kSmallLimit)
      return AllocLarge(size);
    Class& c = m_classes[r / kGrain - 1];
    ++m_live;
    const int stream = g_statements ? 1 : 0;
    if (FreeBlock* f = c.free[stream]) {
      KRNL_UNPOISON(f, r);
      c.free[stream] = f->next;
#ifdef KRNL_ARENA_ASAN
      if (!f->next)
        c.last[stream] = nullptr;
#endif
      return f;
    }
    char*& cursor = c.cursor[stream];
    if (static_cast<size_t>(c.end[stream] - cursor) < r) {
      char* chunk = NewChunk(r / kGrain - 1, stream);
      cursor = chunk + sizeof(ChunkHead);
      c.end[stream] = chunk + kChunkBytes;
    }
    void* b = cursor;
    cursor += r;
    KRNL_UNPOISON(b, r);
    return b;
  }

  static void Free(void* block) noexcept {
    ChunkHead* head = HeadOf(block);
    NodeArena* arena = head->owner;
    if (head->cls == kLarge) {
      ::operator delete(head, kChunkAlign);
    } else {
      size_t r = (head->cls + 1) * kGrain;
      auto* f = static_cast<FreeBlock*>(block);
      Class& c = arena->m_classes[head->cls];
      const int stream = head->stream;
#ifdef KRNL_ARENA_ASAN
      // Under the address sanitizer the free blocks are handed out again oldest first and stay
      // poisoned until then, so a use after a free is caught.
      f->next = nullptr;
      if (FreeBlock* tail = c.last[stream]) {
        KRNL_UNPOISON(tail, sizeof(FreeBlock));
        tail->next = f;
        KRNL_POISON(tail, sizeof(FreeBlock));
      } else {
        c.free[stream] = f;
      }
      c.last[stream] = f;
#else
      f->next = c.free[stream];
      c.free[stream] = f;
#endif
      KRNL_POISON(block, r);
    }
    if (--arena->m_live == 0 && arena->m_detached)
      delete arena;
  }

  // The pool is gone: the arena goes now, or with its last block.
  void Detach() {
    m_detached = true;
    if (m_live == 0)
      delete this;
  }

private:
  struct FreeBlock {
    FreeBlock* next;
  };
  // Per stream (0 for most nodes, 1 for statements) the free blocks and the chunk being carved.
  struct Class {
    FreeBlock* free[2] = {};
    FreeBlock* last[2] = {}; // the newest free block (kept under the address sanitizer)
    char* cursor[2] = {};
    char* end[2] = {};
  };

  ~NodeArena() {
    for (void* s : m_slabs)
      ::operator delete(s, kChunkAlign);
    for (void* s : m_largeSlabs)
      LargeSlabFree(s);
  }

  char* NewChunk(size_t cls, int stream) {
    if (m_slabLeft == 0) {
      size_t chunks;
      void* slab;
      if (m_slabs.size() < kSmallSlabs) {
        chunks = std::min(kMaxSlabChunks, size_t{1} << std::min<size_t>(m_slabs.size(), 5));
        m_slabs.reserve(kSmallSlabs);
        slab = ::operator new(kChunkBytes * chunks, kChunkAlign);
        m_slabs.push_back(slab);
      } else {
        chunks = kLargeSlabBytes / kChunkBytes;
        if (m_largeSlabs.size() == m_largeSlabs.capacity())
          m_largeSlabs.reserve(2 * m_largeSlabs.size() + 4);
        slab = LargeSlabAlloc();
        m_largeSlabs.push_back(slab);
      }
      m_slabNext = static_cast<char*>(slab);
      m_slabLeft = chunks;
      KRNL_POISON(slab, kChunkBytes * chunks);
    }
    char* chunk = m_slabNext;
    m_slabNext += kChunkBytes;
    --m_slabLeft;
    KRNL_UNPOISON(chunk, sizeof(ChunkHead));
    auto* head = reinterpret_cast<ChunkHead*>(chunk);
    head->owner = this;
    head->cls = cls;
    head->stream = stream;
    return chunk;
  }

  void* AllocLarge(size_t size) {
    size_t bytes = (sizeof(ChunkHead) + size + kChunkBytes - 1) / kChunkBytes * kChunkBytes;
    void* chunk = ::operator new(bytes, kChunkAlign);
    auto* head = static_cast<ChunkHead*>(chunk);
    head->owner = this;
    head->cls = kLarge;
    head->stream = 0;
    ++m_live;
    return head + 1;
  }

  Class m_classes[kClasses];
  std::vector<void*> m_slabs;
  std::vector<void*> m_largeSlabs;
  char* m_slabNext = nullptr;
  size_t m_slabLeft = 0;
  size_t m_live = 0;
  bool m_detached = false;
};

namespace {
NodeArena& SharedArena() {
  static auto* arena = new NodeArena(); // lives to the process end
  return *arena;
}
} // namespace

void* NodeBlockAlloc(size_t size) {
  Pool& pool = GetCurrentPool();
  return (pool.m_arena ? *pool.m_arena : SharedArena()).Alloc(size);
}

void NodeBlockFree(void* block) noexcept {
  if (block)
    NodeArena::Free(block);
}

Pool::Pool(Arena arena) : m_arena(arena == Arena::kOwn ? new NodeArena() : nullptr) {}

Pool::~Pool() {
  // Newest first, so a node made from another is destroyed before it.
  while (m_head) {
    CNode* node = m_head;
    Release(node);
    delete node;
  }
  for (void* b : m_blocks)
    std::free(b);
  if (m_arena)
    m_arena->Detach();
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

StatementNodes::StatementNodes() : m_previous(g_statements) {
  g_statements = true;
}
StatementNodes::~StatementNodes() {
  g_statements = m_previous;
}

PoolScope::PoolScope(Pool& pool) : m_previous(g_current) {
  g_current = &pool;
}
PoolScope::~PoolScope() {
  g_current = m_previous;
}

} // namespace krnl
