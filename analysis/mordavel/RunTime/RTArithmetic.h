// The number of an arithmetic RPG constant: its value with the numeric kind, precision and scale
// that its declaration or the operator rules gave it; its storage size, the literal node and text
// of the value, and the pool's comparison, hash and weight.
//
// Numeric kinds follow the numeric format marks of the RPG node library (mark - 28):
//   0 binary (B), 1 float (F), 2 integer (I), 3 packed (P), 4 unsigned (U), 5 zoned (S).
// A number that no declared type gave (a literal's own value, an operator's result) is packed, as
// RPG's intermediate decimal results are; a floating one is float.
#pragma once

#include "analysis/engine/dfa/RTConst.h"
#include "analysis/engine/kernel/Node.h"
#include "analysis/engine/kernel/String.h"

namespace krnl {
class CrpgNumericType;
}

namespace rpg {

using krnl::CompareCode;
using krnl::String;

enum NumericKind { nkBinary = 0, nkFloat = 1, nkInteger = 2, nkPacked = 3, nkUnsigned = 4,
                   nkZoned = 5 };

class ArithmData {
public:
  int kind = nkPacked;    // numeric kind (above)
  unsigned precision = 0; // digits; 0 means a floating value
  int scale = 0; // fixed: decimal positions; floating: significant digits its text shows
  double value = 0.0;

  // A floating 0 with scale 0.
  static const ArithmData Zero;

  ArithmData() = default;
  ArithmData(double v, unsigned p, int s) { setData(v, p, s); }
  void setData(double v, unsigned p, int s);

  bool IsFloat() const { return precision == 0; }
  bool IsFixed() const { return precision != 0; }
  // The precision of a fixed value, the scale of a floating one.
  unsigned GetPrecision() const { return IsFixed() ? precision : static_cast<unsigned>(scale); }
  // The scale of a fixed value, 0 for a floating one.
  int GetScale() const { return IsFixed() ? scale : 0; }

  static ArithmData CreateFixed(long n);
  static ArithmData CreateFloat(double v);
  // 1 for 0, else the number of decimal digits of the magnitude.
  static unsigned FixedDigits(long n);

  // Bytes of storage of a field of this kind and precision (0 when the format has none).
  unsigned Size() const;
  // The largest precision of the format.
  unsigned MaxPrecision() const;
  int Weight() const { return static_cast<int>(Size()); }

  // Whether the value fits the declared form: a finite value whose integer digits the precision
  // holds (the byte range for integer kinds, the single range for a 4-byte float).
  bool Fits() const;
  // Cuts the digits beyond the scale of a fixed value (toward zero, as RPG assigns without
  // half-adjust).
  void CutToScale();

  int HashCode() const;
  String ToString() const;
  // A new literal node of the value; the caller owns it.
  krnl::CNode* ToCNode() const;
  // Numbers have no byte image in this runtime: an empty image.
  krnl::MemoryRepr ToMemoryRepr() const { return krnl::MemoryRepr(String()); }

  static ArithmData FromRpgType(krnl::CrpgNumericType* type);
  // A floating 0, whatever the type.
  static ArithmData DefaultValue(krnl::CrpgNumericType* type);
};

// Identity of two numbers for the constant pool: equal within the precision of their types and
// of the same scale (and, strictly, the same precision).
CompareCode RTCompare(const ArithmData& a, const ArithmData& b, bool strict);

// The order of two numbers by value, as RPG compares them whatever their precisions and scales:
// -1, 0 or 1; 2 when they cannot be ordered (a value that is not finite).
int RTCompareValues(const ArithmData& a, const ArithmData& b);

// 10^n by repeated squaring (n negative: the reciprocal).
long double Power10(long n);

} // namespace rpg
