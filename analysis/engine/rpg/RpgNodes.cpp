// Kinds and accessors of the RPG nodes.
#include "analysis/engine/rpg/RpgNodes.h"

#include <memory>
#include <string>

#include "analysis/engine/kernel/Storage.h"

namespace krnl {

// The kinds below hold the address of this variable, not its value, so they all share one family.
int CrpgNode::iFamily = 3000;

namespace {
// Each entry gives the family, a number distinct within it, the parent kind and a name. The parent
// link is what lets IsKindOf accept a derived node: a StmtIf is a Block, and a Block is a
// Statement. A parent has to be declared above its children because their initializers name it.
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
// ExternalType and BadType are elementary types but neither character nor numeric, so GetByteSize
// reaches its final default for them.
const KindInfo kExternal{&CrpgNode::iFamily, 35, &kElementary, "ExternalType"};
const KindInfo kBad{&CrpgNode::iFamily, 36, &kElementary, "BadType"};
const KindInfo kArray{&CrpgNode::iFamily, 37, &kType, "ArrayType"};
const KindInfo kDataStruct{&CrpgNode::iFamily, 38, &kType, "DataStructType"};
const KindInfo kProcSpec{&CrpgNode::iFamily, 39, &kType, "ProcSpecType"};
// declarations and keywords
const KindInfo kDeclare{&CrpgNode::iFamily, 40, &kNode, "Declare"};
const KindInfo kKeyword{&CrpgNode::iFamily, 45, &kNode, "Keyword"};
// Parameters and procedure specifiers are declarations too, so the accessors guarded by kDeclare
// also work on them.
const KindInfo kParamDeclare{&CrpgNode::iFamily, 55, &kDeclare, "ParamDeclare"};
const KindInfo kProcSpecDeclare{&CrpgNode::iFamily, 58, &kDeclare, "DeclareProcedureSpecifiers"};
// expressions
const KindInfo kExpr{&CrpgNode::iFamily, 63, &kKindExpr, "Expr"};
const KindInfo kConst{&CrpgNode::iFamily, 64, &kExpr, "Const"};
const KindInfo kVar{&CrpgNode::iFamily, 65, &kExpr, "Var"};
// A slice is a kind of variable: its name and declaration are read through the CrpgVar accessors,
// and code that looks for variables also finds subscripted ones.
const KindInfo kSlice{&CrpgNode::iFamily, 66, &kVar, "Slice"};
const KindInfo kOper{&CrpgNode::iFamily, 67, &kExpr, "Oper"};
const KindInfo kFunc{&CrpgNode::iFamily, 68, &kExpr, "Func"};
// statements, procedures, program
const KindInfo kProgram{&CrpgNode::iFamily, 3, &kNode, "Program"};
const KindInfo kLabel{&CrpgNode::iFamily, 5, &kNode, "Label"};
const KindInfo kProcedure{&CrpgNode::iFamily, 11, &kNode, "Procedure"};
const KindInfo kStatement{&CrpgNode::iFamily, 77, &kNode, "Statement"};
const KindInfo kBlock{&CrpgNode::iFamily, 98, &kStatement, "Block"};
const KindInfo kBranch{&CrpgNode::iFamily, 94, &kStatement, "Branch"};
const KindInfo kDirective{&CrpgNode::iFamily, 4, &kStatement, "Directive"};
const KindInfo kSubroutine{&CrpgNode::iFamily, 12, &kStatement, "Subroutine"};
const KindInfo kCall{&CrpgNode::iFamily, 81, &kStatement, "StmtCall"};
const KindInfo kPort{&CrpgNode::iFamily, 82, &kStatement, "StmtPort"};
const KindInfo kExsr{&CrpgNode::iFamily, 83, &kStatement, "StmtExsr"};
const KindInfo kExecSql{&CrpgNode::iFamily, 84, &kStatement, "StmtExecSql"};
// An on-error section derives from Branch, while the monitor statement derives from Block, so the
// section can stand in a block's list of branches.
const KindInfo kOnError{&CrpgNode::iFamily, 85, &kBranch, "StmtOnError"};
const KindInfo kMonitor{&CrpgNode::iFamily, 86, &kBlock, "StmtMonitor"};
const KindInfo kTag{&CrpgNode::iFamily, 87, &kStatement, "StmtTag"};
const KindInfo kGoto{&CrpgNode::iFamily, 88, &kStatement, "StmtGoto"};
const KindInfo kLeavesr{&CrpgNode::iFamily, 89, &kStatement, "StmtLeavesr"};
const KindInfo kReturn{&CrpgNode::iFamily, 90, &kStatement, "StmtReturn"};
const KindInfo kCas{&CrpgNode::iFamily, 91, &kStatement, "StmtCas"};
// The group is a block, but a single StmtCas is a plain statement with no statement list or
// branches of its own.
const KindInfo kCasGroup{&CrpgNode::iFamily, 92, &kBlock, "StmtCasGroup"};
const KindInfo kIf{&CrpgNode::iFamily, 93, &kBlock, "StmtIf"};
const KindInfo kSelect{&CrpgNode::iFamily, 95, &kBlock, "StmtSelect"};
const KindInfo kCond{&CrpgNode::iFamily, 96, &kStatement, "StmtCond"};
const KindInfo kIO{&CrpgNode::iFamily, 97, &kStatement, "StmtIO"};
// Being a Branch, a loop branch has the condition and statement list of any branch besides its own
// from, to and by parts.
const KindInfo kLoopBranch{&CrpgNode::iFamily, 99, &kBranch, "LoopBranch"};
const KindInfo kDo{&CrpgNode::iFamily, 100, &kBlock, "StmtDo"};
const KindInfo kDow{&CrpgNode::iFamily, 101, &kBlock, "StmtDow"};
const KindInfo kDou{&CrpgNode::iFamily, 102, &kBlock, "StmtDou"};
const KindInfo kFor{&CrpgNode::iFamily, 103, &kBlock, "StmtFor"};
const KindInfo kArithmetic{&CrpgNode::iFamily, 104, &kStatement, "StmtArithmetic"};
const KindInfo kAdd{&CrpgNode::iFamily, 105, &kArithmetic, "StmtAdd"};
const KindInfo kSub{&CrpgNode::iFamily, 106, &kArithmetic, "StmtSub"};
const KindInfo kMult{&CrpgNode::iFamily, 107, &kArithmetic, "StmtMult"};
const KindInfo kDiv{&CrpgNode::iFamily, 108, &kArithmetic, "StmtDiv"};
const KindInfo kMvr{&CrpgNode::iFamily, 109, &kArithmetic, "StmtMvr"};
const KindInfo kMove{&CrpgNode::iFamily, 111, &kStatement, "StmtMove"};
const KindInfo kEnd{&CrpgNode::iFamily, 112, &kStatement, "StmtEnd"};
const KindInfo kEval{&CrpgNode::iFamily, 113, &kStatement, "StmtEval"};
const KindInfo kChain{&CrpgNode::iFamily, 114, &kStatement, "StmtChain"};
const KindInfo kDelete{&CrpgNode::iFamily, 115, &kStatement, "StmtDelete"};
const KindInfo kNext{&CrpgNode::iFamily, 116, &kStatement, "StmtNext"};
const KindInfo kExfmt{&CrpgNode::iFamily, 117, &kStatement, "StmtExfmt"};
const KindInfo kRead{&CrpgNode::iFamily, 118, &kStatement, "StmtRead"};
const KindInfo kWrite{&CrpgNode::iFamily, 119, &kStatement, "StmtWrite"};
const KindInfo kPost{&CrpgNode::iFamily, 120, &kStatement, "StmtPost"};
const KindInfo kUpdate{&CrpgNode::iFamily, 121, &kStatement, "StmtUpdate"};
const KindInfo kLookup{&CrpgNode::iFamily, 122, &kStatement, "StmtLookup"};
const KindInfo kSorta{&CrpgNode::iFamily, 123, &kStatement, "StmtSorta"};
const KindInfo kTest{&CrpgNode::iFamily, 124, &kStatement, "StmtTest"};
const KindInfo kUnlock{&CrpgNode::iFamily, 125, &kStatement, "StmtUnlock"};
const KindInfo kCat{&CrpgNode::iFamily, 126, &kStatement, "StmtCat"};
// Declared ahead of lower numbers because Check, Scan, Substr and Xlate name it as their parent.
// The numbers need not follow the order of declaration.
const KindInfo kStringOp{&CrpgNode::iFamily, 131, &kStatement, "StmtStringOp"};
const KindInfo kCheck{&CrpgNode::iFamily, 127, &kStringOp, "StmtCheck"};
const KindInfo kExtrct{&CrpgNode::iFamily, 128, &kStatement, "StmtExtrct"};
const KindInfo kScan{&CrpgNode::iFamily, 129, &kStringOp, "StmtScan"};
const KindInfo kSubstr{&CrpgNode::iFamily, 130, &kStringOp, "StmtSubstr"};
const KindInfo kXlate{&CrpgNode::iFamily, 132, &kStringOp, "StmtXlate"};

// Both masks apply to m_number of a character type: the low byte holds the data kind and bit 8 the
// varying flag. They do not overlap, so either can change without disturbing the other.
constexpr long kVaryingFlag = 0x100;
constexpr long kDataKindMask = 0xff;

// Tests the kind of the node before looking up the part, because part names such as ARGS, BODY,
// DECLS and LABEL are used by more than one kind. The result is null when the node is of another
// kind or the part is not a T.
template <class T> T* PartAs(const CNode* self, const KindInfo& owner, const char* part) {
  return self->IsKindOf(owner) ? RpgAs<T>(self->GetPart(part)) : nullptr;
}
} // namespace

// Defines ClassKind for one class. The definitions have to be here because the KindInfo objects
// are in this file's unnamed namespace and cannot be named from elsewhere.
#define KRNL_RPG_KIND_DEF(Class, kind)                                                             \
  const KindInfo& Class::ClassKind() {                                                             \
    return kind;                                                                                   \
  }
// Each line ties a class to its kind; pairing a class with the wrong kind would still compile,
// since every kind has the same type. The second macro further down also defines the constructor,
// for statements that need nothing beyond their kind and name.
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
KRNL_RPG_KIND_DEF(CrpgProgram, kProgram)
KRNL_RPG_KIND_DEF(CrpgLabel, kLabel)
KRNL_RPG_KIND_DEF(CrpgProcedure, kProcedure)
KRNL_RPG_KIND_DEF(CrpgStatement, kStatement)
KRNL_RPG_KIND_DEF(CrpgSubroutine, kSubroutine)
KRNL_RPG_KIND_DEF(CrpgStmtCall, kCall)
KRNL_RPG_KIND_DEF(CrpgStmtExsr, kExsr)
KRNL_RPG_KIND_DEF(CrpgStmtTag, kTag)
KRNL_RPG_KIND_DEF(CrpgStmtGoto, kGoto)
KRNL_RPG_KIND_DEF(CrpgStmtReturn, kReturn)
KRNL_RPG_KIND_DEF(CrpgStmtCas, kCas)
KRNL_RPG_KIND_DEF(CrpgBlock, kBlock)
KRNL_RPG_KIND_DEF(CrpgBranch, kBranch)
KRNL_RPG_KIND_DEF(CrpgLoopBranch, kLoopBranch)
KRNL_RPG_KIND_DEF(CrpgStmtIO, kIO)
KRNL_RPG_KIND_DEF(CrpgStmtArith, kArithmetic)
KRNL_RPG_KIND_DEF(CrpgStmtAdd, kAdd)
KRNL_RPG_KIND_DEF(CrpgStmtSub, kSub)
KRNL_RPG_KIND_DEF(CrpgStmtMult, kMult)
KRNL_RPG_KIND_DEF(CrpgStmtDiv, kDiv)
KRNL_RPG_KIND_DEF(CrpgStmtMvr, kMvr)
KRNL_RPG_KIND_DEF(CrpgStmtMove, kMove)
KRNL_RPG_KIND_DEF(CrpgStmtEnd, kEnd)
KRNL_RPG_KIND_DEF(CrpgStmtEval, kEval)
KRNL_RPG_KIND_DEF(CrpgStmtCat, kCat)
KRNL_RPG_KIND_DEF(CrpgStmtStringOp, kStringOp)
KRNL_RPG_KIND_DEF(CrpgStmtCheck, kCheck)
KRNL_RPG_KIND_DEF(CrpgStmtScan, kScan)
KRNL_RPG_KIND_DEF(CrpgStmtSubstr, kSubstr)
KRNL_RPG_KIND_DEF(CrpgStmtXlate, kXlate)
KRNL_RPG_KIND_DEF(CrpgStmtIf, kIf)
KRNL_RPG_KIND_DEF(CrpgStmtDo, kDo)
KRNL_RPG_KIND_DEF(CrpgStmtDow, kDow)
KRNL_RPG_KIND_DEF(CrpgStmtDou, kDou)
KRNL_RPG_KIND_DEF(CrpgStmtFor, kFor)
KRNL_RPG_KIND_DEF(CrpgStmtSelect, kSelect)
KRNL_RPG_KIND_DEF(CrpgStmtMonitor, kMonitor)
KRNL_RPG_KIND_DEF(CrpgStmtCasGroup, kCasGroup)
KRNL_RPG_KIND_DEF(CrpgStmtOnError, kOnError)
#define KRNL_RPG_SIMPLE(Class, kind)                                                               \
  KRNL_RPG_KIND_DEF(Class, kind)                                                                   \
  Class::Class(const String& name) : CrpgStatement(kind, name) {}
KRNL_RPG_SIMPLE(CrpgDirective, kDirective)
KRNL_RPG_SIMPLE(CrpgStmtPort, kPort)
KRNL_RPG_SIMPLE(CrpgStmtLeavesr, kLeavesr)
KRNL_RPG_SIMPLE(CrpgStmtCond, kCond)
KRNL_RPG_SIMPLE(CrpgStmtChain, kChain)
KRNL_RPG_SIMPLE(CrpgStmtDelete, kDelete)
KRNL_RPG_SIMPLE(CrpgStmtNext, kNext)
KRNL_RPG_SIMPLE(CrpgStmtExfmt, kExfmt)
KRNL_RPG_SIMPLE(CrpgStmtRead, kRead)
KRNL_RPG_SIMPLE(CrpgStmtWrite, kWrite)
KRNL_RPG_SIMPLE(CrpgStmtPost, kPost)
KRNL_RPG_SIMPLE(CrpgStmtUpdate, kUpdate)
KRNL_RPG_SIMPLE(CrpgStmtLookup, kLookup)
KRNL_RPG_SIMPLE(CrpgStmtSorta, kSorta)
KRNL_RPG_SIMPLE(CrpgStmtTest, kTest)
KRNL_RPG_SIMPLE(CrpgStmtUnlock, kUnlock)
KRNL_RPG_SIMPLE(CrpgStmtExtrct, kExtrct)
KRNL_RPG_SIMPLE(CrpgStmtExecSql, kExecSql)
#undef KRNL_RPG_SIMPLE
#undef KRNL_RPG_KIND_DEF

// ---- types --------------------------------------------------------------------------------------

CrpgElementaryType::CrpgElementaryType(const KindInfo& kind, long length, long decimals)
    : CrpgType(kind) {
  // The unit of the length depends on the kind: characters for character types, bits for bit
  // strings, bytes for floats and digits for the other numbers. GetByteSize converts it.
  m_digits = length;
  m_decimals = decimals;
}
// The node slots are shared between kinds: m_digits is a length here, the declaration kind in
// CrpgDeclare and the column in CrpgStatement. The accessors therefore test the kind first and
// answer with a neutral value such as 0, null or an empty string when it does not match.
long CrpgElementaryType::GetLength() const {
  return IsKindOf(kElementary) ? m_digits : 0;
}
// Narrower than GetLength: only numeric types report decimals, the other elementary types give 0.
long CrpgElementaryType::GetDecimalPositions() const {
  return IsKindOf(kNumeric) ? m_decimals : 0;
}

// Derives the storage size from the kind and the length. The tests run on kinds, so a type derived
// from one of them later would take its parent's rule unless its own test comes first.
long CrpgElementaryType::GetByteSize() const {
  if (!IsKindOf(kElementary))
    return 0;
  // A negative length counts as 0, so the formulas below do not yield a negative size.
  long n = m_digits < 0 ? 0 : m_digits;
  if (IsKindOf(kCharFormat))
    return n;
  // The length is in bits and is rounded up to whole bytes: 8 bits take 1 byte, 9 bits take (9 +
  // 7) / 8 = 2.
  if (IsKindOf(kBitString))
    return (n + 7) / 8;
  // Two bytes for each character: a length of 10 takes 20 bytes.
  if (IsKindOf(kGraphic) || IsKindOf(kUCS2))
    return 2 * n;
  // Two digits share a byte and the sign takes half a byte: 5 digits give 5 / 2 + 1 = 3 bytes, and
  // 4 digits also give 3, with half a byte unused.
  if (IsKindOf(kPacked))
    return n / 2 + 1;
  if (IsKindOf(kZoned))
    return n;
  // The length is already in bytes; whatever is not 4 is taken as 8.
  if (IsKindOf(kFloat))
    return n == 4 ? 4 : 8;
  // Up to 4 digits fit in 2 bytes, more take 4.
  if (IsKindOf(kBinary))
    return n <= 4 ? 2 : 4;
  // The digits choose the integer width: 3 give 1 byte, 5 give 2, 10 give 4 and 20 give 8. A count
  // in between takes the next wider size, so 6 digits give 4 bytes.
  if (IsKindOf(kInteger) || IsKindOf(kUnsigned))
    return n <= 3 ? 1 : n <= 5 ? 2 : n <= 10 ? 4 : 8;
  // The pointer kinds are built with length 0, so their size comes from the kind alone.
  if (IsKindOf(kPointer) || IsKindOf(kProcPointer) || IsKindOf(kObject))
    return 16;
  // Reached by elementary kinds without a rule above, such as ExternalType and BadType.
  return 1;
}

CrpgCharacterType::CrpgCharacterType(const KindInfo& kind, long length)
    : CrpgElementaryType(kind, length, 0) {}
// The flag applies to any character type, graphic and UCS-2 included.
bool CrpgCharacterType::GetVariableLength() const {
  return IsKindOf(kCharacter) && (m_number & kVaryingFlag) != 0;
}
void CrpgCharacterType::SetVariableLength(bool on) {
  // Changes bit 8 only: with data kind 3 in the low byte, m_number goes from 0x003 to 0x103 and
  // back.
  m_number = on ? (m_number | kVaryingFlag) : (m_number & ~kVaryingFlag);
}

CrpgCharacterFormat::CrpgCharacterFormat(long length, bool varying)
    : CrpgCharacterType(kCharFormat, length) {
  SetVariableLength(varying);
}
// Builds a character type whose length follows from the data kind, so callers do not pass one. A
// kind outside 0 to rdkIndicator gets length 0 instead of a table entry.
CrpgCharacterFormat* CrpgCharacterFormat::MakeDataKind(RpgDataKind kind) {
  // Indexed by the value of RpgDataKind: kind 1 gets length 10 and kind 4 gets length 1.
  // Reordering the enumeration means reordering this table, and a kind added after rdkIndicator
  // needs an entry here and a new upper bound below.
  static const long lengths[] = {0, 10, 8, 26, 1};
  auto* type = new CrpgCharacterFormat(kind >= 0 && kind <= rdkIndicator ? lengths[kind] : 0);
  // Only the low byte is replaced, so the varying flag stays as the constructor set it.
  type->m_number = (type->m_number & ~kDataKindMask) | kind;
  return type;
}
// A type that was not made by MakeDataKind has nothing set in the low byte by its constructor; a
// node of another kind answers rdkCharacter.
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
// Unlike its numeric siblings it is given bytes, not digits, which is what GetByteSize expects
// when it compares with 4.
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
  // The element type goes in m_aux, a slot that can hold any node, and the element count in
  // m_number.
  m_aux = elemType;
  m_number = elems;
}
long CrpgArrayType::GetElems() const {
  return IsKindOf(kArray) ? m_number : 0;
}
CType* CrpgArrayType::GetElemType() const {
  // The kind is tested again before the cast because m_aux is not limited to types; a missing
  // element type gives null.
  return IsKindOf(kArray) && m_aux && m_aux->IsKindOf(kKindType) ? static_cast<CType*>(m_aux)
                                                                 : nullptr;
}

CrpgDataStructType::CrpgDataStructType(long bytes) : CrpgType(kDataStruct) {
  // The size is kept in bytes here, whereas CrpgDeclare uses the same slot for bits. Multiply by 8
  // when carrying a size over to a declaration.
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
  // Stored in upper case, which CrpgDeclare::GetKeyword depends on: it raises the wanted name and
  // then compares exactly.
  m_text = name.Upper();
  // Created empty at once, so a keyword without arguments has an empty list, not a null one.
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
// Positions count from 1 while the sequence counts from 0: position 1 reads index 0. Zero and
// negative positions give null before the sequence is touched.
CNode* CrpgKeyword::getArgByPosition(int position) const {
  CSequence* args = GetArgs();
  return args && position >= 1 ? args->GetAt(position - 1) : nullptr;
}
String CrpgKeyword::GetText() const {
  if (!IsKindOf(kKeyword) || !m_payload)
    return String();
  // The payload has no type of its own, so the kind test above is what makes this cast correct:
  // for a keyword it is a String, for a CrpgProgram a vector of strings.
  return *static_cast<const String*>(m_payload.get());
}
void CrpgKeyword::SetText(const String& text) {
  // A new string replaces the payload instead of changing the old one, so whoever still shares the
  // old payload keeps the old text.
  if (IsKindOf(kKeyword))
    m_payload = std::make_shared<String>(text);
}

// ---- declarations -------------------------------------------------------------------------------

CrpgDeclare::CrpgDeclare(const String& name, RpgDeclKind kind, CType* type)
    : CrpgDeclare(kDeclare, name, kind, type) {}
// The constructor that the derived declarations also go through: the declaration kind goes in
// m_digits, the type in m_aux. The list of subdeclarations exists from the start, but the keyword
// list is made only when the first keyword is added.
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
// The name is stored as given; this form is for comparisons that must ignore case.
String CrpgDeclare::GetUpperName() const {
  return IsKindOf(kDeclare) ? m_text.Upper() : String();
}
RpgDeclKind CrpgDeclare::GetDeclKind() const {
  return IsKindOf(kDeclare) ? static_cast<RpgDeclKind>(m_digits) : rdStandalone;
}
// An absent type, or something in m_aux that is not a type, gives an empty reference, so callers
// have to test it before use.
TypeRef CrpgDeclare::GetVarType() const {
  if (!IsKindOf(kDeclare) || !m_aux || !m_aux->IsKindOf(kKindType))
    return TypeRef();
  return TypeRef(static_cast<CType*>(m_aux));
}
void CrpgDeclare::SetVarType(CType* type) {
  if (IsKindOf(kDeclare))
    m_aux = type;
}
// The parent is reached through m_link, while the children are held in the SUBDECLS part.
// AddSubDeclaration sets both directions together.
NodeRef* CrpgDeclare::GetParent() const {
  return IsKindOf(kDeclare) ? m_link : nullptr;
}
CrpgDeclare* CrpgDeclare::GetParentDecl() const {
  NodeRef* parent = GetParent();
  return parent ? RpgAs<CrpgDeclare>(parent->node) : nullptr;
}
// Links the declaration to its parent and fixes its level; a null parent clears the link and puts
// it back at level 0.
void CrpgDeclare::SetParent(CrpgDeclare* parent) {
  if (!IsKindOf(kDeclare))
    return;
  SetLink(parent ? new NodeRef(parent) : nullptr);
  // The level is computed once, from the parent's level at this moment, and is not passed on to
  // the children. Trees must be built from the top down: if B is added under A and A later goes
  // under R, A becomes level 1 but B stays at 1 instead of 2.
  m_number = parent ? parent->GetLevel() + 1 : 0;
}
long CrpgDeclare::GetLevel() const {
  return IsKindOf(kDeclare) ? m_number : 0;
}
// In bits and relative to the parent declaration; GetVarInfo adds up the chain to get the position
// from the outermost one.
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
// Appends the child and points it back at this declaration, so its level follows this one's. A
// null child is ignored.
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
// Creates the list on first use, so GetKeywords returns null, not an empty sequence, for a
// declaration that never received a keyword.
void CrpgDeclare::AddKeyword(CrpgKeyword* keyword) {
  if (!IsKindOf(kDeclare) || !keyword)
    return;
  CSequence* keywords = GetKeywords();
  if (!keywords) {
    keywords = new CSequence();
    // The new list takes the line of the declaration it belongs to.
    keywords->SetLine(GetLine());
    AddPart("KEYWORDS", keywords);
  }
  keywords->AddNext(keyword);
}
// Searches in the order the keywords were added and ignores case, so when a keyword is repeated
// the first one is returned.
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
// Unlike the many statement setters that ignore null, this one passes it on to SetPart.
void CrpgDeclare::SetConstValue(CExpr* value) {
  if (IsKindOf(kDeclare))
    SetPart("VALUE", value);
}

CrpgParamDeclare::CrpgParamDeclare(const String& name, CType* type)
    : CrpgDeclare(kParamDeclare, name, rdParameter, type) {}

// Has no type of its own at first: the null goes into the type slot, so GetVarType is empty until
// SetVarType is called.
CrpgDeclareProcedureSpecifiers::CrpgDeclareProcedureSpecifiers(const String& name, RpgDeclKind kind)
    : CrpgDeclare(kProcSpecDeclare, name, kind, nullptr) {}
// The parameters are the subdeclarations themselves, so AddSubDeclaration is how one is added, in
// call order.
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
// m_decimals serves as a yes or no flag here, not as a number of decimals.
bool CrpgDeclareProcedureSpecifiers::IsExtPgm() const {
  return IsKindOf(kProcSpecDeclare) && m_decimals != 0;
}
void CrpgDeclareProcedureSpecifiers::SetExtPgm(bool on) {
  if (IsKindOf(kProcSpecDeclare))
    m_decimals = on ? 1 : 0;
}

// Gives the size and the absolute offset, in bits, of a declaration or of the declaration behind a
// variable. Each call allocates a new result, and a node that leads to no declaration yields 0 and
// 0, never null.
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
  // Offsets are relative to the parent, so they are summed up to the outermost declaration: a
  // field at 16 inside a group at 80 ends at 96. The limit of 1000 steps ends the walk if the
  // parent links form a circle.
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
// Sets the type directly; for a constant this takes precedence over the default that SetType would
// otherwise supply.
void CrpgExpr::SetExprType(CType* type) {
  if (IsKindOf(kExpr))
    m_aux = type;
}

namespace {
// The process-wide types of literals that carry no type of their own: the literal's text gives
// the length.
CType* LiteralType(int constType) {
  // One shared type per constant type, made on first request. Many literals point to the same
  // object, so changing a type obtained from one literal would change it for all of them.
  static CType* types[16] = {};
  // Keeps the index inside the array; a constant type of 16 or more needs a larger array.
  if (constType < 0 || constType >= 16)
    return nullptr;
  if (!types[constType]) {
    // The static array outlives the work at hand, so the types are allocated in the persistent
    // pool and not in whichever pool is current.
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
      // Constant types without a case here get no default type, and the empty array slot means the
      // switch runs again next time.
      return nullptr;
    }
  }
  return types[constType];
}
} // namespace

CrpgConst::CrpgConst() : CrpgExpr(kConst) {}
CrpgConst::CrpgConst(const String& value, RpgConstType type) : CrpgExpr(kConst) {
  m_text = value;
  // Goes through SetType so that the literal also receives its default type.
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
// Records the constant type and supplies a default expression type.
void CrpgConst::SetType(int constType) {
  if (!IsKindOf(kConst))
    return;
  m_number = constType;
  // Only an empty slot is filled, so a type given by SetExprType is kept. For the same reason, a
  // second call with another constant type changes m_number but leaves the expression type of the
  // first.
  if (!m_aux)
    m_aux = LiteralType(constType);
}
NodeRef* CrpgConst::GetNamedConst() const {
  return IsKindOf(kConst) ? m_link : nullptr;
}
// Remembers the declaration of the named constant behind this value; null removes the link. The
// value text itself is not changed.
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
// Follows the reference to the declaration; null when the name is not resolved yet or refers to
// something that is not a declaration.
CrpgDeclare* CrpgVar::GetDecl() const {
  NodeRef* ref = GetDeclaration();
  return ref ? RpgAs<CrpgDeclare>(ref->node) : nullptr;
}
// Takes over the reference it is given: on a match it becomes the node's link, otherwise it is
// deleted here, so the caller must not use or delete it afterwards.
void CrpgVar::SetDeclaration(NodeRef* decl) {
  if (!IsKindOf(kVar)) {
    delete decl;
    return;
  }
  SetLink(decl);
  // The type is copied from the declaration now. A later SetVarType on that declaration does not
  // reach this variable unless it is linked again, and clearing the link with null leaves the last
  // type in place.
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
  // A null list becomes an empty one, so code that walks the indexes of a new slice needs no null
  // test.
  AddPart("INDEXES", indexes ? indexes : new CSequence());
}
CSequence* CrpgSlice::GetIndexes() const {
  return PartAs<CSequence>(this, kSlice, "INDEXES");
}

CrpgOper::CrpgOper(int code, CExpr* left, CExpr* right) : CrpgExpr(kOper) {
  // The operator code is in m_number, and the operands are named parts that can be missing:
  // GetLeft and GetRight then return null.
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
  // Stored in upper case, so comparisons with GetName must use upper-case names.
  m_text = name.Upper();
  AddPart("ARGS", args ? args : new CSequence());
}
String CrpgFunc::GetName() const {
  return IsKindOf(kFunc) ? m_text : String();
}
// A leading percent sign marks a built-in function. The test for empty comes first because there
// may be no first character to read.
bool CrpgFunc::IsBuiltin() const {
  return IsKindOf(kFunc) && !m_text.empty() && m_text[0] == '%';
}
CSequence* CrpgFunc::GetArgs() const {
  return PartAs<CSequence>(this, kFunc, "ARGS");
}
NodeRef* CrpgFunc::GetPrototype() const {
  return IsKindOf(kFunc) ? m_link : nullptr;
}
// Connects a call to the prototype that describes it; null removes the link.
void CrpgFunc::SetPrototype(CrpgDeclare* proto) {
  if (IsKindOf(kFunc))
    SetLink(proto ? new NodeRef(proto) : nullptr);
}

// ---- statements ---------------------------------------------------------------------------------

CrpgStatement::CrpgStatement(const String& name) : CrpgStatement(kStatement, name) {}
CrpgStatement::CrpgStatement(const KindInfo& kind, const String& name) : CrpgNode(kind) {
  m_text = name;
}
// The untyped counterpart of PartAs for statements: null when the node is not of the owner kind,
// so that a part of the same name on another kind is not picked up. Callers add RpgAs when they
// need a certain class.
CNode* CrpgStatement::Part(const KindInfo& owner, const char* part) const {
  return IsKindOf(owner) ? GetPart(part) : nullptr;
}
String CrpgStatement::GetName() const {
  return IsKindOf(kStatement) ? m_text : String();
}
void CrpgStatement::SetName(const String& name) {
  if (IsKindOf(kStatement))
    m_text = name;
}
// Extenders are kept as a set of letters (bit n for 'A' + n).
String CrpgStatement::GetExtenders() const {
  // Letters come out in alphabetical order, not the order given: "PH" sets bits 15 and 7, which is
  // 0x8080, and reads back as "HP". Repeated letters appear once.
  String out;
  if (!IsKindOf(kStatement))
    return out;
  for (int i = 0; i < 26; ++i)
    if ((m_decimals >> i) & 1)
      out += static_cast<char>('A' + i);
  return out;
}
void CrpgStatement::SetExtenders(const String& extenders) {
  if (!IsKindOf(kStatement))
    return;
  // Starts from an empty set, so a call replaces the earlier extenders instead of adding to them.
  m_decimals = 0;
  const String upper = extenders.Upper();
  for (char c : upper.str())
    if (c >= 'A' && c <= 'Z')
      m_decimals |= 1L << (c - 'A');
}
bool CrpgStatement::HasExtender(char c) const {
  // Lower case is accepted too. The range test below must come before the shift, since other
  // characters would give a shift count outside 0 to 25.
  if (c >= 'a' && c <= 'z')
    c = static_cast<char>(c - 'a' + 'A');
  return IsKindOf(kStatement) && c >= 'A' && c <= 'Z' && ((m_decimals >> (c - 'A')) & 1);
}

// Generates a getter and setter for one named expression part. Setting null matters only when the
// part exists: it then overwrites the old value, while on a statement that never had the part
// nothing is added.
#define KRNL_RPG_EXPR_PART(Get, Set, name)                                                         \
  CExpr* CrpgStatement::Get() const {                                                              \
    return RpgAs<CExpr>(Part(kStatement, name));                                                   \
  }                                                                                                \
  void CrpgStatement::Set(CExpr* e) {                                                              \
    if (IsKindOf(kStatement) && (e || GetPartRef(name)))                                           \
      SetPart(name, e);                                                                            \
  }
KRNL_RPG_EXPR_PART(GetFactor1, SetFactor1, "F1")
KRNL_RPG_EXPR_PART(GetFactor2, SetFactor2, "F2")
KRNL_RPG_EXPR_PART(GetResult, SetResult, "R")
KRNL_RPG_EXPR_PART(GetHi, SetHi, "HI")
KRNL_RPG_EXPR_PART(GetLo, SetLo, "LO")
KRNL_RPG_EXPR_PART(GetEq, SetEq, "EQ")
KRNL_RPG_EXPR_PART(GetCli, SetCli, "CLI")
#undef KRNL_RPG_EXPR_PART

CSequence* CrpgStatement::GetCondInds() const {
  return RpgAs<CSequence>(Part(kStatement, "CONDINDS"));
}
// Follows the same rule for null as the factor setters: it clears an existing list but does not
// create an empty entry.
void CrpgStatement::SetCondInds(CSequence* inds) {
  if (IsKindOf(kStatement) && (inds || GetPartRef("CONDINDS")))
    SetPart("CONDINDS", inds);
}
// The sets of variables read and written are stored as plain nodes, and both stay null until
// something stores them with the setters below.
CNode* CrpgStatement::GetRUsedVars() const {
  return Part(kStatement, "RUSED");
}
CNode* CrpgStatement::GetWUsedVars() const {
  return Part(kStatement, "WUSED");
}
void CrpgStatement::SetRUsedVars(CNode* n) {
  if (IsKindOf(kStatement) && (n || GetPartRef("RUSED")))
    SetPart("RUSED", n);
}
void CrpgStatement::SetWUsedVars(CNode* n) {
  if (IsKindOf(kStatement) && (n || GetPartRef("WUSED")))
    SetPart("WUSED", n);
}
// The position is spread over three slots: the file in m_offset, the line in the node's own line
// and the column in m_digits. Here m_offset has nothing to do with the bit offset of a
// declaration.
FileCoordinate CrpgStatement::GetFileCoordinate() const {
  if (!IsKindOf(kStatement))
    return FileCoordinate();
  return FileCoordinate{static_cast<int>(m_offset), GetLine(), static_cast<int>(m_digits)};
}
void CrpgStatement::SetFileCoordinate(const FileCoordinate& at) {
  if (!IsKindOf(kStatement))
    return;
  m_offset = at.file;
  // Overwrites the line of the node itself, so GetLine and GetFileCoordinate always agree after
  // this call.
  SetLine(at.line);
  m_digits = at.column;
}

CExpr* CrpgStatement::GetSearchArg() const {
  return RpgAs<CExpr>(Part(kStatement, "SEARCHARG"));
}
// Null is ignored here, unlike in SetFactor1: the argument can be replaced but not removed. Most
// setters of the specific statements below behave the same way.
void CrpgStatement::SetSearchArg(CExpr* e) {
  if (IsKindOf(kStatement) && e)
    SetPart("SEARCHARG", e);
}
// A CrpgStmtCall has this list from construction on; other statements return null unless a part of
// that name was added.
CSequence* CrpgStatement::GetParms() const {
  if (IsKindOf(kCall))
    return RpgAs<CSequence>(GetPart("PARMS"));
  return RpgAs<CSequence>(Part(kStatement, "PARMS"));
}
CrpgStmtIO::CrpgStmtIO(const String& name) : CrpgStatement(kIO, name) {}

CrpgStmtStringOp::CrpgStmtStringOp(const KindInfo& kind, const String& name)
    : CrpgStatement(kind, name) {}
// Shared by the four string operations derived from this class; null when no start position was
// set.
CExpr* CrpgStmtStringOp::GetStart() const {
  return RpgAs<CExpr>(Part(kStringOp, "START"));
}
void CrpgStmtStringOp::SetStart(CExpr* e) {
  if (IsKindOf(kStringOp) && e)
    SetPart("START", e);
}
CrpgStmtCheck::CrpgStmtCheck(const String& name) : CrpgStmtStringOp(kCheck, name) {}
CrpgStmtScan::CrpgStmtScan(const String& name) : CrpgStmtStringOp(kScan, name) {}
CrpgStmtSubstr::CrpgStmtSubstr(const String& name) : CrpgStmtStringOp(kSubstr, name) {}
CrpgStmtXlate::CrpgStmtXlate(const String& name) : CrpgStmtStringOp(kXlate, name) {}

CrpgStmtArith::CrpgStmtArith(const KindInfo& kind, const String& name)
    : CrpgStatement(kind, name) {}
// A general arithmetic statement carries kArithmetic itself, the same kind that CrpgStmtArith
// returns, so a test for CrpgStmtArith accepts it as well as the add, subtract, multiply, divide
// and MVR statements.
CrpgStmtArithmetic::CrpgStmtArithmetic(const String& name) : CrpgStmtArith(kArithmetic, name) {}
CrpgStmtAdd::CrpgStmtAdd(const String& name) : CrpgStmtArith(kAdd, name) {}
CrpgStmtSub::CrpgStmtSub(const String& name) : CrpgStmtArith(kSub, name) {}
CrpgStmtMult::CrpgStmtMult(const String& name) : CrpgStmtArith(kMult, name) {}
CrpgStmtDiv::CrpgStmtDiv(const String& name) : CrpgStmtArith(kDiv, name) {}
CExpr* CrpgStmtDiv::GetTemp() const {
  return RpgAs<CExpr>(Part(kDiv, "TEMP"));
}
void CrpgStmtDiv::SetTemp(CExpr* temp) {
  if (IsKindOf(kDiv) && temp)
    SetPart("TEMP", temp);
}
CrpgStmtMvr::CrpgStmtMvr(const String& name) : CrpgStmtArith(kMvr, name) {}
// Points to the division that this statement belongs to. It is a link and not a part because the
// division is a statement in its own right.
NodeRef* CrpgStmtMvr::GetDiv() const {
  return IsKindOf(kMvr) ? m_link : nullptr;
}
void CrpgStmtMvr::SetDiv(CrpgStmtDiv* div) {
  if (IsKindOf(kMvr))
    SetLink(div ? new NodeRef(div) : nullptr);
}

CrpgStmtMove::CrpgStmtMove(const String& name) : CrpgStatement(kMove, name) {
  const String upper = name.Upper();
  // Only the exact operation names count, in either case: "movel" gives rmMoveL, while "MOVEL(P)"
  // would fall through to rmMove. Extenders must therefore be kept out of the name and passed to
  // SetExtenders.
  m_number = upper == "MOVEL" ? rmMoveL : upper == "MOVEA" ? rmMoveA : rmMove;
}
int CrpgStmtMove::GetMoveType() const {
  return IsKindOf(kMove) ? static_cast<int>(m_number) : 0;
}

CrpgStmtEval::CrpgStmtEval(const String& name, int oper, CExpr* lhs, CExpr* rhs)
    : CrpgStatement(kEval, name) {
  // The assignment operator is kept as a code in m_number, next to the two sides as parts.
  m_number = oper;
  AddPart("LHS", lhs);
  AddPart("RHS", rhs);
}
int CrpgStmtEval::GetOper() const {
  return IsKindOf(kEval) ? static_cast<int>(m_number) : 0;
}
CExpr* CrpgStmtEval::GetLhs() const {
  return RpgAs<CExpr>(Part(kEval, "LHS"));
}
CExpr* CrpgStmtEval::GetRhs() const {
  return RpgAs<CExpr>(Part(kEval, "RHS"));
}

CrpgStmtCat::CrpgStmtCat(const String& name) : CrpgStatement(kCat, name) {}
// Null when the statement gives no number of blanks, which callers must tell apart from an
// explicit 0.
CExpr* CrpgStmtCat::GetBlanks() const {
  return RpgAs<CExpr>(Part(kCat, "BLANKS"));
}
void CrpgStmtCat::SetBlanks(CExpr* n) {
  if (IsKindOf(kCat) && n)
    SetPart("BLANKS", n);
}

CrpgStmtCall::CrpgStmtCall(const String& name) : CrpgStatement(kCall, name) {
  // Created here so that GetParameters gives an empty list, not null, for a call without
  // parameters.
  AddPart("PARMS", new CSequence());
}
// The target as an expression. The prototype and the called procedure are kept apart from it, each
// set by its own call, so one can be known while the others are still null.
CExpr* CrpgStmtCall::GetProcedure() const {
  return RpgAs<CExpr>(Part(kCall, "PROC"));
}
void CrpgStmtCall::SetProcedure(CExpr* target) {
  if (IsKindOf(kCall) && target)
    SetPart("PROC", target);
}
CSequence* CrpgStmtCall::GetParameters() const {
  return RpgAs<CSequence>(Part(kCall, "PARMS"));
}
NodeRef* CrpgStmtCall::GetPrototype() const {
  return IsKindOf(kCall) ? m_link : nullptr;
}
void CrpgStmtCall::SetPrototype(CrpgDeclare* proto) {
  if (IsKindOf(kCall))
    SetLink(proto ? new NodeRef(proto) : nullptr);
}
// Held as a bare pointer in m_aux, not through a NodeRef like the prototype, and returned as a
// plain node: callers have to check its kind.
CNode* CrpgStmtCall::GetCalledProc() const {
  return IsKindOf(kCall) ? m_aux : nullptr;
}
void CrpgStmtCall::SetCalledProc(CNode* proc) {
  if (IsKindOf(kCall))
    m_aux = proc;
}

CrpgStmtExsr::CrpgStmtExsr(const String& name) : CrpgStatement(kExsr, name) {}
// Null until the name has been resolved to its subroutine with SetSubroutine.
NodeRef* CrpgStmtExsr::GetSubroutine() const {
  return IsKindOf(kExsr) ? m_link : nullptr;
}
void CrpgStmtExsr::SetSubroutine(CNode* begsr) {
  if (IsKindOf(kExsr))
    SetLink(begsr ? new NodeRef(begsr) : nullptr);
}
CrpgStmtCas::CrpgStmtCas(const String& name) : CrpgStatement(kCas, name) {}
// The label is the name as a part of this statement; GetSubroutine below is the link to the node
// it was resolved to. Either can be present without the other.
CNode* CrpgStmtCas::GetLabel() const {
  return Part(kCas, "LABEL");
}
void CrpgStmtCas::SetLabel(CNode* label) {
  if (IsKindOf(kCas) && label)
    SetPart("LABEL", label);
}
NodeRef* CrpgStmtCas::GetSubroutine() const {
  return IsKindOf(kCas) ? m_link : nullptr;
}
void CrpgStmtCas::SetSubroutine(CNode* begsr) {
  if (IsKindOf(kCas))
    SetLink(begsr ? new NodeRef(begsr) : nullptr);
}

CrpgLabel::CrpgLabel(const String& name) : CrpgNode(kLabel) {
  // Upper case makes labels comparable whatever case the source used; subroutine names pass
  // through here as well.
  m_text = name.Upper();
}
String CrpgLabel::GetName() const {
  return IsKindOf(kLabel) ? m_text : String();
}
CrpgStmtTag::CrpgStmtTag(const String& name) : CrpgStatement(kTag, name) {}
CrpgLabel* CrpgStmtTag::GetLabel() const {
  return RpgAs<CrpgLabel>(Part(kTag, "LABEL"));
}
void CrpgStmtTag::SetLabel(CrpgLabel* label) {
  if (IsKindOf(kTag) && label)
    SetPart("LABEL", label);
}
CrpgStmtGoto::CrpgStmtGoto(const String& name) : CrpgStatement(kGoto, name) {}
// Returns the label that the statement names, while GetTarget returns the node it leads to once
// SetTarget has been called.
CNode* CrpgStmtGoto::GetTag() const {
  return Part(kGoto, "TAG");
}
void CrpgStmtGoto::SetTag(CrpgLabel* label) {
  if (IsKindOf(kGoto) && label)
    SetPart("TAG", label);
}
NodeRef* CrpgStmtGoto::GetTarget() const {
  return IsKindOf(kGoto) ? m_link : nullptr;
}
// Accepts any node, so the jump may lead to something other than a tag statement; null makes the
// target unresolved again.
void CrpgStmtGoto::SetTarget(CNode* tag) {
  if (IsKindOf(kGoto))
    SetLink(tag ? new NodeRef(tag) : nullptr);
}

CrpgStmtReturn::CrpgStmtReturn(const String& name) : CrpgStatement(kReturn, name) {}
// Null means a return without a value.
CExpr* CrpgStmtReturn::GetReturn() const {
  return RpgAs<CExpr>(Part(kReturn, "RETURN"));
}
void CrpgStmtReturn::SetReturn(CExpr* value) {
  if (IsKindOf(kReturn) && value)
    SetPart("RETURN", value);
}

CrpgStmtEnd::CrpgStmtEnd() : CrpgStatement(kEnd, String()) {}
CrpgStmtEnd::CrpgStmtEnd(const String& name) : CrpgStatement(kEnd, name) {}
// Nothing in the constructors adds this part or the return point below, so both are null on a new
// end statement.
CSequence* CrpgStmtEnd::GetLocalParametersOut() const {
  return RpgAs<CSequence>(Part(kEnd, "LOCALOUT"));
}
CNode* CrpgStmtEnd::GetReturnPoint() const {
  return Part(kEnd, "RETPOINT");
}

CrpgBranch::CrpgBranch(const String& name) : CrpgBranch(kBranch, name) {}
CrpgBranch::CrpgBranch(const KindInfo& kind, const String& name) : CrpgStatement(kind, name) {
  // The statement list exists from the start, also for the loop and on-error branches, which are
  // built through this constructor.
  AddPart("STMTS", new CSequence());
}
// Null for a branch on which no condition was set.
CExpr* CrpgBranch::GetCondition() const {
  return RpgAs<CExpr>(Part(kBranch, "COND"));
}
void CrpgBranch::SetCondition(CExpr* cond) {
  if (IsKindOf(kBranch) && cond)
    SetPart("COND", cond);
}
CSequence* CrpgBranch::GetStatements() const {
  return RpgAs<CSequence>(Part(kBranch, "STMTS"));
}
CrpgLoopBranch::CrpgLoopBranch(const String& name) : CrpgBranch(kLoopBranch, name) {}
// The from, to and by expressions are separate from the branch condition, and each is null until
// it is set; no default step is supplied here.
CExpr* CrpgLoopBranch::GetFrom() const {
  return RpgAs<CExpr>(Part(kLoopBranch, "FROM"));
}
CExpr* CrpgLoopBranch::GetTo() const {
  return RpgAs<CExpr>(Part(kLoopBranch, "TO"));
}
CExpr* CrpgLoopBranch::GetBy() const {
  return RpgAs<CExpr>(Part(kLoopBranch, "BY"));
}
void CrpgLoopBranch::SetFrom(CExpr* e) {
  if (IsKindOf(kLoopBranch) && e)
    SetPart("FROM", e);
}
void CrpgLoopBranch::SetTo(CExpr* e) {
  if (IsKindOf(kLoopBranch) && e)
    SetPart("TO", e);
}
void CrpgLoopBranch::SetBy(CExpr* e) {
  if (IsKindOf(kLoopBranch) && e)
    SetPart("BY", e);
}

CrpgBlock::CrpgBlock(const KindInfo& kind, const String& name) : CrpgStatement(kind, name) {
  // A new block has an empty list, so it has no body and no condition until AddBranch is called.
  AddPart("BRANCHES", new CSequence());
}
CSequence* CrpgBlock::GetBranches() const {
  return RpgAs<CSequence>(Part(kBlock, "BRANCHES"));
}
// The body is the first branch. Order matters when adding: for a block with several branches the
// main one must go in first, and the rest are reached through GetBranches.
CrpgBranch* CrpgBlock::GetBody() const {
  CSequence* branches = GetBranches();
  return branches ? RpgAs<CrpgBranch>(branches->GetAt(0)) : nullptr;
}
void CrpgBlock::AddBranch(CNode* branch) {
  // Takes any node, but GetBody returns null if the first one added is not a branch.
  if (CSequence* branches = GetBranches())
    branches->AddNext(branch);
}
CrpgStmtEnd* CrpgBlock::GetEnd() const {
  return RpgAs<CrpgStmtEnd>(Part(kBlock, "END"));
}
void CrpgBlock::SetEnd(CrpgStmtEnd* end) {
  if (IsKindOf(kBlock) && end)
    SetPart("END", end);
}
// Speaks for the first branch only; the conditions of later branches must be read from those
// branches.
CExpr* CrpgBlock::GetCondition() const {
  CrpgBranch* body = GetBody();
  return body ? body->GetCondition() : nullptr;
}
// These blocks differ only in their kind; branches, end and condition all come from CrpgBlock.
CrpgStmtIf::CrpgStmtIf(const String& name) : CrpgBlock(kIf, name) {}
CrpgStmtDo::CrpgStmtDo(const String& name) : CrpgBlock(kDo, name) {}
CrpgStmtDow::CrpgStmtDow(const String& name) : CrpgBlock(kDow, name) {}
CrpgStmtDou::CrpgStmtDou(const String& name) : CrpgBlock(kDou, name) {}
CrpgStmtFor::CrpgStmtFor(const String& name) : CrpgBlock(kFor, name) {}
CrpgStmtSelect::CrpgStmtSelect(const String& name) : CrpgBlock(kSelect, name) {}
CrpgStmtMonitor::CrpgStmtMonitor(const String& name) : CrpgBlock(kMonitor, name) {}
CrpgStmtCasGroup::CrpgStmtCasGroup(const String& name) : CrpgBlock(kCasGroup, name) {}
CrpgStmtOnError::CrpgStmtOnError(const String& name) : CrpgBranch(kOnError, name) {}

// ---- subroutines, procedures, program -----------------------------------------------------------

CrpgSubroutine::CrpgSubroutine(const String& name) : CrpgStatement(kSubroutine, name) {
  AddPart("BODY", new CSequence());
}
// The subroutine's own name is in its label, in upper case. GetName returns the text given to the
// statement constructor instead.
String CrpgSubroutine::GetSubrName() const {
  auto* label = RpgAs<CrpgLabel>(Part(kSubroutine, "LABEL"));
  return label ? label->GetName() : String();
}
void CrpgSubroutine::SetSubrName(const String& name) {
  // Each call makes a new label and replaces the old one, so a label pointer obtained earlier must
  // not be relied on.
  if (IsKindOf(kSubroutine))
    SetPart("LABEL", new CrpgLabel(name));
}
CSequence* CrpgSubroutine::GetBody() const {
  return RpgAs<CSequence>(Part(kSubroutine, "BODY"));
}
CrpgStmtEnd* CrpgSubroutine::GetEnd() const {
  return RpgAs<CrpgStmtEnd>(Part(kSubroutine, "END"));
}
void CrpgSubroutine::SetEnd(CrpgStmtEnd* end) {
  if (IsKindOf(kSubroutine) && end)
    SetPart("END", end);
}

CrpgProcedure::CrpgProcedure(const String& name, bool mainline) : CrpgNode(kProcedure) {
  m_text = name;
  // Only a flag: CrpgProgram::GetMainline goes by position and does not read it.
  m_number = mainline ? 1 : 0;
  AddPart("DECLS", new CSequence());
  AddPart("BODY", new CSequence());
}
String CrpgProcedure::GetName() const {
  return IsKindOf(kProcedure) ? m_text : String();
}
bool CrpgProcedure::GetMainline() const {
  return IsKindOf(kProcedure) && m_number != 0;
}
CSequence* CrpgProcedure::GetBody() const {
  return PartAs<CSequence>(this, kProcedure, "BODY");
}
CSequence* CrpgProcedure::GetDeclarations() const {
  return PartAs<CSequence>(this, kProcedure, "DECLS");
}
// The parameters belong to the interface. Null means that the procedure has no interface, an empty
// sequence that it has one without parameters.
CSequence* CrpgProcedure::GetParameters() const {
  CrpgDeclareProcedureSpecifiers* pi = GetInterface();
  return pi ? pi->GetParameters() : nullptr;
}
CrpgDeclareProcedureSpecifiers* CrpgProcedure::GetInterface() const {
  // The interface is a pointer in m_aux and is not added to DECLS here; a node of another kind in
  // that slot gives null.
  return IsKindOf(kProcedure) ? RpgAs<CrpgDeclareProcedureSpecifiers>(m_aux) : nullptr;
}
void CrpgProcedure::SetInterface(CrpgDeclareProcedureSpecifiers* pi) {
  if (IsKindOf(kProcedure))
    m_aux = pi;
}
bool CrpgProcedure::IsExported() const {
  return IsKindOf(kProcedure) && m_decimals != 0;
}
void CrpgProcedure::SetExported(bool on) {
  if (IsKindOf(kProcedure))
    m_decimals = on ? 1 : 0;
}

CrpgProgram::CrpgProgram(const String& name) : CrpgNode(kProgram) {
  m_text = name;
  AddPart("DECLS", new CSequence());
  AddPart("PROCS", new CSequence());
  // The list of files is the payload, created empty so that AddFile can append without a test for
  // the first file.
  m_payload = std::make_shared<std::vector<String>>();
}
String CrpgProgram::GetName() const {
  return IsKindOf(kProgram) ? m_text : String();
}
CSequence* CrpgProgram::GetDeclarations() const {
  return PartAs<CSequence>(this, kProgram, "DECLS");
}
CSequence* CrpgProgram::GetProcedures() const {
  return PartAs<CSequence>(this, kProgram, "PROCS");
}
// The mainline is whichever procedure is first in the list, so it must be added before the others.
CrpgProcedure* CrpgProgram::GetMainline() const {
  CSequence* procs = GetProcedures();
  return procs ? RpgAs<CrpgProcedure>(procs->GetAt(0)) : nullptr;
}
const std::vector<String>& CrpgProgram::GetFiles() const {
  // Gives the function something lasting to refer to when the node is not a program, so the
  // returned reference is valid in that case too.
  static const std::vector<String> none;
  if (!IsKindOf(kProgram) || !m_payload)
    return none;
  return *static_cast<const std::vector<String>*>(m_payload.get());
}
// Returns the index of the new path in GetFiles: the first file gets 0, the second 1. Paths are
// not compared, so adding one twice gives two indexes. When nothing can be stored the result is 0.
int CrpgProgram::AddFile(const String& path) {
  if (!IsKindOf(kProgram) || !m_payload)
    return 0;
  auto* files = static_cast<std::vector<String>*>(m_payload.get());
  // Growing the vector can move its strings, so references to single paths from GetFiles must not
  // be held across this call.
  files->push_back(path);
  return static_cast<int>(files->size()) - 1;
}

} // namespace krnl
