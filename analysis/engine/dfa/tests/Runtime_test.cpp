/*
 * Tests the value maps, which hold one pooled reference per key, then the rule for whole memory
 * areas and the offsets of nested layout nodes.
 */
#include "analysis/engine/dfa/Runtime.h"

#include <gtest/gtest.h>

namespace krnl {
namespace {

TEST(ValueMaps, PutPoolsReplacesAndReleases) {
  const size_t before = RTConst::PoolSize();
  ValueMap map;
  PutValue(map, 1, new RTConst(AliasData{1, 0}));
  RTConst* first = FindValue(map, 1);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->IsUnique());
  EXPECT_EQ(first->RefCount(), 1);
  // The same value again keeps one reference; another value replaces and releases it.
  PutValue(map, 1, new RTConst(AliasData{1, 0}));
  EXPECT_EQ(FindValue(map, 1), first);
  EXPECT_EQ(first->RefCount(), 1);
  PutValue(map, 1, new RTConst(AliasData{2, 0}));
  EXPECT_EQ(FindValue(map, 1)->GetAlias().key, 2u);
  PutValue(map, 2, new RTConst(AliasData{2, 0}));
  // Keys 1 and 2 now hold the same pooled object, with one reference for each key.
  EXPECT_EQ(FindValue(map, 2), FindValue(map, 1));
  EXPECT_EQ(FindValue(map, 3), nullptr);
  // A copied state shares the pooled values.
  ValueMap copy;
  PutValue(copy, 9, new RTConst(ctUndef));
  // Copying replaces the target's contents, so key 9 disappears.
  CopyValues(map, copy);
  EXPECT_EQ(copy.Count(), 2u);
  EXPECT_EQ(FindValue(copy, 9), nullptr);
  EXPECT_EQ(FindValue(copy, 1), FindValue(map, 1));
  // Four references: keys 1 and 2 in map, and the same two keys in copy. Releasing copy brings the
  // count back to 2.
  EXPECT_EQ(FindValue(map, 1)->RefCount(), 4);
  ReleaseValues(copy);
  EXPECT_EQ(FindValue(map, 1)->RefCount(), 2);
  ReleaseValues(map);
  EXPECT_EQ(map.Count(), 0u);
  EXPECT_EQ(RTConst::PoolSize(), before);
}

TEST(MemoryAreas, OnlyTheWholeStorageOfAKeyIsWhole) {
  struct Case {
    long offset, size, rootSize;
    bool whole;
  };
  // At offset 0, a size of -1 or a root size of -1 also counts as whole. A shifted area or one of
  // 40 out of 80 does not.
  const Case cases[] = {
      {0, 80, 80, true},  {0, -1, 80, true},  {0, 40, -1, true},
      {8, 40, 80, false}, {0, 40, 80, false},
  };
  for (const Case& c : cases) {
    MemoryArea a;
    a.offset = c.offset;
    a.size = c.size;
    a.rootSize = c.rootSize;
    EXPECT_EQ(a.IsWhole(), c.whole) << c.offset << " " << c.size << " " << c.rootSize;
  }
}

TEST(MemoryLayoutNodes, ChildrenAddUpOffsetsToTheirRoot) {
  MemoryLayoutNode root(nullptr, nullptr, 1, nullptr);
  MemoryLayoutNode mid(nullptr, &root, 16);
  MemoryLayoutNode leaf(nullptr, &mid, 8);
  // The sum is 16 for mid plus 8 for leaf. Constructing a node with a parent also enters it in
  // that parent's children.
  EXPECT_EQ(leaf.AbsoluteOffset(), 24);
  EXPECT_EQ(leaf.Root(), &root);
  ASSERT_EQ(root.children.size(), 1u);
  EXPECT_EQ(root.children[0], &mid);
  EXPECT_FALSE(leaf.HasSize());
}

} // namespace
} // namespace krnl
