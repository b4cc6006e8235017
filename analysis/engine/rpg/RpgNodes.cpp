// Kinds and accessors of the RPG nodes.
#include "analysis/engine/rpg/RpgNodes.h"

#include <memory>
#include <string>

#include "analysis/engine/kernel/Storage.h"

namespace krnl {

int CrpgNode::iFamily = 3000;

namespace {
const KindInfo kNode{&CrpgNode::iFamily, 0, &kKindNode, "CrpgNode"};
// types
const KindInfo kType{&CrpgNode::iFamily, 14, &kKindType, "Type"};
const KindInfo kElementary{&CrpgNode::iFamily, 15, &kType, "ElementaryType"};
const KindInfo kCharacter{&CrpgNode::iFamily, 16, &kElementary, "CharacterType"};
const KindInfo kNumeric{&CrpgNode::iFamily, 17, &kElementary, "NumericType"};
const KindInfo kPointer{&CrpgNode::iFamily, 18, &kElementary, "PointerType"};
const KindInfo kProcPointer{&CrpgNode::iFamily, 19, &kElementary, "ProcPointerType"};
const KindInfo kObject{&CrpgNode::iFamily, 20, &kElementary, "ObjectType"};
const KindInfo kCharFormat{&CrpgNode::iFamily, 24, &kCharacter, "CharacterFormat"};
const KindInfo kBitString{&CrpgNode::iFamily, 25, &kCharacter, "BitStringFormat"};
const KindInfo kGraphic{&CrpgNode::iFamily, 26, &kCharacter, "GraphicFormat"};
const KindInfo kUCS2{&CrpgNode::iFamily, 27, &kCharacter, "UCS2Format"};
const KindInfo kBinary{&CrpgNode::iFamily, 28, &kNumeric, "BinaryFormat"};
const KindInfo kFloat{&CrpgNode::iFamily, 29, &kNumeric, "FloatFormat"};
const KindInfo kInteger{&CrpgNode::iFamily, 30, &kNumeric, "IntegerFormat"};
const KindInfo kPacked{&CrpgNode::iFamily, 31, &kNumeric, "PackedFormat"};
const KindInfo kUnsigned{&CrpgNode::iFamily, 32, &kNumeric, "UnsignedFormat"};
const KindInfo kZoned{&CrpgNode::iFamily, 33, &kNumeric, "ZonedFormat"};
const KindInfo kExternal{&CrpgNode::iFamily, 35, &kElementary, "ExternalType"};
const KindInfo kBad{&CrpgNode::iFamily, 36, &kElementary, "BadType"};
const KindInfo kArray{&CrpgNode::iFamily, 37, &kType, "ArrayType"};
const KindInfo kDataStruct{&CrpgNode::iFamily, 38, &kType, "DataStructType"};
const KindInfo kProcSpec{&CrpgNode::iFamily, 39, &kType, "ProcSpecType"};
// declarations and keywords
const KindInfo kDeclare{&CrpgNode::iFamily, 40, &kNode, "Declare"};
const KindInfo kKeyword{&CrpgNode::iFamily, 45, &kNode, "Keyword"};
const KindInfo kParamDeclare{&CrpgNode::iFamily, 55, &kDeclare, "ParamDeclare"};
const KindInfo kProcSpecDeclare{&CrpgNode::iFamily, 58, &kDeclare, "DeclareProcedureSpecifiers"};
// expressions
const KindInfo kExpr{&CrpgNode::iFamily, 63, &kKindExpr, "Expr"};
const KindInfo kConst{&CrpgNode::iFamily, 64, &kExpr, "Const"};
const KindInfo kVar{&CrpgNode::iFamily, 65, &kExpr, "Var"};
const KindInfo kSlice{&CrpgNode::iFamily, 66, &kVar, "Slice"};
const KindInfo kOper{&CrpgNode::iFamily, 67, &kExpr, "Oper"};
const KindInfo kFunc{&CrpgNode::iFamily, 68, &kExpr, "Func"};

constexpr long kVaryingFlag = 0x100;
constexpr long kDataKindMask = 0xff;

template <class T> T* PartAs(const CNode* self, const KindInfo& owner, const char* part) {
  return self->IsKindOf(owner) ? RpgAs<T>(self->GetPart(part)) : nullptr;
}
} // namespace

#define KRNL_RPG_KIND_DEF(Class, kind)                                                             \
  const KindInfo& Class::ClassKind() {                                                             \
    return kind;                                                                                   \
  }
KRNL_RPG_KIND_DEF(CrpgNode, kNode)
KRNL_RPG_KIND_DEF(CrpgType, kType)
KRNL_RPG_KIND_DEF(CrpgElementaryType, kElementary)
KRNL_RPG_KIND_DEF(CrpgCharacterType, kCharacter)
KRNL_RPG_KIND_DEF(CrpgNumericType, kNumeric)
KRNL_RPG_KIND_DEF(CrpgPointerType, kPointer)
KRNL_RPG_KIND_DEF(CrpgProcPointerType, kProcPointer)
KRNL_RPG_KIND_DEF(CrpgObjectType, kObject)
KRNL_RPG_KIND_DEF(CrpgCharacterFormat, kCharFormat)
KRNL_RPG_KIND_DEF(CrpgBitStringFormat, kBitString)
KRNL_RPG_KIND_DEF(CrpgGraphicFormat, kGraphic)
KRNL_RPG_KIND_DEF(CrpgUCS2Format, kUCS2)
KRNL_RPG_KIND_DEF(CrpgBinaryFormat, kBinary)
KRNL_RPG_KIND_DEF(CrpgFloatFormat, kFloat)
KRNL_RPG_KIND_DEF(CrpgIntegerFormat, kInteger)
KRNL_RPG_KIND_DEF(CrpgPackedFormat, kPacked)
KRNL_RPG_KIND_DEF(CrpgUnsignedFormat, kUnsigned)
KRNL_RPG_KIND_DEF(CrpgZonedFormat, kZoned)
KRNL_RPG_KIND_DEF(CrpgExternalType, kExternal)
KRNL_RPG_KIND_DEF(CrpgBadType, kBad)
KRNL_RPG_KIND_DEF(CrpgArrayType, kArray)
KRNL_RPG_KIND_DEF(CrpgDataStructType, kDataStruct)
KRNL_RPG_KIND_DEF(CrpgProcSpecType, kProcSpec)
KRNL_RPG_KIND_DEF(CrpgKeyword, kKeyword)
KRNL_RPG_KIND_DEF(CrpgDeclare, kDeclare)
KRNL_RPG_KIND_DEF(CrpgParamDeclare, kParamDeclare)
KRNL_RPG_KIND_DEF(CrpgDeclareProcedureSpecifiers, kProcSpecDeclare)
KRNL_RPG_KIND_DEF(CrpgExpr, kExpr)
KRNL_RPG_KIND_DEF(CrpgConst, kConst)
KRNL_RPG_KIND_DEF(CrpgVar, kVar)
KRNL_RPG_KIND_DEF(CrpgSlice, kSlice)
KRNL_RPG_KIND_DEF(CrpgOper, kOper)
KRNL_RPG_KIND_DEF(CrpgFunc, kFunc)
#undef KRNL_RPG_KIND_DEF

// ---- types --------------------------------------------------------------------------------------

CrpgElementaryType::CrpgElementaryType(const KindInfo& kind, long length, long decimals)
    : CrpgType(kind) {
  m_digits = length;
  m_decimals = decimals;
}
long CrpgElementaryType::GetLength() const {
  return IsKindOf(kElementary) ? m_digits : 0;
}
long CrpgElementaryType::GetDecimalPositions() const {
  return IsKindOf(kNumeric) ? m_decimals : 0;
}

long CrpgElementaryType::GetByteSize() const {
  if (!IsKindOf(kElementary))
    return 0;
  long n = m_digits < 0 ? 0 : m_digits;
  if (IsKindOf(kCharFormat))
    return n;
  if (IsKindOf(kBitString))
    return (n + 7) / 8;
  if (IsKindOf(kGraphic) || IsKindOf(kUCS2))
    return 2 * n;
  if (IsKindOf(kPacked))
    return n / 2 + 1;
  if (IsKindOf(kZoned))
    return n;
  if (IsKindOf(kFloat))
    return n == 4 ? 4 : 8;
  if (IsKindOf(kBinary))
    return n <= 4 ? 2 : 4;
  if (IsKindOf(kInteger) || IsKindOf(kUnsigned))
    return n <= 3 ? 1 : n <= 5 ? 2 : n <= 10 ? 4 : 8;
  if (IsKindOf(kPointer) || IsKindOf(kProcPointer) || IsKindOf(kObject))
    return 16;
  return 1;
}

CrpgCharacterType::CrpgCharacterType(const KindInfo& kind, long length)
    : CrpgElementaryType(kind, length, 0) {}
bool CrpgCharacterType::GetVariableLength() const {
  return IsKindOf(kCharacter) && (m_number & kVaryingFlag) != 0;
}
void CrpgCharacterType::SetVariableLength(bool on) {
  m_number = on ? (m_number | kVaryingFlag) : (m_number & ~kVaryingFlag);
}

CrpgCharacterFormat::CrpgCharacterFormat(long length, bool varying)
    : CrpgCharacterType(kCharFormat, length) {
  SetVariableLength(varying);
}
CrpgCharacterFormat* CrpgCharacterFormat::MakeDataKind(RpgDataKind kind) {
  static const long lengths[] = {0, 10, 8, 26, 1};
  auto* type = new CrpgCharacterFormat(kind >= 0 && kind <= rdkIndicator ? lengths[kind] : 0);
  type->m_number = (type->m_number & ~kDataKindMask) | kind;
  return type;
}
RpgDataKind CrpgCharacterFormat::GetDataKind() const {
  return IsKindOf(kCharFormat) ? static_cast<RpgDataKind>(m_number & kDataKindMask) : rdkCharacter;
}
CrpgBitStringFormat::CrpgBitStringFormat(long length) : CrpgCharacterType(kBitString, length) {}
CrpgGraphicFormat::CrpgGraphicFormat(long length, bool varying)
    : CrpgCharacterType(kGraphic, length) {
  SetVariableLength(varying);
}
CrpgUCS2Format::CrpgUCS2Format(long length, bool varying) : CrpgCharacterType(kUCS2, length) {
  SetVariableLength(varying);
}

CrpgNumericType::CrpgNumericType(const KindInfo& kind, long length, long decimals)
    : CrpgElementaryType(kind, length, decimals) {}
CrpgBinaryFormat::CrpgBinaryFormat(long digits, long decimals)
    : CrpgNumericType(kBinary, digits, decimals) {}
CrpgFloatFormat::CrpgFloatFormat(long bytes) : CrpgNumericType(kFloat, bytes, 0) {}
CrpgIntegerFormat::CrpgIntegerFormat(long digits) : CrpgNumericType(kInteger, digits, 0) {}
CrpgPackedFormat::CrpgPackedFormat(long digits, long decimals)
    : CrpgNumericType(kPacked, digits, decimals) {}
CrpgUnsignedFormat::CrpgUnsignedFormat(long digits) : CrpgNumericType(kUnsigned, digits, 0) {}
CrpgZonedFormat::CrpgZonedFormat(long digits, long decimals)
    : CrpgNumericType(kZoned, digits, decimals) {}

CrpgPointerType::CrpgPointerType() : CrpgElementaryType(kPointer, 0, 0) {}
CrpgProcPointerType::CrpgProcPointerType() : CrpgElementaryType(kProcPointer, 0, 0) {}
CrpgObjectType::CrpgObjectType() : CrpgElementaryType(kObject, 0, 0) {}
CrpgExternalType::CrpgExternalType() : CrpgElementaryType(kExternal, 0, 0) {}
CrpgBadType::CrpgBadType() : CrpgElementaryType(kBad, 0, 0) {}

CrpgArrayType::CrpgArrayType(CType* elemType, long elems) : CrpgType(kArray) {
  m_aux = elemType;
  m_number = elems;
}
long CrpgArrayType::GetElems() const {
  return IsKindOf(kArray) ? m_number : 0;
}
CType* CrpgArrayType::GetElemType() const {
  return IsKindOf(kArray) && m_aux && m_aux->IsKindOf(kKindType) ? static_cast<CType*>(m_aux)
                                                                 : nullptr;
}

CrpgDataStructType::CrpgDataStructType(long bytes) : CrpgType(kDataStruct) {
  m_size = bytes;
}
long CrpgDataStructType::GetByteSize() const {
  return IsKindOf(kDataStruct) ? m_size : 0;
}
void CrpgDataStructType::SetByteSize(long bytes) {
  if (IsKindOf(kDataStruct))
    m_size = bytes;
}

CrpgProcSpecType::CrpgProcSpecType() : CrpgType(kProcSpec) {}

// ---- keywords -----------------------------------------------------------------------------------

CrpgKeyword::CrpgKeyword(const String& name) : CrpgNode(kKeyword) {
  m_text = name.Upper();
  AddPart("ARGS", new CSequence());
}
String CrpgKeyword::GetName() const {
  return IsKindOf(kKeyword) ? m_text : String();
}
CSequence* CrpgKeyword::GetArgs() const {
  return IsKindOf(kKeyword) ? RpgAs<CSequence>(GetPart("ARGS")) : nullptr;
}
void CrpgKeyword::AddArg(CNode* arg) {
  if (CSequence* args = GetArgs())
    args->AddNext(arg);
}
CNode* CrpgKeyword::getArgByPosition(int position) const {
  CSequence* args = GetArgs();
  return args && position >= 1 ? args->GetAt(position - 1) : nullptr;
}
String CrpgKeyword::GetText() const {
  if (!IsKindOf(kKeyword) || !m_payload)
    return String();
  return *static_cast<const String*>(m_payload.get());
}
void CrpgKeyword::SetText(const String& text) {
  if (IsKindOf(kKeyword))
    m_payload = std::make_shared<String>(text);
}

// ---- declarations -------------------------------------------------------------------------------

CrpgDeclare::CrpgDeclare(const String& name, RpgDeclKind kind, CType* type)
    : CrpgDeclare(kDeclare, name, kind, type) {}
CrpgDeclare::CrpgDeclare(const KindInfo& kind, const String& name, RpgDeclKind declKind,
                         CType* type)
    : CrpgNode(kind) {
  m_text = name;
  m_digits = declKind;
  m_aux = type;
  AddPart("SUBDECLS", new CSequence());
}
String CrpgDeclare::GetName() const {
  return IsKindOf(kDeclare) ? m_text : String();
}
String CrpgDeclare::GetUpperName() const {
  return IsKindOf(kDeclare) ? m_text.Upper() : String();
}
RpgDeclKind CrpgDeclare::GetDeclKind() const {
  return IsKindOf(kDeclare) ? static_cast<RpgDeclKind>(m_digits) : rdStandalone;
}
TypeRef CrpgDeclare::GetVarType() const {
  if (!IsKindOf(kDeclare) || !m_aux || !m_aux->IsKindOf(kKindType))
    return TypeRef();
  return TypeRef(static_cast<CType*>(m_aux));
}
void CrpgDeclare::SetVarType(CType* type) {
  if (IsKindOf(kDeclare))
    m_aux = type;
}
NodeRef* CrpgDeclare::GetParent() const {
  return IsKindOf(kDeclare) ? m_link : nullptr;
}
CrpgDeclare* CrpgDeclare::GetParentDecl() const {
  NodeRef* parent = GetParent();
  return parent ? RpgAs<CrpgDeclare>(parent->node) : nullptr;
}
void CrpgDeclare::SetParent(CrpgDeclare* parent) {
  if (!IsKindOf(kDeclare))
    return;
  SetLink(parent ? new NodeRef(parent) : nullptr);
  m_number = parent ? parent->GetLevel() + 1 : 0;
}
long CrpgDeclare::GetLevel() const {
  return IsKindOf(kDeclare) ? m_number : 0;
}
long CrpgDeclare::GetOffset() const {
  return IsKindOf(kDeclare) ? m_offset : 0;
}
long CrpgDeclare::GetSize() const {
  return IsKindOf(kDeclare) ? m_size : 0;
}
void CrpgDeclare::SetOffset(long bits) {
  if (IsKindOf(kDeclare))
    m_offset = bits;
}
void CrpgDeclare::SetSize(long bits) {
  if (IsKindOf(kDeclare))
    m_size = bits;
}
CSequence* CrpgDeclare::GetSubDeclarations() const {
  return PartAs<CSequence>(this, kDeclare, "SUBDECLS");
}
void CrpgDeclare::AddSubDeclaration(CrpgDeclare* decl) {
  CSequence* subs = GetSubDeclarations();
  if (!subs || !decl)
    return;
  subs->AddNext(decl);
  decl->SetParent(this);
}
CSequence* CrpgDeclare::GetKeywords() const {
  return PartAs<CSequence>(this, kDeclare, "KEYWORDS");
}
void CrpgDeclare::AddKeyword(CrpgKeyword* keyword) {
  if (!IsKindOf(kDeclare) || !keyword)
    return;
  CSequence* keywords = GetKeywords();
  if (!keywords) {
    keywords = new CSequence();
    keywords->SetLine(GetLine());
    AddPart("KEYWORDS", keywords);
  }
  keywords->AddNext(keyword);
}
CrpgKeyword* CrpgDeclare::GetKeyword(const String& name) const {
  CSequence* keywords = GetKeywords();
  if (!keywords)
    return nullptr;
  String upper = name.Upper();
  for (NodeRef* r = keywords->GetFirst(); r; r = r->next)
    if (auto* k = RpgAs<CrpgKeyword>(r->node); k && k->GetName() == upper)
      return k;
  return nullptr;
}
CExpr* CrpgDeclare::GetConstValue() const {
  return IsKindOf(kDeclare) ? RpgAs<CExpr>(GetPart("VALUE")) : nullptr;
}
void CrpgDeclare::SetConstValue(CExpr* value) {
  if (IsKindOf(kDeclare))
    SetPart("VALUE", value);
}

CrpgParamDeclare::CrpgParamDeclare(const String& name, CType* type)
    : CrpgDeclare(kParamDeclare, name, rdParameter, type) {}

CrpgDeclareProcedureSpecifiers::CrpgDeclareProcedureSpecifiers(const String& name,
                                                               RpgDeclKind kind)
    : CrpgDeclare(kProcSpecDeclare, name, kind, nullptr) {}
CSequence* CrpgDeclareProcedureSpecifiers::GetParameters() const {
  return IsKindOf(kProcSpecDeclare) ? GetSubDeclarations() : nullptr;
}
CExpr* CrpgDeclareProcedureSpecifiers::GetExternalName() const {
  return PartAs<CExpr>(this, kProcSpecDeclare, "EXTNAME");
}
void CrpgDeclareProcedureSpecifiers::SetExternalName(CExpr* name) {
  if (IsKindOf(kProcSpecDeclare))
    SetPart("EXTNAME", name);
}
bool CrpgDeclareProcedureSpecifiers::IsExtPgm() const {
  return IsKindOf(kProcSpecDeclare) && m_decimals != 0;
}
void CrpgDeclareProcedureSpecifiers::SetExtPgm(bool on) {
  if (IsKindOf(kProcSpecDeclare))
    m_decimals = on ? 1 : 0;
}

VarInfo* GetVarInfo(const CNode* node) {
  auto* info = new VarInfo{0, 0};
  const CrpgDeclare* decl = RpgAs<CrpgDeclare>(node);
  if (const auto* var = RpgAs<CrpgVar>(node))
    decl = var->GetDecl();
  if (!decl)
    return info;
  info->first = decl->GetSize();
  long offset = 0;
  int guard = 0;
  for (const CrpgDeclare* d = decl; d && guard < 1000; d = d->GetParentDecl(), ++guard)
    offset += d->GetOffset();
  info->second = offset;
  return info;
}

// ---- expressions --------------------------------------------------------------------------------

TypeRef CrpgExpr::GetType() const {
  if (!IsKindOf(kExpr) || !m_aux || !m_aux->IsKindOf(kKindType))
    return TypeRef();
  return TypeRef(static_cast<CType*>(m_aux));
}
void CrpgExpr::SetExprType(CType* type) {
  if (IsKindOf(kExpr))
    m_aux = type;
}

namespace {
// The process-wide types of literals that carry no type of their own: the literal's text gives
// the length.
CType* LiteralType(int constType) {
  static CType* types[16] = {};
  if (constType < 0 || constType >= 16)
    return nullptr;
  if (!types[constType]) {
    PoolScope scope(GetPersistentPool());
    switch (constType) {
    case rctCharacter:
    case rctHex:
    case rctFigurative:
      types[constType] = new CrpgCharacterFormat(0);
      break;
    case rctGraphic:
      types[constType] = new CrpgGraphicFormat(0);
      break;
    case rctUCS2:
      types[constType] = new CrpgUCS2Format(0);
      break;
    case rctDate:
      types[constType] = CrpgCharacterFormat::MakeDataKind(rdkDate);
      break;
    case rctTime:
      types[constType] = CrpgCharacterFormat::MakeDataKind(rdkTime);
      break;
    case rctTimestamp:
      types[constType] = CrpgCharacterFormat::MakeDataKind(rdkTimestamp);
      break;
    case rctIndicator:
      types[constType] = CrpgCharacterFormat::MakeDataKind(rdkIndicator);
      break;
    default:
      return nullptr;
    }
  }
  return types[constType];
}
} // namespace

CrpgConst::CrpgConst() : CrpgExpr(kConst) {}
CrpgConst::CrpgConst(const String& value, RpgConstType type) : CrpgExpr(kConst) {
  m_text = value;
  SetType(type);
}
String CrpgConst::GetValue() const {
  return IsKindOf(kConst) ? m_text : String();
}
void CrpgConst::SetValue(const String& value) {
  if (IsKindOf(kConst))
    m_text = value;
}
int CrpgConst::GetConstType() const {
  return IsKindOf(kConst) ? static_cast<int>(m_number) : 0;
}
void CrpgConst::SetType(int constType) {
  if (!IsKindOf(kConst))
    return;
  m_number = constType;
  if (!m_aux)
    m_aux = LiteralType(constType);
}
NodeRef* CrpgConst::GetNamedConst() const {
  return IsKindOf(kConst) ? m_link : nullptr;
}
void CrpgConst::SetNamedConst(CrpgDeclare* decl) {
  if (IsKindOf(kConst))
    SetLink(decl ? new NodeRef(decl) : nullptr);
}

CrpgVar::CrpgVar(const String& name) : CrpgVar(kVar, name) {}
CrpgVar::CrpgVar(const KindInfo& kind, const String& name) : CrpgExpr(kind) {
  m_text = name;
}
String CrpgVar::GetName() const {
  return IsKindOf(kVar) ? m_text : String();
}
NodeRef* CrpgVar::GetDeclaration() const {
  return IsKindOf(kVar) ? m_link : nullptr;
}
CrpgDeclare* CrpgVar::GetDecl() const {
  NodeRef* ref = GetDeclaration();
  return ref ? RpgAs<CrpgDeclare>(ref->node) : nullptr;
}
void CrpgVar::SetDeclaration(NodeRef* decl) {
  if (!IsKindOf(kVar)) {
    delete decl;
    return;
  }
  SetLink(decl);
  if (auto* d = decl ? RpgAs<CrpgDeclare>(decl->node) : nullptr) {
    CType* type = d->GetVarType().Get();
    // An element reference has the element's type.
    if (IsKindOf(kSlice))
      if (auto* array = RpgAs<CrpgArrayType>(type))
        type = array->GetElemType();
    m_aux = type;
  }
}
void CrpgVar::SetDeclaration(CrpgDeclare* decl) {
  SetDeclaration(decl ? new NodeRef(decl) : nullptr);
}

CrpgSlice::CrpgSlice(const String& name, CSequence* indexes) : CrpgVar(kSlice, name) {
  AddPart("INDEXES", indexes ? indexes : new CSequence());
}
CSequence* CrpgSlice::GetIndexes() const {
  return PartAs<CSequence>(this, kSlice, "INDEXES");
}

CrpgOper::CrpgOper(int code, CExpr* left, CExpr* right) : CrpgExpr(kOper) {
  m_number = code;
  AddPart("LEFT", left);
  AddPart("RIGHT", right);
}
int CrpgOper::GetOper() const {
  return IsKindOf(kOper) ? static_cast<int>(m_number) : 0;
}
CExpr* CrpgOper::GetLeft() const {
  return PartAs<CExpr>(this, kOper, "LEFT");
}
CExpr* CrpgOper::GetRight() const {
  return PartAs<CExpr>(this, kOper, "RIGHT");
}

CrpgFunc::CrpgFunc(const String& name, CSequence* args) : CrpgExpr(kFunc) {
  m_text = name.Upper();
  AddPart("ARGS", args ? args : new CSequence());
}
String CrpgFunc::GetName() const {
  return IsKindOf(kFunc) ? m_text : String();
}
bool CrpgFunc::IsBuiltin() const {
  return IsKindOf(kFunc) && !m_text.empty() && m_text[0] == '%';
}
CSequence* CrpgFunc::GetArgs() const {
  return PartAs<CSequence>(this, kFunc, "ARGS");
}
NodeRef* CrpgFunc::GetPrototype() const {
  return IsKindOf(kFunc) ? m_link : nullptr;
}
void CrpgFunc::SetPrototype(CrpgDeclare* proto) {
  if (IsKindOf(kFunc))
    SetLink(proto ? new NodeRef(proto) : nullptr);
}

} // namespace krnl
