// The two hash maps: the paged form's counters, splits and growth, its cursor and iteration;
// the hashed form's bucket counts, resizing rule, cache and list order.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "analysis/engine/kernel/LHMap.h"

using krnl::lhmap_v1::LHMap;

namespace {
// Equality callback for the paged map, which takes its comparison and its hash as plain functions.
bool SameUnsigned(unsigned a, unsigned b) {
  return a == b;
}
// With the key as its own hash, a key's bucket follows from its low bits alone, so the tests can
// name buckets: 259 & 255 is bucket 3.
int HashItself(unsigned k) {
  return static_cast<int>(k);
}
// Shared by the whole test program and never reset on its own, so a test sets it to 0 just before
// the calls it counts.
int g_hashCalls = 0;
int CountingHash(unsigned k) {
  ++g_hashCalls;
  return static_cast<int>(k);
}
using Paged = LHMap<unsigned, int>;
} // namespace

TEST(PagedLHMap, StartsWithOnePageOf256Buckets) {
  Paged m(SameUnsigned, HashItself);
  EXPECT_EQ(m.BucketCount(), 256);
  EXPECT_EQ(m.EntryCount(), 0);
  EXPECT_EQ(m.NextSplit(), 0);
  EXPECT_EQ(m.Level(), 0);
  EXPECT_EQ(m.LowMask(), 255);
  EXPECT_EQ(m.HighMask(), 511);
  // Five entries per bucket: 5 * 256 = 1280.
  EXPECT_EQ(m.Threshold(), 1280);
  EXPECT_EQ(m.Cursor(), nullptr);
}

TEST(PagedLHMap, SplitsOneBucketPerInsertionPastTheThreshold) {
  struct Step {
    // Totals, not increments: one map is carried through all the rows, so they must stand in
    // ascending order.
    int entries;
    int buckets, split, level, lowMask, highMask, threshold;
  } steps[] = {
      {1280, 256, 0, 0, 255, 511, 1280},
      {1281, 257, 1, 0, 255, 511, 1285}, // bucket 0 split into 0 and 256
      {1285, 257, 1, 0, 255, 511, 1285},
      {1286, 258, 2, 0, 255, 511, 1290},
      // split runs to 256: the level completes and the masks double
      {1280 + 5 * 255 + 1, 512, 0, 1, 511, 1023, 2560},
  };
  Paged m(SameUnsigned, HashItself);
  int inserted = 0;
  for (const Step& s : steps) {
    // The running count is also the key, so no key repeats and each call adds exactly one entry.
    for (; inserted < s.entries; ++inserted)
      m.FindOrInsert(static_cast<unsigned>(inserted));
    EXPECT_EQ(m.EntryCount(), s.entries);
    EXPECT_EQ(m.BucketCount(), s.buckets) << s.entries;
    EXPECT_EQ(m.NextSplit(), s.split) << s.entries;
    EXPECT_EQ(m.Level(), s.level) << s.entries;
    EXPECT_EQ(m.LowMask(), s.lowMask) << s.entries;
    EXPECT_EQ(m.HighMask(), s.highMask) << s.entries;
    // The threshold stays at five times the bucket count: 257 buckets give 1285, 512 give 2560.
    // The last row has 2556 entries, one past 5 * 511 = 2555, which brings the 256th split.
    EXPECT_EQ(m.Threshold(), s.threshold) << s.entries;
  }
  // After the first split, bucket 256 holds exactly the keys whose hash has bit 8 set among
  // those of old bucket 0.
  Paged n(SameUnsigned, HashItself);
  // 1281 keys are one past the threshold, so exactly one split has happened and only old bucket 0
  // is divided.
  for (unsigned k = 0; k < 1281; ++k)
    n.FindOrInsert(k);
  EXPECT_EQ(n.Bucket(256), 256);
  EXPECT_EQ(n.Bucket(0), 0);
  EXPECT_EQ(n.Bucket(1), 1);
  // Bucket 1 is not split yet, so hash 257 is still cut with the low mask: 257 & 255 = 1. Hash 256
  // falls in the split part and uses the high mask: 256 & 511 = 256.
  EXPECT_EQ(n.Bucket(257), 1);
  // Keys that moved to the new bucket must be found as well as those that stayed.
  for (unsigned k = 0; k < 1281; ++k)
    EXPECT_EQ(n.Find(k)->key, k);
}

TEST(PagedLHMap, NeverGrowsPast65536Buckets) {
  Paged m(SameUnsigned, HashItself);
  // 65536 buckets reach their threshold at 327680 entries; 5000 more would force further splits if
  // there were no upper limit.
  const unsigned n = 5 * 65536 + 5000;
  // Insert is given the hash and not the key, so the caller must store the key in the returned
  // entry before a lookup can match it.
  for (unsigned k = 0; k < n; ++k)
    m.Insert(static_cast<int>(k))->key = k;
  EXPECT_EQ(m.BucketCount(), 65536);
  EXPECT_EQ(m.EntryCount(), static_cast<int>(n));
  // Each level doubles the 256 starting buckets: 256 * 2^8 = 65536.
  EXPECT_EQ(m.Level(), 8);
  for (unsigned k : {0u, 65535u, n - 1})
    EXPECT_NE(m.Find(k), nullptr);
}

TEST(PagedLHMap, CursorSavesTheSecondLookup) {
  Paged m(SameUnsigned, CountingHash);
  m.FindOrInsert(7)->value = 70;
  EXPECT_EQ(m.Cursor(), nullptr);
  EXPECT_EQ(m.Find(8), nullptr);
  EXPECT_EQ(m.Cursor(), nullptr);
  // The calls above have hashed already; from here only the Find and the FindOrInsert that follow
  // are counted.
  g_hashCalls = 0;
  Paged::Entry* found = m.Find(7);
  EXPECT_EQ(m.Cursor(), found);
  // The preceding Find left its hit in the cursor, and FindOrInsert takes the entry from there.
  // The single hash call counted is the one made by Find.
  EXPECT_EQ(m.FindOrInsert(7), found);
  EXPECT_EQ(g_hashCalls, 1);
  // The cursor serves one FindOrInsert and is then empty again.
  EXPECT_EQ(m.Cursor(), nullptr);
  EXPECT_EQ(m.FindOrInsert(9)->value, 0); // a new entry has a null value
}

TEST(PagedLHMap, IteratesBucketByBucketNewestFirst) {
  Paged m(SameUnsigned, HashItself);
  // Keys 3, 259 and 515 share bucket 3, key 1 is in bucket 1 and 300 in bucket 44 (300 - 256).
  // Five entries cause no split, so these buckets hold until the iteration.
  for (unsigned k : {3u, 259u, 1u, 515u, 300u})
    m.FindOrInsert(k);
  std::vector<unsigned> order;
  Paged::Iterator it(m);
  while (Paged::Entry* e = it.Next())
    order.push_back(e->key);
  EXPECT_EQ(order, (std::vector<unsigned>{1u, 515u, 259u, 3u, 300u}));
}

TEST(PagedLHMap, ClearStartsAgainAndWorksOnThePool) {
  krnl::DFAPoolCreate();
  // Read after the pool is created and before the map exists, so the difference at the end is the
  // map's own use.
  size_t before = krnl::DFAPoolInUse();
  {
    LHMap<unsigned, int, krnl::DFAPoolAlloc> m(SameUnsigned, HashItself);
    // 3000 entries are past 2560, so the map has completed its first level and Clear has added
    // buckets to give back.
    for (unsigned k = 0; k < 3000; ++k)
      m.FindOrInsert(k)->value = static_cast<int>(k);
    EXPECT_GT(m.BucketCount(), 256);
    EXPECT_EQ(m.Find(2999)->value, 2999);
    m.Clear();
    EXPECT_EQ(m.BucketCount(), 256);
    EXPECT_EQ(m.EntryCount(), 0);
    EXPECT_EQ(m.Threshold(), 1280);
    EXPECT_EQ(m.Find(5), nullptr);
    // A cleared map must take new entries without being constructed again.
    m.FindOrInsert(5)->value = 1;
    EXPECT_EQ(m.Find(5)->value, 1);
  }
  EXPECT_EQ(krnl::DFAPoolInUse(), before); // every block went back to the pool
}

// ---- hashed form ------------------------------------------------------------------------------

namespace {
// Results lie between 1000 and 1006, so they cannot be mistaken for the key itself: 9 gives 1002,
// which is bucket 48 of 53, while the plain key would be in bucket 9.
unsigned ModSeven(int k) {
  return static_cast<unsigned>(k) % 7u + 1000u;
}
using Hashed = krnl::lhmap_v2::LHMap<unsigned, int>;
} // namespace

TEST(HashedLHMap, BucketCountIsTheFirstListedSizeNotBelowTheHint) {
  struct Case {
    // A hint equal to a listed size is kept, and one more moves to the next: 53 stays 53, 54
    // becomes 97.
    size_t hint, buckets;
  } cases[] = {{0, 53}, {53, 53}, {54, 97}, {100, 193}, {1000, 1543}};
  for (const Case& c : cases)
    EXPECT_EQ(Hashed(c.hint).BucketCount(), c.buckets) << c.hint;
  EXPECT_EQ(Hashed(0).MaxLoadFactor(), 1.0f);
}

TEST(HashedLHMap, UnsignedKeysHashToThemselvesAndPointersByTheirAddress) {
  Hashed m(53);
  EXPECT_EQ(m.BucketOf(60), 7u);
  int x = 0;
  auto p = reinterpret_cast<size_t>(&x);
  krnl::lhmap_v2::LHMap<int*, int> pm(53);
  // The low bits of an aligned address are zero; adding the address shifted by 3 mixes higher bits
  // into them.
  EXPECT_EQ(pm.BucketOf(&x), (p + (p >> 3)) % 53);
  krnl::lhmap_v2::LHMap<int, int> fm(53, ModSeven);
  EXPECT_EQ(fm.BucketOf(9), (9u % 7u + 1000u) % 53u);
}

TEST(HashedLHMap, IndexingRehashesBeforeLookingUp) {
  Hashed m(53);
  // The last new key brings the count to 53, which equals the bucket count and does not exceed it,
  // so the map has not grown yet.
  for (unsigned k = 0; k < 53; ++k)
    m[k] = static_cast<int>(k);
  EXPECT_EQ(m.BucketCount(), 53u);
  m.FindValue(0); // the cache now holds key 0
  // A present key that is not the cached one still makes count + 1 exceed the buckets.
  EXPECT_EQ(m[10], 10);
  // The size check comes before the search: 53 + 1 = 54 is more than 53 buckets, so the map grows
  // although key 10 is present and nothing is added.
  EXPECT_EQ(m.BucketCount(), 97u);
  EXPECT_EQ(m.Count(), 53u);
  // A cache hit never resizes.
  Hashed n(53);
  for (unsigned k = 0; k < 52; ++k)
    n[k] = 1;
  // Key 51 was the last one indexed, so this write is answered by the cache.
  n[51] = 2;
  for (unsigned k = 52; k < 53; ++k)
    n[k] = 1;
  EXPECT_EQ(n.BucketCount(), 53u);
  // The map is full at 53 entries, so an uncached index would grow it here; the hit on key 52
  // returns before the size check.
  n[52] = 3; // cached
  EXPECT_EQ(n.BucketCount(), 53u);
  for (unsigned k = 0; k < 53; ++k)
    EXPECT_NE(n.Find(k), nullptr);
}

TEST(HashedLHMap, MissingKeysGetTheDefaultAndTheCacheAnswersAgain) {
  krnl::lhmap_v2::LHMap<void*, bool> m(10);
  int a = 0;
  bool& v = m[&a];
  EXPECT_FALSE(v);
  // The reference points into the map's entry, so writing through it changes the stored value.
  v = true;
  EXPECT_EQ(m.Cache()->key, &a);
  EXPECT_TRUE(m[&a]);
  // A null pointer is a key like another here; the null result means that it is absent. A miss
  // also empties the cache.
  EXPECT_EQ(m.FindValue(nullptr), nullptr);
  EXPECT_EQ(m.Cache(), nullptr);
  EXPECT_TRUE(*m.FindValue(&a));
}

TEST(HashedLHMap, InsertUniqueKeepsBucketsTogetherInTheList) {
  krnl::lhmap_v2::LHMap<unsigned, int> m(53);
  // Keys 1, 54 and 107 share bucket 1; 0 is bucket 0; 5 is bucket 5.
  for (unsigned k : {5u, 1u, 54u, 0u, 107u})
    EXPECT_TRUE(m.InsertUnique(k, 1).second);
  // A key already present is refused, which the second member of the result reports.
  EXPECT_FALSE(m.InsertUnique(54, 2).second);
  std::vector<unsigned> order;
  for (auto& node : m)
    order.push_back(node.key);
  // Bucket order; inside a bucket the first node stays first, later ones follow it newest first.
  EXPECT_EQ(order, (std::vector<unsigned>{0u, 1u, 107u, 54u, 5u}));
  // With 97 buckets the three colliding keys separate: 1 stays in bucket 1, 107 goes to 10 and 54
  // to 54. The list must be relinked to follow the new bucket order.
  m.Rehash(97);
  order.clear();
  for (auto& node : m)
    order.push_back(node.key);
  EXPECT_EQ(order, (std::vector<unsigned>{0u, 1u, 5u, 107u, 54u})); // 107 is bucket 10 of 97
  for (unsigned k : {5u, 1u, 54u, 0u, 107u})
    EXPECT_NE(m.Find(k), nullptr);
}

TEST(HashedLHMap, ClearResetsTheCache) {
  Hashed m(53);
  m[1] = 5;
  EXPECT_NE(m.Cache(), nullptr);
  m.Clear();
  EXPECT_EQ(m.Cache(), nullptr);
  EXPECT_EQ(m.Count(), 0u);
  // A cache that still pointed to the old node would answer this lookup from freed memory.
  EXPECT_EQ(m.FindValue(1), nullptr);
  EXPECT_EQ(m[1], 0); // a fresh entry, not the freed one
}

TEST(HashedLHMap, ManyKeysAgreeWithAStandardMap) {
  krnl::lhmap_v2::LHMap<unsigned, unsigned> m(0);
  std::map<unsigned, unsigned> ref;
  // A fixed seed and unsigned arithmetic, which wraps by definition, give the same keys on every
  // run. 20000 draws from 5000 possible keys mix insertions with repeated hits.
  unsigned x = 12345;
  for (int i = 0; i < 20000; ++i) {
    x = x * 1103515245u + 12345u;
    unsigned k = x % 5000u;
    // Counting works without a prior insertion because a missing key starts at zero.
    m[k] += 1;
    ref[k] += 1;
  }
  EXPECT_EQ(m.Count(), ref.size());
  for (auto& [k, v] : ref)
    EXPECT_EQ(*m.FindValue(k), v);
  // With a maximum load factor of 1 the entries never outnumber the buckets, even after repeated
  // growth from the smallest size.
  EXPECT_GE(m.BucketCount(), m.Count());
}
