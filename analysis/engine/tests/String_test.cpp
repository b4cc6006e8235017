// The engine's text: the double-byte model, cuts, conversions and the free helpers.
#include <gtest/gtest.h>

#include <string>

#include "analysis/engine/kernel/String.h"

using krnl::String;

namespace {
// Builds double-byte text from ASCII: lead byte 0x81, then the character plus 0x20, so 'A' (0x41)
// becomes 0x81 0x61 and a blank becomes 0x81 0x40.
std::string Full(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += static_cast<char>(0x81);
    out += static_cast<char>(c + 0x20);
  }
  return out;
}
// The shift-out and shift-in bytes that enclose a double-byte run in mixed text.
const std::string SO = "\x0E", SI = "\x0F";
} // namespace

TEST(String, CharactersAndBytes) {
  struct Case {
    std::string text;
    // A double-byte pair counts as one character and a shift byte as one of its own: shift-out,
    // one pair and shift-in are 4 bytes but 3 characters.
    size_t bytes, chars;
    bool dbcs;
  } cases[] = {
      {"", 0, 0, false},
      {"ABC", 3, 3, false},
      {Full("AB"), 4, 2, true},
      {"A" + Full("B") + "C", 4, 3, true},
      {SO + Full("X") + SI, 4, 3, true},
      {"\xE0\x41\xFC\x42", 4, 2, true}, // lead bytes of both ranges
      {"\xA0\x41", 2, 2, false},        // 0xA0 leads nothing
      {"A\x81", 2, 2, false},           // a lead byte at the end stands alone
  };
  for (const Case& c : cases) {
    String s(c.text);
    EXPECT_EQ(s.size(), c.bytes) << c.text;
    EXPECT_EQ(s.len(), c.chars) << c.text;
    EXPECT_EQ(s.HasDBCS(), c.dbcs) << c.text;
  }
}

TEST(String, SubstringsCountCharacters) {
  // Six bytes but four characters: A, two pairs, D. Positions count from 0.
  String s("A" + Full("BC") + "D");
  EXPECT_EQ(s.Substr(1, 2).str(), Full("BC"));
  EXPECT_EQ(s.Substr(3).str(), "D");
  // A start beyond the end gives empty text and no error.
  EXPECT_EQ(s.Substr(9).str(), "");
  EXPECT_EQ(s.ByteSubstr(1, 2).str(), Full("B"));
  EXPECT_EQ(s.ByteSubstr(10).str(), "");
  // One character is replaced by one character, so only the x is used; the pair it replaces had
  // two bytes, and the text becomes a byte shorter.
  EXPECT_EQ(s.Overlay(String("xy"), 1, 1).str(), "Ax" + Full("C") + "D");
  // An overlay does not lengthen the text: from position 4 only two characters remain, so the z is
  // dropped.
  EXPECT_EQ(String("ABCDEF").Overlay(String("xyz"), 4, 3).str(), "ABCDxy");
}

TEST(String, SmartCutNeverSplitsACharacter) {
  struct Case {
    std::string text;
    // A limit in bytes, not characters. For A and two pairs, 4 bytes hold A and one pair (3
    // bytes), since the second pair would need 5.
    size_t n;
    std::string cut;
  } cases[] = {
      {"ABCDEF", 4, "ABCD"},
      {"A" + Full("BC"), 4, "A" + Full("B")},
      {"A" + Full("BC"), 2, "A"},
      {"AB", 5, "AB"},
      {SO + Full("XY") + SI, 4, SO + Full("X") + SI}, // the shift-out run stays closed
      {SO + Full("XY") + SI, 3, ""},                  // no room for a character and the shift-in
  };
  for (const Case& c : cases)
    EXPECT_EQ(String(c.text).SmartCut(c.n).str(), c.cut) << c.n;
}

TEST(String, WidthConversionsAndShiftBytes) {
  EXPECT_EQ(String(SO + Full("A") + SI + "B").RemoveSOSI().str(), Full("A") + "B");
  EXPECT_EQ(String("A B").GetFullWidth().str(), Full("A B"));
  EXPECT_EQ(String(Full("A B") + "C").GetHalfWidth().str(), "A BC");
  // A control character has no full-width form and passes unchanged, as does a pair without a
  // half-width form in the next check.
  EXPECT_EQ(String("\x01").GetFullWidth().str(), "\x01");
  EXPECT_EQ(String("\x82\x40").GetHalfWidth().str(), "\x82\x40");
}

TEST(String, TextOperations) {
  EXPECT_EQ(String("  ab c ").Strip(), "ab c");
  EXPECT_EQ(String("   ").Strip(), "");
  // Only single-byte letters change; the bytes of a pair must be skipped together, or its second
  // byte could be altered as if it were a letter.
  EXPECT_EQ(String("abc" + Full("d")).Upper().str(), "ABC" + Full("d"));
  EXPECT_EQ(String("a.b.c").IndexOf('.'), 1);
  // The search starts at position 2, but the result still counts from the start of the text.
  EXPECT_EQ(String("a.b.c").IndexOf('.', 2), 3);
  EXPECT_EQ(String("abc").IndexOf(String("x")), -1);
  EXPECT_EQ(String("1.5e+03").Translate("e", "E"), "1.5E+03");
  EXPECT_EQ(String("AB") + String("C"), "ABC");
  EXPECT_TRUE(String("A") < String("B"));
}

TEST(String, ToIntWithRadix) {
  struct Case {
    const char* text;
    int radix;
    long long value;
    // Tells a failed conversion from a real zero, since the value is 0 on failure. Trailing
    // characters, a sign without digits and a number too large for 64 bits all fail.
    bool ok;
  } cases[] = {{"42", 10, 42, true},
               {" -17 ", 10, -17, true},
               {"ff", 16, 255, true},
               {"101", 2, 5, true},
               {"12x", 10, 0, false},
               {"", 10, 0, false},
               {"-", 10, 0, false},
               {"99999999999999999999", 10, 0, false},
               {"-9223372036854775808", 10, INT64_MIN, true}};
  // The last case has a magnitude one above the largest positive value, so it cannot be built as a
  // positive number and negated afterwards.
  for (const Case& c : cases) {
    bool ok = false;
    EXPECT_EQ(String(c.text).toInt(c.radix, &ok), c.value) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
  }
}

TEST(String, FreeHelpers) {
  EXPECT_EQ(krnl::pad(3, '0'), "000");
  // A negative count gives empty text.
  EXPECT_EQ(krnl::pad(-1), "");
  String t("000000");
  // Copies from position 1 of the source to position 2 of the target. The length of 10 is cut to
  // the three characters the source has left, so the final 0 stays.
  krnl::FastOverlay(t, 2, String("1111"), 1, 10);
  EXPECT_EQ(t, "001110");
  long a = 0, b = 0;
  EXPECT_EQ(krnl::intersect(2, 52, 3, 4, a, b), 3);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(krnl::intersect(10, 2, 3, 4, a, b), 0);
  EXPECT_EQ(krnl::Format("%s-%03d", "x", 7), "x-007");
  // Two digits make one byte, in either letter case; an odd number of digits or a character that
  // is not a digit throws.
  EXPECT_EQ(krnl::MemoryUtils::dehexify("C1c2").str(), "\xC1\xC2");
  EXPECT_THROW(krnl::MemoryUtils::dehexify("C1C"), krnl::MemoryUtils::IOE);
  EXPECT_THROW(krnl::MemoryUtils::dehexify("G1"), krnl::MemoryUtils::IOE);
  // The key depends on the order of the characters, not only on which ones occur.
  EXPECT_NE(krnl::GetKeyFromString("AB"), krnl::GetKeyFromString("BA"));
}

TEST(String, ForwardIteratorStepsByCharacter) {
  String s("A" + Full("B") + "C");
  std::vector<std::string> chars;
  // AtEnd is asked before each Current, so empty text would give no step. These four bytes take
  // three steps.
  for (krnl::ForwardStreamIterator it(s); !it.AtEnd(); it.Next())
    chars.push_back(it.Current().str());
  EXPECT_EQ(chars, (std::vector<std::string>{"A", Full("B"), "C"}));
}
