/*
 * Implements the CL constant, which carries a kind plus a number and a text payload, and converts
 * values into declared CL types. CreateFromType builds a constant whose digits, length or type
 * describe a declaration. The assign methods then replace only the value and force it into that
 * shape, and a value that does not fit turns the constant into not-a-constant. Comparison, hash
 * and weight pick the payload by kind and leave the other kinds to the base class. Ownership
 * matters at the pointer interfaces: Catch releases the reference it is given, and the creation
 * methods return new or pooled objects.
 */
#include "analysis/clarune/RunTime/RTConst.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include "analysis/clarune/RunTime/RTReport.h"
#include "analysis/engine/cl/ClNodes.h"

namespace cl {

using krnl::CclCHAR;
using krnl::CclDEC;
using krnl::CclINT;
using krnl::CclLGL;
using krnl::CclPTR;
using krnl::CclUINT;
using krnl::KindAs;

// Static constants, destroyed in the reverse order at unload.
const CLRTConst CLRTConst::TrueValue(StringData("1", stCharacter));
// False is the empty text, not '0', so code that reads a truth value must accept both this and the
// bit form.
const CLRTConst CLRTConst::FalseValue(StringData("", stCharacter));
const CLRTConst CLRTConst::NaNPrototype(ctNaN);
const CLRTConst CLRTConst::UndefPrototype(ctUndef);

namespace {
const Trace::TraceOption g_traceOption("CLRuntime|CLCPFlow|CLCP", nullptr, nullptr, 0, nullptr);
// Must stay below g_traceOption, which its constructor uses: objects in one source file are
// constructed in the order of their definitions.
CWriter_RTCN_CL_RTDump_1 g_constWriter;
} // namespace

const Trace::TraceOption& RuntimeTraceOption() {
  return g_traceOption;
}
CWriter_RTCN_CL_RTDump_1& RuntimeConstWriter() {
  return g_constWriter;
}

// ---- construction ---------------------------------------------------------------------------

CLRTConst& CLRTConst::operator=(const CLRTConst& other) {
  if (this == &other)
    return *this;
  RTConst::operator=(other);
  m_string = other.m_string;
  m_arith = other.m_arith;
  // Without this, a constant assigned from an unsigned one would start to accept negative numbers.
  m_unsigned = other.m_unsigned;
  return *this;
}

// A number that is not finite is not a CL value: it is made a not-a-constant value.
CLRTConst::CLRTConst(long n) : RTConst(ctArithmetic), m_arith(ArithmData::CreateFixed(n)) {}

// A plain double becomes a decimal floating-point number with 15 significant digits. Kind and
// payload repeat the same test so that they agree: a value that is not finite leaves an empty
// number behind.
CLRTConst::CLRTConst(double x)
    : RTConst(std::isfinite(x) ? ctArithmetic : ctNaN),
      m_arith(std::isfinite(x) ? ArithmData(x, 0, 15, true) : ArithmData()) {}

CLRTConst::CLRTConst(const ArithmData& number)
    : RTConst(std::isfinite(number.value) ? ctArithmetic : ctNaN),
      m_arith(std::isfinite(number.value) ? number : ArithmData()) {}

CLRTConst::CLRTConst(const StringData& text) : RTConst(ctString), m_string(text) {}

CLRTConst::CLRTConst(const String& text) : RTConst(ctString), m_string(text, stCharacter) {}

// The declared digits or length go with the payload. A constant that failed once therefore no
// longer has a shape to convert into, and later assignments through AssignConverted leave it not a
// constant.
void CLRTConst::BecomeNaN() {
  SetKind(ctNaN);
  m_string = StringData();
  m_arith = ArithmData();
}

// ---- virtual operations ---------------------------------------------------------------------

RTConst* CLRTConst::Clone() const {
  return new CLRTConst(*this);
}

bool CLRTConst::isTrue() const {
  // A logical variable holds '1' as a bit value.
  if (IsString() && m_string.IsBit())
    return m_string.text == String("1");
  return CompareTo(&TrueValue, false) == 1;
}
// The bit form needs its own test because its false is '0', while FalseValue is the empty text. A
// value can be neither true nor false, such as the bit string '11', so !isTrue() does not mean
// false.
bool CLRTConst::isFalse() const {
  if (IsString() && m_string.IsBit())
    return m_string.text == String("0");
  return CompareTo(&FalseValue, false) == 1;
}

void CLRTConst::BuildMemoryRepr(krnl::MemoryRepr& repr) const {
  if (IsArithmetic()) {
    // CL numbers have no memory image.
    RTReport(false, "RunTime\\RTArithmetic", 188, "false");
    repr = krnl::MemoryRepr(String());
  } else if (IsString()) {
    // Unlike the number case, this leaves repr as the caller passed it.
    RTReport(false, "RunTime\\RTMemory", 45, "false");
  } else {
    RTConst::BuildMemoryRepr(repr);
  }
}

int CLRTConst::GetMinSize(enConstType kind) const {
  return kind == ctPointer ? 128 : 0;
}

RTConst* CLRTConst::ReadMemory(unsigned offset, unsigned size, krnl::CType* type,
                               krnl::CNode*) const {
  // Only a read without a type goes through the memory image; a typed read is reported and
  // answered with a clone of a default constant.
  if (type) {
    RTReport(false, "RunTime\\RTMemory", 63, "false");
    return CLRTConst().Clone();
  }
  krnl::MemoryRepr image;
  BuildMemoryRepr(image);
  return RTConst::CreateNew(image.ReadBlock(offset, size));
}

krnl::CNode* CLRTConst::getCNode(bool) const {
  if (IsArithmetic())
    return m_arith.ToCNode();
  if (IsString())
    return m_string.ToCNode();
  // Pointers, blocks and unknown values have no literal, so callers must expect null.
  return nullptr;
}

long CLRTConst::GetFixedInt() const {
  // The 0 for other kinds looks like a real zero; callers that care must test the kind first.
  if (!IsArithmetic())
    return 0;
  double t = std::trunc(m_arith.value);
  // The value saturates instead of overflowing in the cast, and -3.7 gives -3. The negated tests
  // include the limits on purpose: with a 64-bit long, LONG_MAX rounds up to 2^63 as a double,
  // which the cast could not represent.
  if (!(t > static_cast<double>(LONG_MIN)))
    return LONG_MIN;
  if (!(t < static_cast<double>(LONG_MAX)))
    return LONG_MAX;
  return static_cast<long>(t);
}

String CLRTConst::ToString(enConstPrintType printType) {
  if (IsArithmetic()) {
    const char* format = printType == krnl::cptExponent ? "{ctArithmetic: %E}"
                         : printType == krnl::cptFixed  ? "{ctArithmetic: %f}"
                                                        : "{ctArithmetic: %G}";
    return krnl::Format(format, m_arith.value);
  }
  if (IsString())
    return krnl::Format("{ctString: '%s'}", m_string.text.c_str());
  return RTConst::ToString(printType);
}

bool CLRTConst::ToConstString(bool decorate, String& text) const {
  return RTConst::ToConstString(decorate, text);
}

CompareCode CLRTConst::CompareTo(const RTConst* other, bool strict) const {
  // The base class answers first, and only its -1, meaning undecided, lets the payloads be
  // compared. Differing kinds that it leaves open stay -1, as does another object that is not a
  // CLRTConst.
  CompareCode c = RTConst::CompareTo(other, strict);
  if (c != -1)
    return c;
  const auto* o = dynamic_cast<const CLRTConst*>(other);
  if (!o)
    return -1;
  if (IsArithmetic() && o->IsArithmetic())
    return RTCompare(m_arith, o->m_arith, strict);
  if (IsString() && o->IsString())
    return m_string.Equals(o->m_string, strict) ? 1 : 0;
  return -1;
}

int CLRTConst::MakeHashCode() const {
  // The kind is mixed in above the low eight bits, so a number and a text with the same payload
  // hash still get different codes.
  if (IsArithmetic())
    return (5 << 8) ^ m_arith.HashCode();
  if (IsString())
    return (6 << 8) ^ m_string.HashCode();
  return RTConst::MakeHashCode();
}

int CLRTConst::MakeWeight() const {
  if (IsArithmetic())
    return m_arith.Weight();
  if (IsString())
    return m_string.Weight();
  return RTConst::MakeWeight();
}

// ---- payloads -------------------------------------------------------------------------------

const ArithmData& CLRTConst::AsArithmetic() const {
  RTReport(IsArithmetic(), "RunTime\\RTConst.h", 98, "ct==ctArithmetic");
  return m_arith;
}
// Writing through this reference bypasses the finiteness test and ForcePrecision, so the caller
// must keep the number valid itself.
ArithmData& CLRTConst::AsArithmetic() {
  RTReport(IsArithmetic(), "RunTime\\RTConst.h", 98, "ct==ctArithmetic");
  return m_arith;
}
const StringData& CLRTConst::AsString() const {
  RTReport(IsString(), "RunTime\\RTConst.h", 104, "ct==ctString");
  return m_string;
}
StringData& CLRTConst::AsString() {
  RTReport(IsString(), "RunTime\\RTConst.h", 104, "ct==ctString");
  return m_string;
}

bool CLRTConst::IsZero() const {
  return IsArithmetic() && RTCompare(m_arith, ArithmData::Zero, false) == 1;
}

// ---- making and converting ------------------------------------------------------------------

CLRTConst CLRTConst::CopyOf(const RTConst* value) {
  if (!value)
    return CLRTConst(ctNaN);
  if (const auto* c = dynamic_cast<const CLRTConst*>(value))
    return *c;
  return CLRTConst(*value);
}

// Takes over the caller's reference. The copy must be made before Release, which may destroy the
// object, and the caller must not use the pointer afterwards. Null is accepted and gives not a
// constant.
CLRTConst CLRTConst::Catch(RTConst* value) {
  CLRTConst copy = CopyOf(value);
  if (value)
    value->Release();
  return copy;
}

// Returns a new object that the caller must take care of, never null: a type that is not handled
// gives not a constant. The max with 0 keeps a negative size from turning into a huge unsigned
// length.
CLRTConst* CLRTConst::CreateFromType(krnl::CType* type) {
  if (auto* t = KindAs<CclCHAR>(type))
    // A CL text variable always holds its declared length, padded with blanks.
    return new CLRTConst(
        StringData("", static_cast<unsigned>(std::max(0L, t->GetSize())), stCharacter, false));
  if (auto* t = KindAs<CclDEC>(type))
    return new CLRTConst(ArithmData(0.0, static_cast<unsigned>(std::max(0L, t->GetDigits())),
                                    static_cast<int>(t->GetDecimals()), true));
  // The digit counts leave out the sign bit: 31 for four bytes, 63 for eight, and 15 for any other
  // size.
  if (auto* t = KindAs<CclINT>(type))
    return new CLRTConst(ArithmData(0.0,
                                    t->GetSize() == 8   ? 63
                                    : t->GetSize() == 4 ? 31
                                                        : 15,
                                    0, false));
  if (auto* t = KindAs<CclUINT>(type)) {
    // An unsigned integer holds its whole unsigned range: 16 or 32 binary digits.
    auto* c = new CLRTConst(ArithmData(0.0,
                                       t->GetSize() == 8   ? 64
                                       : t->GetSize() == 4 ? 32
                                                           : 16,
                                       0, false));
    // The digit count alone does not forbid negative numbers; this mark makes AssignNumber and
    // AssignText refuse them.
    c->m_unsigned = true;
    return c;
  }
  if (KindAs<CclLGL>(type))
    return new CLRTConst(StringData("0", 1, stBit, false));
  if (KindAs<CclPTR>(type))
    return new CLRTConst(PointerData::NULLP);
  return new CLRTConst(ctNaN);
}

RTConst* CLRTConst::CreateFromCNode(krnl::CNode* node) {
  if (!node)
    return RTConst::GetNaN();
  if (krnl::IsElementaryClType(node))
    return RTConst::MakeUnique(CreateFromType(static_cast<krnl::CType*>(node)));
  if (auto* literal = KindAs<krnl::CclConst>(node)) {
    krnl::CclType* type = literal->GetExprType();
    if (!type)
      return RTConst::GetNaN();
    // The literal's type sets the shape and its text then fills it. The value must be complete
    // before MakeUnique, since the pool tells constants apart by value.
    CLRTConst* c = CreateFromType(type);
    c->AssignText(literal->GetValue(), true);
    return RTConst::MakeUnique(c);
  }
  return RTConst::GetNaN();
}

RTConst* CLRTConst::ConvertToType(RTConst* target, RTConst* value) {
  // The value's reference is released even when the target turns out to have the wrong class. The
  // target is changed in place and returned, so it must not be a constant that others still read.
  CLRTConst v = Catch(value);
  auto* t = dynamic_cast<CLRTConst*>(target);
  RTReport(t != nullptr, "RunTime\\RTConst", 300, "target is a CL constant");
  if (t)
    t->AssignConverted(v);
  return target;
}

CLRTConst CLRTConst::ConvertToType(const CLRTConst& target, const CLRTConst& value) {
  // Here the target only supplies the declared shape: the copy is changed and the caller's
  // constant stays as it was.
  CLRTConst t = target;
  t.AssignConverted(value);
  return t;
}

void CLRTConst::AssignConverted(const CLRTConst& value) {
  // This switch looks at the kind of the incoming value; the methods it calls look at the kind of
  // the target.
  switch (value.getType()) {
  case ctPointer:
    if (IsPointer())
      SetPointer(value.GetPointer());
    else
      BecomeNaN();
    break;
  case ctArithmetic:
    AssignNumber(value.m_arith);
    break;
  case ctString:
    AssignText(value.m_string.text, false);
    break;
  // Undefined values and blocks end here too, so an undefined source does not stay undefined after
  // a conversion.
  default:
    BecomeNaN();
    break;
  }
}

void CLRTConst::AssignNumber(const ArithmData& n) {
  if (!std::isfinite(n.value))
    return BecomeNaN();
  if (IsArithmetic()) {
    if (m_unsigned && n.value < 0)
      return BecomeNaN();
    // Only the value is replaced; digits and scale remain the declared ones. With 5 digits and 2
    // fraction digits, 12.345 is cut to 12.34, while 1234.5 needs four integer digits where three
    // fit and makes the constant not a constant.
    m_arith.value = n.value;
    if (!m_arith.ForcePrecision())
      BecomeNaN();
  } else if (IsString()) {
    if (m_string.type == stBit) {
      // The small threshold makes tiny remainders count as false: 0.000001 gives '0', 0.5 gives
      // '1'.
      m_string.text = std::fabs(n.value) > 0.00001 ? "1" : "0";
    } else {
      // CL texts are at most 32767 bytes; the bound keeps the width a sane format width.
      m_string.text = n.ToCLString(static_cast<int>(std::min(m_string.length, 65535u)));
      if (!m_string.ForceFormat(false))
        BecomeNaN();
    }
  } else {
    BecomeNaN();
  }
}

void CLRTConst::AssignText(const String& text, bool decorated) {
  if (IsArithmetic()) {
    // atof does not report bad text: 'ABC' gives 0 and '12AB' gives 12, so such text becomes a
    // number rather than not a constant.
    const double v = std::atof(text.c_str());
    if (!std::isfinite(v) || (m_unsigned && v < 0))
      return BecomeNaN();
    m_arith.value = v;
    if (!m_arith.ForcePrecision())
      BecomeNaN();
  } else if (IsString()) {
    // A literal's text is undecorated before use, because atof would stop at a leading quote and
    // read the bit as 0.
    const String t = decorated ? StringData::UnDecorate(text) : text;
    if (m_string.type == stBit) {
      m_string.text = std::atof(t.c_str()) == 0 ? "0" : "1";
    } else {
      m_string.text = t;
      if (!m_string.ForceFormat(false))
        BecomeNaN();
    }
  } else {
    BecomeNaN();
  }
}

// ---- trace record ---------------------------------------------------------------------------

CWriter_RTCN_CL_RTDump_1::CWriter_RTCN_CL_RTDump_1()
    : Trace::TraceObjectWriter(Trace::Tag("RTCN"), g_traceOption, 1) {}

bool CWriter_RTCN_CL_RTDump_1::Write(krnl::BinFile& out, const void* object) {
  const auto* value = static_cast<const RTConst*>(object);
  // Nothing is written before these tests have passed, so a false result leaves no partial record.
  if (!value || (value->getType() != ctArithmetic && value->getType() != ctString))
    return false;
  const auto* c = dynamic_cast<const CLRTConst*>(value);
  if (!c)
    return false;
  // A reader depends on this order: kind and pool flag as shorts, hash and weight, then either the
  // number or the text.
  out << static_cast<short>(c->getType()) << static_cast<short>(c->IsUnique() ? 1 : 0)
      << c->HashCode() << c->Weight();
  if (c->IsArithmetic()) {
    out << c->AsArithmetic().value;
  } else {
    const String& text = c->AsString().text;
    // The length goes before the bytes because they are written without a terminator.
    out << static_cast<int>(c->AsString().type) << static_cast<unsigned>(text.size());
    out.Write(text.c_str(), text.size());
  }
  return true;
}

} // namespace cl
