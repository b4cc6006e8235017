// CL operators: the precision of arithmetic results, the order in which block, undefined and
// not-a-constant operands decide, relations, the logical operators on bit strings and the three
// concatenations.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "analysis/clarune/RunTime/RTBinaryOps.h"
#include "analysis/clarune/tests/ClRunFixture.h"

using cl::ArithmData;
using cl::CLRTConst;
using cl::StringData;
using cltest::Describe;
using cltest::QuietReports;
using namespace krnl;

namespace {

// Digits 0 with scale 15 stands for a floating-point number in the tables below; other pairs are
// fixed-point. Describe prints the pair and the base after the value, as in "(3,2,dec)".
CLRTConst Num(double v, unsigned digits, int scale, bool decimal = true) {
  return CLRTConst(ArithmData(v, digits, scale, decimal));
}
// The length comes from the text, so "101" is three bits long. The padding rows depend on that.
CLRTConst Bits(const char* text) {
  return CLRTConst(StringData(text, static_cast<unsigned>(std::strlen(text)), cl::stBit, false));
}
CLRTConst Chars(const char* text) {
  return CLRTConst(StringData(text, cl::stCharacter));
}
// A memory image caught into a CL value is neither undefined nor a plain not-a-constant. The order
// tests need it as a third kind, because it ranks differently against undef.
CLRTConst Block() {
  return CLRTConst::Catch(new RTConst(MemoryRepr("AB")));
}
const CLRTConst kUndef(ctUndef);
const CLRTConst kNaN(ctNaN);

using Binary = std::function<CLRTConst(CLRTConst, CLRTConst)>;

TEST(CLOperators, ArithmeticPrecision) {
  struct Case {
    const char* name;
    Binary op;
    CLRTConst x, y;
    std::string expected;
  };
  const Binary add = [](CLRTConst a, CLRTConst b) { return a + b; };
  const Binary sub = [](CLRTConst a, CLRTConst b) { return a - b; };
  const Binary mul = [](CLRTConst a, CLRTConst b) { return a * b; };
  const Binary div = [](CLRTConst a, CLRTConst b) { return a / b; };
  // A fixed product has one digit more than both operands together and adds the scales: 4 + 4 + 1
  // = 9 and 2 + 2 = 4 for 99.99 * 99.99. Totals above 15 are cut to 15. A fixed quotient takes all
  // 15 digits, and its scale is what the integer digits leave: 15 - 2 = 13 for 10 / 3. One float
  // operand makes the result float.
  const Case cases[] = {
      {"1.25 + 10", add, Num(1.25, 3, 2), Num(10, 2, 0), "11.25 (3,2,dec)"},
      {"5,2 + 5,2", add, Num(1.5, 5, 2), Num(2.25, 5, 2), "3.75 (4,2,dec)"},
      {"fraction-only operand", add, Num(0.05, 1, 2), Num(1, 1, 0), "1.05 (15,2,dec)"},
      {"float operand", add, Num(1.5, 0, 15), Num(2, 1, 0), "3.5 (0,15,dec)"},
      {"15-digit sum capped", sub, Num(1, 15, 0), Num(2, 15, 0), "-1 (15,0,dec)"},
      {"binary sum is decimal", add, Num(5, 15, 0, false), Num(1, 1, 0), "6 (15,0,dec)"},
      {"99.99 * 99.99", mul, Num(99.99, 4, 2), Num(99.99, 4, 2), "9998.0001 (9,4,dec)"},
      {"15-digit product", mul, Num(3, 15, 0), Num(2, 15, 0), "6 (15,0,dec)"},
      {"product keeps x's base", mul, Num(3, 15, 0, false), Num(2, 1, 0), "6 (15,0,bin)"},
      {"float product", mul, Num(1.5, 0, 15), Num(2, 1, 0), "3 (0,15,dec)"},
      {"10 / 3", div, Num(10, 2, 0), Num(3, 1, 0), "3.333333333 (15,13,dec)"},
      {"float quotient", div, Num(1, 0, 15), Num(4, 1, 0), "0.25 (0,15,dec)"},
      // Division by zero and results that are not finite are not constants.
      {"10 / 0", div, Num(10, 2, 0), Num(0, 1, 0), "nan"},
      {"float / 0", div, Num(1, 0, 15), Num(0, 0, 15), "nan"},
      {"overflow", mul, Num(1e308, 0, 15), Num(1e308, 0, 15), "nan"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Describe(c.op(c.x, c.y)), c.expected) << c.name;

  // Unary minus turns a binary number into a decimal one, while unary plus keeps the base.
  EXPECT_EQ(Describe(-Num(2.5, 3, 1, false)), "-2.5 (3,1,dec)");
  EXPECT_EQ(Describe(+Num(2.5, 3, 1, false)), "2.5 (3,1,bin)");
  // The exponent loses its fraction: 0.5 counts as 0, and 2 to the power 0 is 1. The digits are
  // those of the result, 1 for 1 and 4 for 1000.
  EXPECT_EQ(Describe(cl::pow(Num(2, 1, 0), Num(0.5, 2, 1))), "1 (1,0,dec)");
  EXPECT_EQ(Describe(cl::pow(Num(10, 2, 0), Num(3, 1, 0))), "1000 (4,0,dec)");
  EXPECT_EQ(Describe(cl::pow(Num(10, 2, 0), Num(12, 2, 0))), "nan");
  // The remainder of two ordinary numbers is not a constant either, so callers can't count on fmod
  // to fold.
  EXPECT_EQ(Describe(cl::fmod(Num(7, 1, 0), Num(2, 1, 0))), "nan");
  CLRTConst acc = Num(1, 1, 0);
  acc += Num(2, 1, 0);
  acc -= Num(0.5, 2, 1);
  // 1 + 2 gives 3 with (2,0). Subtracting 0.5 with (2,1) takes the larger count of integer digits,
  // 2, plus one, and the larger scale, which makes (3,1).
  EXPECT_EQ(Describe(acc), "2.5 (3,1,dec)");
}

TEST(CLOperators, UnknownOperandsDecideInOrder) {
  struct Case {
    const char* name;
    Binary op;
    CLRTConst x, y;
    std::string expected;
  };
  const Binary add = [](CLRTConst a, CLRTConst b) { return a + b; };
  const Binary eq = [](CLRTConst a, CLRTConst b) { return a == b; };
  const Binary lt = [](CLRTConst a, CLRTConst b) { return a < b; };
  const Binary both = [](CLRTConst a, CLRTConst b) { return a & b; };
  // The overloaded || stands for *CAT and does not short-circuit: both operands are evaluated, as
  // in a function call.
  const Binary cat = [](CLRTConst a, CLRTConst b) { return a || b; };
  const Binary power = [](CLRTConst a, CLRTConst b) { return cl::pow(a, b); };
  const Binary rem = [](CLRTConst a, CLRTConst b) { return cl::fmod(a, b); };
  const CLRTConst one = Num(1, 1, 0);
  // For arithmetic and & a block decides first and gives nan, then undef wins over nan, on
  // whichever side it stands. Relations differ: a block compared with undef is undef. Changing the
  // order of the checks in one operator family therefore shows up in these rows.
  const Case cases[] = {
      {"undef + nan", add, kUndef, kNaN, "undef"},
      {"nan + undef", add, kNaN, kUndef, "undef"},
      {"nan + 1", add, kNaN, one, "nan"},
      {"1 + undef", add, one, kUndef, "undef"},
      {"block + undef", add, Block(), kUndef, "nan"},
      {"undef + block", add, kUndef, Block(), "nan"},
      {"block == undef", eq, Block(), kUndef, "undef"},
      {"nan == undef", eq, kNaN, kUndef, "undef"},
      {"1 < nan", lt, one, kNaN, "nan"},
      {"block & undef", both, Block(), kUndef, "nan"},
      {"nan & undef", both, kNaN, kUndef, "undef"},
      {"nan *CAT undef", cat, kNaN, kUndef, "undef"},
      {"1 *CAT nan", cat, one, kNaN, "nan"},
      {"pow block", power, one, Block(), "nan"},
      {"pow undef", power, kNaN, kUndef, "undef"},
      {"fmod undef", rem, kNaN, kUndef, "undef"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Describe(c.op(c.x, c.y)), c.expected) << c.name;
  // Unary operators never hand a block on; it becomes nan, while undef stays undef.
  EXPECT_EQ(Describe(-kUndef), "undef");
  EXPECT_EQ(Describe(-Block()), "nan");
  EXPECT_EQ(Describe(~kNaN), "nan");
  EXPECT_EQ(Describe(~Block()), "nan");
  EXPECT_EQ(Describe(+kUndef), "undef");
  EXPECT_EQ(Describe(+Block()), "nan");
}

TEST(CLOperators, Relations) {
  struct Case {
    const char* name;
    CLRTConst result;
    std::string expected;
  };
  // A relation yields a character constant, '1' for true and the empty string for false, not a C++
  // bool. The logical operators accept both forms.
  const std::string T = "'1' char", F = "'' char";
  // The two differ by 0.0000001, which equality tolerates and ordering does not. So a == b and a <
  // b hold together, and a >= b is false.
  const CLRTConst a = Num(1.0, 3, 2), b = Num(1.0000001, 5, 4);
  // The shorter text is padded with blanks before comparing. Letters sort before digits, as in
  // EBCDIC; with ASCII codes 'Z' (0x5A) would come after '0' (0x30) and that row would fail.
  // Character against bit works for '0' and '1', but 'X' has no bit value and gives nan.
  const Case cases[] = {
      {"1.0 == 1.0000001", a == b, T},
      {"1.0 != 1.0000001", a != b, F},
      {"1.0 < 1.0000001", a < b, T},
      {"1.0 >= 1.0000001", a >= b, F},
      {"2 > 1", Num(2, 1, 0) > Num(1, 1, 0), T},
      {"2 <= 1", Num(2, 1, 0) <= Num(1, 1, 0), F},
      {"'ABC' < 'ABD'", Chars("ABC") < Chars("ABD"), T},
      {"'ABC' == 'ABC   ' padded", Chars("ABC") == Chars("ABC   "), T},
      {"'ABC   ' < 'ABCD' padded", Chars("ABC   ") < Chars("ABCD"), T},
      {"'Z' < '0': digits after letters", Chars("Z") < Chars("0"), T},
      {"'ABC' == 'ABC'", Chars("ABC") == Chars("ABC"), T},
      {"'ABC' != 'ABD'", Chars("ABC") != Chars("ABD"), T},
      {"char '1' == bit '1' by value", Chars("1") == Bits("1"), T},
      {"char '0' < bit '1' by value", Chars("0") < Bits("1"), T},
      {"char 'X' == bit '1'", Chars("X") == Bits("1"), "nan"},
      {"number == text", Num(1, 1, 0) == Chars("1"), "nan"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Describe(c.result), c.expected) << c.name;
  EXPECT_TRUE((a == b).isTrue());
}

TEST(CLOperators, LogicalOnBitStrings) {
  struct Case {
    const char* name;
    CLRTConst result;
    std::string expected;
  };
  // The shorter operand is filled with zeros on the right: '11' becomes '110', so '101' & '110' is
  // '100' and '101' | '110' is '111'. Character operands count just in the two forms that a
  // comparison produces, where '' acts as 0; '10' is refused.
  const Case cases[] = {
      {"'101' & '11'", Bits("101") & Bits("11"), "'100' bit"},
      {"'101' | '11'", Bits("101") | Bits("11"), "'111' bit"},
      {"'1' & '011' pads right", Bits("1") & Bits("011"), "'000' bit"},
      {"~'10'", ~Bits("10"), "'01' bit"},
      {"a comparison's true ('1')", Bits("1") & Chars("1"), "'1' bit"},
      {"a comparison's false ('')", Bits("1") | Chars(""), "'1' bit"},
      {"char operand", Bits("1") & Chars("10"), "nan"},
      {"~ char", ~Chars("10"), "nan"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Describe(c.result), c.expected) << c.name;
  CLRTConst r = Bits("101") & Bits("11");
  // The result is as long as the longer operand.
  EXPECT_EQ(r.AsString().length, 3u);
  QuietReports reports;
  // A number is the wrong type here: the result is nan and the failed condition is also reported,
  // with x naming the left operand.
  EXPECT_EQ(Describe(Num(1, 1, 0) | Bits("1")), "nan");
  EXPECT_TRUE(reports.Has("!(x).IsValue() || (x).getType() == ctString"));
}

TEST(CLOperators, Concatenations) {
  struct Case {
    const char* name;
    CLRTConst result;
    std::string expected;
  };
  // *BCAT and *TCAT drop the trailing blanks of the left text, and *BCAT then puts one blank back;
  // *CAT keeps them. A fixed number is written with its scale, a float is rounded to a whole
  // number. The result has the type of the left operand, so bit with character stays bit.
  const Case cases[] = {
      {"*BCAT", cl::CL_BCat(Chars("AB  "), Chars("D")), "'AB D' char"},
      {"*TCAT", cl::CL_TCat(Chars("AB  "), Chars("D")), "'ABD' char"},
      {"*CAT", Chars("AB  ") || Chars("D"), "'AB  D' char"},
      {"fixed number", Num(12, 2, 0) || Chars("X"), "'12X' char"},
      {"scaled number", Chars("X") || Num(12.5, 3, 1), "'X12.5' char"},
      {"float number rounds", Num(1.5, 0, 15) || Chars("X"), "'2X' char"},
      {"x's type", cl::CL_TCat(Bits("10"), Chars("1")), "'101' bit"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Describe(c.result), c.expected) << c.name;
  // Two letters, the single blank and D make 4; the dropped blanks must not be counted.
  EXPECT_EQ(cl::CL_BCat(Chars("AB  "), Chars("D")).AsString().length, 4u);
}

TEST(CLOperators, ArithmeticOnTextIsReportedAndNotAConstant) {
  QuietReports reports;
  // Text that looks like a number is not converted for arithmetic, unlike in an assignment to a
  // *DEC variable.
  EXPECT_EQ(Describe(Chars("1") + Num(1, 1, 0)), "nan");
  EXPECT_TRUE(reports.Has("!(x).IsValue() || (x).getType() == ctArithmetic"));
  EXPECT_EQ(Describe(-Chars("1")), "nan");
}

} // namespace
