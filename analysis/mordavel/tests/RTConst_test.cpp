// RPG constants: forms of RPG types (kinds, sizes, precisions), texts of types and their starting
// values, printing, identity for the pool, truth, conversions into declared forms, literal nodes
// and the RTCN record.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "analysis/mordavel/RunTime/RTBinaryOps.h"
#include "analysis/mordavel/tests/RpgFixture.h"

using namespace rpgtest;
using rpg::ConstConverter;
using rpg::RTCompare;

namespace {

// The table gives the kind as a number from 0 to 5, in the order binary, float, integer, packed,
// unsigned, zoned. A floating form has precision 0 and keeps its decimal digits in the scale, 15
// for eight bytes and 7 for four, so its MaxPrecision is 0 as well.
TEST(RpgArithmData, FormsOfNumericTypes) {
  QuietReports quiet;
  Pool pool;
  PoolScope scope(pool);
  struct Case {
    const char* name;
    CrpgNumericType* type;
    int kind;
    unsigned precision;
    int scale;
    unsigned size, maxPrecision;
  };
  // Packed data holds two digits a byte with half a byte for the sign, so the size is precision /
  // 2 + 1: 7 digits take 3 + 1 = 4 bytes and 9 digits take 4 + 1 = 5. The scale does not change
  // the size.
  const Case cases[] = {
      {"B 4,0", new CrpgBinaryFormat(4, 0), 0, 4, 0, 2, 4},
      {"B 9,2", new CrpgBinaryFormat(9, 2), 0, 9, 2, 4, 9},
      {"F 8", new CrpgFloatFormat(8), 1, 0, 15, 8, 0},
      {"F 4", new CrpgFloatFormat(4), 1, 0, 7, 4, 0},
      {"I 3", new CrpgIntegerFormat(3), 2, 3, 0, 1, 3},
      {"I 5", new CrpgIntegerFormat(5), 2, 5, 0, 2, 5},
      {"I 10", new CrpgIntegerFormat(10), 2, 10, 0, 4, 10},
      {"I 20", new CrpgIntegerFormat(20), 2, 20, 0, 8, 20},
      {"P 7,2", new CrpgPackedFormat(7, 2), 3, 7, 2, 4, 63},
      {"P 9,2", new CrpgPackedFormat(9, 2), 3, 9, 2, 5, 63},
      {"U 5", new CrpgUnsignedFormat(5), 4, 5, 0, 2, 5},
      // Zoned data takes one byte a digit.
      {"S 7,2", new CrpgZonedFormat(7, 2), 5, 7, 2, 7, 19},
  };
  for (const Case& c : cases) {
    const ArithmData a = ArithmData::FromRpgType(c.type);
    EXPECT_EQ(a.kind, c.kind) << c.name;
    EXPECT_EQ(a.precision, c.precision) << c.name;
    EXPECT_EQ(a.scale, c.scale) << c.name;
    EXPECT_EQ(a.value, 0) << c.name;
    EXPECT_EQ(a.Size(), c.size) << c.name;
    EXPECT_EQ(a.Weight(), static_cast<int>(c.size)) << c.name;
    EXPECT_EQ(a.MaxPrecision(), c.maxPrecision) << c.name;
    // The layout's sizes and the node library's storage sizes agree.
    EXPECT_EQ(a.Size(), static_cast<unsigned>(c.type->GetByteSize())) << c.name;
  }
  // The count is read before the next call, which raises a report on purpose: 6 bytes is neither
  // of the two floating sizes.
  EXPECT_EQ(quiet.Count(), 0u);
  ArithmData::FromRpgType(new CrpgFloatFormat(6));
  EXPECT_TRUE(quiet.Has("0"));

  // Zero still counts as one digit, so a fixed constant does not end up with precision 0, which is
  // the mark of the floating forms.
  EXPECT_EQ(ArithmData::FixedDigits(0), 1u);
  EXPECT_EQ(ArithmData::FixedDigits(-12345), 5u);
  // LONG_MIN has no positive counterpart in a long, so its digits cannot be counted by negating it
  // first. Its 19 digits are the longest case for a 64-bit long.
  EXPECT_EQ(ArithmData::FixedDigits(LONG_MIN), 19u);
  const ArithmData f = ArithmData::CreateFixed(-12345);
  EXPECT_EQ(f.precision, 5u);
  EXPECT_EQ(f.scale, 0);
  EXPECT_EQ(f.kind, rpg::nkPacked);
  EXPECT_EQ(ArithmData::CreateFloat(2.5).kind, rpg::nkFloat);
}

// Each type is turned into two constants: its bare form, which has an empty text and serves as a
// conversion target, and its starting value. Lengths are in bytes, so 10 graphic characters give
// 20 and 5 UCS-2 characters give 10.
TEST(RpgStringData, FormsAndStartingValuesOfCharacterTypes) {
  Pool pool;
  PoolScope scope(pool);
  struct Case {
    const char* name;
    CrpgCharacterType* type;
    std::string form, start;
  };
  // Single-byte character types start with blanks up to their full length, also when varying.
  // Graphic, UCS-2 and bit types start with a single character and leave the rest to the length. A
  // negative length is raised to 1.
  const Case cases[] = {
      {"A 10", new CrpgCharacterFormat(10), "'' char 10", "'          ' char 10"},
      {"A 5 varying", new CrpgCharacterFormat(5, true), "'' char 5 varying",
       "'     ' char 5 varying"},
      {"G 10", new CrpgGraphicFormat(10), "'' graphic 20", "' ' graphic 20"},
      {"C 5", new CrpgUCS2Format(5, true), "'' ucs2 10 varying", "' ' ucs2 10 varying"},
      {"bits 8", new CrpgBitStringFormat(8), "'' bit 8", "'0' bit 8"},
      {"negative length", new CrpgCharacterFormat(-3), "'' char 1", "' ' char 1"},
      // An indicator is one character and starts off.
      {"N", CrpgCharacterFormat::MakeDataKind(rdkIndicator), "'' char 1", "'0' char 1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(RPGRTConst::CreateFromRpgType(c.type)), c.form) << c.name;
    EXPECT_EQ(Describe(RPGRTConst::DefaultValue(c.type)), c.start) << c.name;
  }
  // Dates, times and timestamps start at a value of their format, which the type does not give.
  for (RpgDataKind k : {rdkDate, rdkTime, rdkTimestamp})
    EXPECT_TRUE(RPGRTConst::DefaultValue(CrpgCharacterFormat::MakeDataKind(k)).IsNaN());
  EXPECT_EQ(Describe(RPGRTConst::DefaultValue(new CrpgPackedFormat(7, 2))), "0 (7,2)");
  // A structure has no single value, so its form is a block. A pointer or a null type has no form
  // here and gives NaN rather than a failure.
  EXPECT_TRUE(RPGRTConst::CreateFromRpgType(new CrpgDataStructType(4)).IsBlock());
  EXPECT_TRUE(RPGRTConst::CreateFromRpgType(new CrpgPointerType()).IsNaN());
  EXPECT_TRUE(RPGRTConst::CreateFromRpgType(nullptr).IsNaN());
  EXPECT_TRUE(RPGRTConst::DefaultValue(nullptr).IsNaN());
}

TEST(RpgArithmData, PrintsWithPatternsThatAreNeverNegative) {
  struct Case {
    ArithmData a;
    const char* text;
  };
  // Precision 0 selects the exponent notation, and the scale then counts significant digits: scale
  // 7 prints one digit before the point and six after it. With scale 0 no decimals are left, so 25
  // lies halfway between 2E+01 and 3E+01 and comes out with the even digit.
  const Case cases[] = {
      {ArithmData(1.5, 5, 2), "1.50"},
      {ArithmData(1.5, 0, 15), "1.50000000000000E+00"},
      {ArithmData(-1234.5, 0, 7), "-1.234500E+03"},
      // A floating value of scale 0 (the floating zero among them) prints as a number.
      {ArithmData::Zero, "0E+00"},
      {ArithmData(25, 0, 0), "2E+01"},
      // A negative scale (a quotient) shows no decimals.
      {ArithmData(1200, 3, -2), "1200"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.a.ToString().str(), c.text);
}

TEST(RpgArithmData, IdentityIsExactAcrossScalesAndPrecisions) {
  // A result of 1 means equal. Values are compared at their scale, so 1.0 and 1.0000001 are the
  // same with two decimals.
  EXPECT_EQ(RTCompare(ArithmData(1.0, 5, 2), ArithmData(1.0000001, 5, 2), false), 1);
  // A different scale alone makes two constants differ, even though both values are exactly 1.5.
  EXPECT_EQ(RTCompare(ArithmData(1.5, 5, 1), ArithmData(1.5, 5, 2), false), 0);
  // The last argument decides whether the precision counts: with true, (5,2) and (6,2) are
  // different; with false, as on the next line, they are equal.
  EXPECT_EQ(RTCompare(ArithmData(1.5, 5, 2), ArithmData(1.5, 6, 2), true), 0);
  EXPECT_EQ(RTCompare(ArithmData(1.5, 5, 2), ArithmData(1.5, 6, 2), false), 1);
  EXPECT_EQ(RTCompare(ArithmData(1.5, 5, 2), ArithmData(1.6, 5, 2), false), 0);
  // A value that is not a number is never equal to another.
  EXPECT_EQ(RTCompare(ArithmData(NAN, 5, 2), ArithmData(1, 5, 2), false), 0);
  // Infinity must not match a large finite value, although the gap between them cannot be measured
  // by subtraction.
  EXPECT_EQ(RTCompare(ArithmData(INFINITY, 0, 15), ArithmData(1e308, 0, 15), false), 0);

  // The pool keeps 1.5 and 1.50 apart (their texts differ), and one value once.
  RTConst* a = RTConst::MakeUnique(Num(1.5, 5, 1).Clone());
  RTConst* b = RTConst::MakeUnique(Num(1.5, 5, 2).Clone());
  RTConst* c = RTConst::MakeUnique(Num(1.5, 5, 2).Clone());
  // Same value, precision and scale as the packed constant, but another kind, which is enough for
  // an entry of its own.
  RTConst* z = RTConst::MakeUnique(Num(1.5, 5, 2, rpg::nkZoned).Clone());
  EXPECT_NE(a, b);
  EXPECT_EQ(b, c);
  EXPECT_NE(b, z);
  // Every MakeUnique result carries a reference of its own. The second and third pointers are the
  // same object, so it is released twice.
  for (RTConst* r : {a, b, c, z})
    r->Release();
  // Hashes of huge and non-finite scaled values are defined.
  (void)ArithmData(1e300, 63, 61).HashCode();
  (void)ArithmData(1e300, 0, 15).HashCode();
}

// Truth and falsehood are asked separately because a constant can be neither: the text X, NaN and
// the undefined constant answer no to both. For numbers the sign decides, so 1 is true while 0 and
// -1 are false.
TEST(RpgConst, TruthAndZero) {
  struct Case {
    RPGRTConst c;
    bool isTrue, isFalse;
  };
  const Case cases[] = {
      {Num(1, 1, 0), true, false},   {Num(-1, 1, 0), false, true},
      {Num(0, 1, 0), false, true},   {Chars("1"), true, false},
      {Chars("0"), false, true},     {Chars(""), false, true},
      {Chars("X"), false, false},    {RPGRTConst::TrueValue, true, false},
      {RPGRTConst::FalseValue, false, true}, {RPGRTConst::CreateNaN(), false, false},
      {RPGRTConst::CreateUndef(), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.c.isTrue(), c.isTrue) << Describe(c.c);
    EXPECT_EQ(c.c.isFalse(), c.isFalse) << Describe(c.c);
  }
  // Zero by value, whatever the scale.
  EXPECT_TRUE(Num(0, 1, 0).IsZero());
  EXPECT_TRUE(Num(0, 9, 2).IsZero());
  EXPECT_TRUE(RPGRTConst(ArithmData::Zero).IsZero());
  EXPECT_FALSE(Num(0.01, 9, 2).IsZero());
  // The text 0 is false but not zero; IsZero holds for numbers only among the cases tried here.
  EXPECT_FALSE(Chars("0").IsZero());

  QuietReports quiet;
  EXPECT_EQ(Num(2, 1, 0).GetFixedInt(), 2);
  // The fraction is dropped toward zero, so -2.9 gives -2 and not -3. A value beyond the range of
  // long, as on the next line, is held at the limit instead of being cast, which would be
  // undefined in C++.
  EXPECT_EQ(Num(-2.9, 2, 1).GetFixedInt(), -2);
  EXPECT_EQ(RPGRTConst(1e300).GetFixedInt(), LONG_MAX);
  (void)Chars("A").AsArithmetic();
  // Asking a constant for the wrong kind of content raises an assertion report carrying the text
  // of the failed condition, and execution goes on.
  EXPECT_TRUE(quiet.Has("ct==ctArithmetic"));
  (void)Num(1, 1, 0).AsString();
  EXPECT_TRUE(quiet.Has("ct==ctString"));
  // Numbers that are not finite are not constants.
  EXPECT_TRUE(RPGRTConst(INFINITY).IsNaN());
  EXPECT_TRUE(RPGRTConst(ArithmData(NAN, 5, 2)).IsNaN());
}

// The target supplies only the form: its precision, scale, kind or length. The source supplies the
// value, and NaN is the answer whenever the value cannot be held.
TEST(RpgConst, ConversionsIntoDeclaredForms) {
  Pool pool;
  PoolScope scope(pool);
  const RPGRTConst p52 = RPGRTConst::CreateFromRpgType(new CrpgPackedFormat(5, 2));
  const RPGRTConst p30 = RPGRTConst::CreateFromRpgType(new CrpgPackedFormat(3, 0));
  const RPGRTConst i3 = RPGRTConst::CreateFromRpgType(new CrpgIntegerFormat(3));
  const RPGRTConst u5 = RPGRTConst::CreateFromRpgType(new CrpgUnsignedFormat(5));
  const RPGRTConst f4 = RPGRTConst::CreateFromRpgType(new CrpgFloatFormat(4));
  // The two bit targets differ in their text: this one has four digits, the next one, built from a
  // type, has none. Both must give four digits for the number 5, so the width has to come from the
  // length.
  const RPGRTConst bits(StringData("0000", 4, StringData::dtBit, false));
  const RPGRTConst emptyBits = RPGRTConst::CreateFromRpgType(new CrpgBitStringFormat(4));
  const RPGRTConst a5 = RPGRTConst::CreateFromRpgType(new CrpgCharacterFormat(5));
  const RPGRTConst block = RPGRTConst::CreateFromRpgType(new CrpgDataStructType(4));
  struct Case {
    const char* name;
    RPGRTConst target, source;
    std::string expected;
  };
  // A (5,2) target leaves 5 - 2 = 3 digits before the point, so 999.99 fits and 1000 does not.
  // Extra decimals are cut, not rounded, but 1.15 is stored slightly below its decimal value and
  // plain cutting could give 1.14. Bits take the whole part without its sign and keep the low
  // digits: -5.7 becomes 5, or 0101, and 16, or 10000, leaves 0000. From 2^32 on the number is
  // refused.
  const Case cases[] = {
      {"text 12", p52, Chars("12"), "12 (5,2)"},
      {"text with blank", p52, Chars("12 "), "nan"},
      {"text not a number", p52, Chars("1A"), "nan"},
      {"text too large", p52, Chars("1E999"), "nan"},
      {"text inf", p52, Chars("inf"), "nan"},
      {"empty text", p52, Chars(""), "nan"},
      {"cut to the scale", p52, Num(1.2345, 5, 4), "1.23 (5,2)"},
      {"decimal noise kept", p52, Num(1.15, 0, 15), "1.15 (5,2)"},
      {"negative cut toward zero", p52, Num(-1.239, 4, 3), "-1.23 (5,2)"},
      {"fits 999.99", p52, Num(999.99, 5, 2), "999.99 (5,2)"},
      {"overflows 1000", p52, Num(1000, 4, 0), "nan"},
      {"overflows 3 digits", p30, Num(1000, 4, 0), "nan"},
      {"integer 127", i3, Num(127, 3, 0), "127 (3,0)"},
      {"integer -128", i3, Num(-128, 3, 0), "-128 (3,0)"},
      {"integer 128 overflows", i3, Num(128, 3, 0), "nan"},
      {"unsigned 65535", u5, Num(65535, 5, 0), "65535 (5,0)"},
      {"unsigned -1", u5, Num(-1, 1, 0), "nan"},
      {"single float", f4, Num(1.5, 2, 1), "1.5 (0,7)"},
      {"single float overflows", f4, RPGRTConst(1e39), "nan"},
      {"5 into bits", bits, Num(5, 1, 0), "'0101' bit 4"},
      {"-5.7 into bits", bits, Num(-5.7, 2, 1), "'0101' bit 4"},
      {"16 into bits", bits, Num(16, 2, 0), "'0000' bit 4"},
      {"5 into bits without a text", emptyBits, Num(5, 1, 0), "'0101' bit 4"},
      {"2^32 into bits", bits, RPGRTConst(4294967296.0), "nan"},
      {"text into text", a5, Chars("XY"), "'XY' char 5"},
      {"undefined into text", a5, RPGRTConst::CreateUndef(), "nan"},
      {"text into block", block, Chars("XY"), "'XY' char 2"},
      {"into nothing", RPGRTConst::CreateNaN(), Num(1, 1, 0), "nan"},
  };
  // Describe prints ten significant digits, so binary noise beyond the tenth digit does not show
  // in these comparisons.
  for (const Case& c : cases)
    EXPECT_EQ(Describe(ConstConverter(nullptr, &c.source, c.target).Convert()), c.expected)
        << c.name;
}

TEST(RpgConst, LiteralNodes) {
  QuietReports quiet;
  Pool pool;
  PoolScope scope(pool);
  struct Case {
    const char* name;
    CrpgConst* literal;
    std::string expected;
  };
  // Gives the literal an expression type, so that its form comes from that type instead of from
  // the digits written.
  auto typed = [](const char* text, CType* type) {
    auto* c = new CrpgConst(text, rctDecimal);
    c->SetExprType(type);
    return c;
  };
  // Without a type the digits decide: 12.50 has four digits, two of them decimals, hence (4,2),
  // and the sign of -7 is not counted. With the type (5,2), 1234.5 needs four digits before the
  // point where only three are available, so it gives NaN.
  const Case cases[] = {
      {"typed packed", typed("12.5", new CrpgPackedFormat(5, 2)), "12.5 (5,2)"},
      {"typed overflow", typed("1234.5", new CrpgPackedFormat(5, 2)), "nan"},
      {"decimal", new CrpgConst("12.50", rctDecimal), "12.5 (4,2)"},
      {"negative integer", new CrpgConst("-7", rctInteger), "-7 (1,0)"},
      {"zero", new CrpgConst("0", rctInteger), "0 (1,0)"},
      {"float", new CrpgConst("1.5E3", rctFloat), "1500 (0,15)"},
      {"broken number", new CrpgConst("1..2", rctDecimal), "nan"},
      {"character", new CrpgConst("ABC", rctCharacter), "'ABC' char 3"},
      {"empty character", new CrpgConst("", rctCharacter), "'' char 0"},
      {"*ON", new CrpgConst("1", rctIndicator), "'1' char 1"},
      {"*OFF", new CrpgConst("0", rctIndicator), "'0' char 1"},
      {"date", new CrpgConst("2024-01-31", rctDate), "'2024-01-31' char 10"},
      {"graphic", new CrpgConst("AB", rctGraphic), "'AB' graphic 2"},
      // Figurative constants take the form of what they meet: not known alone.
      {"*BLANKS", new CrpgConst("*BLANKS", rctFigurative), "nan"},
      {"*ZEROS", new CrpgConst("*ZEROS", rctFigurative), "nan"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Describe(RPGRTConst::CreateFromRpgConst(c.literal)), c.expected) << c.name;
  // Malformed and overflowing literals are ordinary input: they give NaN without raising an
  // assertion report.
  EXPECT_EQ(quiet.Count(), 0u);

  // Pooled: one constant for equal literals, the pool's NaN for other nodes.
  RTConst* x = RPGRTConst::CreateFromCNode(new CrpgConst("ABC", rctCharacter));
  RTConst* y = RPGRTConst::CreateFromCNode(new CrpgConst("ABC", rctCharacter));
  RTConst* v = RPGRTConst::CreateFromCNode(new CrpgVar("X"));
  RTConst* n = RPGRTConst::CreateFromCNode(nullptr);
  // The two literals are separate nodes, so equal pointers show that the pool matched them by
  // content.
  EXPECT_EQ(x, y);
  EXPECT_TRUE(x->IsUnique());
  EXPECT_TRUE(v->IsNaN());
  EXPECT_TRUE(n->IsNaN());
  for (RTConst* r : {x, y, v, n})
    r->Release();

  // The literal node of a value, and back.
  std::unique_ptr<CNode> num(Num(1.5, 5, 2).getCNode(true));
  auto* lit = RpgAs<CrpgConst>(num.get());
  ASSERT_NE(lit, nullptr);
  // The text is written with all the decimals of the scale. Reading it back counts the digits of
  // 1.50 and gives (3,2), so the round trip keeps the value and the scale but not the declared
  // precision 5.
  EXPECT_EQ(lit->GetValue().str(), "1.50");
  EXPECT_EQ(Describe(RPGRTConst::CreateFromRpgConst(lit)), "1.5 (3,2)");
  std::unique_ptr<CNode> text(Chars("ABC").getCNode(true));
  ASSERT_NE(RpgAs<CrpgConst>(text.get()), nullptr);
  EXPECT_EQ(RpgAs<CrpgConst>(text.get())->GetValue().str(), "ABC");
  EXPECT_EQ(RpgAs<CrpgConst>(text.get())->GetConstType(), rctCharacter);
  std::unique_ptr<CNode> blockNode(
      RPGRTConst(MemoryRepr(String(std::string("AB\0CD", 5)))).getCNode(true));
  // The block holds five bytes, but its literal stops at the first zero byte, so the last two are
  // not carried over.
  EXPECT_EQ(RpgAs<CrpgConst>(blockNode.get())->GetValue().str(), "AB");
  EXPECT_EQ(RPGRTConst::CreateNaN().getCNode(true), nullptr);
}

// Two uppercase digits for each byte. The loop variable is unsigned because a plain char of 80 hex
// or above may be negative and would print as a widened, eight-digit number.
std::string Hex(const std::string& s) {
  std::string out;
  for (unsigned char c : s)
    out += Format("%02X", c).str();
  return out;
}

// Both kinds of record open with the same 12 bytes: a two-byte code, a two-byte pooled flag, the
// hash and the weight. A text goes on with a reserved word, its size and its bytes; a number goes
// on with its eight-byte double.
TEST(RpgConstTrace, RTCNRecords) {
  auto& writer = rpg::RuntimeConstWriter();
  EXPECT_EQ(Trace::tracer.Writer(Trace::Tag("RTCN")), &writer);
  const auto& names = rpg::RuntimeTraceOption().Names();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], String("Mordavel"));

  BinFile text;
  const RPGRTConst ab("AB");
  ASSERT_TRUE(writer.Write(text, &ab));
  const auto h = static_cast<uint32_t>(ab.HashCode());
  // Numbers are stored with the lowest byte first, so the hash is spelled out byte by byte in that
  // order. The hash itself is taken from the constant and not fixed by the test.
  const std::string expected =
      "0600"
      "0000" +
      Format("%02X%02X%02X%02X", h & 255, (h >> 8) & 255, (h >> 16) & 255, h >> 24).str() +
      "02000000" // weight: the length
      "00000000" // reserved
      "02000000" // size
      "4142";
  EXPECT_EQ(text.Contents().size(), 2u + 2 + 4 + 4 + 4 + 4 + 2);
  EXPECT_EQ(Hex(text.Contents()), expected);

  BinFile number;
  RTConst* pooled = RTConst::MakeUnique(Num(1.5, 5, 2).Clone());
  ASSERT_TRUE(writer.Write(number, pooled));
  // The length is 2 + 2 + 4 + 4 + 8 = 20, so the double starts at offset 12.
  ASSERT_EQ(number.Contents().size(), 20u);
  EXPECT_EQ(Hex(number.Contents().substr(0, 4)), "05000100");
  EXPECT_EQ(Hex(number.Contents().substr(8, 4)), "03000000"); // weight: packed 5 takes 3 bytes
  double v = 0;
  // Copied out instead of read through a cast pointer, since offset 12 in a character buffer need
  // not be aligned for a double.
  std::memcpy(&v, number.Contents().data() + 12, 8);
  EXPECT_EQ(v, 1.5);
  pooled->Release();

  BinFile none;
  const RPGRTConst nan(ctNaN);
  const RPGRTConst block(MemoryRepr(String("AB")));
  // Constants without a record form, and a null pointer, are refused before anything is written,
  // so the file has to stay empty.
  EXPECT_FALSE(writer.Write(none, &nan));
  EXPECT_FALSE(writer.Write(none, &block));
  EXPECT_FALSE(writer.Write(none, nullptr));
  EXPECT_TRUE(none.Contents().empty());
}

} // namespace
