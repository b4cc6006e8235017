// The data-flow pool: the memory that the data-flow analyses and their paged maps allocate from.
// Blocks are carved from large chunks and recycled by size; when no block is out, the chunks are
// carved again from the first. All of it goes when the pool is destroyed, so a map on this pool
// must not outlive it.
#pragma once

#include <cstddef>
#include <vector>

namespace krnl {

// Creates the process's data-flow pool (once; later calls keep the existing pool).
void DFAPoolCreate();
// Frees every chunk of the pool; the next allocation creates a new one.
void DFAPoolDestroy();
// Bytes currently handed out from the pool (for tests and benchmarks).
size_t DFAPoolInUse();

// Allocator of the paged maps over the data-flow pool.
struct DFAPoolAlloc {
  void* Alloc(size_t size);
  void Free(void* block, size_t size);
};

// A standard allocator over the data-flow pool, for the many small containers of the analyses:
// their blocks lie together in the pool's chunks instead of among the heap's.
template <class T> struct DFAPoolStdAllocator {
  using value_type = T;
  DFAPoolStdAllocator() = default;
  template <class U> DFAPoolStdAllocator(const DFAPoolStdAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(DFAPoolAlloc().Alloc(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { DFAPoolAlloc().Free(p, n * sizeof(T)); }
  template <class U> bool operator==(const DFAPoolStdAllocator<U>&) const { return true; }
};

// The small lists of the analyses, one or more per statement, definition and graph node: in the
// data-flow pool, where they lie together instead of among the heap's blocks.
template <class T> using DFAList = std::vector<T, DFAPoolStdAllocator<T>>;

// Allocator of the paged maps over the standard heap.
struct DefaultStdAllocator {
  void* Alloc(size_t size) { return ::operator new(size); }
  void Free(void* block, size_t) { ::operator delete(block); }
};

} // namespace krnl
