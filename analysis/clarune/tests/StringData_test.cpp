// CL string data: decoration, quote removal, hexadecimal literals, forcing into declared types,
// double-byte conversions, hash, weight and equality, as tables of cases.
#include <gtest/gtest.h>

#include <string>

#include "analysis/clarune/RunTime/StringData.h"
#include "analysis/engine/cl/ClNodes.h"

using cl::StringData;
using krnl::String;

namespace {
// Double-byte forms of our text model: a full-width character is 0x81 followed by c + 0x20.
std::string Full(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += static_cast<char>(0x81);
    out += static_cast<char>(c + 0x20);
  }
  return out;
}
const std::string SO = "\x0E", SI = "\x0F";
} // namespace

TEST(StringData, Decorate) {
  struct Case {
    std::string text;
    cl::stringType type;
    std::string literal;
  } cases[] = {
      {"", cl::stCharacter, "''"},
      {"it's", cl::stBit, "'it''s'B"},
      {"a''b", cl::stCharacter, "'a''''b'"},
      {"AB", cl::stGraphic, "'AB'G"},
      {"A" + Full("B"), cl::stCharacter, "'A" + Full("B") + "'M"},
      {Full("'"), cl::stCharacter, "'" + Full("'") + "'M"}, // a double-byte character is no quote
  };
  for (const Case& c : cases)
    EXPECT_EQ(StringData::Decorate(c.text, c.type).str(), c.literal) << c.text;
}

TEST(StringData, UnDecorate) {
  struct Case {
    std::string literal;
    std::string text;
  } cases[] = {
      {"'", ""},           {"abc", "abc"},
      {"xy'ab'", "xyab"},  {"'ab''c'", "ab'c"},
      {"'abc'xyz", "abc"}, {"'abc'x'y'", "abc'y"},
      {"'open", "open"},   {"X'C1C2'", "\xC1\xC2"},
      {"X'C1C'", ""},      {"X'ZZ'", ""},
      {"x'C1'", "xC1"},    {"X'", "X"},
      {"''", ""},          {"'A" + Full("'") + "'", "A" + Full("'")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StringData::UnDecorate(c.literal).str(), c.text) << c.literal;
}

TEST(StringData, ImportTakesTheLiteralAndItsLength) {
  StringData graphic("", 0, cl::stGraphic, false);
  graphic.Import(String("'" + SO + Full("AB") + SI + "'"));
  EXPECT_EQ(graphic.text.str(), Full("AB"));
  EXPECT_EQ(graphic.length, 2u);
  StringData chars(String(), 5, cl::stCharacter, false);
  chars.Import("'ABC'");
  EXPECT_EQ(chars.length, 5u); // a set length stays
  EXPECT_EQ(StringData(String(Full("AB")), cl::stGraphic).length, 2u);
  EXPECT_EQ(StringData(String(Full("AB")), cl::stCharacter).length, 4u);
}

TEST(StringData, ForceFormat) {
  struct Case {
    std::string text;
    unsigned length;
    cl::stringType type;
    bool varying;
    bool digitsOnly;
    std::string expected;
    bool ok;
  } cases[] = {
      {"1", 1, cl::stBit, false, true, "1", true},
      {"1.0", 1, cl::stBit, false, true, "0", false},
      {"1.0", 1, cl::stBit, true, true, "", false},
      {"1.0", 3, cl::stBit, false, false, "1.0", true},
      {"2", 1, cl::stBit, false, false, "0", false},
      {Full("1"), 1, cl::stBit, false, true, "1", true}, // half width first
      {"1", 4, cl::stBit, false, true, "1000", true},
      {"ABCDEF", 4, cl::stCharacter, false, false, "ABCD", true},
      {"AB", 4, cl::stCharacter, false, false, "AB  ", true},
      {"AB", 4, cl::stCharacter, true, false, "AB", true},
      {"AB", 0, cl::stCharacter, false, false, "AB", true},
      {"AB", 3, cl::stGraphic, false, false, Full("AB "), true},
      {"AB", 3, cl::stGraphic, true, false, Full("AB"), true},
      {"ABCD", 2, cl::stGraphic, false, false, Full("AB"), true},
      {SO + Full("X") + SI, 1, cl::stGraphic, false, false, Full("X"), true},
      {"A\x01", 2, cl::stGraphic, false, false, Full("A") + "\x01", false}, // no full-width form
  };
  for (const Case& c : cases) {
    StringData s(String(c.text), c.length, c.type, c.varying);
    EXPECT_EQ(s.ForceFormat(c.digitsOnly), c.ok) << c.text << " " << c.length;
    EXPECT_EQ(s.text.str(), c.expected) << c.text << " " << c.length;
  }
}

TEST(StringData, CutsKeepDoubleByteCharactersWholeWhenMultibyteInputIsExpected) {
  std::string mixed = "A" + Full("BC"); // 5 bytes: A, then two double-byte characters
  StringData bytes(String(mixed), 4, cl::stCharacter, true);
  bytes.ForceFormat(false);
  EXPECT_EQ(bytes.text.size(), 4u); // split through the second double-byte character
  krnl::SetMBCSInputExpected(true);
  StringData smart(String(mixed), 4, cl::stCharacter, false);
  smart.ForceFormat(false);
  krnl::SetMBCSInputExpected(false);
  EXPECT_EQ(smart.text.str(), "A" + Full("B") + " ");
}

TEST(StringData, DoubleByteConversions) {
  StringData s(String(SO + Full("AB") + SI + "C"), cl::stCharacter);
  EXPECT_TRUE(s.ToDBCS());
  EXPECT_EQ(s.text.str(), Full("ABC"));
  EXPECT_TRUE(s.UnDBCS());
  EXPECT_EQ(s.text.str(), "ABC");
  StringData odd(String("\x82\x40"), cl::stCharacter); // a double-byte character with no half width
  EXPECT_FALSE(odd.UnDBCS());
}

TEST(StringData, HashWeightAndEquality) {
  StringData a(String("AB"), 4, cl::stCharacter, false);
  EXPECT_EQ(a.HashCode(), static_cast<int>(krnl::GetKeyFromString("AB")));
  EXPECT_EQ(StringData(String("AB"), 4, cl::stBit, true).HashCode(),
            static_cast<int>(256u ^ (1u << 7) ^ krnl::GetKeyFromString("AB")));
  EXPECT_EQ(a.Weight(), 4);
  EXPECT_EQ(StringData(String("AB"), 0, cl::stCharacter, false).Weight(), 100);
  struct Case {
    StringData x, y;
    bool strict, equal;
  } cases[] = {
      {a, StringData(String("AB"), 4, cl::stCharacter, false), true, true},
      {a, StringData(String("AB"), 5, cl::stCharacter, false), true, false},
      {a, StringData(String("AB"), 5, cl::stCharacter, false), false, true},
      {a, StringData(String("AB"), 5, cl::stCharacter, true), true, false},
      {StringData(String("AB"), 4, cl::stCharacter, true),
       StringData(String("AB"), 5, cl::stCharacter, true), true, true},
      {a, StringData(String("AB"), 4, cl::stBit, false), false, false},
      {a, StringData(String("AC"), 4, cl::stCharacter, false), false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.x.Equals(c.y, c.strict), c.equal);
}

TEST(StringData, LiteralNodeCarriesItsType) {
  auto* bit = krnl::KindAs<krnl::CclConst>(StringData(String("1"), 1, cl::stBit, false).ToCNode());
  ASSERT_NE(bit, nullptr);
  EXPECT_EQ(bit->GetValue(), "'1'");
  EXPECT_NE(krnl::KindAs<krnl::CclLGL>(bit->GetExprType()), nullptr);
  auto* chars =
      krnl::KindAs<krnl::CclConst>(StringData(String("it's"), 6, cl::stCharacter, false).ToCNode());
  EXPECT_EQ(chars->GetValue(), "'it''s'");
  auto* type = krnl::KindAs<krnl::CclCHAR>(chars->GetExprType());
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->GetSize(), 6);
}
