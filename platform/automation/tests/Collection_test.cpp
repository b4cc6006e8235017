/*
 * Checks a keyed collection directly through its C++ members and then by member name through
 * callMethod and getProperty; both ways expect keys to match in any letter case and positions to
 * count from 1.
 */
#include "platform/automation/Collection.h"

#include <gtest/gtest.h>

using namespace platform::automation;

TEST(Collection, KeysIgnoreCaseAndKeepOrder) {
  Collection c;
  c.add(Variant("a"), "Key");
  c.add(Variant("b"));
  EXPECT_FALSE(c.addUnique(Variant("c"), "KEY"));
  try {
    c.add(Variant("d"), "kEy");
    FAIL();
  } catch (const KsError& e) {
    EXPECT_EQ(e.number(), 457);
  }
  EXPECT_EQ(c.count(), 2u);
  EXPECT_EQ(c.item("key").toText(), "a");
  EXPECT_EQ(c.item(2).toText(), "b");
  // Removal closes the gap: "b" moves from position 2 to position 1.
  c.remove("KEY");
  EXPECT_EQ(c.item(1).toText(), "b");
  EXPECT_FALSE(c.hasKey("key"));
  EXPECT_THROW(c.item(5), KsError);
}

TEST(Collection, LateBoundMembers) {
  auto c = Collection::make();
  callMethod(c, "Add", {Variant(int32_t(7)), Variant("seven")});
  EXPECT_EQ(getProperty(c, "Count").toInt32(), 1);
  EXPECT_EQ(getProperty(c, "Item", {Variant("SEVEN")}).toInt32(), 7);
  EXPECT_EQ(getProperty(c, "item", {Variant(int32_t(1))}).toInt32(), 7);
}
