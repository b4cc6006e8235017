#include "analysis/engine/kernel/DFAPool.h"

#include <cstdlib>
#include <new>
#include <vector>

namespace krnl {

namespace {
// Chunks and large blocks come from the global operator new, so what counts the heap counts them.
constexpr size_t kChunk = 64 * 1024;
constexpr size_t kAlign = 16;
constexpr size_t kClasses = 128; // size classes of 16 bytes up to 2 KiB; larger blocks go alone

struct FreeBlock {
  FreeBlock* next;
};

struct DataFlowPool {
  std::vector<void*> chunks;
  std::vector<void*> large;
  char* cursor = nullptr;
  size_t left = 0;
  FreeBlock* free[kClasses] = {};
  size_t inUse = 0;

  ~DataFlowPool() {
    for (void* c : chunks)
      ::operator delete(c);
    for (void* l : large)
      ::operator delete(l);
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
  p.inUse += r;
  size_t cls = r / kAlign - 1;
  if (cls >= kClasses) {
    void* b = ::operator new(r);
    p.large.push_back(b);
    return b;
  }
  if (FreeBlock* f = p.free[cls]) {
    p.free[cls] = f->next;
    return f;
  }
  if (p.left < r) {
    void* c = ::operator new(kChunk);
    p.chunks.push_back(c);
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
    for (auto& l : p.large)
      if (l == block) {
        ::operator delete(l);
        l = p.large.back();
        p.large.pop_back();
        return;
      }
    return;
  }
  auto* f = static_cast<FreeBlock*>(block);
  f->next = p.free[cls];
  p.free[cls] = f;
}

} // namespace krnl
