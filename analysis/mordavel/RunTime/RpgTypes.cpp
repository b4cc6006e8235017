// The constants of RPG types and literal nodes: the form of a declared type, the value a field
// starts with, literal values, the literal node of a value and reading typed values out of a
// value's memory image.
#include <cmath>
#include <cstdlib>

#include "analysis/engine/kernel/Storage.h"
#include "analysis/mordavel/NodeCasts.h"
#include "analysis/mordavel/RunTime/RTConst.h"
#include "analysis/mordavel/RunTime/RTMemory.h"
#include "analysis/mordavel/RunTime/RTReport.h"

namespace rpg {

using krnl::CrpgCharacterFormat;
using krnl::CrpgCharacterType;
using krnl::CrpgConst;
using krnl::CrpgNumericType;

// ---- numbers --------------------------------------------------------------------------------

ArithmData ArithmData::FromRpgType(CrpgNumericType* type) {
  ArithmData a;
  const int mark = RpgMarkOf(type);
  if (mark >= 28 && mark <= 33)
    a.kind = mark - 28;
  const long length = type ? type->GetLength() : 0;
  if (a.kind == nkFloat) {
    a.precision = 0;
    if (length == 4) {
      a.scale = 7;
    } else if (length == 8) {
      a.scale = 15;
    } else {
      RTReport(false, "RTArithmetic", 251, "0");
      a.scale = 15; // shown as a double
    }
  } else {
    a.precision = static_cast<unsigned>(std::max(0L, length));
    a.scale = type ? static_cast<int>(type->GetDecimalPositions()) : 0;
  }
  a.value = 0;
  return a;
}

ArithmData ArithmData::DefaultValue(CrpgNumericType* type) {
  // A zero of the field's own form, so that what is later fitted into it is cut to its digits.
  return FromRpgType(type);
}

krnl::CNode* ArithmData::ToCNode() const {
  auto* literal = new CrpgConst();
  literal->SetType(IsFloat() ? krnl::rctFloat : krnl::rctDecimal);
  literal->SetValue(ToString());
  return literal;
}

// ---- texts ----------------------------------------------------------------------------------

namespace {
StringData::DataType DataTypeOf(const krnl::CNode* type) {
  switch (RpgMarkOf(type)) {
  case mBitStringFormat:
    return StringData::dtBit;
  case mGraphicFormat:
    return StringData::dtGraphic;
  case mUCS2Format:
    return StringData::dtUCS2;
  default:
    return StringData::dtCharacter;
  }
}

krnl::RpgDataKind DataKindOf(const krnl::CNode* type) {
  const auto* f = krnl::RpgAs<CrpgCharacterFormat>(type);
  return f ? f->GetDataKind() : krnl::rdkCharacter;
}
} // namespace

StringData::StringData(const String& t, unsigned len, CrpgCharacterType* ctype, bool vary)
    : type(DataTypeOf(ctype)), text(t), length(len), varying(vary) {}

StringData StringData::FromRpgType(CrpgCharacterType* ctype) {
  StringData s;
  const long length = ctype ? ctype->GetLength() : 0;
  const auto chars = static_cast<unsigned>(std::max(0L, length));
  switch (RpgMarkOf(ctype)) {
  case mCharacterFormat:
    s.type = dtCharacter;
    s.varying = ctype->GetVariableLength();
    s.length = chars;
    break;
  case mBitStringFormat:
    s.type = dtBit;
    s.length = chars;
    break;
  case mGraphicFormat:
    s.type = dtGraphic;
    s.varying = ctype->GetVariableLength();
    s.length = 2 * chars;
    break;
  case mUCS2Format:
    s.type = dtUCS2;
    s.varying = ctype->GetVariableLength();
    s.length = 2 * chars;
    break;
  default:
    break;
  }
  if (length < 0)
    s.length = 1;
  return s;
}

StringData StringData::DefaultValue(CrpgCharacterType* ctype) {
  StringData s = FromRpgType(ctype);
  switch (s.type) {
  case dtCharacter:
    // An indicator starts off ('0'); other character fields start blank.
    s.text = DataKindOf(ctype) == krnl::rdkIndicator ? String("0")
                                                     : String(std::string(s.length, ' '));
    break;
  case dtBit:
    s.text = "0";
    break;
  case dtGraphic:
  case dtUCS2:
    s.text = " ";
    break;
  }
  return s;
}

krnl::CNode* StringData::ToCNode() const {
  auto* literal = new CrpgConst();
  literal->SetType(type == dtGraphic ? krnl::rctGraphic
                   : type == dtUCS2  ? krnl::rctUCS2
                                     : krnl::rctCharacter);
  literal->SetValue(ToString());
  return literal;
}

// ---- constants of types and literals --------------------------------------------------------

RPGRTConst RPGRTConst::CreateFromRpgType(CType* type) {
  if (IsRpg(type, mNumericType))
    return RPGRTConst(ArithmData::FromRpgType(static_cast<CrpgNumericType*>(type)));
  if (IsRpg(type, mCharacterType))
    return RPGRTConst(StringData::FromRpgType(static_cast<CrpgCharacterType*>(type)));
  if (IsRpg(type, mDataStructType) || IsRpg(type, mProcSpecType))
    return RPGRTConst(ctBlock);
  return CreateNaN();
}

RPGRTConst RPGRTConst::DefaultValue(CType* type) {
  if (!type)
    return CreateNaN();
  AsRpgType(type);
  if (IsRpg(type, mNumericType))
    return RPGRTConst(ArithmData::DefaultValue(static_cast<CrpgNumericType*>(type)));
  if (IsRpg(type, mCharacterType)) {
    // The starting value of a date, time or timestamp depends on its format, which the type
    // does not tell: it is not known.
    const krnl::RpgDataKind kind = DataKindOf(type);
    if (kind == krnl::rdkDate || kind == krnl::rdkTime || kind == krnl::rdkTimestamp)
      return CreateNaN();
    return RPGRTConst(StringData::DefaultValue(static_cast<CrpgCharacterType*>(type)));
  }
  return CreateNaN();
}

namespace {

// A numeric literal that carries no type: a packed number of its own digits, or a float.
RPGRTConst UntypedNumber(const CrpgConst* literal) {
  const String text = literal->GetValue();
  const char* begin = text.c_str();
  char* end = nullptr;
  const double v = std::strtod(begin, &end);
  if (end == begin || static_cast<size_t>(end - begin) != text.size() || !std::isfinite(v))
    return RPGRTConst::CreateNaN();
  if (literal->GetConstType() == krnl::rctFloat)
    return RPGRTConst(ArithmData(v, 0, 15));
  unsigned digits = 0;
  int scale = 0;
  bool fraction = false;
  for (char c : text.str()) {
    if (c == '.' || c == ',') {
      fraction = true;
    } else if (c >= '0' && c <= '9') {
      ++digits;
      if (fraction)
        ++scale;
    } else if (c != '+' && c != '-') {
      // An exponent or any other notation: not a decimal literal.
      return RPGRTConst::CreateNaN();
    }
  }
  return RPGRTConst(ArithmData(v, std::max(digits, 1u), scale));
}

} // namespace

RPGRTConst RPGRTConst::CreateFromRpgConst(CrpgConst* literal) {
  if (!literal)
    return CreateNaN();
  const int constType = literal->GetConstType();
  // A figurative constant takes the length (and for *ZEROS the kind) of what it meets, which a
  // value of its own cannot carry: it is not known here.
  if (constType == krnl::rctFigurative)
    return CreateNaN();
  CType* type = literal->GetType().Get();
  if (!type) {
    if (constType == krnl::rctInteger || constType == krnl::rctDecimal ||
        constType == krnl::rctFloat)
      return UntypedNumber(literal);
    return CreateNaN();
  }
  AsRpgType(type);
  if (IsRpg(type, mNumericType)) {
    const RPGRTConst source(literal->GetValue());
    const RPGRTConst target(ArithmData::FromRpgType(static_cast<CrpgNumericType*>(type)));
    return ConstConverter(literal, &source, target).Convert();
  }
  if (IsRpg(type, mCharacterType)) {
    StringData s = StringData::FromRpgType(static_cast<CrpgCharacterType*>(type));
    s.text = literal->GetValue();
    s.SetLength();
    return RPGRTConst(s);
  }
  return CreateNaN();
}

RTConst* RPGRTConst::CreateFromCNode(CNode* node) {
  if (RpgMarkOf(node) != mConst)
    return RTConst::GetNaN();
  RPGRTConst value = CreateFromRpgConst(AsCrpgConst(node));
  return RTConst::MakeUnique(value.Clone());
}

// ---- memory ---------------------------------------------------------------------------------

RTConst* RPGRTConst::ReadMemory(unsigned offset, unsigned length, CType* type,
                                CNode* node) const {
  MemoryRepr image;
  BuildMemoryRepr(image);
  if (IsRpg(type, mCharacterType)) {
    const RPGRTConst read = ReadStringMemory(image, offset, length, type, node);
    if (!read.IsValue())
      return read.Clone();
    return ConstConverter(nullptr, &read, CreateFromRpgType(type)).Convert().Clone();
  }
  if (!type || IsRpg(type, mDataStructType) || IsRpg(type, mProcSpecType))
    return RTConst::CreateNew(image.ReadBlock(offset, length));
  return RPGRTConst().Clone();
}

CNode* RPGRTConst::getCNode(bool) const {
  if (IsBlock()) {
    const std::string& bytes = GetBlock().Bytes().str();
    auto* literal = new CrpgConst();
    literal->SetValue(String(bytes.substr(0, bytes.find('\0'))));
    return literal;
  }
  if (IsArithmetic())
    return m_arith.ToCNode();
  if (IsString())
    return m_string.ToCNode();
  return nullptr;
}

} // namespace rpg
