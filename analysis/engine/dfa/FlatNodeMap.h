// A hash map from nodes to small values, open addressed in one array: the data-flow structures
// look nodes up for every statement and operand, and a flat table keeps those lookups to one or
// two cache lines however large the program grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace krnl {

class CNode;

template <class V> class FlatNodeMap {
public:
  // The value of a node, or null.
  const V* Find(const CNode* node) const {
    if (!node || m_slots.empty())
      return nullptr;
    for (size_t i = Home(node);; i = (i + 1) & m_mask) {
      const Slot& s = m_slots[i];
      if (s.key == node)
        return &s.value;
      if (!s.key)
        return nullptr;
    }
  }
  V* Find(const CNode* node) {
    return const_cast<V*>(static_cast<const FlatNodeMap*>(this)->Find(node));
  }
  // The value of a node, inserted as V{} when missing; inserted tells which.
  V& Get(const CNode* node, bool* inserted = nullptr) {
    if (!node) {
      // Null is never a key; it gets a scratch value of its own.
      static thread_local V scratch;
      scratch = V{};
      if (inserted)
        *inserted = false;
      return scratch;
    }
    if ((m_count + 1) * 2 > m_slots.size())
      Grow();
    for (size_t i = Home(node);; i = (i + 1) & m_mask) {
      Slot& s = m_slots[i];
      if (s.key == node) {
        if (inserted)
          *inserted = false;
        return s.value;
      }
      if (!s.key) {
        s.key = node;
        s.value = V{};
        ++m_count;
        if (inserted)
          *inserted = true;
        return s.value;
      }
    }
  }
  size_t size() const { return m_count; }

private:
  struct Slot {
    const CNode* key = nullptr;
    V value{};
  };
  size_t Home(const CNode* node) const {
    auto h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(node));
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 32;
    return static_cast<size_t>(h) & m_mask;
  }
  void Grow() {
    std::vector<Slot> old;
    old.swap(m_slots);
    m_slots.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    m_mask = m_slots.size() - 1;
    m_count = 0;
    for (const Slot& s : old)
      if (s.key)
        Get(s.key) = s.value;
  }

  std::vector<Slot> m_slots;
  size_t m_mask = 0;
  size_t m_count = 0;
};

} // namespace krnl
