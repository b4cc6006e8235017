// Status words, the conditions they stand for, status matching and Merge.
#include "strandel/commands/Executor.h"

#include <gtest/gtest.h>

using namespace strandel::commands;
using namespace platform::automation;

namespace {

// A number of -1 stands for every status and gives no condition. A word that is not a status, such
// as "Lines > 100", gets 0 and is passed on as the condition itself. The two condition columns
// differ for unverified objects: the first also takes a null ParseStatus, the second only 0.
TEST(StatusWords, NumberAndConditionsOfEveryWord) {
  struct Case {
    std::string word;
    int32_t number;
    std::string condition, collect;
  } cases[] = {
      {"*", -1, "", ""},
      {"a", -1, "", ""},
      {"All", -1, "", ""},
      {"", 0, "", ""},
      {"!", 0, "(ParseStatus = 0 or ParseStatus = null)", "ParseStatus = 0"},
      {"u", 0, "(ParseStatus = 0 or ParseStatus = null)", "ParseStatus = 0"},
      {"Unverified", 0, "(ParseStatus = 0 or ParseStatus = null)", "ParseStatus = 0"},
      {"S", 1, "ParseStatus = 1", "ParseStatus = 1"},
      {"successful", 1, "ParseStatus = 1", "ParseStatus = 1"},
      {"E", 2, "ParseStatus = 2", "ParseStatus = 2"},
      {"Error", 2, "ParseStatus = 2", "ParseStatus = 2"},
      {"R", 3, "ParseStatus = 3", "ParseStatus = 3"},
      {"Relaxed", 3, "ParseStatus = 3", "ParseStatus = 3"},
      {"Lines > 100", 0, "Lines > 100", "Lines > 100"},
      // The number is read from the trimmed word, the conditions from the word as given.
      {" S ", 1, " S ", " S "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StatusNumber(c.word), c.number) << c.word;
    EXPECT_EQ(StatusCondition(c.word), c.condition) << c.word;
    EXPECT_EQ(CollectCondition(c.word), c.collect) << c.word;
  }
}

// Null and empty text count as 0, and other text must be a whole number: "1.5" does not match 1
// and "x" does not match 0. With -1 the content does not matter, so even "x" matches.
TEST(StatusWords, ParseStatusValuesMatchTheirNumberOnly) {
  struct Case {
    Variant value;
    int32_t number;
    bool matches;
  } cases[] = {
      {Variant::null(), 0, true},     {Variant(""), 0, true},
      {Variant(int32_t(0)), 0, true}, {Variant(int32_t(1)), 0, false},
      {Variant(int32_t(1)), 1, true}, {Variant("2"), 2, true},
      {Variant(int64_t(3)), 3, true}, {Variant("x"), 0, false},
      {Variant("1.5"), 1, false},     {Variant("x"), -1, true},
      {Variant::null(), 1, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StatusValueMatches(c.value, c.number), c.matches)
        << c.value.toText() << " / " << c.number;
}

TEST(Merge, AddsEachIdOnceAndRefusesOtherValues) {
  // Merge gets by with its arguments here, so an executor without a workspace is enough.
  Executor ex(nullptr);
  auto src = Collection::make();
  src->add(Variant("CL#1"), "CL#1");
  src->add(Variant("CL#2"), "CL#2");
  // Starts as null: Merge creates the collection through the reference and returns the same one.
  // Merging twice must leave 2 entries, because an id that is already present is not added again.
  std::shared_ptr<Collection> dst;
  auto merged = ex.Merge(dst, Variant(src));
  ASSERT_TRUE(dst);
  EXPECT_EQ(merged, dst);
  ex.Merge(dst, Variant(src));
  EXPECT_EQ(dst->count(), 2u);
  // item() counts from 1, so 2 is the last entry.
  EXPECT_EQ(dst->item(2).toText(), "CL#2");
  try {
    ex.Merge(dst, Variant("CL#3"));
    FAIL() << "a text was merged";
  } catch (const KsError& e) {
    EXPECT_EQ(e.number(), err::RepositoryInit);
    EXPECT_EQ(e.source(), "Executer.Merge");
    EXPECT_EQ(e.description(), "Incorrect type of the second argument");
  }
}

} // namespace
