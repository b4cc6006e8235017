/*
 * Tests constants as pooled, reference-counted values: equal ones share a copy, the current pool
 * decides the class of NaN and Undef, and comparison and partial reads follow fixed rules. Pooled
 * results are released by hand, because the pool size is compared before and after.
 */
#include "analysis/engine/dfa/RTConst.h"

#include <gtest/gtest.h>

namespace krnl {
namespace {

TEST(RTConstPool, EqualValuesShareOnePooledCopyAndLeaveWithTheirLastReference) {
  const size_t before = RTConst::PoolSize();
  RTConst* a = RTConst::MakeUnique(new RTConst(PointerData{7, 4, false}));
  RTConst* b = RTConst::MakeUnique(new RTConst(PointerData{7, 4, false}));
  RTConst* c = RTConst::MakeUnique(new RTConst(PointerData{7, 5, false}));
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_TRUE(a->IsUnique());
  EXPECT_EQ(a->RefCount(), 2);
  // Three calls add two values, since a and b are both {7, 4} and only c, with 5, differs.
  EXPECT_EQ(RTConst::PoolSize(), before + 2);
  // A copy of a pooled value is a value of its own.
  RTConst copy(*a);
  EXPECT_FALSE(copy.IsUnique());
  // CompareTo gives 1 for equal and 0 for different; the table of kinds further down also expects
  // -1 where neither can be said.
  EXPECT_EQ(copy.CompareTo(a, true), 1);
  a->Release();
  b->Release();
  c->Release();
  EXPECT_EQ(RTConst::PoolSize(), before);
  EXPECT_EQ(RTConst::MakeUnique(nullptr), nullptr);
}

TEST(RTConstPool, NaNAndUndefComeFromTheCurrentPoolsPrototypes) {
  struct Tagged : RTConst {
    using RTConst::RTConst;
    RTConst* Clone() const override { return new Tagged(*this); }
  };
  struct Pool : RTConstPoolBase {
    using RTConstPoolBase::RTConstPoolBase;
    RTConst* CreateByKind(enConstType k) override { return new Tagged(k); }
    RTConst* CreateFromLong(long) override { return new Tagged(ctNaN); }
    RTConst* CreateFromCNode(CNode*) override { return new Tagged(ctNaN); }
  };
  RTConst* plain = RTConst::GetNaN();
  EXPECT_EQ(typeid(*plain), typeid(RTConst));
  {
    // The prototypes are declared before the pool that points to them, so they are destroyed after
    // it.
    Tagged nan(ctNaN), undef(ctUndef);
    Pool pool(sizeof(Tagged), &nan, &undef);
    EXPECT_EQ(RTConstPoolBase::Current(), &pool);
    RTConst* n = RTConst::GetNaN();
    RTConst* u = RTConst::GetUndef();
    EXPECT_EQ(typeid(*n), typeid(Tagged));
    EXPECT_TRUE(n->IsNaN());
    EXPECT_TRUE(u->IsUndef());
    EXPECT_NE(n, plain); // pooled per class
    // Both references are given back while the pool and its prototypes still exist.
    n->Release();
    u->Release();
  }
  // Leaving the block destroyed the pool, and with it the current one is gone.
  EXPECT_EQ(RTConstPoolBase::Current(), nullptr);
  plain->Release();
}

TEST(RTConstBase, KindsCompareAndAnswerNeitherTrueNorFalse) {
  struct Case {
    RTConst a, b;
    CompareCode expected;
  };
  // Two NaN values compare equal here, unlike floating-point NaN, while two ctArithmetic values
  // without more detail stay undecided at -1.
  const Case cases[] = {
      {RTConst(ctNaN), RTConst(ctNaN), 1},
      {RTConst(ctUndef), RTConst(ctNaN), -1},
      {RTConst(PointerData::NULLP), RTConst(PointerData{}), 1},
      {RTConst(PointerData::NULLP), RTConst(PointerData{1, 0, false}), 0},
      {RTConst(AliasData{3, 8}), RTConst(AliasData{3, 8}), 1},
      {RTConst(MemoryRepr("AB")), RTConst(MemoryRepr("AC")), 0},
      {RTConst(ctArithmetic), RTConst(ctArithmetic), -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a.CompareTo(&c.b, false), c.expected) << RTConst(c.a).ToString().str();
    EXPECT_FALSE(c.a.isTrue());
    EXPECT_FALSE(c.a.isFalse());
  }
  EXPECT_EQ(RTConst(ctNaN).CompareTo(nullptr, false), 0);
  EXPECT_FALSE(RTConst(ctNaN).IsValue());
  EXPECT_FALSE(RTConst(ctUndef).IsValue());
  EXPECT_TRUE(RTConst(PointerData::NULLP).IsValue());
}

TEST(RTConstBase, BlocksReadByteAlignedPartsOfTheirImage) {
  RTConst block(MemoryRepr("ABCD"));
  // Offset and size are in bits: 8 and 16 skip one byte of "ABCD" and take the next two, "BC".
  RTConst* part = block.ReadMemory(8, 16, nullptr, nullptr);
  ASSERT_TRUE(part->IsBlock());
  EXPECT_EQ(part->GetBlock().Bytes(), String("BC"));
  part->Release();
  struct Case {
    unsigned offset, size;
  };
  // In turn: an offset inside a byte, a size of half a byte, a range ending at bit 40 of a 32-bit
  // image, and an empty read beyond the end. Each gives NaN rather than null, so the result still
  // has to be released.
  for (Case c : {Case{4, 8}, Case{8, 4}, Case{24, 16}, Case{40, 0}}) {
    RTConst* r = block.ReadMemory(c.offset, c.size, nullptr, nullptr);
    EXPECT_TRUE(r->IsNaN()) << c.offset << "/" << c.size;
    r->Release();
  }
  RTConst* none = RTConst(ctUndef).ReadMemory(0, 8, nullptr, nullptr);
  EXPECT_TRUE(none->IsNaN());
  none->Release();
}

} // namespace
} // namespace krnl
