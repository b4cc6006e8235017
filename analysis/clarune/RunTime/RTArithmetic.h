// The number of an arithmetic CL constant with the precision its declaration or the operator rules
// gave it: forcing into that precision, carrying it between decimal and binary precision, the
// trace, CL and PL/I-style notations, the CL literal node, and the pool's comparison, hash and
// weight. Intermediate results use long double.
#pragma once

#include "analysis/engine/kernel/Node.h"
#include "analysis/engine/kernel/String.h"

namespace cl {

using krnl::String;

// 1 when two values are equal for the pool, 0 when not.
using CompareCode = int;

class ArithmData {
public:
  double value = 0.0;
  unsigned digits = 0; // 0: floating point; else fixed point with that many digits in the base
  int scale = 0;       // fixed: fraction digits in the base; float: significant digits
  bool decimal = true; // base 10, else base 2

  static const ArithmData Zero;

  ArithmData() = default;
  ArithmData(double v, unsigned d, int s, bool dec) : value(v), digits(d), scale(s), decimal(dec) {}

  static ArithmData CreateFixed(long n);
  static ArithmData CreateFloat(double x);

  bool IsDecimal() const { return decimal; }
  bool IsBinary() const { return !decimal; }
  bool IsFixed() const { return digits != 0; }
  bool IsFloat() const { return digits == 0; }
  unsigned GetPliPrecision() const { return IsFixed() ? digits : static_cast<unsigned>(scale); }
  unsigned GetPliScale() const { return IsFixed() ? static_cast<unsigned>(scale) : 0u; }

  // Cuts the digits beyond the precision; false when a fixed-point value overflowed (it is then
  // reduced modulo base^(digits - scale)).
  bool ForcePrecision();
  ArithmData ToDecimal() const;
  ArithmData ToBinary() const;

  String ToString() const;
  String ToCLString(int width) const;
  String ToPliString() const;
  // A new CL literal node of the value with its CL type; the caller owns both through the literal.
  krnl::CNode* ToCNode() const;

  int HashCode() const;
  int Weight() const;

private:
  static int FixedDigits(long n);
};

CompareCode RTCompare(const ArithmData& x, const ArithmData& y, bool strict);
// The raw orderings of the comparison operators: the values alone, exactly.
inline bool RTLess(const ArithmData& x, const ArithmData& y) {
  return x.value < y.value;
}
inline bool RTLessEqual(const ArithmData& x, const ArithmData& y) {
  return x.value <= y.value;
}
inline bool RTGreater(const ArithmData& x, const ArithmData& y) {
  return x.value > y.value;
}
inline bool RTGreaterEqual(const ArithmData& x, const ArithmData& y) {
  return x.value >= y.value;
}

// base^n by repeated squaring (n negative: the reciprocal).
long double IntPower(long double base, long n);
// Makes the exponent of a printed number ("1.5E+03") show at least minDigits digits.
String WidenExponent(const String& text, int minDigits);

} // namespace cl
