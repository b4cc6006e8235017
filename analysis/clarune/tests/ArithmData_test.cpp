// CL arithmetic data: creation, precision forcing, base carrying, notations, comparison
// tolerance, hash and weight, as tables of cases.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "analysis/clarune/RunTime/RTArithmetic.h"
#include "analysis/engine/cl/ClNodes.h"

using cl::ArithmData;

TEST(ArithmData, CreateFixedCountsDigitsOfAnyLong) {
  EXPECT_EQ(ArithmData::CreateFixed(0).digits, 1u);
  ArithmData n = ArithmData::CreateFixed(-12345);
  EXPECT_EQ(n.digits, 5u);
  EXPECT_EQ(n.scale, 0);
  EXPECT_TRUE(n.decimal);
  // LONG_MIN has no positive counterpart in long, so counting its digits must not depend on
  // negating it. Its magnitude has 19 digits in 64 bits and 10 in 32 bits.
  EXPECT_EQ(ArithmData::CreateFixed(LONG_MIN).digits, sizeof(long) == 8 ? 19u : 10u);
  // A float has no digits of its own: digits is 0 and scale holds the number of significant
  // digits, reported here as the precision.
  ArithmData f = ArithmData::CreateFloat(2.5);
  EXPECT_TRUE(f.IsFloat());
  EXPECT_EQ(f.GetPliPrecision(), 15u);
  EXPECT_EQ(f.GetPliScale(), 0u);
}

TEST(ArithmData, ForcePrecisionCutsAndReportsOverflow) {
  // Surplus low digits are cut without rounding and do not fail the call; lost high digits do.
  // With 5 digits and scale 2 three places remain before the point, so 1234.5 becomes 234.5 and
  // the result is false. In binary, 7.75 at scale 1 is 15.5 halves, cut to 15 halves or 7.5.
  struct Case {
    double value;
    unsigned digits;
    int scale;
    bool decimal;
    double expected;
    bool ok;
  } cases[] = {
      {123.456, 5, 2, true, 123.45, true},
      {1234.5, 5, 2, true, 234.5, false},
      {0.1 + 0.2, 3, 1, true, 0.3, true},
      {-123.456, 5, 2, true, -123.45, true},
      {12345, 3, -2, true, 12300, true},   // 123 hundreds fit three digits
      {123456, 3, -2, true, 23400, false}, // 1234 hundreds do not
      {1250, 3, -2, true, 1200, true},
      {7.75, 4, 1, false, 7.5, true}, // binary: halves
      {17, 4, 0, false, 1, false},    // 17 mod 16
      {0, 1, 0, true, 0, true},
      {1.0 / 3.0, 0, 3, true, 0.333, true}, // float: 3 significant digits
      {123456.789, 0, 4, true, 123400, true},
  };
  for (const Case& c : cases) {
    ArithmData a(c.value, c.digits, c.scale, c.decimal);
    // The call changes the value in place, so it has to come before the check of the value.
    EXPECT_EQ(a.ForcePrecision(), c.ok) << c.value;
    EXPECT_NEAR(a.value, c.expected, 1e-9) << c.value;
  }
  // The digits of 1/7 continue with 857 after the fifteenth, so rounding would end in 143 where
  // cutting ends in 142.
  ArithmData f(1.0 / 7.0, 0, 15, true);
  EXPECT_TRUE(f.ForcePrecision());
  EXPECT_EQ(cl::ArithmData(f.value, 0, 15, true).ToString(), "1.42857142857142E-001");
}

TEST(ArithmData, CarryingBetweenBases) {
  ArithmData b(7, 15, 0, false);
  ArithmData d = b.ToDecimal();
  EXPECT_TRUE(d.decimal);
  // 15 binary digits are 15 / 3.32 = 4.5 decimal ones, rounded up to 5, and one more makes 6. The
  // way back below gives 5 * 3.32 = 16.6, so 17 + 1 = 18, and the scale -2 becomes -6.6 and then
  // -7.
  EXPECT_EQ(d.digits, 6u);
  EXPECT_EQ(d.scale, 0);
  // The field is 9 wide, the 6 decimal digits plus 3, although the value itself is binary.
  EXPECT_EQ(b.ToPliString(), "        7");
  ArithmData back = ArithmData(2.5, 5, -2, true).ToBinary();
  EXPECT_FALSE(back.decimal);
  EXPECT_EQ(back.digits, 18u);
  EXPECT_EQ(back.scale, -7);
  EXPECT_EQ(ArithmData(1.5, 0, 15, true).ToBinary().digits, 0u);
}

TEST(ArithmData, Notations) {
  // Each value is printed in three notations. The CL one shows a float without its fraction but
  // keeps the sign, so -0.5 prints as -0.
  struct Case {
    ArithmData a;
    const char* trace;
    const char* cl;
    const char* pli;
  } cases[] = {
      {{12.5, 5, 2, true}, "12.50", "12.50", "   12.50"},
      {{-3, 2, 0, true}, "-3", "-3", "   -3"},
      {{1500, 0, 15, true}, "1.50000000000000E+003", "1500", " 1.50000000000000E+0003"},
      {{123.45, 0, 15, true}, "1.23450000000000E+002", "123", " 1.23450000000000E+0002"},
      {{-0.5, 0, 15, true}, "-5.00000000000000E-001", "-0", "-5.00000000000000E-0001"},
      {{12300, 5, -2, true}, "12300", "12300", "   123F+2"},
      {{0.00123, 3, 5, true}, "0.00123", "0.00123", " 123F-5"},
      {{5, 4, 0, false}, "0101B", "5", "     5"},
      {{2.5, 4, 1, false}, "010.1B", "2.5", "   2.5"},
      {{5.0, 0, 15, false}, "1.01000000000000E2B", "5", " 5.0000E+0000"},
      {{0.0, 0, 15, false}, "0.00000000000000E-1B", "0", " 0.0000E+0000"},
      {{-2, 3, 0, false}, "-010B", "-2", "   -2"},
      {{1, 2, 3, false}, "0.000B", "1.000", "  1.0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a.ToString().str(), c.trace) << c.trace;
    EXPECT_EQ(c.a.ToCLString(1).str(), c.cl) << c.trace;
    EXPECT_EQ(c.a.ToPliString().str(), c.pli) << c.trace;
  }
  // The argument is a minimum width that counts the point: 3.50 has four characters, so four zeros
  // go in front.
  EXPECT_EQ(ArithmData(3.5, 4, 2, true).ToCLString(8), "00003.50");
}

TEST(ArithmData, ExponentsAreWidenedWhateverTheLibraryPrints) {
  // C libraries differ in whether they print two or three exponent digits; a text with no exponent
  // must come back unchanged.
  EXPECT_EQ(cl::WidenExponent("1.5E+03", 3), "1.5E+003");
  EXPECT_EQ(cl::WidenExponent("1.5E-308", 3), "1.5E-308");
  EXPECT_EQ(cl::WidenExponent("15", 3), "15");
}

TEST(ArithmData, ComparisonTolerance) {
  // The tolerance follows the declared digits: 1.0 and 1.0000001 are equal with 3 and 5 digits but
  // not with 9 and 5. Strict comparison also wants the same declaration, so 5 with one digit
  // differs from 5 with two. A NaN does not even equal itself.
  struct Case {
    ArithmData x, y;
    bool strict;
    int expected;
  } cases[] = {
      {{1.0, 3, 0, true}, {1.0000001, 5, 0, true}, false, 1},
      {{1.0, 9, 0, true}, {1.0000001, 5, 0, true}, false, 0},
      {{5, 1, 0, true}, {5, 2, 0, true}, true, 0},
      {{5, 1, 0, true}, {5, 2, 0, true}, false, 1},
      {{5, 1, 0, true}, {5, 1, 0, true}, true, 1},
      {{0, 1, 0, true}, {0, 1, 0, true}, false, 1},
      {{0, 1, 0, true}, {1e-9, 1, 0, true}, false, 0},
      {{INFINITY, 0, 15, true}, {1, 0, 15, true}, false, 0},
      {{NAN, 0, 15, true}, {NAN, 0, 15, true}, false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cl::RTCompare(c.x, c.y, c.strict), c.expected) << c.x.value << " " << c.y.value;
  // Ordering sees the small difference that equality with few digits lets pass.
  EXPECT_TRUE(cl::RTLess({1, 1, 0, true}, {1.0000001, 1, 0, true}));
  EXPECT_FALSE(cl::RTGreaterEqual({1, 1, 0, true}, {1.0000001, 1, 0, true}));
}

TEST(ArithmData, HashAndWeight) {
  // (256 for decimal) ^ (digits << 5) ^ scale ^ (value scaled + 0.1, truncated).
  EXPECT_EQ(ArithmData(12.5, 5, 2, true).HashCode(), 256 ^ (5 << 5) ^ 2 ^ 1250);
  // -3 + 0.1 is -2.9, and truncation toward zero makes it -2.
  EXPECT_EQ(ArithmData(-3, 2, 0, true).HashCode(), 256 ^ (2 << 5) ^ 0 ^ -2);
  // 0.75 is scaled by 15 places to 750000000000000, of which the low 32 bits enter the hash.
  EXPECT_EQ(ArithmData(0.75, 0, 15, true).HashCode(),
            static_cast<int>(256u ^ 15u ^ static_cast<uint32_t>(750000000000000ULL)));
  // Values whose scaled form leaves 64 bits, infinities and NaNs hash without undefined
  // conversions, and equal values hash alike.
  for (double v : {1e300, -1e300, double(INFINITY), double(NAN)}) {
    EXPECT_EQ(ArithmData(v, 31, 0, true).HashCode(), ArithmData(v, 31, 0, true).HashCode());
  }
  // Values too large for the scaled form must still keep their sign in the hash.
  EXPECT_NE(ArithmData(1e300, 31, 0, true).HashCode(), ArithmData(-1e300, 31, 0, true).HashCode());
  // The weights match storage sizes in bytes: 15 decimal digits packed two to a byte with a sign
  // take 8, and 31 binary digits with a sign bit take 4.
  struct Case {
    ArithmData a;
    int weight;
  } cases[] = {{{0, 15, 0, true}, 8},  {{0, 5, 2, true}, 3},   {{0, 0, 6, true}, 4},
               {{0, 0, 7, true}, 8},   {{0, 0, 17, true}, 16}, {{0, 31, 0, false}, 4},
               {{0, 7, 0, false}, 1},  {{0, 15, 0, false}, 2}, {{0, 33, 0, false}, 8},
               {{0, 0, 21, false}, 4}, {{0, 0, 53, false}, 8}, {{0, 0, 64, false}, 16}};
  for (const Case& c : cases)
    EXPECT_EQ(c.a.Weight(), c.weight) << c.a.digits << " " << c.a.scale;
}

TEST(ArithmData, LiteralNodeCarriesItsType) {
  krnl::CNode* n = ArithmData(12.5, 5, 2, true).ToCNode();
  auto* c = krnl::KindAs<krnl::CclConst>(n);
  // KindAs gives null for a node of another kind, so the test has to stop here before the pointer
  // is used.
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetValue(), "12.50");
  auto* dec = krnl::KindAs<krnl::CclDEC>(c->GetExprType());
  ASSERT_NE(dec, nullptr);
  EXPECT_EQ(dec->GetDigits(), 5);
  EXPECT_EQ(dec->GetDecimals(), 2);
  // 15 binary digits and a sign fill 2 bytes, and the 31 digits below fill 4.
  auto* i2 = krnl::KindAs<krnl::CclINT>(
      krnl::KindAs<krnl::CclConst>(ArithmData(7, 15, 0, false).ToCNode())->GetExprType());
  ASSERT_NE(i2, nullptr);
  EXPECT_EQ(i2->GetSize(), 2);
  auto* i4 = krnl::KindAs<krnl::CclINT>(
      krnl::KindAs<krnl::CclConst>(ArithmData(7, 31, 0, false).ToCNode())->GetExprType());
  EXPECT_EQ(i4->GetSize(), 4);
}
