// The CL runtime constant: the abstract value of every CL variable, expression result and
// declaration value in constant propagation. A number (ArithmData) or a text (StringData) on top
// of the engine's constant kinds, with the CL rules for making values from types and literals, for
// converting a value into a declared type, and for comparing, hashing and printing values.
#pragma once

#include "analysis/clarune/RunTime/RTArithmetic.h"
#include "analysis/clarune/RunTime/StringData.h"
#include "analysis/engine/dfa/RTConst.h"
#include "analysis/engine/kernel/Trace.h"

namespace cl {

using krnl::AliasData;
using krnl::CompareCode;
using krnl::ctArithmetic;
using krnl::ctNaN;
using krnl::ctPointer;
using krnl::ctString;
using krnl::ctUndef;
using krnl::enConstPrintType;
using krnl::enConstType;
using krnl::PointerData;
using krnl::RTConst;

class CLRTConst : public RTConst {
public:
  static const CLRTConst TrueValue;  // the character text "1"
  static const CLRTConst FalseValue; // the empty character text
  // The prototypes of the CL constant pool.
  static const CLRTConst NaNPrototype;
  static const CLRTConst UndefPrototype;

  CLRTConst() = default;
  explicit CLRTConst(enConstType kind) : RTConst(kind) {}
  CLRTConst(const CLRTConst& other) = default;
  CLRTConst& operator=(const CLRTConst& other);
  explicit CLRTConst(long n);
  explicit CLRTConst(int n) : CLRTConst(static_cast<long>(n)) {}
  explicit CLRTConst(double x);
  explicit CLRTConst(const ArithmData& number);
  explicit CLRTConst(const StringData& text);
  explicit CLRTConst(const String& text);
  explicit CLRTConst(const char* text) : CLRTConst(String(text)) {}
  explicit CLRTConst(const PointerData& pointer) : RTConst(pointer) {}
  explicit CLRTConst(const AliasData& alias) : RTConst(alias) {}

  ~CLRTConst() override = default;
  RTConst* Clone() const override;
  bool isTrue() const override;
  bool isFalse() const override;
  void BuildMemoryRepr(krnl::MemoryRepr& repr) const override;
  int GetMinSize(enConstType kind) const override;
  RTConst* ReadMemory(unsigned offset, unsigned size, krnl::CType* type,
                      krnl::CNode* node) const override;
  krnl::CNode* getCNode(bool decorate) const override;
  long GetFixedInt() const override;
  String ToString(enConstPrintType printType = krnl::cptDefault) override;
  bool ToConstString(bool decorate, String& text) const override;
  CompareCode CompareTo(const RTConst* other, bool strict) const override;
  int MakeHashCode() const override;
  int MakeWeight() const override;

  // The payloads; asking for the one of another kind is reported and answers the part at hand.
  const ArithmData& AsArithmetic() const;
  ArithmData& AsArithmetic();
  const StringData& AsString() const;
  StringData& AsString();
  bool IsArithmetic() const { return getType() == ctArithmetic; }
  bool IsString() const { return getType() == ctString; }
  bool IsZero() const;
  // A *UINT target: negative values do not fit it.
  bool IsUnsignedTarget() const { return m_unsigned; }

  static const CLRTConst& CreateTrue() { return TrueValue; }
  static const CLRTConst& CreateFalse() { return FalseValue; }
  static CLRTConst CreateNaN() { return CLRTConst(ctNaN); }
  static CLRTConst CreateUndef() { return CLRTConst(ctUndef); }
  // A copy of a constant that the engine handed over; its reference is released. Null gives a
  // not-a-constant value.
  static CLRTConst Catch(RTConst* value);
  // A copy of a constant that stays the caller's.
  static CLRTConst CopyOf(const RTConst* value);
  // A new constant (owned by the caller) for a CL type: the value a variable of it starts with.
  static CLRTConst* CreateFromType(krnl::CType* type);
  // A pooled constant for a CL type or literal node.
  static RTConst* CreateFromCNode(krnl::CNode* node);
  // Stores value (taken over: released) into target, a fresh constant of a declared type, by the
  // CL assignment rule; returns target.
  static RTConst* ConvertToType(RTConst* target, RTConst* value);
  // The same on values: value converted into a copy of target.
  static CLRTConst ConvertToType(const CLRTConst& target, const CLRTConst& value);

  // The assignment rule into this constant.
  void AssignConverted(const CLRTConst& value);

private:
  explicit CLRTConst(const RTConst& base) : RTConst(base) {}
  void BecomeNaN();
  void AssignNumber(const ArithmData& n);
  void AssignText(const String& text, bool decorated);

  StringData m_string;
  ArithmData m_arith;
  bool m_unsigned = false;
};

// The "RTCN" trace record of a CL constant.
class CWriter_RTCN_CL_RTDump_1 : public Trace::TraceObjectWriter {
public:
  CWriter_RTCN_CL_RTDump_1();
  bool Write(krnl::BinFile& out, const void* object) override;
};

// The trace option and writer registered when the library loads.
const Trace::TraceOption& RuntimeTraceOption();
CWriter_RTCN_CL_RTDump_1& RuntimeConstWriter();

} // namespace cl
