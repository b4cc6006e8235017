// The RPG syntax-tree nodes: types, declarations, keywords, expressions, statements, procedures
// and the program.
//
// Kinds are marks on the RPG family base CrpgNode::iFamily (the list is in docs/rpg-nodes.md and
// in the kind table of RpgNodes.cpp); each class names its kind with ClassKind(). Like every node
// of the engine, an RPG node keeps its data in CNode's one layout, so an accessor asked of a node
// of another kind answers null, 0 or the empty text and never reads what is not there.
//
// Sizes and offsets of declarations are in bits; an offset is counted within the enclosing
// declaration (0 for a top-level one). References that are not sub-nodes (a declaration's type and
// enclosing declaration, a variable's declaration, an expression's type, an MVR's DIV) are kept
// apart from the sub-node chain, so a walk over sub-nodes never meets a node twice.
#pragma once

#include "analysis/engine/kernel/Node.h"

namespace krnl {

class CrpgDeclare;
class CrpgKeyword;

// The node as T when it is of T's kind (or derives from it), else null.
template <class T> T* RpgAs(CNode* node) {
  return node && node->IsKindOf(T::ClassKind()) ? static_cast<T*>(node) : nullptr;
}
template <class T> const T* RpgAs(const CNode* node) {
  return node && node->IsKindOf(T::ClassKind()) ? static_cast<const T*>(node) : nullptr;
}

#define KRNL_RPG_KIND(Class) static const KindInfo& ClassKind();

class CrpgNode : public CNode {
public:
  static int iFamily;
  KRNL_RPG_KIND(CrpgNode)

protected:
  explicit CrpgNode(const KindInfo& kind) : CNode(kind) {}
};

// A reference to a type that is not a sub-node of the node holding it.
class TypeRef {
public:
  explicit TypeRef(CType* type = nullptr) : m_type(type) {}
  CType* Get() const { return m_type; }

private:
  CType* m_type;
};

// ---- types --------------------------------------------------------------------------------------
//
// Which RPG data type each kind stands for (the data-type letter of a D specification):
//   24 character format   A, and also D (date, length 10), T (time, 8), Z (timestamp, 26) and
//                         the indicator N (1): they are held as character data of those lengths;
//                         GetDataKind tells them apart
//   25 bit-string format  (made by analyses, not by the reader)
//   26 graphic format     G          27 UCS-2 format  C
//   28 binary format      B          29 float format  F (length 4 or 8 bytes)
//   30 integer format     I          31 packed format P
//   32 unsigned format    U          33 zoned format  S (and numeric fields without a letter)
//   18 pointer *  19 procedure pointer (* with PROCPTR)  20 object O: one-byte elementary types
//   35 external field type: a field that an externally described file, EXTNAME or LIKEREC brings
//                         and whose description the source does not hold; its values are unknown
//   36 bad type: a declaration whose type could not be determined (LIKE of an unknown name)
//   37 array (DIM), 38 data structure, 39 procedure specifiers (prototype and interface)

class CrpgType : public CType {
public:
  KRNL_RPG_KIND(CrpgType)

protected:
  explicit CrpgType(const KindInfo& kind) : CType(kind) {}
};

class CrpgElementaryType : public CrpgType {
public:
  KRNL_RPG_KIND(CrpgElementaryType)
  // Length in characters for character types, in digits for numeric types (bytes for float,
  // binary, integer and unsigned as the source gives them: see GetLength of those formats).
  long GetLength() const;
  long GetDecimalPositions() const;
  // The storage size in bytes as RPG lays the field out.
  long GetByteSize() const;

protected:
  CrpgElementaryType(const KindInfo& kind, long length, long decimals);
};

class CrpgCharacterType : public CrpgElementaryType {
public:
  KRNL_RPG_KIND(CrpgCharacterType)
  bool GetVariableLength() const;
  void SetVariableLength(bool on);

protected:
  CrpgCharacterType(const KindInfo& kind, long length);
};

// What a character format holds.
enum RpgDataKind { rdkCharacter = 0, rdkDate = 1, rdkTime = 2, rdkTimestamp = 3, rdkIndicator = 4 };

class CrpgCharacterFormat : public CrpgCharacterType {
public:
  KRNL_RPG_KIND(CrpgCharacterFormat)
  explicit CrpgCharacterFormat(long length, bool varying = false);
  // A date (10), time (8), timestamp (26) or indicator (1) type.
  static CrpgCharacterFormat* MakeDataKind(RpgDataKind kind);
  RpgDataKind GetDataKind() const;
};
class CrpgBitStringFormat : public CrpgCharacterType {
public:
  KRNL_RPG_KIND(CrpgBitStringFormat)
  explicit CrpgBitStringFormat(long length);
};
class CrpgGraphicFormat : public CrpgCharacterType {
public:
  KRNL_RPG_KIND(CrpgGraphicFormat)
  explicit CrpgGraphicFormat(long length, bool varying = false);
};
class CrpgUCS2Format : public CrpgCharacterType {
public:
  KRNL_RPG_KIND(CrpgUCS2Format)
  explicit CrpgUCS2Format(long length, bool varying = false);
};
using CrpgUCS = CrpgUCS2Format;

class CrpgNumericType : public CrpgElementaryType {
public:
  KRNL_RPG_KIND(CrpgNumericType)

protected:
  CrpgNumericType(const KindInfo& kind, long length, long decimals);
};

// The numeric formats. Packed and zoned take their length in digits; binary, integer and unsigned
// in digits too (3, 5, 10, 20 for integers as RPG IV writes them, 1-9 for binary); float in bytes.
class CrpgBinaryFormat : public CrpgNumericType {
public:
  KRNL_RPG_KIND(CrpgBinaryFormat)
  CrpgBinaryFormat(long digits, long decimals);
};
class CrpgFloatFormat : public CrpgNumericType {
public:
  KRNL_RPG_KIND(CrpgFloatFormat)
  explicit CrpgFloatFormat(long bytes);
};
class CrpgIntegerFormat : public CrpgNumericType {
public:
  KRNL_RPG_KIND(CrpgIntegerFormat)
  explicit CrpgIntegerFormat(long digits);
};
class CrpgPackedFormat : public CrpgNumericType {
public:
  KRNL_RPG_KIND(CrpgPackedFormat)
  CrpgPackedFormat(long digits, long decimals);
};
class CrpgUnsignedFormat : public CrpgNumericType {
public:
  KRNL_RPG_KIND(CrpgUnsignedFormat)
  explicit CrpgUnsignedFormat(long digits);
};
class CrpgZonedFormat : public CrpgNumericType {
public:
  KRNL_RPG_KIND(CrpgZonedFormat)
  CrpgZonedFormat(long digits, long decimals);
};

class CrpgPointerType : public CrpgElementaryType {
public:
  KRNL_RPG_KIND(CrpgPointerType)
  CrpgPointerType();
};
class CrpgProcPointerType : public CrpgElementaryType {
public:
  KRNL_RPG_KIND(CrpgProcPointerType)
  CrpgProcPointerType();
};
class CrpgObjectType : public CrpgElementaryType {
public:
  KRNL_RPG_KIND(CrpgObjectType)
  CrpgObjectType();
};
class CrpgExternalType : public CrpgElementaryType {
public:
  KRNL_RPG_KIND(CrpgExternalType)
  CrpgExternalType();
};
class CrpgBadType : public CrpgElementaryType {
public:
  KRNL_RPG_KIND(CrpgBadType)
  CrpgBadType();
};

class CrpgArrayType : public CrpgType {
public:
  KRNL_RPG_KIND(CrpgArrayType)
  CrpgArrayType(CType* elemType, long elems);
  long GetElems() const;
  CType* GetElemType() const;
};

class CrpgDataStructType : public CrpgType {
public:
  KRNL_RPG_KIND(CrpgDataStructType)
  // bytes: the structure's length (0 until its subfields are laid out).
  explicit CrpgDataStructType(long bytes = 0);
  long GetByteSize() const;
  void SetByteSize(long bytes);
};

class CrpgProcSpecType : public CrpgType {
public:
  KRNL_RPG_KIND(CrpgProcSpecType)
  CrpgProcSpecType();
};

// ---- keywords -----------------------------------------------------------------------------------

// A definition keyword (INZ, LIKE, DIM, OVERLAY, CONST, EXTPGM, ...) with its arguments.
class CrpgKeyword : public CrpgNode {
public:
  KRNL_RPG_KIND(CrpgKeyword)
  explicit CrpgKeyword(const String& name);
  // Upper case: "INZ".
  String GetName() const;
  CSequence* GetArgs() const;
  void AddArg(CNode* arg);
  // The argument at a position counted from 1, or null.
  CNode* getArgByPosition(int position) const;
  // The keyword's text as written between its parentheses.
  String GetText() const;
  void SetText(const String& text);
};

// ---- declarations -------------------------------------------------------------------------------

enum RpgDeclKind {
  rdStandalone = 0,    // D spec S, DCL-S
  rdConstant = 1,      // D spec C, DCL-C
  rdDataStructure = 2, // D spec DS, DCL-DS
  rdSubfield = 3,      // a subfield of a data structure
  rdPrototype = 4,     // PR, DCL-PR
  rdInterface = 5,     // PI, DCL-PI
  rdParameter = 6,     // a parameter of a prototype or interface
  rdField = 7,         // a field defined by an I spec, *ENTRY PARM or a calculation's length
  rdExternal = 8,      // a field of an external description (no description in the source)
  rdIndicator = 9,     // *IN01..*IN99, *INLR, ... and the indicator array *IN
  rdFile = 10          // an F specification
};

class CrpgDeclare : public CrpgNode {
public:
  KRNL_RPG_KIND(CrpgDeclare)
  CrpgDeclare(const String& name, RpgDeclKind kind, CType* type);

  // The name as written (RPG names are not case sensitive: GetUpperName compares).
  String GetName() const;
  String GetUpperName() const;
  RpgDeclKind GetDeclKind() const;
  TypeRef GetVarType() const;
  void SetVarType(CType* type);
  // The reference to the enclosing declaration (a subfield's data structure, a parameter's
  // prototype or interface), or null.
  NodeRef* GetParent() const;
  CrpgDeclare* GetParentDecl() const;
  void SetParent(CrpgDeclare* parent);
  // 0 for a top-level declaration, one more than its parent's for each enclosed one.
  long GetLevel() const;
  // In bits; the offset is counted within the enclosing declaration.
  long GetOffset() const;
  long GetSize() const;
  void SetOffset(long bits);
  void SetSize(long bits);
  // Subfields of a data structure, parameters of a prototype or interface (in order).
  CSequence* GetSubDeclarations() const;
  void AddSubDeclaration(CrpgDeclare* decl);
  CSequence* GetKeywords() const;
  void AddKeyword(CrpgKeyword* keyword);
  // The first keyword of that name (upper case), or null.
  CrpgKeyword* GetKeyword(const String& name) const;
  // The value of a named constant (DCL-C, D spec C), or null.
  CExpr* GetConstValue() const;
  void SetConstValue(CExpr* value);

protected:
  CrpgDeclare(const KindInfo& kind, const String& name, RpgDeclKind declKind, CType* type);
};

class CrpgParamDeclare : public CrpgDeclare {
public:
  KRNL_RPG_KIND(CrpgParamDeclare)
  CrpgParamDeclare(const String& name, CType* type);
};

// A prototype (PR) or procedure interface (PI): its parameters are its sub-declarations.
class CrpgDeclareProcedureSpecifiers : public CrpgDeclare {
public:
  KRNL_RPG_KIND(CrpgDeclareProcedureSpecifiers)
  CrpgDeclareProcedureSpecifiers(const String& name, RpgDeclKind kind);
  CSequence* GetParameters() const;
  // What an EXTPGM or EXTPROC keyword names: a literal, a named constant's literal or a variable
  // (null when the keyword is absent).
  CExpr* GetExternalName() const;
  void SetExternalName(CExpr* name);
  bool IsExtPgm() const;
  void SetExtPgm(bool on);
};

// The variable information of a reference: the size and the offset of the memory it names, in
// bits, the offset counted from the start of its outermost declaration.
struct VarInfo {
  long first;  // size in bits
  long second; // offset in bits from the outermost declaration's start
};
// A new VarInfo for a variable reference or a declaration (zeros for other nodes); the caller
// deletes it.
VarInfo* GetVarInfo(const CNode* node);

// ---- expressions --------------------------------------------------------------------------------

class CrpgExpr : public CExpr {
public:
  KRNL_RPG_KIND(CrpgExpr)
  // The expression's RPG type where it is known (literals, variables), else a null reference.
  TypeRef GetType() const;
  void SetExprType(CType* type);

protected:
  explicit CrpgExpr(const KindInfo& kind) : CExpr(kind) {}
};

// What a literal is.
enum RpgConstType {
  rctInteger = 1,
  rctDecimal = 2,
  rctFloat = 3,
  rctHex = 4,
  rctDate = 5,
  rctTime = 6,
  rctTimestamp = 7,
  rctCharacter = 8,
  rctGraphic = 9,
  rctUCS2 = 10,
  rctIndicator = 11, // *ON, *OFF: the texts "1" and "0"
  rctFigurative = 12, // *BLANK(S), *ZERO(S), *HIVAL, *LOVAL, *ALL'x', *NULL: the text as written
};

class CrpgConst : public CrpgExpr {
public:
  KRNL_RPG_KIND(CrpgConst)
  CrpgConst();
  CrpgConst(const String& value, RpgConstType type);
  // The value: a character literal's characters without quotes (doubled quotes made single), a
  // number as written (a decimal point, no thousands separators), a hex literal's bytes.
  String GetValue() const;
  void SetValue(const String& value);
  int GetConstType() const;
  // Sets the literal's kind; a character, graphic, UCS-2, date, time, timestamp, indicator or hex
  // literal without a type gets the matching process-wide type of length 0 (the text's length).
  void SetType(int constType);
  // The named constant (CrpgDeclare) this literal was written as, or null.
  NodeRef* GetNamedConst() const;
  void SetNamedConst(CrpgDeclare* decl);
};

// Variable references: every name in an expression, the result field and factors of a
// calculation, a host variable :X of embedded SQL.
class CrpgVar : public CrpgExpr {
public:
  KRNL_RPG_KIND(CrpgVar)
  explicit CrpgVar(const String& name);
  String GetName() const;
  // The reference to the variable's declaration (null only for a variable the reader could not
  // link, which it reports).
  NodeRef* GetDeclaration() const;
  CrpgDeclare* GetDecl() const;
  // Takes the cell over.
  void SetDeclaration(NodeRef* decl);
  void SetDeclaration(CrpgDeclare* decl);

protected:
  CrpgVar(const KindInfo& kind, const String& name);
};

// An array element or indexed reference: NAME(I), NAME(I:J), *IN(n).
class CrpgSlice : public CrpgVar {
public:
  KRNL_RPG_KIND(CrpgSlice)
  CrpgSlice(const String& name, CSequence* indexes);
  CSequence* GetIndexes() const;
};

// Operator codes of CrpgOper.
enum RpgOperCode {
  roAnd = 1,
  roOr = 2,
  roEq = 3,
  roNe = 4,
  roLt = 5,
  roLe = 6,
  roGt = 7,
  roGe = 8,
  roAdd = 9,  // without a left operand: unary plus
  roSub = 10, // without a left operand: unary minus
  roMul = 11,
  roDiv = 12,
  roPow = 13,
  roNeg = 14,
  roNot = 15
};

class CrpgOper : public CrpgExpr {
public:
  KRNL_RPG_KIND(CrpgOper)
  CrpgOper(int code, CExpr* left, CExpr* right);
  int GetOper() const;
  CExpr* GetLeft() const;
  CExpr* GetRight() const;
};

// A built-in function (%SUBST, %TRIM, ...) or a call of a prototyped procedure in an expression.
class CrpgFunc : public CrpgExpr {
public:
  KRNL_RPG_KIND(CrpgFunc)
  CrpgFunc(const String& name, CSequence* args);
  // Upper case; a built-in keeps its "%".
  String GetName() const;
  bool IsBuiltin() const;
  CSequence* GetArgs() const;
  // The prototype a procedure call refers to, or null.
  NodeRef* GetPrototype() const;
  void SetPrototype(CrpgDeclare* proto);
};

} // namespace krnl
