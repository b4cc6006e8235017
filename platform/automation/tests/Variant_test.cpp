/*
 * Pins down the conversion rules of Variant through its public members: text forms, numbers and
 * booleans read from text, comparison across kinds, and dates. Failures are expected as KsError,
 * with the number checked for a type mismatch. The date cases go from text to a day count and
 * back, so parsing, makeDate, splitDate and dateText are tested together.
 */
#include "platform/automation/Dispatch.h"
#include "platform/automation/Variant.h"

#include <gtest/gtest.h>

using namespace platform::automation;

TEST(Variant, TextForms) {
  struct Case {
    Variant v;
    const char* text;
  } cases[] = {
      {Variant(), ""},
      {Variant::missing(), ""},
      {Variant::null(), ""},
      {Variant(true), "True"},
      {Variant(false), "False"},
      {Variant(int32_t(-12)), "-12"},
      {Variant(int64_t(1) << 40), "1099511627776"},
      {Variant(1.5), "1.5"},
      {Variant(0.1), "0.1"},
      {Variant(3.0), "3"},
      {Variant::date(0), "1899-12-30"},
      {Variant::date(makeDate(2026, 12, 18, 13, 5, 9)), "2026-12-18 13:05:09"},
      {Variant("x"), "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.v.toText(), c.text);
}

TEST(Variant, ConversionsAndMismatch) {
  EXPECT_EQ(Variant("  42 ").toInt32(), 42);
  EXPECT_EQ(Variant("&H10").toInt32(), 16);
  EXPECT_DOUBLE_EQ(Variant("1.25").toDouble(), 1.25);
  EXPECT_EQ(Variant().toInt32(), 0);
  EXPECT_TRUE(Variant("TRUE").toBool());
  EXPECT_FALSE(Variant("0").toBool());
  EXPECT_FALSE(Variant("").toBool());
  EXPECT_TRUE(Variant(int32_t(-1)).toBool());
  try {
    Variant("abc").toDouble();
    FAIL();
  } catch (const KsError& e) {
    EXPECT_EQ(e.number(), 13);
  }
  EXPECT_THROW(Variant("abc").toBool(), KsError);
  // Fails in the range check of toInt64, before the 32-bit check is reached.
  EXPECT_THROW(Variant(1e300).toInt32(), KsError);
  EXPECT_THROW(Variant(int32_t(1)).toObject(), KsError);
}

TEST(Variant, Comparisons) {
  EXPECT_EQ(Variant::compare(Variant(int32_t(2)), Variant(2.0)), 0);
  EXPECT_EQ(Variant::compare(Variant(int32_t(10)), Variant("9")), 1); // numeric text: as numbers
  EXPECT_EQ(Variant::compare(Variant("10"), Variant("9")), -1);      // two texts: as texts
  EXPECT_EQ(Variant::compare(Variant("abc"), Variant("ABC"), true), 0);
  EXPECT_NE(Variant::compare(Variant("abc"), Variant("ABC")), 0);
  // Empty equals both the number 0 and, in the next line, the empty text.
  EXPECT_EQ(Variant::compare(Variant(), Variant(int32_t(0))), 0);
  EXPECT_EQ(Variant::compare(Variant(), Variant("")), 0);
  // A boolean and a text compare as texts, so "True" matches "true" only because case is ignored.
  EXPECT_EQ(Variant::compare(Variant(true), Variant("true"), true), 0);
}

TEST(Variant, DatesRoundTrip) {
  // The samples include the zero date, a day before it with a time, where the fraction is
  // subtracted, and 29 February 2400, a leap day because 2400 divides by 400.
  for (const char* text : {"1899-12-30", "1900-03-01 00:00:01", "2026-02-28 23:59:59",
                           "1970-01-01", "2400-02-29 12:00:00", "1800-05-06 06:30:00"}) {
    double d;
    ASSERT_TRUE(parseDateText(text, d)) << text;
    EXPECT_EQ(dateText(d), text);
  }
  double d;
  EXPECT_FALSE(parseDateText("2026-02-30", d));
  // Fails on length alone: months and days need two digits.
  EXPECT_FALSE(parseDateText("2026-1-1", d));
  EXPECT_DOUBLE_EQ(makeDate(1900, 1, 1), 2.0);
}
