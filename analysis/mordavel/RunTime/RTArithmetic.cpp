#include "analysis/mordavel/RunTime/RTArithmetic.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace rpg {

const ArithmData ArithmData::Zero = [] {
  ArithmData z;
  z.kind = 0;
  z.precision = 0;
  z.scale = 0;
  z.value = 0.0;
  return z;
}();

long double Power10(long n) {
  unsigned long long m =
      n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  long double result = 1.0L, square = 10.0L;
  while (m) {
    if (m & 1ULL)
      result *= square;
    square *= square;
    m >>= 1;
  }
  return n < 0 ? 1.0L / result : result;
}

void ArithmData::setData(double v, unsigned p, int s) {
  value = v;
  precision = p;
  scale = s;
  kind = p == 0 ? nkFloat : nkPacked;
}

ArithmData ArithmData::CreateFixed(long n) {
  return ArithmData(static_cast<double>(n), FixedDigits(n), 0);
}

ArithmData ArithmData::CreateFloat(double v) {
  return ArithmData(v, 0, 15);
}

unsigned ArithmData::FixedDigits(long n) {
  // The magnitude as unsigned, so the most negative long has one too.
  unsigned long long m =
      n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  unsigned count = 1;
  while (m >= 10) {
    m /= 10;
    ++count;
  }
  return count;
}

namespace {
// Bytes of an integer field of p digits: 3, 5, 10 and 20 digits take 1, 2, 4 and 8 bytes.
unsigned IntegerBytes(unsigned p) {
  return p <= 3 ? 1 : p <= 5 ? 2 : p <= 10 ? 4 : p <= 20 ? 8 : 0;
}
unsigned IntegerDigits(unsigned p) {
  return p <= 3 ? 3 : p <= 5 ? 5 : p <= 10 ? 10 : p <= 20 ? 20 : 0;
}
} // namespace

unsigned ArithmData::Size() const {
  switch (kind) {
  case nkBinary:
    return precision <= 4 ? 2 : 4;
  case nkFloat:
    return scale == 7 ? 4 : 8;
  case nkInteger:
  case nkUnsigned:
    return IntegerBytes(precision);
  case nkPacked:
    return precision / 2 + 1;
  case nkZoned:
    // One digit a byte, the sign in the zone of the last.
    return precision;
  default:
    return 0;
  }
}

unsigned ArithmData::MaxPrecision() const {
  switch (kind) {
  case nkBinary:
    return precision <= 4 ? 4 : 9;
  case nkFloat:
    return 0;
  case nkInteger:
  case nkUnsigned:
    return IntegerDigits(precision);
  case nkPacked:
    return 63;
  case nkZoned:
    return 19;
  default:
    return 0;
  }
}

bool ArithmData::Fits() const {
  if (!std::isfinite(value))
    return false;
  if (IsFloat())
    return scale != 7 || std::fabs(value) <= FLT_MAX;
  const long double v = value;
  if (kind == nkInteger || kind == nkUnsigned) {
    const unsigned bytes = IntegerBytes(precision);
    if (bytes == 0)
      return false;
    const long double span = std::ldexp(1.0L, static_cast<int>(8 * bytes)); // 2^bits
    if (kind == nkUnsigned)
      return v > -1.0L && v < span;
    return v >= -span / 2 && v < span / 2;
  }
  // Decimal kinds hold precision - scale integer digits.
  const long integerDigits = static_cast<long>(precision) - scale;
  return std::fabs(v) < Power10(integerDigits);
}

void ArithmData::CutToScale() {
  if (IsFloat() || !std::isfinite(value) || scale > 63 || scale < -63)
    return;
  const long double t = static_cast<long double>(value) * Power10(scale);
  if (std::fabs(t) >= 9007199254740992.0L) // 2^53: no digits beyond the scale are held
    return;
  const long double r = std::round(t);
  // A value a hair below a representable one (1.15 held as 1.1499999999999999) is that one.
  const long double kept = std::fabs(t - r) < 1e-6L ? r : std::trunc(t);
  value = static_cast<double>(kept / Power10(scale));
}

int ArithmData::HashCode() const {
  long double b;
  if (IsFixed()) {
    b = static_cast<long double>(value) * Power10(scale);
  } else {
    int e = 0;
    b = std::frexp(static_cast<long double>(value), &e) * Power10(scale);
  }
  const long double shifted = b + 0.1L;
  uint32_t h;
  // The low 32 bits of the truncated value; a scaled value outside 64 bits, an infinity or a NaN
  // hashes by its bit pattern rather than by a conversion that has no defined result.
  if (std::isfinite(shifted) && std::fabs(shifted) < 9.2e18L) {
    h = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(shifted)));
  } else {
    double d = static_cast<double>(b);
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    h = static_cast<uint32_t>(bits ^ (bits >> 32));
  }
  const uint32_t r = ((precision ^ 8u) << 5) ^ static_cast<uint32_t>(scale) ^ h;
  return static_cast<int>(r);
}

String ArithmData::ToString() const {
  // The precision of a pattern is never negative: a floating value of scale 0 shows one digit,
  // a fixed value of negative scale none after the point.
  if (IsFloat()) {
    String pattern = krnl::Format("%%.%lde", static_cast<long>(std::max(scale - 1, 0)));
    return krnl::Format(pattern.c_str(), value).Translate("e", "E");
  }
  String pattern = krnl::Format("%%.%ldf", static_cast<long>(std::max(scale, 0)));
  return krnl::Format(pattern.c_str(), value);
}

CompareCode RTCompare(const ArithmData& a, const ArithmData& b, bool strict) {
  if (a.value != b.value) {
    const unsigned p = std::max(a.GetPrecision(), b.GetPrecision());
    const long double d = std::fabs(static_cast<long double>(a.value) - b.value);
    const long double big = std::max(std::fabs(static_cast<long double>(a.value)),
                                     std::fabs(static_cast<long double>(b.value)));
    // Written so that a ratio that is not a number (an infinity or a NaN involved) is a
    // difference, not an equality.
    if (!(d / big <= Power10(-static_cast<long>(p) - 1)))
      return 0;
  }
  if (a.scale != b.scale)
    return 0;
  if (strict && (a.precision != b.precision || a.kind != b.kind))
    return 0;
  return 1;
}

int RTCompareValues(const ArithmData& a, const ArithmData& b) {
  if (!std::isfinite(a.value) || !std::isfinite(b.value))
    return 2;
  if (a.value == b.value)
    return 0;
  const long double x = a.value, y = b.value;
  const long double big = std::max(std::fabs(x), std::fabs(y));
  // The binary noise of decimal arithmetic (0.1 + 0.2 held as 0.30000000000000004) does not
  // make equal values differ: a few units in the last place of the double, and for two decimals
  // a millionth of a unit of their larger scale. A real digit beyond a result's scale (3.5
  // held at scale 0) still counts.
  long double noise = 4 * DBL_EPSILON * big;
  if (a.IsFixed() && b.IsFixed()) {
    const int s = std::min(std::max({a.scale, b.scale, 0}), 30);
    noise = std::max(noise, Power10(-s) * 1e-6L);
  }
  if (std::fabs(x - y) <= noise)
    return 0;
  return x < y ? -1 : 1;
}

} // namespace rpg
