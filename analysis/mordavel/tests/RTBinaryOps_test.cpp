// RPG operators: the precision and scale of arithmetic results, the order in which block,
// undefined and not-a-constant operands decide, relations as RPG compares (numbers by value,
// texts padded with blanks, indicators by value), and fitting values to their receivers.
#include <gtest/gtest.h>

#include <functional>

#include "analysis/mordavel/RunTime/RTBinaryOps.h"
#include "analysis/mordavel/tests/RpgFixture.h"

using namespace rpgtest;
using rpg::Crop;
using rpg::Truncate;

namespace {

using Binary = std::function<RPGRTConst(RPGRTConst, RPGRTConst)>;
// The operators are wrapped as function objects so that a table row can carry its operator as data
// and one loop can run all rows. The operands are taken by value, which leaves the rows unchanged.
const Binary kAdd = [](RPGRTConst a, RPGRTConst b) { return a + b; };
const Binary kSub = [](RPGRTConst a, RPGRTConst b) { return a - b; };
const Binary kMul = [](RPGRTConst a, RPGRTConst b) { return a * b; };
const Binary kDiv = [](RPGRTConst a, RPGRTConst b) { return a / b; };
const Binary kRem = [](RPGRTConst a, RPGRTConst b) { return a % b; };
const Binary kEq = [](RPGRTConst a, RPGRTConst b) { return a == b; };
const Binary kNe = [](RPGRTConst a, RPGRTConst b) { return a != b; };
const Binary kLt = [](RPGRTConst a, RPGRTConst b) { return a < b; };
const Binary kGe = [](RPGRTConst a, RPGRTConst b) { return a >= b; };
const Binary kAnd = [](RPGRTConst a, RPGRTConst b) { return a & b; };

// A block is raw memory without a type. The tables use it to show that operators do not compute
// with such a value.
RPGRTConst Block() {
  return RPGRTConst(MemoryRepr(String("AB")));
}
// The length is given as 0, so the text alone supplies the characters. One-byte text is still
// widened when it is compared, as the "graphic padded" case shows.
RPGRTConst Graphic(const char* text) {
  return RPGRTConst(StringData(String(text), 0, StringData::dtGraphic, false));
}
const RPGRTConst kUndef(ctUndef);
const RPGRTConst kNaN(ctNaN);

struct Case {
  const char* name;
  Binary op;
  RPGRTConst x, y;
  std::string expected;
};

// Runs the rows from begin up to but not including end. Results are compared as Describe prints
// them, so one string checks value, precision and scale together.
void RunCases(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c)
    EXPECT_EQ(Describe(c->op(c->x, c->y)), c->expected) << c->name;
}

TEST(RpgOperators, ArithmeticPrecisionAndScale) {
  QuietReports quiet;
  // Sums expect one digit more than the larger count of whole digits, and the larger scale: 12.34
  // (4,2) + 5.6 (2,1) has 2 + 1 = 3 and scale 2. Products add precisions plus one, and scales:
  // (3,1) * (1,0) gives (5,1). Two binary factors of 2 digits would give 5 but stop at 4. The
  // decimal quotient has 63 digits, of which 2 are whole. Remainders use the integer parts only,
  // so 17.9 % 5.2 is 17 % 5 = 2, and their sign follows the dividend.
  const Case cases[] = {
      {"12.34 + 5.6", kAdd, Num(12.34, 4, 2), Num(5.6, 2, 1), "17.94 (3,2)"},
      {"0.55 + 0.45", kAdd, Num(0.55, 2, 2), Num(0.45, 2, 2), "1 (1,2)"},
      {"9 - 10", kSub, Num(9, 1, 0), Num(10, 2, 0), "-1 (3,0)"},
      {"99.9 * 2", kMul, Num(99.9, 3, 1), Num(2, 1, 0), "199.8 (5,1)"},
      {"10 / 4", kDiv, Num(10, 2, 0), Num(4, 1, 0), "2.5 (63,61)"},
      {"binary quotient", kDiv, Num(10, 4, 0, rpg::nkBinary), Num(4, 4, 2, rpg::nkBinary),
       "2.5 (4,-2)"},
      {"product capped", kMul, Num(99, 2, 0, rpg::nkBinary), Num(99, 2, 0, rpg::nkBinary),
       "9801 (4,0)"},
      {"float + fixed", kAdd, RPGRTConst(1.5), Num(2, 1, 0), "3.5 (0,15)"},
      {"17 % 5", kRem, Num(17, 2, 0), Num(5, 1, 0), "2 (3,0)"},
      {"-17 % 5", kRem, Num(-17, 2, 0), Num(5, 1, 0), "-2 (3,0)"},
      {"17.9 % 5.2", kRem, Num(17.9, 3, 1), Num(5.2, 2, 1), "2 (3,1)"},
      {"beyond 32 bits", kRem, Num(1e12 + 3, 13, 0), Num(1e9, 10, 0), "3 (14,0)"},
      {"float remainder", kRem, RPGRTConst(7.5), Num(2, 1, 0), "1 (0,15)"},
      // A zero divisor, a divisor whose integer part is 0 and results that are not finite are
      // not constants.
      {"10 / 0", kDiv, Num(10, 2, 0), Num(0, 1, 0), "nan"},
      {"10 / 0.00", kDiv, Num(10, 2, 0), Num(0, 3, 2), "nan"},
      {"17 % 0", kRem, Num(17, 2, 0), Num(0, 1, 0), "nan"},
      {"17 % 0.5", kRem, Num(17, 2, 0), Num(0.5, 1, 1), "nan"},
      {"overflow", kMul, RPGRTConst(1e308), RPGRTConst(1e308), "nan"},
      // Texts join with +; other mixtures are not constants.
      {"AB + CD", kAdd, Chars("AB"), Chars("CD"), "'ABCD' char 4"},
      {"AB + 1", kAdd, Chars("AB"), Num(1, 1, 0), "nan"},
  };
  RunCases(std::begin(cases), std::end(cases));
  // Adding a text and a number above gives nan silently, whereas subtracting the same mixture
  // raises a report. The count is therefore taken before the subtraction.
  EXPECT_EQ(quiet.Count(), 0u);
  EXPECT_EQ(Describe(Chars("A") - Num(1, 1, 0)), "nan");
  EXPECT_TRUE(quiet.Has("!(x).IsValue() || (x).getType() == ctArithmetic"));
  EXPECT_EQ(AssertionReports().back().line, 198);

  // Negation returns the floating form (0,15), the same as a sum with a float, while unary plus
  // keeps the operand's own (1,0).
  EXPECT_EQ(Describe(-Num(5, 1, 0)), "-5 (0,15)");
  EXPECT_EQ(Describe(+Num(5, 1, 0)), "5 (1,0)");
  EXPECT_EQ(Describe(-kUndef), "undef");
  EXPECT_EQ(Describe(+kNaN), "nan");
  EXPECT_EQ(Describe(-Chars("A")), "nan");
  EXPECT_EQ(Describe(+Chars("A")), "nan");
  EXPECT_EQ(Describe(-Block()), "nan");
}

TEST(RpgOperators, UndefinedThenNotAConstantDecide) {
  QuietReports quiet;
  // Three checks decide in a fixed order. A block on either side gives nan, even next to an
  // undefined operand. Without a block, undefined wins over nan, whichever side it is on. Only
  // then does nan decide. Relations and logical operators follow the same order as arithmetic.
  const Case cases[] = {
      {"undef + nan", kAdd, kUndef, kNaN, "undef"},
      {"nan + undef", kAdd, kNaN, kUndef, "undef"},
      {"nan * 2", kMul, kNaN, Num(2, 1, 0), "nan"},
      {"2 / undef", kDiv, Num(2, 1, 0), kUndef, "undef"},
      {"block + undef", kAdd, Block(), kUndef, "nan"},
      {"undef - block", kSub, kUndef, Block(), "nan"},
      {"nan == undef", kEq, kNaN, kUndef, "undef"},
      {"1 < nan", kLt, Num(1, 1, 0), kNaN, "nan"},
      {"'A' & undef", kAnd, Chars("1"), kUndef, "undef"},
      {"block & 'A'", kAnd, Block(), Chars("1"), "nan"},
  };
  RunCases(std::begin(cases), std::end(cases));
}

TEST(RpgOperators, RelationsCompareAsRpgDoes) {
  QuietReports quiet;
  // A relation returns a one-character text, "1" or "0", and not a bool. It has the form of an
  // indicator, so the result of one relation can be an operand of the next.
  const std::string t = "'1' char 1", f = "'0' char 1";
  const RPGRTConst on("1");
  // In binary floating point 0.1 + 0.2 is slightly more than 0.3, and 1/3 * 3 may also miss 1, yet
  // both must compare equal. The comparison therefore allows for rounding noise, but 1.5 and 1.51
  // stay different. Padding makes "ABC" equal to "ABC  " and a blank equal to an empty text.
  // Character data is only tested for equality: "A < B" gives nan, as do character with graphic
  // and text with number.
  const Case cases[] = {
      // Numbers by value whatever their scales: IF AMT = 0 on a packed(9,2) field.
      {"0.00 = 0", kEq, Num(0, 9, 2), Num(0, 1, 0), t},
      {"1.5 = 1.50", kEq, Num(1.5, 2, 1), Num(1.5, 3, 2), t},
      {"1.5 <> 1.50", kNe, Num(1.5, 2, 1), Num(1.5, 3, 2), f},
      {"0.1 + 0.2 = 0.3", kEq, Num(0.1, 1, 1) + Num(0.2, 1, 1), Num(0.3, 1, 1), t},
      {"0.1 + 0.2 >= 0.3", kGe, Num(0.1, 1, 1) + Num(0.2, 1, 1), Num(0.3, 1, 1), t},
      {"1.5 = 1.51", kEq, Num(1.5, 2, 1), Num(1.51, 3, 2), f},
      {"float 1 = 1", kEq, RPGRTConst(1.0), Num(1, 1, 0), t},
      // A digit beyond a result's scale is a digit: 7 / 2 of two integers is 3.5 at scale 0.
      {"7 / 2 = 4", kEq, Num(7, 10, 0, rpg::nkInteger) / Num(2, 10, 0, rpg::nkInteger),
       Num(4, 1, 0), f},
      {"7 / 2 = 3.5", kEq, Num(7, 10, 0, rpg::nkInteger) / Num(2, 10, 0, rpg::nkInteger),
       Num(3.5, 2, 1), t},
      {"1/3 * 3 = 1", kEq, (Num(1, 1, 0) / Num(3, 1, 0)) * Num(3, 1, 0), Num(1, 1, 0), t},
      {"2 < 3", kLt, Num(2, 1, 0), Num(3, 1, 0), t},
      {"3 < 2", kLt, Num(3, 1, 0), Num(2, 1, 0), f},
      {"-0.01 < 0", kLt, Num(-0.01, 3, 2), Num(0, 1, 0), t},
      // Character data with the shorter padded with blanks.
      {"ABC = 'ABC       '", kEq, Chars("ABC"), Chars("ABC       "), t},
      {"'ABC  ' = ABC", kEq, Chars("ABC  "), Chars("ABC"), t},
      {"ABC = ABD", kEq, Chars("ABC"), Chars("ABD"), f},
      {"ABC <> 'ABC '", kNe, Chars("ABC"), Chars("ABC "), f},
      {"blank = empty", kEq, Chars(" "), Chars(""), t},
      {"A < B", kLt, Chars("A"), Chars("B"), "nan"},
      {"graphic padded", kEq, Graphic("AB"), Graphic("\x81\x61\x81\x62\x81\x40"), t},
      {"character with graphic", kEq, Chars("AB"), Graphic("AB"), "nan"},
      {"text with number", kEq, Chars("1"), Num(1, 1, 0), "nan"},
      // Indicators by value: *IN03 = *ON, a comparison's result against *OFF.
      {"*IN03 = *ON", kEq, on, RPGRTConst("1"), t},
      {"'0' = *ON", kEq, RPGRTConst("0"), on, f},
      {"(2 < 1) = *OFF", kEq, Num(2, 1, 0) < Num(1, 1, 0), RPGRTConst("0"), t},
      {"(1 < 2) = *ON", kEq, Num(1, 1, 0) < Num(2, 1, 0), on, t},
      {"blocks", kEq, Block(), Block(), t},
  };
  RunCases(std::begin(cases), std::end(cases));
  EXPECT_TRUE((Num(1, 1, 0) < Num(2, 1, 0)).isTrue());
  EXPECT_TRUE((Num(2, 1, 0) < Num(1, 1, 0)).isFalse());
  EXPECT_TRUE((Chars("ABC") == Chars("ABC  ")).isTrue());
  // The nan results in the table come without a report. The logical operators below do raise one,
  // so the count is taken here.
  EXPECT_EQ(quiet.Count(), 0u);
  // Logical values are not computed.
  EXPECT_EQ(Describe(on & on), "nan");
  EXPECT_EQ(Describe(on | RPGRTConst("0")), "nan");
  EXPECT_EQ(Describe(Num(1, 1, 0) | on), "nan");
  // The number in the last expression is what breaks this condition: it is a value but not a text.
  EXPECT_TRUE(quiet.Has("!(x).IsValue() || (x).getType() == ctString"));
  EXPECT_EQ(AssertionReports().back().line, 350);
}

TEST(RpgOperators, TruncateFitsValuesToTheirReceivers) {
  QuietReports quiet;
  const RPGRTConst abcde("ABCDE");
  struct Case {
    const char* name;
    RPGRTConst to, value;
    bool right;
    std::string expected;
  };
  // The receiver holds two characters in a length of 5, so it counts as "AB" and three blanks.
  // Moving X to the right end then gives "AB  X".
  const RPGRTConst a5(StringData("AB", 5, StringData::dtCharacter, false));
  // Three double-byte characters have a length of 6, because the length counts bytes.
  const RPGRTConst g3(StringData("\x81\x61\x81\x62\x81\x63", 6, StringData::dtGraphic, false));
  // With right set, the value is aligned to the receiver's last character, otherwise to its first.
  // A short value leaves the receiver's other characters in place: XY gives ABCXY or XYCDE. A long
  // one loses the end that does not fit: UVWXYZ becomes VWXYZ or UVWXY. Between text and number
  // the value passes unchanged. For numbers, 1.2345 is cut to 1.23 at scale 2, and 1000 is an
  // overflow because (5,2) reaches only 999.99.
  const Case cases[] = {
      {"MOVE XY", abcde, Chars("XY"), true, "'ABCXY' char 5"},
      {"MOVEL XY", abcde, Chars("XY"), false, "'XYCDE' char 5"},
      {"MOVE UVWXYZ", abcde, Chars("UVWXYZ"), true, "'VWXYZ' char 5"},
      {"MOVEL UVWXYZ", abcde, Chars("UVWXYZ"), false, "'UVWXY' char 5"},
      {"same length", abcde, Chars("VWXYZ"), true, "'VWXYZ' char 5"},
      {"receiver held short", a5, Chars("X"), true, "'AB  X' char 5"},
      {"graphic receiver", g3, Graphic("\x81\x78"), true,
       "'\x81\x61\x81\x62\x81\x78' graphic 6"},
      {"length 0", Chars(""), Chars("XY"), true, "'XY' char 2"},
      {"undefined receiver", kUndef, Chars("XY"), true, "'XY' char 2"},
      {"number into text", abcde, Num(5, 1, 0), true, "5 (1,0)"},
      {"text into number", Num(0, 5, 2), Chars("XY"), true, "'XY' char 2"},
      // A number takes the receiver's form: cut to its scale, not a constant on overflow.
      {"cut to scale", Num(0, 5, 2), Num(1.2345, 5, 4), true, "1.23 (5,2)"},
      {"overflow", Num(0, 5, 2), Num(1000, 4, 0), true, "nan"},
      {"fits", Num(0, 5, 2), Num(999.99, 5, 2), true, "999.99 (5,2)"},
      {"block value", abcde, Block(), true, "nan"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Describe(Truncate(c.to, c.value, c.right)), c.expected) << c.name;

  // Unlike Truncate, Crop does not keep the receiver's remaining characters: XY stays two
  // characters long and is not merged into ABCDE.
  EXPECT_EQ(Describe(Crop(abcde, Chars("XY"))), "'XY' char 2");
  EXPECT_EQ(Describe(Crop(kNaN, Num(1, 1, 0))), "1 (1,0)");
  EXPECT_EQ(Describe(Crop(abcde, Block())), "nan");
  EXPECT_EQ(quiet.Count(), 0u);
  // A number as the receiver of a text raises the report checked next, but the text is still
  // returned unchanged.
  EXPECT_EQ(Describe(Crop(Num(1, 1, 0), Chars("XY"))), "'XY' char 2");
  EXPECT_TRUE(quiet.Has("to.getType() == ctString"));
}

TEST(RpgOperators, TruncateArrayWritesEachKnownElement) {
  Pool pool;
  PoolScope scope(pool);
  auto* element = new CrpgCharacterFormat(2);
  // Offsets and sizes are in bits: three elements of 16 bits, one directly after another, cover
  // the six bytes of the target exactly.
  krnl::MemoryArea area;
  area.offset = 0;
  area.count = 3;
  area.stride = 16;
  area.elemSize = 16;
  area.elemType = element;
  // The test holds a counted reference. TruncateArray gets the address of the pointer and may put
  // another object there, so the result is read through target after each call, and the reference
  // is released at the end.
  RTConst* target = RTConst::CreateNew(MemoryRepr(String("......")));
  rpg::TruncateArray(&target, Chars("AABBCC"), nullptr, nullptr, area, area);
  ASSERT_TRUE(target->IsBlock());
  EXPECT_EQ(target->GetBlock().Bytes().str(), "AABBCC");

  // A source of two elements writes two; a single element writes nothing; a value that holds
  // less than the elements leaves the rest.
  krnl::MemoryArea two = area;
  two.count = 2;
  // The source area comes before the receiver's, and the smaller count limits the writing. The
  // calls build on each other: the third element still holds CC from the first call.
  rpg::TruncateArray(&target, Chars("XXYY"), nullptr, nullptr, two, area);
  EXPECT_EQ(target->GetBlock().Bytes().str(), "XXYYCC");
  krnl::MemoryArea one = area;
  one.count = 1;
  rpg::TruncateArray(&target, Chars("ZZZZZZ"), nullptr, nullptr, area, one);
  EXPECT_EQ(target->GetBlock().Bytes().str(), "XXYYCC");
  // QQ fills just the first element. YY remains from the second call and CC from the first.
  rpg::TruncateArray(&target, Chars("QQ"), nullptr, nullptr, area, area);
  EXPECT_EQ(target->GetBlock().Bytes().str(), "QQYYCC");
  target->Release();
}

} // namespace
