#include "analysis/engine/kernel/DFAPool.h"

#include <cstdlib>
#include <new>
#include <vector>

#include "analysis/engine/kernel/LargePages.h"

namespace krnl {

namespace {
// Chunks and large blocks come from the global operator new, so what counts the heap counts them.
// The first kSmallChunks chunks are taken one by one; the later ones are carved from large-page
// slabs (LargePages.h).
constexpr size_t kChunk = 64 * 1024;
constexpr size_t kSmallChunks = 16;
constexpr size_t kAlign = 16;
constexpr size_t kClasses = 128; // size classes of 16 bytes up to 2 KiB; larger blocks go alone

struct DataFlowPool {
  std::vector<void*> chunks;
  std::vector<void*> slabs; // the large-page slabs that the later chunks are carved from
  size_t nextChunk = 0; // chunks from here on are not carved yet (after a rewind)
  std::vector<void*> large;
  char* cursor = nullptr;
  size_t left = 0;
  // The free blocks of each size, kept apart from the blocks: freeing does not touch a block, so
  // the teardown of a large analysis does not fetch every block it lets go of.
  std::vector<void*> free[kClasses];
  size_t inUse = 0;

  ~DataFlowPool() {
    for (size_t i = 0; i < chunks.size() && i < kSmallChunks; ++i)
      ::operator delete(chunks[i]);
    for (void* s : slabs)
      LargeSlabFree(s);
    for (void* l : large)
      ::operator delete(l);
  }

  // A chunk not carved before: one from the heap while the pool is small, else the next of the
  // last large slab (a new slab when that one is used up).
  void* NewChunk() {
    if (chunks.size() == chunks.capacity())
      chunks.reserve(2 * chunks.size() + 16);
    void* c;
    if (chunks.size() < kSmallChunks) {
      c = ::operator new(kChunk);
    } else {
      constexpr size_t kPerSlab = kLargeSlabBytes / kChunk;
      const size_t inSlab = (chunks.size() - kSmallChunks) % kPerSlab;
      if (inSlab == 0) {
        if (slabs.size() == slabs.capacity())
          slabs.reserve(2 * slabs.size() + 4);
        slabs.push_back(LargeSlabAlloc());
      }
      c = static_cast<char*>(slabs.back()) + inSlab * kChunk;
    }
    chunks.push_back(c);
    return c;
  }

  // Nothing is handed out: the chunks are carved again from the first, so the next analysis lays
  // its blocks out in the order it makes them instead of over the free blocks of the last one.
  void Rewind() {
    for (auto& f : free)
      f.clear();
    nextChunk = 0;
    cursor = nullptr;
    left = 0;
  }
};

DataFlowPool* g_pool = nullptr;

DataFlowPool& Pool() {
  if (!g_pool)
    g_pool = new DataFlowPool();
  return *g_pool;
}

size_t Rounded(size_t size) {
  return (size + kAlign - 1) / kAlign * kAlign;
}
} // namespace

void DFAPoolCreate() {
  Pool();
}

void DFAPoolDestroy() {
  delete g_pool;
  g_pool = nullptr;
}

size_t DFAPoolInUse() {
  return g_pool ? g_pool->inUse : 0;
}

void* DFAPoolAlloc::Alloc(size_t size) {
  DataFlowPool& p = Pool();
  size_t r = Rounded(size ? size : 1);
  size_t cls = r / kAlign - 1;
  if (cls >= kClasses) {
    void* b = ::operator new(r);
    try {
      p.large.push_back(b);
    } catch (...) {
      ::operator delete(b);
      throw;
    }
    p.inUse += r;
    return b;
  }
  p.inUse += r;
  if (!p.free[cls].empty()) {
    void* b = p.free[cls].back();
    p.free[cls].pop_back();
    return b;
  }
  if (p.left < r) {
    void* c;
    if (p.nextChunk < p.chunks.size()) {
      c = p.chunks[p.nextChunk++];
    } else {
      try {
        c = p.NewChunk();
      } catch (...) {
        p.inUse -= r;
        throw;
      }
      p.nextChunk = p.chunks.size();
    }
    p.cursor = static_cast<char*>(c);
    p.left = kChunk;
  }
  void* b = p.cursor;
  p.cursor += r;
  p.left -= r;
  return b;
}

void DFAPoolAlloc::Free(void* block, size_t size) {
  if (!block || !g_pool)
    return;
  DataFlowPool& p = *g_pool;
  size_t r = Rounded(size ? size : 1);
  p.inUse -= r;
  size_t cls = r / kAlign - 1;
  if (cls >= kClasses) {
    // The newest large blocks go first, as a growing vector lets go of its last one.
    for (size_t i = p.large.size(); i-- > 0;)
      if (p.large[i] == block) {
        ::operator delete(block);
        p.large[i] = p.large.back();
        p.large.pop_back();
        break;
      }
  } else {
    try {
      p.free[cls].push_back(block);
    } catch (...) {
      // Without room to note it the block stays unused until the pool is rewound.
    }
  }
  if (p.inUse == 0)
    p.Rewind();
}

} // namespace krnl
