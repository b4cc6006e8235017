/*
 * Gives constants their RPG behaviour on top of the engine's RTConst. The kind kept in the base
 * tells which payload counts, m_arith for a number or m_string for a text; printing, hashing,
 * weighing and the memory image look at the kind first and leave other kinds to the base.
 * Constants owned by the engine come in through CopyOf and Catch. ConstConverter then puts a value
 * into a declared form, and both literals and texts read back from memory go through it. The trace
 * writer at the end records numbers and texts.
 */
#include "analysis/mordavel/RunTime/RTConst.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include "analysis/mordavel/RunTime/RTMemory.h"
#include "analysis/mordavel/RunTime/RTReport.h"

namespace rpg {

// Static constants, destroyed in the reverse order at unload.
const RPGRTConst RPGRTConst::TrueValue(StringData("1", 1, StringData::dtCharacter, false));
const RPGRTConst RPGRTConst::FalseValue(StringData("0", 1, StringData::dtCharacter, false));
const RPGRTConst RPGRTConst::NaNPrototype(ctNaN);
const RPGRTConst RPGRTConst::UndefPrototype(ctUndef);
const String kInzPrefix("_inz_");

namespace {
// Must stay defined ahead of g_constWriter, whose constructor takes this option: statics here are
// built in the order of their definitions.
const Trace::TraceOption g_traceOption("Mordavel|RPGCPFlow|RPGCP", nullptr, nullptr, 0, nullptr);
CWriter_RTCN_RPG_RTDump_1 g_constWriter;
} // namespace

const Trace::TraceOption& RuntimeTraceOption() {
  return g_traceOption;
}
CWriter_RTCN_RPG_RTDump_1& RuntimeConstWriter() {
  return g_constWriter;
}

// ---- construction ---------------------------------------------------------------------------

RPGRTConst& RPGRTConst::operator=(const RPGRTConst& other) {
  if (this == &other)
    return *this;
  // The base part carries the kind, so it has to be assigned together with the payloads. Both
  // payloads are copied whatever the kind, which leaves no stale number or text behind.
  RTConst::operator=(other);
  m_string = other.m_string;
  m_arith = other.m_arith;
  return *this;
}

RPGRTConst::RPGRTConst(const ArithmData& number)
    : RTConst(std::isfinite(number.value) ? ctArithmetic : ctNaN) {
  // The base was built from the same test, so kind and payload agree: an infinite value gives
  // ctNaN and leaves m_arith at its default.
  if (std::isfinite(number.value))
    m_arith = number;
}

RPGRTConst::RPGRTConst(const StringData& text) : RTConst(ctString), m_string(text) {}

RPGRTConst RPGRTConst::CopyOf(const RTConst* value) {
  if (!value)
    return RPGRTConst(ctNaN);
  // A constant of the engine's own class has no RPG payload; for it only the base part is copied,
  // and number and text stay at their defaults.
  if (const auto* c = dynamic_cast<const RPGRTConst*>(value))
    return *c;
  return RPGRTConst(*value);
}

RPGRTConst RPGRTConst::Catch(RTConst* value) {
  // The copy is taken before Release, because value must not be touched once its reference is
  // given up.
  RPGRTConst copy = CopyOf(value);
  if (value)
    value->Release();
  return copy;
}

// ---- virtual operations ---------------------------------------------------------------------

RTConst* RPGRTConst::Clone() const {
  return new RPGRTConst(*this);
}

// Not the opposite of isFalse: a text such as "11" and a value of any kind but number or text
// answer false to both, so a caller must ask the one it means.
bool RPGRTConst::isTrue() const {
  if (IsString())
    return m_string.text == String("1");
  if (IsArithmetic())
    return m_arith.value > 0;
  return false;
}

bool RPGRTConst::isFalse() const {
  if (IsString())
    return m_string.text == String("0") || m_string.text.empty();
  if (IsArithmetic())
    return m_arith.value <= 0;
  return false;
}

void RPGRTConst::BuildMemoryRepr(MemoryRepr& repr) const {
  if (IsArithmetic())
    repr = m_arith.ToMemoryRepr();
  else if (IsString())
    repr = StringToMemoryRepr(m_string);
  else
    RTConst::BuildMemoryRepr(repr);
}

// The answer depends only on the kind asked about, not on this value; 0 is given for kinds without
// a case.
int RPGRTConst::GetMinSize(enConstType kind) const {
  switch (static_cast<int>(kind)) {
  case 3:
  case 8:
    return 32;
  case 7:
    return 64;
  default:
    return 0;
  }
}

// Cuts toward zero, so -2.7 gives -2, and holds results at the ends of long. A value that is not a
// number also gives 0, so a 0 here does not prove a numeric zero; IsZero does.
long RPGRTConst::GetFixedInt() const {
  if (!IsArithmetic())
    return 0;
  const double t = std::trunc(m_arith.value);
  if (!(t > static_cast<double>(LONG_MIN)))
    return LONG_MIN;
  // Where long has 64 bits, LONG_MAX becomes 2^63 as a double, one more than long can hold. The
  // strict comparison keeps that value away from the cast, which would be undefined for it.
  if (!(t < static_cast<double>(LONG_MAX)))
    return LONG_MAX;
  return static_cast<long>(t);
}

String RPGRTConst::ToString(enConstPrintType printType) {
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

// Answers 1 for equal, 0 for different and -1 when neither this method nor the base can decide, as
// for a number against a text. Texts are compared without blank padding, so "AB" and "AB " differ
// here although RPG's own relation treats them as equal.
krnl::CompareCode RPGRTConst::CompareTo(const RTConst* other, bool strict) const {
  const krnl::CompareCode c = RTConst::CompareTo(other, strict);
  if (c != -1)
    return c;
  const auto* o = dynamic_cast<const RPGRTConst*>(other);
  if (!o)
    return -1;
  if (IsArithmetic() && o->IsArithmetic())
    return RTCompare(m_arith, o->m_arith, strict);
  if (IsString() && o->IsString()) {
    const StringData& a = m_string;
    const StringData& b = o->m_string;
    if (a.type != b.type || a.text != b.text)
      return 0;
    // Strict comparison also looks at the declared form: "AB" in a fixed length of 2 differs from
    // "AB" in a fixed length of 5. Two varying texts stay equal whatever their declared lengths.
    if (strict && (a.varying != b.varying || (!a.varying && a.length != b.length)))
      return 0;
    return 1;
  }
  return -1;
}

// The constants 1280 and 1536 mixed in keep a number and a text apart when their payload hashes
// coincide.
int RPGRTConst::MakeHashCode() const {
  if (IsArithmetic())
    return (5 << 8) ^ m_arith.HashCode();
  if (IsString())
    return (6 << 8) ^ m_string.HashCode();
  return RTConst::MakeHashCode();
}

int RPGRTConst::MakeWeight() const {
  if (IsArithmetic())
    return m_arith.Weight();
  if (IsString())
    return m_string.Weight();
  return RTConst::MakeWeight();
}

// ---- payloads -------------------------------------------------------------------------------

const ArithmData& RPGRTConst::AsArithmetic() const {
  RTReport(IsArithmetic(), "RTConst", 98, "ct==ctArithmetic");
  return m_arith;
}
// Writing through this reference changes neither the kind nor repeats the constructor's test for a
// finite value; the writer has to see to both.
ArithmData& RPGRTConst::AsArithmetic() {
  RTReport(IsArithmetic(), "RTConst", 98, "ct==ctArithmetic");
  return m_arith;
}
const StringData& RPGRTConst::AsString() const {
  RTReport(IsString(), "RTConst", 104, "ct==ctString");
  return m_string;
}
StringData& RPGRTConst::AsString() {
  RTReport(IsString(), "RTConst", 104, "ct==ctString");
  return m_string;
}

bool RPGRTConst::IsZero() const {
  return IsArithmetic() && m_arith.value == 0;
}

// ---- conversion -----------------------------------------------------------------------------

namespace {

// A number put into the form of a declared number: cut to its scale; not a constant when it
// does not fit (RPG ends an assignment that overflows with an error, it does not wrap).
RPGRTConst IntoNumber(const RPGRTConst& target, double value) {
  // Starting from a copy of the target keeps its kind of number, precision and scale; only the
  // value is replaced.
  RPGRTConst r = target;
  ArithmData& a = r.AsArithmetic();
  a.value = value;
  a.CutToScale();
  // Tested after the cut, so that the value judged is the one that would be stored.
  if (!a.Fits())
    return RPGRTConst::CreateNaN();
  // Scale 7 is what FromRpgType gives a float of length 4. Its value is rounded to single
  // precision, so 0.1 becomes about 0.100000001.
  if (a.IsFloat() && a.scale == 7)
    a.value = static_cast<float>(a.value);
  return r;
}

// A whole text read as a decimal number; false when it is empty, has characters left over or is
// not a finite number.
bool ReadNumber(const String& text, double& value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  value = std::strtod(begin, &end);
  // strtod stops at the first character it cannot use, so "12A" and "12 " are refused here, while
  // leading blanks pass. It also accepts "inf" and "nan", which the finite test below turns away.
  if (end == begin || static_cast<size_t>(end - begin) != text.size())
    return false;
  return std::isfinite(value);
}

} // namespace

// The target's kind chooses the branch, and a copy of it supplies the form of a number or text
// result. The source must not be null and must outlive the converter, which keeps only a pointer
// to it.
RPGRTConst ConstConverter::Convert() const {
  const RPGRTConst& source = *m_source;
  switch (m_target.getType()) {
  case ctArithmetic:
    if (source.IsArithmetic())
      return IntoNumber(m_target, source.AsArithmetic().value);
    if (source.IsString()) {
      const String& text = source.AsString().text;
      if (text.empty())
        return RPGRTConst();
      double v = 0;
      if (!ReadNumber(text, v))
        return RPGRTConst::CreateNaN();
      return IntoNumber(m_target, v);
    }
    return RPGRTConst();
  case ctString:
    if (source.IsArithmetic()) {
      const double a = std::floor(std::fabs(source.AsArithmetic().value));
      // Sign and fraction are already gone, so -5.7 counts as 5. The largest number accepted is
      // 4294967294, which keeps the cast to 32 bits in range.
      if (!(a < 4294967295.0))
        return RPGRTConst();
      auto x = static_cast<uint32_t>(a);
      RPGRTConst r = m_target;
      StringData& s = r.AsString();
      // As many bits as the target's text has characters; a target not yet holding a text
      // takes its declared length.
      size_t n = s.text.len();
      if (n == 0)
        n = s.length;
      std::string bits(n, '0');
      // Fills from the right, lowest bit last in the text: 5 gives "00000101" in eight characters.
      // With only two characters it gives "01", the higher bits being dropped.
      for (size_t i = n; i-- > 0 && x; x >>= 1)
        if (x & 1u)
          bits[i] = '1';
      s.text = String(std::move(bits));
      return r;
    }
    if (source.IsString()) {
      RPGRTConst r = m_target;
      // The text is neither cut nor padded to the target's declared length; StringToMemoryRepr
      // does that when the image is built.
      r.AsString().text = source.AsString().text;
      return r;
    }
    return RPGRTConst();
  case ctBlock:
    return source;
  default:
    return RPGRTConst();
  }
}

// ---- trace record ---------------------------------------------------------------------------

CWriter_RTCN_RPG_RTDump_1::CWriter_RTCN_RPG_RTDump_1()
    : Trace::TraceObjectWriter(Trace::Tag("RTCN"), g_traceOption, 1) {}

// The object must be passed as a pointer to RTConst, since the cast from void cannot check it.
// False means that nothing has been written.
bool CWriter_RTCN_RPG_RTDump_1::Write(krnl::BinFile& out, const void* object) {
  const auto* value = static_cast<const RTConst*>(object);
  if (!value || (value->getType() != ctArithmetic && value->getType() != ctString))
    return false;
  const auto* c = dynamic_cast<const RPGRTConst*>(value);
  if (!c)
    return false;
  out << static_cast<short>(c->getType()) << static_cast<short>(c->IsUnique() ? 1 : 0)
      << c->HashCode() << c->Weight();
  if (c->IsArithmetic()) {
    out << c->AsArithmetic().value;
  } else {
    const String& text = c->AsString().text;
    // The byte count goes ahead of the text, so its end does not depend on a terminating
    // character.
    out << 0 << static_cast<unsigned>(text.size());
    out.Write(text.c_str(), text.size());
  }
  return true;
}

} // namespace rpg
