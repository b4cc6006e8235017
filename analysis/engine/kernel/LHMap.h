// The hash maps that the engine and the three analysis libraries exchange node-keyed tables in.
//
// lhmap_v1::LHMap is a linear-hashing map: buckets live in pages of 256 bucket heads, one bucket is
// split per insertion past the load threshold (so growth never rehashes the whole table), and its
// memory comes from the data-flow pool or the heap, chosen per map. lhmap_v2::LHMap is a hash table
// over the standard allocator with prime bucket counts and one element list. Both keep a one-entry
// cache so that a lookup followed by a fetch or an insertion of the same key hashes once.
#pragma once

#include <boost/functional/hash.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "analysis/engine/kernel/DFAPool.h"

namespace krnl {

namespace lhmap_v1 {

template <class K, class V, class Allocator = DefaultStdAllocator> class LHMap {
public:
  using EqualFn = bool (*)(K, K);
  using HashFn = int (*)(K);

  struct Entry {
    K key;
    V value;
    int32_t hash;
    Entry* next;
  };

  static constexpr int kPageSlots = 256;
  static constexpr int kMaxPages = 256;
  static constexpr int kMaxBuckets = kPageSlots * kMaxPages;

  LHMap(EqualFn equal, HashFn hash, Allocator allocator = Allocator())
      : m_alloc(allocator), m_equal(equal), m_hash(hash) {
    m_directory = static_cast<Entry***>(m_alloc.Alloc(sizeof(Entry**) * kMaxPages));
    std::memset(m_directory, 0, sizeof(Entry**) * kMaxPages);
    Start();
  }
  LHMap(const LHMap&) = delete;
  LHMap& operator=(const LHMap&) = delete;
  ~LHMap() {
    Clear();
    m_alloc.Free(m_directory[0], PageBytes());
    m_alloc.Free(m_directory, sizeof(Entry**) * kMaxPages);
  }

  Entry* Find(K key) {
    int32_t h = m_hash(key);
    for (Entry* e = Head(Bucket(h)); e; e = e->next)
      if (m_equal(e->key, key))
        return m_cursor = e;
    return m_cursor = nullptr;
  }

  Entry* FindOrInsert(K key) {
    Entry* e = (m_cursor && m_equal(m_cursor->key, key)) ? m_cursor : Find(key);
    if (!e) {
      e = Insert(m_hash(key));
      e->key = key;
      e->value = V{};
    }
    m_cursor = nullptr;
    return e;
  }

  // A new entry with that hash at the head of its bucket; the caller sets key and value.
  Entry* Insert(int32_t h) {
    auto* e = static_cast<Entry*>(m_alloc.Alloc(sizeof(Entry)));
    e->key = K{};
    e->value = V{};
    e->hash = h;
    Entry*& head = Head(Bucket(h));
    e->next = head;
    head = e;
    ++m_entryCount;
    if (m_entryCount > m_threshold && m_bucketCount < kMaxBuckets)
      Split();
    return e;
  }

  void Clear() {
    for (int b = 0; b < m_bucketCount; ++b)
      for (Entry* e = Head(b); e;) {
        Entry* next = e->next;
        m_alloc.Free(e, sizeof(Entry));
        e = next;
      }
    for (int p = 0; p < kMaxPages; ++p)
      if (m_directory[p]) {
        m_alloc.Free(m_directory[p], PageBytes());
        m_directory[p] = nullptr;
      }
    Start();
  }

  class Iterator {
  public:
    explicit Iterator(const LHMap& map) : m_map(&map) {}
    Entry* Next() {
      if (m_current && m_current->next)
        return m_current = m_current->next;
      for (;;) {
        if (++m_bucket >= m_map->m_bucketCount)
          return m_current = nullptr;
        if (m_slot == kPageSlots - 1) {
          m_slot = 0;
          ++m_page;
        } else {
          ++m_slot;
        }
        if (Entry* head = m_map->m_directory[m_page][m_slot])
          return m_current = head;
      }
    }

  private:
    const LHMap* m_map;
    int m_bucket = -1;
    int m_page = 0;
    int m_slot = -1;
    Entry* m_current = nullptr;
  };

  Entry* Cursor() const { return m_cursor; }
  int NextSplit() const { return m_split; }
  int Level() const { return m_level; }
  int LowMask() const { return m_lowMask; }
  int HighMask() const { return m_highMask; }
  int Threshold() const { return m_threshold; }
  int BucketCount() const { return m_bucketCount; }
  int EntryCount() const { return m_entryCount; }
  // The bucket that a hash falls in now.
  int Bucket(int32_t h) const {
    auto u = static_cast<uint32_t>(h);
    int b = static_cast<int>(u & static_cast<uint32_t>(m_lowMask));
    if (b < m_split)
      b = static_cast<int>(u & static_cast<uint32_t>(m_highMask));
    return b;
  }

private:
  static size_t PageBytes() { return sizeof(Entry*) * kPageSlots; }

  Entry*& Head(int b) const { return m_directory[b >> 8][b & 255]; }

  void NewPage(int p) {
    m_directory[p] = static_cast<Entry**>(m_alloc.Alloc(PageBytes()));
    std::memset(m_directory[p], 0, PageBytes());
  }

  void Start() {
    NewPage(0);
    m_cursor = nullptr;
    m_split = 0;
    m_level = 0;
    m_lowMask = 255;
    m_highMask = 511;
    m_threshold = 1280;
    m_bucketCount = 256;
    m_entryCount = 0;
  }

  void Split() {
    const int oldSplit = m_split;
    const int a = m_split + m_lowMask + 1;
    if ((a & 255) == 0)
      NewPage(a >> 8);
    Entry** link = &Head(m_split);
    Entry*& target = Head(a);
    while (Entry* e = *link) {
      if ((static_cast<uint32_t>(e->hash) & static_cast<uint32_t>(m_highMask)) ==
          static_cast<uint32_t>(a)) {
        *link = e->next;
        e->next = target;
        target = e;
      } else {
        link = &e->next;
      }
    }
    ++m_split;
    ++m_bucketCount;
    if (m_lowMask == oldSplit) {
      ++m_level;
      m_split = 0;
      m_lowMask = (256 << m_level) - 1;
      m_highMask = (256 << (m_level + 1)) - 1;
    }
    m_threshold = 5 * m_bucketCount;
  }

  Allocator m_alloc;
  Entry* m_cursor = nullptr;
  int m_split = 0;
  int m_level = 0;
  int m_lowMask = 255;
  int m_highMask = 511;
  int m_threshold = 1280;
  EqualFn m_equal;
  HashFn m_hash;
  Entry*** m_directory = nullptr;
  int m_bucketCount = 256;
  int m_entryCount = 0;
};

} // namespace lhmap_v1

namespace lhmap_v2 {

// The bucket counts: the first not below the size asked for is used.
inline size_t NextBucketCount(size_t n) {
  static constexpr size_t kPrimes[] = {
      53ul,        97ul,        193ul,       389ul,       769ul,        1543ul,       3079ul,
      6151ul,      12289ul,     24593ul,     49157ul,     98317ul,      196613ul,     393241ul,
      786433ul,    1572869ul,   3145739ul,   6291469ul,   12582917ul,   25165843ul,   50331653ul,
      100663319ul, 201326611ul, 402653189ul, 805306457ul, 1610612741ul, 3221225473ul, 4294967291ul};
  for (size_t p : kPrimes)
    if (p >= n)
      return p;
  return kPrimes[sizeof kPrimes / sizeof kPrimes[0] - 1];
}

template <class K, class V, class Alloc = std::allocator<std::pair<K, V>>,
          class Hash = boost::hash<K>, class Equal = std::equal_to<K>>
class LHMap {
public:
  using HashFn = unsigned (*)(K);
  using EqualFn = bool (*)(K, K);

  struct Node {
    Node* next;
    K key;
    V value;
  };

  // hashFn and equalFn replace the functors when given.
  explicit LHMap(size_t bucketHint = 0, HashFn hashFn = nullptr, EqualFn equalFn = nullptr,
                 const Alloc& alloc = Alloc())
      : m_hashFn(hashFn), m_equalFn(equalFn), m_alloc(alloc),
        m_buckets(NextBucketCount(bucketHint) + 1, nullptr) {}
  LHMap(const LHMap&) = delete;
  LHMap& operator=(const LHMap&) = delete;
  ~LHMap() { Clear(); }

  size_t BucketCount() const { return m_buckets.size() - 1; }
  size_t Count() const { return m_count; }
  float MaxLoadFactor() const { return m_maxLoad; }
  void SetMaxLoadFactor(float f) { m_maxLoad = f > 0 ? f : 1.0f; }
  const Node* Cache() const { return m_cache; }
  size_t BucketOf(const K& key) const { return HashOf(key) % BucketCount(); }

  Node* Find(const K& key) const {
    size_t b = BucketOf(key);
    for (Node* n = m_buckets[b]; n != m_buckets[b + 1]; n = n->next)
      if (Same(n->key, key))
        return n;
    return nullptr;
  }

  V* FindValue(const K& key) {
    if (m_cache && Same(m_cache->key, key))
      return &m_cache->value;
    m_cache = Find(key);
    return m_cache ? &m_cache->value : nullptr;
  }

  V& operator[](const K& key) {
    if (m_cache && Same(m_cache->key, key))
      return m_cache->value;
    Resize(m_count + 1);
    m_cache = InsertUnique(key, V{}).first;
    return m_cache->value;
  }

  std::pair<Node*, bool> InsertUnique(const K& key, const V& value) {
    size_t b = BucketOf(key);
    if (m_buckets[b] == m_buckets[b + 1])
      return {LinkIntoEmpty(m_buckets, b, MakeNode(key, value)), true};
    for (Node* n = m_buckets[b]; n != m_buckets[b + 1]; n = n->next)
      if (Same(n->key, key))
        return {n, false};
    Node* n = MakeNode(key, value);
    n->next = m_buckets[b]->next;
    m_buckets[b]->next = n;
    ++m_count;
    return {n, true};
  }

  void Resize(size_t hint) {
    float bc = static_cast<float>(BucketCount());
    if (static_cast<float>(hint) / bc <= m_maxLoad && static_cast<float>(m_count) / bc <= m_maxLoad)
      return;
    size_t need = static_cast<size_t>(static_cast<float>(m_count) / m_maxLoad);
    Rehash(NextBucketCount(hint > need ? hint : need));
  }

  void Rehash(size_t n) {
    if (n == 0)
      n = 1;
    // Each node goes to its new bucket as an insertion would put it: a bucket's first node stays
    // first and later ones follow it newest first; buckets follow each other in index order.
    std::vector<std::vector<Node*>> lists(n);
    for (Node* p = m_buckets[0]; p; p = p->next)
      lists[HashOf(p->key) % n].push_back(p);
    std::vector<Node*> buckets(n + 1, nullptr);
    Node* next = nullptr;
    for (size_t b = n; b-- > 0;) {
      auto& l = lists[b];
      if (!l.empty()) {
        // Chain: l[0], l[k-1], ..., l[1], then next.
        Node* tail = next;
        for (size_t i = 1; i < l.size(); ++i) {
          l[i]->next = tail;
          tail = l[i];
        }
        l[0]->next = tail;
        next = l[0];
      }
      buckets[b] = next;
    }
    m_buckets.swap(buckets);
  }

  void Clear() {
    for (Node* p = m_buckets[0]; p;) {
      Node* next = p->next;
      FreeNode(p);
      p = next;
    }
    std::fill(m_buckets.begin(), m_buckets.end(), nullptr);
    m_count = 0;
    m_cache = nullptr;
  }

  // The elements in list order.
  Node* First() const { return m_buckets[0]; }
  struct Iter {
    Node* n;
    Node& operator*() const { return *n; }
    Iter& operator++() {
      n = n->next;
      return *this;
    }
    bool operator!=(const Iter& o) const { return n != o.n; }
  };
  Iter begin() const { return {m_buckets[0]}; }
  Iter end() const { return {nullptr}; }

private:
  using NodeAlloc = typename std::allocator_traits<Alloc>::template rebind_alloc<Node>;

  size_t HashOf(const K& key) const {
    return m_hashFn ? static_cast<size_t>(m_hashFn(key)) : static_cast<size_t>(m_hash(key));
  }
  bool Same(const K& a, const K& b) const { return m_equalFn ? m_equalFn(a, b) : m_equal(a, b); }

  Node* MakeNode(const K& key, const V& value) {
    NodeAlloc a(m_alloc);
    Node* n = std::allocator_traits<NodeAlloc>::allocate(a, 1);
    ::new (static_cast<void*>(n)) Node{nullptr, key, value};
    return n;
  }
  void FreeNode(Node* n) {
    NodeAlloc a(m_alloc);
    n->~Node();
    std::allocator_traits<NodeAlloc>::deallocate(a, n, 1);
  }

  // Links a node into empty bucket b: after the last node of the nearest non-empty bucket before
  // it (or at the front); the entries up to b that pointed past it now point to it.
  Node* LinkIntoEmpty(std::vector<Node*>& buckets, size_t b, Node* n) {
    Node* following = buckets[b];
    Node* before = nullptr;
    for (size_t p = b; p-- > 0;) {
      if (buckets[p] != buckets[p + 1]) {
        before = buckets[p];
        while (before->next != following)
          before = before->next;
        break;
      }
    }
    n->next = following;
    if (before)
      before->next = n;
    for (size_t p = b + 1; p-- > 0 && buckets[p] == following;)
      buckets[p] = n;
    ++m_count;
    return n;
  }

  HashFn m_hashFn;
  EqualFn m_equalFn;
  Hash m_hash;
  Equal m_equal;
  Alloc m_alloc;
  std::vector<Node*> m_buckets;
  size_t m_count = 0;
  float m_maxLoad = 1.0f;
  Node* m_cache = nullptr;
};

} // namespace lhmap_v2

} // namespace krnl
