// The data-flow pool: the memory that the data-flow analyses and their paged maps allocate from.
// Blocks are carved from large chunks and recycled by size; all of it goes when the pool is
// destroyed, so a map on this pool must not outlive it.
#pragma once

#include <cstddef>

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

// Allocator of the paged maps over the standard heap.
struct DefaultStdAllocator {
  void* Alloc(size_t size) { return ::operator new(size); }
  void Free(void* block, size_t) { ::operator delete(block); }
};

} // namespace krnl
