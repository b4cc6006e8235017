/*
 * Keeps numeric constants together with their precision: a double is paired with a base, a digit
 * count and a scale, and is cut, converted, printed, hashed and compared by them. A digit count of
 * 0 marks a float, whose scale then counts significant digits. For a fixed value the scale counts
 * digits after the point and may be negative. ToDecimal and ToBinary work out a precision in the
 * other base and then call ForcePrecision, so that the value fits it.
 */
#include "analysis/clarune/RunTime/RTArithmetic.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "analysis/engine/cl/ClNodes.h"

namespace cl {

const ArithmData ArithmData::Zero{0.0, 1, 0, true};

// Squares and multiplies over the bits of n, so 5 (binary 101) combines base and its fourth power.
// A negative n gives the reciprocal, and negating it as unsigned gives even the most negative long
// a magnitude.
long double IntPower(long double base, long n) {
  unsigned long long m =
      n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  long double result = 1.0L, square = base;
  while (m) {
    if (m & 1ULL)
      result *= square;
    square *= square;
    m >>= 1;
  }
  return n < 0 ? 1.0L / result : result;
}

String WidenExponent(const String& text, int minDigits) {
  std::string s = text.str();
  size_t e = s.find_first_of("Ee");
  if (e == std::string::npos || e + 1 >= s.size())
    return text;
  size_t digits = e + 1;
  if (s[digits] == '+' || s[digits] == '-')
    ++digits;
  size_t end = digits;
  while (end < s.size() && s[end] >= '0' && s[end] <= '9')
    ++end;
  size_t have = end - digits;
  // Zeros go in after the sign: 1.5E+07 with minDigits 3 becomes 1.5E+007. A longer exponent is
  // never cut.
  if (have < static_cast<size_t>(minDigits))
    s.insert(digits, static_cast<size_t>(minDigits) - have, '0');
  return String(std::move(s));
}

ArithmData ArithmData::CreateFixed(long n) {
  return ArithmData(static_cast<double>(n), static_cast<unsigned>(FixedDigits(n)), 0, true);
}

ArithmData ArithmData::CreateFloat(double x) {
  return ArithmData(x, 0, 15, true);
}

int ArithmData::FixedDigits(long n) {
  // The magnitude as unsigned, so the most negative long has one too.
  unsigned long long m =
      n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  int count = 1;
  while (m >= 10) {
    m /= 10;
    ++count;
  }
  return count;
}

// Cuts the value to what digits and scale can hold. With 3 digits and scale 2, 12.345 first
// becomes 12.34 and then, being 10 or more, loses its high digit: the value is 2.34 and the result
// false. With scale -2, 1234 becomes 1200. A float of scale 3 turns 1234.5 into 1230, and floats
// always give true.
bool ArithmData::ForcePrecision() {
  const long double B = decimal ? 10.0L : 2.0L;
  const long double a = std::fabs(static_cast<long double>(value));
  if (a == 0)
    return true;
  long double e, d;
  if (IsFixed()) {
    e = IntPower(B, std::max(0, -scale));
    d = std::max(scale, 0);
  } else {
    e = std::pow(B, std::floor(std::log(a) / std::log(B)));
    d = scale - 1;
  }
  const long double f = IntPower(B, static_cast<long>(d));
  const long double h = a / e;
  const long double l = std::floor(h);
  // Only the fraction is scaled and cut. The 0.001 makes up for binary representation: 0.29 times
  // 100 falls just short of 29 and would otherwise become 28.
  long double g = e * (l + std::floor((h - l) * f + 0.001L) / f);
  bool ok = true;
  if (IsFixed()) {
    const long double m = IntPower(B, static_cast<long>(digits) - scale);
    if (g >= m) {
      g = std::fmod(g, m);
      ok = false;
    }
  }
  value = static_cast<double>(value < 0 ? -g : g);
  return ok;
}

namespace {
int CarriedScale(int scale, double factor, bool multiply) {
  double magnitude = std::fabs(static_cast<double>(scale));
  // The magnitude is rounded up before the sign returns, so decimal scales 2 and -2 become binary
  // 7 and -7.
  int s = static_cast<int>(std::ceil(multiply ? magnitude * factor : magnitude / factor));
  return scale < 0 ? -s : s;
}
} // namespace

ArithmData ArithmData::ToDecimal() const {
  if (decimal)
    return *this;
  ArithmData r(value, digits ? static_cast<unsigned>(std::ceil(digits / 3.32)) + 1 : 0,
               CarriedScale(scale, 3.32, false), true);
  r.ForcePrecision();
  return r;
}

ArithmData ArithmData::ToBinary() const {
  if (!decimal)
    return *this;
  ArithmData r(value, digits ? static_cast<unsigned>(std::ceil(digits * 3.32)) + 1 : 0,
               CarriedScale(scale, 3.32, true), false);
  r.ForcePrecision();
  return r;
}

namespace {
// The binary notation of a binary value.
String BinaryNotation(const ArithmData& a) {
  int e = 0;
  // frexp leaves a nonzero fraction from 0.5 up to but not including 1, so the first bit is 1 and
  // weighs 2 to the power e - 1. For 5 the fraction is 0.625 and e is 3: the bits start 101, and a
  // float of scale 3 prints as 1.01E2B.
  double m = std::frexp(std::fabs(a.value), &e);
  if (m == 0)
    e = 0;
  std::string bits;
  for (int i = 0; i < 52; ++i) {
    m *= 2;
    if (m >= 1) {
      bits += '1';
      m -= 1;
    } else {
      bits += '0';
    }
  }
  String out;
  if (a.IsFloat()) {
    long p = std::max(a.scale, 1);
    if (p > 52)
      bits.append(static_cast<size_t>(p - 52), '0');
    if (p == 1)
      out = krnl::Format("%cE%dB", bits[0], e - 1);
    else
      out = krnl::Format("%c.%sE%dB", bits[0], bits.substr(1, static_cast<size_t>(p - 1)).c_str(),
                         e - 1);
  } else {
    long d = a.digits, s = a.scale;
    String field = krnl::pad(d, '0');
    long offBits = 0, offField = 0;
    // The bits run down from weight e - 1 and the field from weight d - s - 1; places outside the
    // overlap stay 0. For 5 with d 7 and s 0 the two weights are 2 and 6.
    long count = krnl::intersect(e - 1, 52, d - s - 1, d, offBits, offField);
    krnl::FastOverlay(field, static_cast<size_t>(offField), String(bits),
                      static_cast<size_t>(offBits), static_cast<size_t>(count));
    std::string f = field.str();
    // The field 101 becomes 0.00101 with s 5, 10.1 with s 1 and 10100 with s -2.
    if (s > d)
      f = "0." + std::string(static_cast<size_t>(s - d), '0') + f;
    else if (s > 0)
      f.insert(f.size() - static_cast<size_t>(s), ".");
    else if (s < 0)
      f.append(static_cast<size_t>(-s), '0');
    out = String(f + "B");
  }
  if (a.value < 0)
    out = String("-") + out;
  return out;
}
} // namespace

String ArithmData::ToString() const {
  if (!decimal)
    return BinaryNotation(*this);
  if (IsFixed()) {
    String format = krnl::Format("%%.%ldf", static_cast<long>(std::max(scale, 0)));
    return krnl::Format(format.c_str(), value);
  }
  String format = krnl::Format("%%.%lde", static_cast<long>(std::max(scale - 1, 0)));
  return WidenExponent(krnl::Format(format.c_str(), value).Translate("e", "E"), 3);
}

String ArithmData::ToCLString(int width) const {
  // A negative scale (a multiple of a power of ten) has no fraction digits; the scale is never
  // passed on as a negative precision, which would spoil the format.
  String format = krnl::Format("%%0%d.%dlf", width, IsFixed() ? std::max(scale, 0) : 0);
  return krnl::Format(format.c_str(), value);
}

String ArithmData::ToPliString() const {
  if (!decimal)
    return ToDecimal().ToPliString();
  const long d = digits, s = scale;
  if (IsFixed()) {
    if (s >= 0 && s <= d) {
      String format = krnl::Format("%%%ld.%ldf", d + 3, s);
      return krnl::Format(format.c_str(), value);
    }
    // The point lies outside the digits, so an integer and a power of ten are printed: 1200 with 2
    // digits and scale -2 gives a blank and 12F+2.
    double scaled = static_cast<double>(value * IntPower(10.0L, s));
    String format = krnl::Format("%%%ld.%df", d + 1, 0) + "F%+ld";
    return krnl::Format(format.c_str(), scaled, -s);
  }
  // Float: a sign and three exponent digits, then one more "0" so the exponent shows four.
  const long p = std::max(s, 1L);
  String format = krnl::Format("%%.%ldE", p - 1);
  std::string text = WidenExponent(krnl::Format(format.c_str(), value), 3).str();
  const size_t width = static_cast<size_t>(p + 7);
  if (text.size() < width)
    text.insert(0, width - text.size(), ' ');
  // With p 3, 1230 has been padded to a blank and 1.23E+003, and position p + 4 is the first
  // exponent digit; the extra zero gives 1.23E+0003.
  const size_t at = static_cast<size_t>(p + 4);
  if (at <= text.size())
    text.insert(at, "0");
  return String(std::move(text));
}

krnl::CNode* ArithmData::ToCNode() const {
  krnl::CclType* type = nullptr;
  if (decimal)
    type = new krnl::CclDEC(static_cast<long>(digits), scale);
  else
    type = new krnl::CclINT(digits <= 16 ? 2 : 4);
  auto* literal = new krnl::CclConst(ToCLString(1));
  literal->SetExprType(type);
  return literal;
}

int ArithmData::HashCode() const {
  const long double B = decimal ? 10.0L : 2.0L;
  long double m;
  if (IsFixed()) {
    m = value * IntPower(B, scale);
  } else {
    int e = 0;
    m = std::frexp(value, &e) * IntPower(B, scale);
  }
  // The conversion cuts toward zero, so the 0.1 lifts a positive value that fell just short: 0.29
  // at scale 2 hashes as 29, not 28.
  const long double shifted = m + 0.1L;
  uint32_t h;
  // A scaled value outside 64 bits, an infinity or a NaN hashes by its bit pattern rather than
  // by a conversion that has no defined result.
  if (std::isfinite(shifted) && std::fabs(shifted) < 9.2e18L) {
    h = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(shifted)));
  } else {
    double d = static_cast<double>(m);
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    h = static_cast<uint32_t>(bits ^ (bits >> 32));
  }
  uint32_t r = (decimal ? 256u : 0u) ^ (digits << 5) ^ static_cast<uint32_t>(scale) ^ h;
  return static_cast<int>(r);
}

int ArithmData::Weight() const {
  if (decimal) {
    // Two digits a byte plus a sign, the same byte count that LayOut gives a CclDEC: 4 and 5
    // digits both take 3.
    if (IsFixed())
      return static_cast<int>(std::ceil((digits + 1) * 0.5));
    return scale <= 6 ? 4 : scale <= 16 ? 8 : 16;
  }
  if (IsFixed())
    return digits <= 7 ? 1 : digits <= 15 ? 2 : digits <= 32 ? 4 : 8;
  return scale <= 21 ? 4 : scale <= 53 ? 8 : 16;
}

CompareCode RTCompare(const ArithmData& x, const ArithmData& y, bool strict) {
  // The larger precision sets the tolerance: with p 5, values count as equal if they differ by at
  // most a millionth of the larger magnitude. The division is reached only for unequal values, so
  // big is not 0.
  const unsigned p = std::max(x.GetPliPrecision(), y.GetPliPrecision());
  if (x.value != y.value) {
    long double diff = std::fabs(static_cast<long double>(x.value) - y.value);
    long double big = std::max(std::fabs(static_cast<long double>(x.value)),
                               std::fabs(static_cast<long double>(y.value)));
    // Written so that a ratio that is not a number (an infinity or a NaN involved) is a
    // difference, not an equality.
    if (!(diff / big <= IntPower(10.0L, -static_cast<long>(p) - 1)))
      return 0;
  }
  if (strict && (x.decimal != y.decimal || x.digits != y.digits || x.scale != y.scale))
    return 0;
  return 1;
}

} // namespace cl
