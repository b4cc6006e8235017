/*
 * Computes the operators of RPG constants and fits values into receiving fields. Each binary
 * operator hands over to a shared routine, where an undefined or not-a-constant operand decides
 * the result before any value is read; a result that cannot be known becomes not-a-constant.
 * Arithmetic also derives the precision and scale of its result from those of the operands. The
 * fitting half works on declared lengths for texts and on byte images for arrays, where an element
 * is read from the source value and spliced into the receiver's image.
 */
#include "analysis/mordavel/RunTime/RTBinaryOps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "analysis/mordavel/RunTime/RTReport.h"

namespace rpg {

namespace {

const char* const kSource = "RTBinaryOps";

// Undefined operands first, then not-a-constant ones, the left before the right.
bool UnknownDecides(const RPGRTConst& x, const RPGRTConst& y, RPGRTConst& r) {
  // The operand itself is handed on as the result. Undefined wins from either side: not-a-constant
  // + undefined gives undefined.
  if (x.IsUndef())
    r = x;
  else if (y.IsUndef())
    r = y;
  else if (x.IsNaN())
    r = x;
  else if (y.IsNaN())
    r = y;
  else
    return false;
  return true;
}

// Operands without a value pass the check, since UnknownDecides settles them afterwards.
void CheckArithmetic(const RPGRTConst& x, const RPGRTConst& y, int line) {
  RTReport(!x.IsValue() || x.getType() == ctArithmetic, kSource, line,
           "!(x).IsValue() || (x).getType() == ctArithmetic");
  RTReport(!y.IsValue() || y.getType() == ctArithmetic, kSource, line,
           "!(y).IsValue() || (y).getType() == ctArithmetic");
}

void CheckString(const RPGRTConst& x, const RPGRTConst& y, int line) {
  RTReport(!x.IsValue() || x.getType() == ctString, kSource, line,
           "!(x).IsValue() || (x).getType() == ctString");
  RTReport(!y.IsValue() || y.getType() == ctString, kSource, line,
           "!(y).IsValue() || (y).getType() == ctString");
}

enum class Arith { Add, Sub, Mul, Div, Rem };

// Integer digits of a fixed value: precision - scale as an unsigned 32-bit difference, so a
// value with more decimal positions than digits counts as very wide (and gets the cap).
uint32_t IntegerDigits(const ArithmData& a) {
  // For 2 digits and scale 5 the difference wraps to 4294967293, which the cap in Arithmetic later
  // brings down to the format's limit.
  return a.precision - static_cast<uint32_t>(a.scale);
}

RPGRTConst Arithmetic(const RPGRTConst& x, const RPGRTConst& y, Arith op) {
  // Blocks have to leave here, before the operand checks, which accept only numbers among values.
  if (x.IsBlock() || y.IsBlock())
    return RPGRTConst::CreateNaN();
  // Indexed by Arith, so the order of the entries must follow the enum. Add has no number of its
  // own because it skips the check: it takes texts as well.
  static const int lines[] = {0, 198, 78, 43, 112};
  if (op != Arith::Add)
    CheckArithmetic(x, y, lines[static_cast<int>(op)]);
  RPGRTConst r;
  if (UnknownDecides(x, y, r))
    return r;
  // The texts are joined as they are held, without filling the left one to its declared length.
  if (op == Arith::Add && x.IsString() && y.IsString())
    return RPGRTConst(StringData(x.AsString().text + y.AsString().text));
  if (!x.IsArithmetic() || !y.IsArithmetic())
    return RPGRTConst::CreateNaN();

  const ArithmData& a = x.AsArithmetic();
  const ArithmData& b = y.AsArithmetic();
  double v = 0;
  switch (op) {
  case Arith::Add:
    v = a.value + b.value;
    break;
  case Arith::Sub:
    v = a.value - b.value;
    break;
  case Arith::Mul:
    v = a.value * b.value;
    break;
  case Arith::Div:
    if (b.value == 0)
      return RPGRTConst::CreateNaN();
    v = a.value / b.value;
    break;
  case Arith::Rem: {
    // The remainder is taken of the integer parts: 7.9 and 2.5 give 7 and 2, so 1, and -7 by 3
    // gives -1. A divisor such as 0.5 cuts to 0 and is treated like a division by zero.
    const double n = std::trunc(a.value), d = std::trunc(b.value);
    if (d == 0 || !std::isfinite(n) || !std::isfinite(d))
      return RPGRTConst::CreateNaN();
    // fmod of two integers is exact and takes the sign of the dividend.
    v = std::fmod(n, d);
    break;
  }
  }
  // A result that overflows the double is not a constant.
  if (!std::isfinite(v))
    return RPGRTConst::CreateNaN();
  // One floating operand makes the result floating. Precision 0 marks it as such, and the scale
  // then means the significant digits shown, of which the larger count is kept.
  if (a.IsFloat() || b.IsFloat())
    return RPGRTConst(ArithmData(v, 0, std::max(a.scale, b.scale)));

  // The wider of the two formats limits the result: packed with zoned gives 63, not 19.
  uint64_t cap = std::max(a.MaxPrecision(), b.MaxPrecision());
  if (cap == 0)
    cap = 63;
  uint64_t precision = 0;
  int scale = 0;
  switch (op) {
  case Arith::Add:
  case Arith::Sub:
  case Arith::Rem:
    // The addition is done in 64 bits so that a wrapped digit count cannot wrap again to a small
    // number.
    precision = uint64_t{std::max(IntegerDigits(a), IntegerDigits(b))} + 1;
    scale = std::max(a.scale, b.scale);
    break;
  case Arith::Mul:
    // 5 digits with scale 2 times 3 digits with scale 1 gives precision 9 and scale 3.
    precision = uint64_t{a.precision} + b.precision + 1;
    scale = a.scale + b.scale;
    break;
  case Arith::Div:
    precision = cap;
    // The scale takes what the cap leaves. For a cap of 63, 5 digits with scale 2 divided by a
    // number of scale 1 gives 63 - 1 - 5 + 2 = 59.
    scale = static_cast<int>(static_cast<int64_t>(cap) - b.scale - a.precision + a.scale);
    break;
  }
  precision = std::min(precision, cap);
  return RPGRTConst(ArithmData(v, static_cast<unsigned>(precision), scale));
}

enum class Rel { Lt, Le, Gt, Ge };

const RPGRTConst& Truth(bool holds) {
  return holds ? RPGRTConst::TrueValue : RPGRTConst::FalseValue;
}

RPGRTConst Ordering(const RPGRTConst& x, const RPGRTConst& y, Rel rel) {
  RPGRTConst r;
  if (UnknownDecides(x, y, r))
    return r;
  // Only numbers are ordered here; two known texts give not-a-constant.
  if (!x.IsArithmetic() || !y.IsArithmetic())
    return RPGRTConst::CreateNaN();
  const int c = RTCompareValues(x.AsArithmetic(), y.AsArithmetic());
  // Numbers that cannot be ordered make all four relations false, so a false < does not imply a
  // true >=.
  if (c == 2)
    return RPGRTConst::FalseValue;
  switch (rel) {
  case Rel::Lt:
    return Truth(c < 0);
  case Rel::Le:
    return Truth(c <= 0);
  case Rel::Gt:
    return Truth(c > 0);
  case Rel::Ge:
    return Truth(c >= 0);
  }
  return RPGRTConst::CreateNaN();
}

RPGRTConst Equality(const RPGRTConst& x, const RPGRTConst& y, bool equal) {
  RPGRTConst r;
  if (UnknownDecides(x, y, r))
    return r;
  int c = 2; // 0 equal, 1 different, 2 not comparable
  if (x.IsArithmetic() && y.IsArithmetic()) {
    const int order = RTCompareValues(x.AsArithmetic(), y.AsArithmetic());
    // Unlike in Ordering, code 2 counts as different here, so == is false and != is true.
    c = order == 0 ? 0 : 1;
  } else if (x.IsString() && y.IsString()) {
    const int order = CompareTexts(x.AsString(), y.AsString());
    c = order == 2 ? 2 : order == 0 ? 0 : 1;
  } else {
    // CompareTo answers 1 for equal and 0 for different, the reverse of c, hence the swap.
    const krnl::CompareCode code = x.CompareTo(&y, false);
    c = code == 1 ? 0 : code == 0 ? 1 : 2;
  }
  if (c == 2)
    return RPGRTConst::CreateNaN();
  // For != the flag is false, so c = 1 gives false == false, which is true.
  return Truth((c == 0) == equal);
}

// Never yields a truth value: an undefined operand is passed on, and two known texts give
// not-a-constant.
RPGRTConst Logical(const RPGRTConst& x, const RPGRTConst& y, int line) {
  if (x.IsBlock() || y.IsBlock())
    return RPGRTConst::CreateNaN();
  CheckString(x, y, line);
  RPGRTConst r;
  if (UnknownDecides(x, y, r))
    return r;
  return RPGRTConst::CreateNaN();
}

} // namespace

RPGRTConst operator+(RPGRTConst x, RPGRTConst y) {
  return Arithmetic(x, y, Arith::Add);
}
RPGRTConst operator-(RPGRTConst x, RPGRTConst y) {
  return Arithmetic(x, y, Arith::Sub);
}
RPGRTConst operator*(RPGRTConst x, RPGRTConst y) {
  return Arithmetic(x, y, Arith::Mul);
}
RPGRTConst operator/(RPGRTConst x, RPGRTConst y) {
  return Arithmetic(x, y, Arith::Div);
}
RPGRTConst operator%(RPGRTConst x, RPGRTConst y) {
  return Arithmetic(x, y, Arith::Rem);
}
RPGRTConst operator<(RPGRTConst x, RPGRTConst y) {
  return Ordering(x, y, Rel::Lt);
}
RPGRTConst operator<=(RPGRTConst x, RPGRTConst y) {
  return Ordering(x, y, Rel::Le);
}
RPGRTConst operator>(RPGRTConst x, RPGRTConst y) {
  return Ordering(x, y, Rel::Gt);
}
RPGRTConst operator>=(RPGRTConst x, RPGRTConst y) {
  return Ordering(x, y, Rel::Ge);
}
RPGRTConst operator==(RPGRTConst x, RPGRTConst y) {
  return Equality(x, y, true);
}
RPGRTConst operator!=(RPGRTConst x, RPGRTConst y) {
  return Equality(x, y, false);
}
RPGRTConst operator&(RPGRTConst x, RPGRTConst y) {
  return Logical(x, y, 324);
}
RPGRTConst operator|(RPGRTConst x, RPGRTConst y) {
  return Logical(x, y, 350);
}

RPGRTConst operator+(RPGRTConst x) {
  if (x.IsBlock())
    return RPGRTConst::CreateNaN();
  if (!x.IsValue() || x.IsArithmetic())
    return x;
  return RPGRTConst::CreateNaN();
}

RPGRTConst operator-(RPGRTConst x) {
  if (x.IsBlock())
    return RPGRTConst::CreateNaN();
  if (!x.IsValue())
    return x;
  if (!x.IsArithmetic())
    return RPGRTConst::CreateNaN();
  // The result is floating whatever the operand was, so a packed number loses its precision and
  // scale, and further arithmetic on it is floating too.
  return RPGRTConst(ArithmData(-x.AsArithmetic().value, 0, 15));
}

// ---- fitting --------------------------------------------------------------------------------

namespace {

// Characters of a declared length (double-byte data counts its length in bytes); a value without
// one has its text's.
size_t Characters(const StringData& s) {
  if (s.length == 0)
    return s.text.len();
  // A double-byte value of length 10 has 5 characters.
  return s.IsDoubleByte() ? s.length / 2 : s.length;
}

String Blanks(const StringData& s, size_t n) {
  // Each fill character of double-byte data takes two bytes, so n counts characters, not bytes.
  if (s.IsDoubleByte()) {
    std::string out;
    for (size_t i = 0; i < n; ++i)
      out += "\x81\x40";
    return String(std::move(out));
  }
  return String(std::string(n, s.IsBit() ? '0' : ' '));
}

// The text of a fixed-length value filled to its declared length.
String Filled(const StringData& s) {
  const size_t n = Characters(s);
  const size_t have = s.text.len();
  // A varying text is never filled, because its current length is part of its value.
  if (s.varying || have >= n)
    return s.text;
  return s.text + Blanks(s, n - have);
}

} // namespace

// Fits a value into the field whose present value is to. A longer text is cut, and a shorter one
// replaces only part of the field's characters. While the field's value is unknown, its form is
// too, and the value is returned unchanged.
RPGRTConst Truncate(RPGRTConst to, RPGRTConst value, bool right_adjust) {
  if (!to.IsValue())
    return value;
  if (value.IsArithmetic()) {
    if (!to.IsArithmetic())
      return value;
    // A number takes the receiving field's form; one that does not fit is not a constant.
    return ConstConverter(nullptr, &value, to).Convert();
  }
  if (!value.IsString())
    return RPGRTConst::CreateNaN();
  if (!to.IsString())
    return value;
  const StringData& target = to.AsString();
  const StringData& source = value.AsString();
  const size_t T = Characters(target);
  const size_t V = Characters(source);
  // With equal lengths the value keeps its own type and length instead of taking the field's.
  if (T == 0 || V == T)
    return value;
  const String v = Filled(source);
  String text;
  if (V > T) {
    // ABCDE into three characters gives ABC, or CDE when right adjusted.
    text = right_adjust ? v.Substr(V - T, T) : v.Substr(0, T);
  } else {
    // The field is filled first so that T characters are there to take from. AB into a field
    // holding 12345 gives AB345, or 123AB when right adjusted.
    const String kept = Filled(target);
    text = right_adjust ? kept.Substr(0, T - V) + v : v + kept.Substr(V, T - V);
  }
  // The result is a value of the receiving field: its data type and length.
  return RPGRTConst(StringData(text, target.length, target.type, false));
}

// Checks the kinds but changes no characters: numbers and texts come back as they are, and
// anything else becomes not-a-constant once the receiver has a value.
RPGRTConst Crop(RPGRTConst to, RPGRTConst value) {
  if (!to.IsValue())
    return value;
  if (value.IsArithmetic())
    return value;
  if (value.IsString()) {
    RTReport(to.getType() == ctString, kSource, 526, "to.getType() == ctString");
    return value;
  }
  return RPGRTConst::CreateNaN();
}

// Overwrites one element in the byte image of a constant. Offset and size are in bits and must
// fall on whole bytes; otherwise the target stays as it is.
void ReplaceMemory(RTConst** target, long offset, long size, const RTConst& element) {
  if (!target || !*target || offset < 0 || size <= 0 || offset % 8 != 0 || size % 8 != 0)
    return;
  MemoryRepr whole;
  (*target)->BuildMemoryRepr(whole);
  MemoryRepr part;
  element.BuildMemoryRepr(part);
  // Offset 16 and size 24 become 3 bytes starting at byte 2.
  const size_t from = static_cast<size_t>(offset / 8), count = static_cast<size_t>(size / 8);
  // The test of from comes before the subtraction, which would otherwise wrap for an offset past
  // the end.
  if (!whole.IsValid() || !part.IsValid() || from > whole.Bytes().size() ||
      count > whole.Bytes().size() - from || part.Bytes().size() < count)
    return;
  std::string bytes = whole.Bytes().str();
  bytes.replace(from, count, part.Bytes().str(), 0, count);
  // The new constant is made before the old one is released, and the caller's pointer then holds
  // the new one in its place.
  RTConst* replaced = RTConst::CreateNew(MemoryRepr(String(std::move(bytes))));
  (*target)->Release();
  *target = replaced;
}

void TruncateArray(RTConst** target, RPGRTConst value, CNode*, CNode* node,
                   krnl::MemoryArea source_area, krnl::MemoryArea area) {
  if (!target || area.count <= 1)
    return;
  // No element is written past the receiving array's last.
  const long count = std::min(source_area.count, area.count);
  // With 3 source elements and 5 receiving ones, the last two keep their bytes.
  for (long k = 0; k < count; ++k) {
    const long offset = area.offset + k * area.stride;
    // The offset and size must fit 32 bits before the casts below, which would silently cut them.
    if (offset < 0 || offset > 0xFFFFFFFFL || area.elemSize < 0 || area.elemSize > 0xFFFFFFFFL)
      return;
    RPGRTConst element = RPGRTConst::Catch(value.ReadMemory(
        static_cast<unsigned>(offset), static_cast<unsigned>(area.elemSize), area.elemType, node));
    // An element without a known value is skipped, so the receiver's earlier bytes remain in that
    // place.
    if (element.IsValue())
      ReplaceMemory(target, offset, area.elemSize, element);
  }
}

} // namespace rpg
