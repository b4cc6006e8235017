// A map from a program's nodes to small values, by node id. A program's nodes have ids in the
// order they were made, and a walk over its tree meets them in nearly that order: so the values of
// nodes with ids in one range lie in an array by id (read in order, a few bytes a node), and those
// of any other node in a flat map. Absent::Value() marks a slot without a value; it is never a
// value of the map.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "analysis/engine/dfa/FlatNodeMap.h"
#include "analysis/engine/kernel/Node.h"

namespace krnl {

template <class V, class Absent> class NodeIdMap {
public:
  // The value slot of a node, added as V{} when missing (added tells which). The slot stays
  // valid until the next Get.
  V& Get(const CNode* node, bool* added = nullptr) {
    if (node) {
      const unsigned uid = node->GetUID();
      if (m_byId.empty() && m_others.size() == 0)
        m_base = uid > kSlack ? uid - kSlack : 0;
      if (uid >= m_base) {
        const size_t at = uid - m_base;
        // The array grows with the ids met while it stays dense: at most a few slots for each
        // node the map holds. A walk that meets all the statements of a large program before
        // their operands sees ids some slots apart, and must not leave them all to the map.
        if (at >= m_byId.size() && at < 8 * (m_count + m_others.size() + kSlack)) {
          const size_t size = std::max(at + 1, m_byId.size() * 2);
          m_byId.resize(size, Absent::Value());
        }
        // A node that went to the map before the array reached its id stays there.
        if (at < m_byId.size() && (m_byId[at] != Absent::Value() || !m_others.Find(node))) {
          const bool fresh = m_byId[at] == Absent::Value();
          if (fresh) {
            m_byId[at] = V{};
            ++m_count;
          }
          if (added)
            *added = fresh;
          return m_byId[at];
        }
      }
    }
    return m_others.Get(node, added);
  }
  // The value slot of a node, or null when the node has none.
  const V* Find(const CNode* node) const {
    if (!node)
      return nullptr;
    const unsigned uid = node->GetUID();
    if (uid >= m_base && uid - m_base < m_byId.size()) {
      const size_t at = uid - m_base;
      if (m_byId[at] != Absent::Value())
        return &m_byId[at];
    }
    return m_others.Find(node);
  }
  V* Find(const CNode* node) {
    return const_cast<V*>(static_cast<const NodeIdMap*>(this)->Find(node));
  }

private:
  // Nodes below the first id recorded by more than this go to the map.
  static constexpr unsigned kSlack = 4096;
  unsigned m_base = 0;
  std::vector<V> m_byId; // by id - m_base; Absent::Value() where a node has no value
  size_t m_count = 0;
  FlatNodeMap<V> m_others;
};

} // namespace krnl
