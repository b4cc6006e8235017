// The RPG runtime constant: the abstract value of every RPG variable, expression result and
// literal in constant propagation. A number (ArithmData) or a text (StringData) on top of the
// engine's constant kinds, with the RPG rules for making values from types and literals, for
// converting a value into the form of a declared type, and for comparing, hashing, printing and
// tracing values.
//
// Truth: a comparison gives TrueValue ('1') or FalseValue ('0'), the indicator values; a text is
// true when it is '1' and false when it is '0' or empty, a number true when above 0.
#pragma once

#include <algorithm>

#include "analysis/engine/dfa/RTConst.h"
#include "analysis/engine/kernel/Trace.h"
#include "analysis/mordavel/RunTime/RTArithmetic.h"
#include "analysis/mordavel/RunTime/StringData.h"

namespace krnl {
class CrpgConst;
class CrpgCharacterType;
} // namespace krnl

namespace rpg {

using krnl::AliasData;
using krnl::CNode;
using krnl::CType;
using krnl::ctArithmetic;
using krnl::ctBlock;
using krnl::ctNaN;
using krnl::ctString;
using krnl::ctUndef;
using krnl::enConstPrintType;
using krnl::enConstType;
using krnl::MemoryRepr;
using krnl::PointerData;
using krnl::RTConst;

class RPGRTConst : public RTConst {
public:
  static const RPGRTConst TrueValue;  // the character text "1"
  static const RPGRTConst FalseValue; // the character text "0"
  // The prototypes of the RPG constant pool.
  static const RPGRTConst NaNPrototype;
  static const RPGRTConst UndefPrototype;

  RPGRTConst() = default; // not a constant
  explicit RPGRTConst(enConstType kind) : RTConst(kind) {}
  explicit RPGRTConst(const PointerData& pointer) : RTConst(pointer) {}
  explicit RPGRTConst(const AliasData& alias) : RTConst(alias) {}
  explicit RPGRTConst(const MemoryRepr& block) : RTConst(block) {}
  RPGRTConst(const RPGRTConst& other) = default;
  RPGRTConst& operator=(const RPGRTConst& other);
  // A number that is not finite is not a constant.
  explicit RPGRTConst(const ArithmData& number);
  explicit RPGRTConst(const StringData& text);
  explicit RPGRTConst(const String& text) : RPGRTConst(StringData(text)) {}
  explicit RPGRTConst(const char* text) : RPGRTConst(StringData(String(text))) {}
  RPGRTConst(const String& text, unsigned length, StringData::DataType type, bool varying)
      : RPGRTConst(StringData(text, length, type, varying)) {}
  RPGRTConst(const String& text, unsigned length, krnl::CrpgCharacterType* type, bool varying)
      : RPGRTConst(StringData(text, length, type, varying)) {}
  RPGRTConst(double value, int precision, int scale)
      : RPGRTConst(ArithmData(value, static_cast<unsigned>(std::max(precision, 0)), scale)) {}
  explicit RPGRTConst(long n) : RPGRTConst(ArithmData::CreateFixed(n)) {}
  explicit RPGRTConst(int n) : RPGRTConst(static_cast<long>(n)) {}
  explicit RPGRTConst(double v) : RPGRTConst(ArithmData::CreateFloat(v)) {}

  ~RPGRTConst() override = default;
  RTConst* Clone() const override;
  bool isTrue() const override;
  bool isFalse() const override;
  void BuildMemoryRepr(MemoryRepr& repr) const override;
  int GetMinSize(enConstType kind) const override;
  RTConst* ReadMemory(unsigned offset, unsigned length, CType* type, CNode* node) const override;
  CNode* getCNode(bool decorate) const override;
  long GetFixedInt() const override;
  String ToString(enConstPrintType printType = krnl::cptDefault) override;
  krnl::CompareCode CompareTo(const RTConst* other, bool strict) const override;
  int MakeHashCode() const override;
  int MakeWeight() const override;

  bool IsArithmetic() const { return getType() == ctArithmetic; }
  bool IsString() const { return getType() == ctString; }
  // The payloads; asking for the one of another kind is reported and answers the part at hand.
  const ArithmData& AsArithmetic() const;
  ArithmData& AsArithmetic();
  const StringData& AsString() const;
  StringData& AsString();
  // A number whose value is 0, whatever its scale.
  bool IsZero() const;

  static const RPGRTConst& CreateTrue() { return TrueValue; }
  static const RPGRTConst& CreateFalse() { return FalseValue; }
  static RPGRTConst CreateNaN() { return RPGRTConst(ctNaN); }
  static RPGRTConst CreateUndef() { return RPGRTConst(ctUndef); }
  // A copy of a constant that the engine handed over; its reference is released. Null gives a
  // not-a-constant value.
  static RPGRTConst Catch(RTConst* value);
  // A copy of a constant that stays the caller's.
  static RPGRTConst CopyOf(const RTConst* value);

  // The empty form of a declared type: a number or text of the type's form without a value, a
  // block for data structures and procedure specifiers, else not a constant.
  static RPGRTConst CreateFromRpgType(CType* type);
  // The value of a literal node converted into its type.
  static RPGRTConst CreateFromRpgConst(krnl::CrpgConst* literal);
  // The pooled value of a literal node; the pool's not-a-constant value for any other node.
  static RTConst* CreateFromCNode(CNode* node);
  // The value a field of a type starts with (numbers 0, texts blanks), else not a constant.
  static RPGRTConst DefaultValue(CType* type);

private:
  explicit RPGRTConst(const RTConst& base) : RTConst(base) {}
  StringData m_string;
  ArithmData m_arith;
};

// Converts a value into the form of a declared type, carried by a target constant of that type.
class ConstConverter {
public:
  ConstConverter(krnl::CrpgConst* literal, const RPGRTConst* source, const RPGRTConst& target)
      : m_literal(literal), m_source(source), m_target(target) {}
  RPGRTConst Convert() const;

private:
  krnl::CrpgConst* m_literal;
  const RPGRTConst* m_source;
  RPGRTConst m_target;
};

// The "RTCN" trace record of an RPG constant.
class CWriter_RTCN_RPG_RTDump_1 : public Trace::TraceObjectWriter {
public:
  CWriter_RTCN_RPG_RTDump_1();
  bool Write(krnl::BinFile& out, const void* object) override;
};

// The trace option and writer registered when the library loads.
const Trace::TraceOption& RuntimeTraceOption();
CWriter_RTCN_RPG_RTDump_1& RuntimeConstWriter();
// The prefix of the variables that hold the initial values RESET brings back.
extern const String kInzPrefix;

} // namespace rpg
