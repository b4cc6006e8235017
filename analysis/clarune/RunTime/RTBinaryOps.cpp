/*
 * Computes the CL operators on constants at analysis time. The public operators at the end are
 * thin wrappers that pass an operation code to one worker per family: Arithmetic, Ordering,
 * Equality, Logical or Concatenate. A worker first lets unknown operands settle the result, then
 * reports operands of an unexpected kind, and then computes from the number or text payload.
 * Whatever cannot be computed comes back as a not-a-constant value, so callers test the result
 * instead of handling an error. Relations answer with TrueValue or FalseValue, which are character
 * texts, while the logical operators answer with bit strings; the logical operators therefore
 * accept both forms.
 */
#include "analysis/clarune/RunTime/RTBinaryOps.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

#include "analysis/clarune/RunTime/RTReport.h"

namespace cl {

namespace {

const char* const kSource = "RunTime\\RTBinaryOps";

// A block operand: the result is not a constant.
bool BlockDecides(const CLRTConst& x, const CLRTConst& y, CLRTConst& r) {
  // When neither operand is a block, r stays untouched and the caller goes on to its next test.
  // The callers chain the deciders with ||, so the first one that returns true fixes the result.
  if (!x.IsBlock() && !y.IsBlock())
    return false;
  r = CLRTConst::CreateNaN();
  return true;
}

// Undefined operands first, then not-a-constant ones, the left before the right.
bool UnknownDecides(const CLRTConst& x, const CLRTConst& y, CLRTConst& r) {
  // Two separate passes are needed: with a not-a-constant value on the left and an undefined one
  // on the right, the undefined one must still win. The operand itself is copied into r, not a
  // fresh value.
  for (const CLRTConst* c : {&x, &y})
    if (c->IsUndef()) {
      r = *c;
      return true;
    }
  for (const CLRTConst* c : {&x, &y})
    if (c->IsNaN()) {
      r = *c;
      return true;
    }
  return false;
}

bool UnknownDecides(const CLRTConst& x, CLRTConst& r) {
  if (x.IsValue())
    return false;
  r = x;
  return true;
}

// Only values are checked, so this belongs after the unknown operands have been dealt with or
// excluded. The callers test the kinds again themselves, and their result does not rest on this
// report.
void CheckArithmetic(const CLRTConst& x, const CLRTConst& y) {
  RTReport(!x.IsValue() || x.getType() == ctArithmetic, kSource, 40,
           "!(x).IsValue() || (x).getType() == ctArithmetic");
  RTReport(!y.IsValue() || y.getType() == ctArithmetic, kSource, 41,
           "!(y).IsValue() || (y).getType() == ctArithmetic");
}

void CheckString(const CLRTConst& x, const CLRTConst& y) {
  RTReport(!x.IsValue() || x.getType() == ctString, kSource, 50,
           "!(x).IsValue() || (x).getType() == ctString");
  RTReport(!y.IsValue() || y.getType() == ctString, kSource, 51,
           "!(y).IsValue() || (y).getType() == ctString");
}

// A number made by an operator; not finite (a division by zero, an overflow) is not a constant.
CLRTConst Number(double value, unsigned digits, int scale, bool decimal) {
  // The value is stored as computed, without being cut to digits and scale. Cutting happens when
  // the number is assigned to a typed constant, through ForcePrecision.
  return CLRTConst(ArithmData(value, digits, scale, decimal));
}

enum class Arith { Add, Sub, Mul, Div };

CLRTConst Arithmetic(const CLRTConst& x, const CLRTConst& y, Arith op) {
  CLRTConst r;
  if (BlockDecides(x, y, r) || UnknownDecides(x, y, r))
    return r;
  CheckArithmetic(x, y);
  // A string or pointer operand has no number to compute with.
  if (!x.IsArithmetic() || !y.IsArithmetic())
    return CLRTConst::CreateNaN();
  const ArithmData& a = x.AsArithmetic();
  const ArithmData& b = y.AsArithmetic();
  // One floating-point operand is enough to make the result floating point, which is expressed by
  // passing 0 digits.
  const bool fixed = a.digits > 0 && b.digits > 0;
  const int maxScale = std::max(a.scale, b.scale);
  switch (op) {
  case Arith::Add:
  case Arith::Sub: {
    // Integer-digit counts compared unsigned: more fraction digits than digits makes the count
    // huge and the result gets the cap.
    const uint32_t ia = a.digits - static_cast<uint32_t>(a.scale);
    const uint32_t ib = b.digits - static_cast<uint32_t>(b.scale);
    // The sum with 1 is taken wide, so a count of -1 gets the cap rather than wrapping to 0.
    const uint64_t wide = 1u + static_cast<uint64_t>(std::max(ia, ib));
    const unsigned digits = fixed ? static_cast<unsigned>(std::min<uint64_t>(15u, wide)) : 0u;
    const double v = op == Arith::Add ? a.value + b.value : a.value - b.value;
    return Number(v, digits, maxScale, true);
  }
  case Arith::Mul:
    // The product of a number with 5 digits, 2 of them fraction, and one with 3 digits, 1 of them
    // fraction, gets 5 + 3 + 1 = 9 digits and 2 + 1 = 3 fraction digits. The digit count is capped
    // at 15.
    if (fixed)
      return Number(a.value * b.value, std::min<uint32_t>(15u, a.digits + b.digits + 1),
                    a.scale + b.scale, a.decimal);
    return Number(a.value * b.value, 0, maxScale, a.decimal);
  case Arith::Div:
    // This must come before both divisions, so that neither the fixed nor the floating branch
    // divides by zero; 0 / 0 ends here too.
    if (b.value == 0)
      return CLRTConst::CreateNaN();
    // The fraction takes what the integer part leaves of 15 digits. For 5 digits with 2 fraction
    // digits divided by 3 digits with 1, the scale is 15 - 5 + 2 - 1 = 11, leaving 4 integer
    // digits: the dividend's 3 plus 1 for the divisor's fraction digit.
    if (fixed)
      return Number(a.value / b.value, 15, 15 - static_cast<int>(a.digits) + a.scale - b.scale,
                    true);
    return Number(a.value / b.value, 0, maxScale, true);
  }
  return CLRTConst::CreateNaN();
}

enum class Rel { Lt, Le, Gt, Ge };

// The host's collating order of a character as the system's single-byte code page orders it
// (digits after letters, small letters before capitals); -1 outside printable ASCII.
int CollatingWeight(unsigned char c) {
  static const unsigned char kCodes[95] = {
      0x40, 0x5A, 0x7F, 0x7B, 0x5B, 0x6C, 0x50, 0x7D, 0x4D, 0x5D, 0x5C, 0x4E, 0x6B, 0x60,
      0x4B, 0x61, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x5E,
      0x4C, 0x7E, 0x6E, 0x6F, 0x7C, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9,
      0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6,
      0xE7, 0xE8, 0xE9, 0xBA, 0xE0, 0xBB, 0xB0, 0x6D, 0x79, 0x81, 0x82, 0x83, 0x84, 0x85,
      0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0xA2,
      0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xC0, 0x4F, 0xD0, 0xA1};
  // The range test also guards the table index: 0x7E - 0x20 is 94, the last of the 95 entries.
  return c >= 0x20 && c <= 0x7E ? kCodes[c - 0x20] : -1;
}

// How two texts compare as CL compares them: the shorter padded with blanks, a '0' or '1' text
// against a logical value as that logical value. 2 when it cannot be told.
int CompareTexts(const StringData& x, const StringData& y, bool ordered) {
  // Works on copies, because trimming and padding change the texts. The result is 0 for equal and
  // -1 or 1 for the order; with ordered false, 1 only means different.
  std::string a = x.text.str(), b = y.text.str();
  auto trimmed = [](std::string s) {
    while (!s.empty() && s.back() == ' ')
      s.pop_back();
    return s;
  };
  // Only a text that is not a bit value loses its trailing blanks, so a character variable holding
  // '1' and three blanks still matches the logical value '1'. Anything that is then not exactly
  // '0' or '1' cannot be compared.
  if (x.IsBit() || y.IsBit()) {
    a = x.IsBit() ? a : trimmed(a);
    b = y.IsBit() ? b : trimmed(b);
    if ((a != "0" && a != "1") || (b != "0" && b != "1"))
      return 2;
    return a == b ? 0 : a < b ? -1 : 1;
  }
  if (x.type != y.type)
    return 2;
  const char pad = ' ';
  if (a.size() < b.size())
    a.append(b.size() - a.size(), pad);
  if (b.size() < a.size())
    b.append(a.size() - b.size(), pad);
  // Equality needs no collating order, so texts with characters outside the table can still be
  // told equal or different. Identical texts leave here as well, before the loop could reject such
  // characters.
  if (!ordered || a == b)
    return a == b ? 0 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    const int p = CollatingWeight(static_cast<unsigned char>(a[i]));
    const int q = CollatingWeight(static_cast<unsigned char>(b[i]));
    // The loop stops at the first difference, so a character without a weight matters only when it
    // stands at or before that point.
    if (p < 0 || q < 0)
      return 2;
    if (p != q)
      return p < q ? -1 : 1;
  }
  return 0;
}

// The caller must filter out the code 2 first: as a positive number it would satisfy Gt and Ge.
bool Holds(Rel rel, int c) {
  switch (rel) {
  case Rel::Lt:
    return c < 0;
  case Rel::Le:
    return c <= 0;
  case Rel::Gt:
    return c > 0;
  case Rel::Ge:
    return c >= 0;
  }
  return false;
}

CLRTConst Ordering(const CLRTConst& x, const CLRTConst& y, Rel rel) {
  CLRTConst r;
  if (UnknownDecides(x, y, r))
    return r;
  if (x.IsString() && y.IsString()) {
    const int c = CompareTexts(x.AsString(), y.AsString(), true);
    if (c == 2)
      return CLRTConst::CreateNaN();
    return Holds(rel, c) ? CLRTConst::TrueValue : CLRTConst::FalseValue;
  }
  // A number against a text, and pointers or blocks, have no order here.
  if (!x.IsArithmetic() || !y.IsArithmetic())
    return CLRTConst::CreateNaN();
  const ArithmData& a = x.AsArithmetic();
  const ArithmData& b = y.AsArithmetic();
  bool holds = false;
  switch (rel) {
  case Rel::Lt:
    holds = RTLess(a, b);
    break;
  case Rel::Le:
    holds = RTLessEqual(a, b);
    break;
  case Rel::Gt:
    holds = RTGreater(a, b);
    break;
  case Rel::Ge:
    holds = RTGreaterEqual(a, b);
    break;
  }
  return holds ? CLRTConst::TrueValue : CLRTConst::FalseValue;
}

CLRTConst Equality(const CLRTConst& x, const CLRTConst& y, bool equal) {
  CLRTConst r;
  if (UnknownDecides(x, y, r))
    return r;
  if (x.IsString() && y.IsString()) {
    const int c = CompareTexts(x.AsString(), y.AsString(), false);
    if (c == 2)
      return CLRTConst::CreateNaN();
    // For != the flag is false, so different texts (c is 1) give false == false, which is true.
    return (c == 0) == equal ? CLRTConst::TrueValue : CLRTConst::FalseValue;
  }
  // CompareTo answers 1 for equal and 0 for different; any other answer makes both == and != not a
  // constant. The two operators are therefore not always opposites.
  const CompareCode c = x.CompareTo(&y, false);
  if (c == 1)
    return equal ? CLRTConst::TrueValue : CLRTConst::FalseValue;
  if (c == 0)
    return equal ? CLRTConst::FalseValue : CLRTConst::TrueValue;
  return CLRTConst::CreateNaN();
}

CLRTConst Logical(const CLRTConst& x, const CLRTConst& y, bool both) {
  CLRTConst r;
  if (BlockDecides(x, y, r) || UnknownDecides(x, y, r))
    return r;
  CheckString(x, y);
  // A comparison's result is true ('1') or false (''): a logical value as a bit.
  auto bits = [](const CLRTConst& c, std::string& out) {
    if (!c.IsString())
      return false;
    out = c.AsString().text.str();
    if (c.AsString().IsBit())
      return true;
    // A comparison's false is the empty text, which becomes one '0' bit. A character text '0' is
    // not accepted and makes the result not a constant.
    if (c.AsString().IsCharacter() && (out == "1" || out.empty())) {
      out = out.empty() ? "0" : out;
      return true;
    }
    return false;
  };
  std::string a, b;
  if (!bits(x, a) || !bits(y, b))
    return CLRTConst::CreateNaN();
  // The shorter string is filled with zero bits on the right, so the result has the longer length.
  // For '1' and '11' the first becomes '10': AND gives '10' and OR gives '11'.
  if (a.size() < b.size())
    a.append(b.size() - a.size(), '0');
  if (b.size() < a.size())
    b.append(a.size() - b.size(), '0');
  std::string out(a.size(), '0');
  for (size_t i = 0; i < a.size(); ++i) {
    const bool p = a[i] == '1', q = b[i] == '1';
    if (both ? (p && q) : (p || q))
      out[i] = '1';
  }
  return CLRTConst(StringData(String(out), static_cast<unsigned>(out.size()), stBit, false));
}

// A number joins a concatenation as its shortest CL notation.
CLRTConst AsText(const CLRTConst& c) {
  // Anything but a number passes unchanged, so unknown operands still reach UnknownDecides in
  // Concatenate.
  if (!c.IsArithmetic())
    return c;
  return CLRTConst(StringData(c.AsArithmetic().ToCLString(1), stCharacter));
}

String TrimTrailingBlanks(const String& text) {
  const std::string& s = text.str();
  size_t end = s.size();
  while (end > 0 && s[end - 1] == ' ')
    --end;
  return String(s.substr(0, end));
}

enum class Cat { Plain, Blank, Trim };

CLRTConst Concatenate(CLRTConst x, CLRTConst y, Cat cat) {
  // Numbers must become text before CheckString, which would otherwise report them.
  x = AsText(x);
  y = AsText(y);
  CheckString(x, y);
  CLRTConst r;
  if (UnknownDecides(x, y, r))
    return r;
  // Pointers and blocks have no text to join.
  if (!x.IsString() || !y.IsString())
    return CLRTConst::CreateNaN();
  const String& a = x.AsString().text;
  const String& b = y.AsString().text;
  String text;
  switch (cat) {
  case Cat::Plain:
    text = a + b;
    break;
  // Only the left text is trimmed; leading blanks on the right stay. 'AB  ' joined with 'CD' gives
  // 'AB CD', and with the Trim case 'ABCD'.
  case Cat::Blank:
    text = TrimTrailingBlanks(a) + String(" ") + b;
    break;
  case Cat::Trim:
    text = TrimTrailingBlanks(a) + b;
    break;
  }
  // The result takes the type of the left text; a number on the left counts as character.
  return CLRTConst(StringData(text, x.AsString().type));
}

} // namespace

CLRTConst operator+(CLRTConst x, CLRTConst y) {
  return Arithmetic(x, y, Arith::Add);
}
CLRTConst operator-(CLRTConst x, CLRTConst y) {
  return Arithmetic(x, y, Arith::Sub);
}
CLRTConst operator*(CLRTConst x, CLRTConst y) {
  return Arithmetic(x, y, Arith::Mul);
}
CLRTConst operator/(CLRTConst x, CLRTConst y) {
  return Arithmetic(x, y, Arith::Div);
}

CLRTConst pow(CLRTConst x, CLRTConst y) {
  CLRTConst r;
  if (BlockDecides(x, y, r) || UnknownDecides(x, y, r))
    return r;
  CheckArithmetic(x, y);
  if (!x.IsArithmetic() || !y.IsArithmetic())
    return CLRTConst::CreateNaN();
  // The fraction is dropped, so 2 to the power -1 gives 0. A negative base with a fractional
  // exponent yields a NaN, which the finiteness test below turns into not a constant.
  const double p = std::trunc(std::pow(x.AsArithmetic().value, y.AsArithmetic().value));
  // A power outside a 32-bit integer has no fixed value here.
  if (!std::isfinite(p) || p < static_cast<double>(INT32_MIN) || p > static_cast<double>(INT32_MAX))
    return CLRTConst::CreateNaN();
  return CLRTConst(ArithmData::CreateFixed(static_cast<long>(p)));
}

CLRTConst fmod(CLRTConst x, CLRTConst y) {
  CLRTConst r;
  // The remainder is not computed for known operands: they always give not a constant, while an
  // unknown operand is passed on as it is.
  if (UnknownDecides(x, y, r))
    return r;
  return CLRTConst::CreateNaN();
}

CLRTConst operator+(CLRTConst x) {
  // Apart from blocks, the operand is returned unchanged whatever its kind, without a report for
  // texts.
  if (x.IsBlock())
    return CLRTConst::CreateNaN();
  return x;
}

CLRTConst operator-(CLRTConst x) {
  CLRTConst r;
  if (x.IsBlock())
    return CLRTConst::CreateNaN();
  if (UnknownDecides(x, r))
    return r;
  // Unknown operands have already returned, so the kind can be tested without asking IsValue
  // first.
  RTReport(x.getType() == ctArithmetic, kSource, 45,
           "!(x).IsValue() || (x).getType() == ctArithmetic");
  if (!x.IsArithmetic())
    return CLRTConst::CreateNaN();
  const ArithmData& a = x.AsArithmetic();
  return Number(-a.value, a.digits, a.scale, true);
}

CLRTConst operator==(CLRTConst x, CLRTConst y) {
  return Equality(x, y, true);
}
CLRTConst operator!=(CLRTConst x, CLRTConst y) {
  return Equality(x, y, false);
}
CLRTConst operator<(CLRTConst x, CLRTConst y) {
  return Ordering(x, y, Rel::Lt);
}
CLRTConst operator<=(CLRTConst x, CLRTConst y) {
  return Ordering(x, y, Rel::Le);
}
CLRTConst operator>(CLRTConst x, CLRTConst y) {
  return Ordering(x, y, Rel::Gt);
}
CLRTConst operator>=(CLRTConst x, CLRTConst y) {
  return Ordering(x, y, Rel::Ge);
}

CLRTConst operator&(CLRTConst x, CLRTConst y) {
  return Logical(x, y, true);
}
CLRTConst operator|(CLRTConst x, CLRTConst y) {
  return Logical(x, y, false);
}

CLRTConst operator~(CLRTConst x) {
  CLRTConst r;
  if (x.IsBlock())
    return CLRTConst::CreateNaN();
  if (UnknownDecides(x, r))
    return r;
  RTReport(x.getType() == ctString, kSource, 60, "!(x).IsValue() || (x).getType() == ctString");
  if (!x.IsString())
    return CLRTConst::CreateNaN();
  std::string out = x.AsString().text.str();
  // A comparison's result ('1' or '') is negated as the logical value it stands for.
  if (!x.AsString().IsBit()) {
    if (!x.AsString().IsCharacter() || (out != "1" && !out.empty()))
      return CLRTConst::CreateNaN();
    out = out.empty() ? "0" : out;
  }
  // Each bit is flipped and the length stays: '101' becomes '010', and a false comparison result,
  // turned into '0' above, becomes '1'.
  for (char& c : out)
    c = c == '0' ? '1' : '0';
  return CLRTConst(StringData(String(out), static_cast<unsigned>(out.size()), stBit, false));
}

// An overloaded || does not short-circuit: both operands are evaluated whatever the left one is.
CLRTConst operator||(CLRTConst x, CLRTConst y) {
  return Concatenate(x, y, Cat::Plain);
}
CLRTConst CL_BCat(CLRTConst x, CLRTConst y) {
  return Concatenate(x, y, Cat::Blank);
}
CLRTConst CL_TCat(CLRTConst x, CLRTConst y) {
  return Concatenate(x, y, Cat::Trim);
}

// x takes over the result together with its kind and precision. Nothing is converted back to x's
// declared type; that needs ConvertToType.
CLRTConst& operator+=(CLRTConst& x, CLRTConst y) {
  return x = x + y;
}
CLRTConst& operator-=(CLRTConst& x, CLRTConst y) {
  return x = x - y;
}

} // namespace cl
