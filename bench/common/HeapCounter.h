// Counts the heap a benchmark holds: the global operator new and delete add and take the usable
// size of each block, and g_peak keeps the highest total (set it to g_inUse before a timed run).
// Include it in exactly one source file of a benchmark program.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long long> g_inUse{0};
std::atomic<long long> g_peak{0};

void CountAllocation(void* p) {
  if (!p)
    return;
  long long now = g_inUse += static_cast<long long>(malloc_usable_size(p));
  long long peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

void ReleaseCounted(void* p) {
  if (p)
    g_inUse -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}

} // namespace

void* operator new(size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p)
    throw std::bad_alloc();
  CountAllocation(p);
  return p;
}
// The aligned forms (the analysis engine's node arena takes its slabs through them).
void* operator new(size_t size, std::align_val_t align) {
  const auto a = static_cast<size_t>(align);
  void* p = std::aligned_alloc(a, (size + a - 1) / a * a);
  if (!p)
    throw std::bad_alloc();
  CountAllocation(p);
  return p;
}
void operator delete(void* p) noexcept {
  ReleaseCounted(p);
}
void operator delete(void* p, size_t) noexcept {
  ReleaseCounted(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  ReleaseCounted(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
  ReleaseCounted(p);
}
