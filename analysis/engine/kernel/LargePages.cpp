#include "analysis/engine/kernel/LargePages.h"

#include <new>

#include <sys/mman.h>

namespace krnl {

void* LargeSlabAlloc() {
  void* slab = ::operator new(kLargeSlabBytes, std::align_val_t{kLargeSlabBytes});
#ifdef MADV_HUGEPAGE
  // Only advice: without large pages the slab is ordinary memory.
  ::madvise(slab, kLargeSlabBytes, MADV_HUGEPAGE);
#endif
  return slab;
}

void LargeSlabFree(void* slab) noexcept {
  if (slab)
    ::operator delete(slab, std::align_val_t{kLargeSlabBytes});
}

} // namespace krnl
