// Slabs for the node arenas and the data-flow pool once they have grown large. A large analysis
// walks tens of megabytes of nodes and records in nearly random order, and with small pages
// nearly every step also misses the address translation: a slab of one large page, aligned to
// it, is mapped by one entry. The system is asked to back such slabs with large pages; where it
// cannot, they are ordinary memory.
#pragma once

#include <cstddef>

namespace krnl {

// The size and alignment of a large-page slab.
constexpr size_t kLargeSlabBytes = size_t{2} << 20;

// A slab of kLargeSlabBytes, aligned to its size, from the global operator new (so what counts
// the heap counts it); throws std::bad_alloc.
void* LargeSlabAlloc();
void LargeSlabFree(void* slab) noexcept;

} // namespace krnl
