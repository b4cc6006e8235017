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

#include <vector>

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
// Which RPG data type each kind stands for (the data-type letter of a D line):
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
  rdStandalone = 0,    // D line S, DCL-S
  rdConstant = 1,      // D line C, DCL-C
  rdDataStructure = 2, // D line DS, DCL-DS
  rdSubfield = 3,      // a subfield of a data structure
  rdPrototype = 4,     // PR, DCL-PR
  rdInterface = 5,     // PI, DCL-PI
  rdParameter = 6,     // a parameter of a prototype or interface
  rdField = 7,         // a field defined by an I line, *ENTRY PARM or a calculation's length
  rdExternal = 8,      // a field of an external description (no description in the source)
  rdIndicator = 9,     // *IN01..*IN99, *INLR, ... and the indicator array *IN
  rdFile = 10          // an F (file) line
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
  // The value of a named constant (DCL-C, D line C), or null.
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
  rctIndicator = 11,  // *ON, *OFF: the texts "1" and "0"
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

// ---- statements ---------------------------------------------------------------------------------

// Where a statement stands in its source: the file (an index into the program's file list, 0 the
// member itself, 1.. its /COPY members in the order met), the line and the column (from 1). A
// statement the analyses make has the empty coordinate.
struct FileCoordinate {
  int file = 0;
  int line = 0;
  int column = 0;
  friend bool operator==(const FileCoordinate& a, const FileCoordinate& b) {
    return a.file == b.file && a.line == b.line && a.column == b.column;
  }
  friend bool operator!=(const FileCoordinate& a, const FileCoordinate& b) { return !(a == b); }
};

class CrpgBranch;

// Every calculation: its name (the operation code in upper case, without extenders: "EVAL",
// "Z-ADD", "IFEQ"), its extenders ("H", "E", "P"...), factor 1, factor 2 (or the extended factor
// 2), the result field, the resulting indicators (HI, LO, EQ: positions 71-76, each an indicator
// variable), the control-level indicator and the conditioning indicators (a sequence of indicator
// references, a negated one under a NOT operator).
//
// GetRUsedVars and GetWUsedVars carry what the statement reads and writes beyond its factors:
// for a conditional statement (IF, ELSEIF, WHEN, a loop's test) GetRUsedVars is its condition
// expression; for a CALL or CALLP the variables passed, and GetWUsedVars the ones the callee may
// change; for file input the fields the record brings; for EXEC SQL the host variables read and
// those set (INTO).
class CrpgStatement : public CrpgNode {
public:
  KRNL_RPG_KIND(CrpgStatement)
  explicit CrpgStatement(const String& name);

  String GetName() const;
  void SetName(const String& name);
  String GetExtenders() const;
  void SetExtenders(const String& extenders);
  bool HasExtender(char c) const;
  CExpr* GetFactor1() const;
  CExpr* GetFactor2() const;
  CExpr* GetResult() const;
  void SetFactor1(CExpr* e);
  void SetFactor2(CExpr* e);
  void SetResult(CExpr* e);
  CExpr* GetHi() const;
  CExpr* GetLo() const;
  CExpr* GetEq() const;
  void SetHi(CExpr* e);
  void SetLo(CExpr* e);
  void SetEq(CExpr* e);
  CExpr* GetCli() const;
  void SetCli(CExpr* e);
  CSequence* GetCondInds() const;
  void SetCondInds(CSequence* inds);
  CNode* GetRUsedVars() const;
  CNode* GetWUsedVars() const;
  void SetRUsedVars(CNode* n);
  void SetWUsedVars(CNode* n);
  // A file operation's search argument given as a key list or %KDS (free form), or null.
  CExpr* GetSearchArg() const;
  void SetSearchArg(CExpr* e);
  // The PARM statements of a PLIST (and of a CALL, CALLB: GetParameters), the KFLDs of a KLIST.
  CSequence* GetParms() const;
  FileCoordinate GetFileCoordinate() const;
  void SetFileCoordinate(const FileCoordinate& at);

protected:
  CrpgStatement(const KindInfo& kind, const String& name);
  CNode* Part(const KindInfo& owner, const char* part) const;
};

#define KRNL_RPG_STATEMENT(Class)                                                                  \
  class Class : public CrpgStatement {                                                             \
  public:                                                                                          \
    KRNL_RPG_KIND(Class)                                                                           \
    explicit Class(const String& name);                                                            \
  };

// Statements with nothing beyond the generic parts.
KRNL_RPG_STATEMENT(CrpgDirective)   // a compiler directive kept in the tree
KRNL_RPG_STATEMENT(CrpgStmtPort)    // (kept for the analyses' table; the reader makes none)
KRNL_RPG_STATEMENT(CrpgStmtLeavesr) // LEAVESR
KRNL_RPG_STATEMENT(CrpgStmtCond)    // ANDxx, ORxx of a fixed-form condition
KRNL_RPG_STATEMENT(CrpgStmtChain)
KRNL_RPG_STATEMENT(CrpgStmtDelete)
KRNL_RPG_STATEMENT(CrpgStmtNext)
KRNL_RPG_STATEMENT(CrpgStmtExfmt)
KRNL_RPG_STATEMENT(CrpgStmtRead) // READ, READE, READP, READPE, READC
KRNL_RPG_STATEMENT(CrpgStmtWrite)
KRNL_RPG_STATEMENT(CrpgStmtPost)
KRNL_RPG_STATEMENT(CrpgStmtUpdate)
KRNL_RPG_STATEMENT(CrpgStmtLookup)
KRNL_RPG_STATEMENT(CrpgStmtSorta)
KRNL_RPG_STATEMENT(CrpgStmtTest)
KRNL_RPG_STATEMENT(CrpgStmtUnlock)
KRNL_RPG_STATEMENT(CrpgStmtExtrct)
KRNL_RPG_STATEMENT(CrpgStmtExecSql)
#undef KRNL_RPG_STATEMENT

// The other file operations (OPEN, CLOSE, SETLL, SETGT, FEOD, ...): factor 2 names the file.
class CrpgStmtIO : public CrpgStatement {
public:
  KRNL_RPG_KIND(CrpgStmtIO)
  explicit CrpgStmtIO(const String& name);
};

// CHECK, CHECKR, SCAN, SUBST, XLATE: the start position (factor 2's ":n").
class CrpgStmtStringOp : public CrpgStatement {
public:
  KRNL_RPG_KIND(CrpgStmtStringOp)
  CExpr* GetStart() const;
  void SetStart(CExpr* e);

protected:
  CrpgStmtStringOp(const KindInfo& kind, const String& name);
};
#define KRNL_RPG_STRING_STATEMENT(Class)                                                           \
  class Class : public CrpgStmtStringOp {                                                          \
  public:                                                                                          \
    KRNL_RPG_KIND(Class)                                                                           \
    explicit Class(const String& name);                                                            \
  };
KRNL_RPG_STRING_STATEMENT(CrpgStmtCheck)
KRNL_RPG_STRING_STATEMENT(CrpgStmtScan)
KRNL_RPG_STRING_STATEMENT(CrpgStmtSubstr)
KRNL_RPG_STRING_STATEMENT(CrpgStmtXlate)
#undef KRNL_RPG_STRING_STATEMENT

// ADD, Z-ADD, SUB, Z-SUB, MULT, DIV, MVR: factor 1 and factor 2 as first and second operand.
class CrpgStmtArith : public CrpgStatement {
public:
  KRNL_RPG_KIND(CrpgStmtArith)
  CExpr* GetFirst() const { return GetFactor1(); }
  CExpr* GetSecond() const { return GetFactor2(); }

protected:
  CrpgStmtArith(const KindInfo& kind, const String& name);
};
// SQRT, XFOOT and the other arithmetic operations.
class CrpgStmtArithmetic : public CrpgStmtArith {
public:
  explicit CrpgStmtArithmetic(const String& name);
};
class CrpgStmtAdd : public CrpgStmtArith {
public:
  KRNL_RPG_KIND(CrpgStmtAdd)
  explicit CrpgStmtAdd(const String& name); // "ADD" or "Z-ADD"
};
class CrpgStmtSub : public CrpgStmtArith {
public:
  KRNL_RPG_KIND(CrpgStmtSub)
  explicit CrpgStmtSub(const String& name); // "SUB" or "Z-SUB"
};
class CrpgStmtMult : public CrpgStmtArith {
public:
  KRNL_RPG_KIND(CrpgStmtMult)
  explicit CrpgStmtMult(const String& name);
};
class CrpgStmtDiv : public CrpgStmtArith {
public:
  KRNL_RPG_KIND(CrpgStmtDiv)
  explicit CrpgStmtDiv(const String& name);
  // A DIV without factor 1 divides the result field: the temporary keeps the dividend for the
  // MVR that may follow.
  CExpr* GetTemp() const;
  void SetTemp(CExpr* temp);
};
class CrpgStmtMvr : public CrpgStmtArith {
public:
  KRNL_RPG_KIND(CrpgStmtMvr)
  explicit CrpgStmtMvr(const String& name);
  // The reference to the DIV this MVR follows (null when it follows none).
  NodeRef* GetDiv() const;
  void SetDiv(CrpgStmtDiv* div);
};

// MOVE (type 0, right-adjusted), MOVEL (1, left-adjusted), MOVEA (2, the array move).
enum RpgMoveType { rmMove = 0, rmMoveL = 1, rmMoveA = 2 };
class CrpgStmtMove : public CrpgStatement {
public:
  KRNL_RPG_KIND(CrpgStmtMove)
  explicit CrpgStmtMove(const String& name);
  int GetMoveType() const;
  CExpr* GetFrom() const { return GetFactor2(); }
  CExpr* GetTo() const { return GetResult(); }
};

// EVAL, EVALR, EVAL-CORR and the free-form assignment (named "EVAL"); GetOper is the assignment
// operator: 0 =, 1 +=, 2 -=, 3 *=, 4 /=, 5 **=.
class CrpgStmtEval : public CrpgStatement {
public:
  KRNL_RPG_KIND(CrpgStmtEval)
  CrpgStmtEval(const String& name, int oper, CExpr* lhs, CExpr* rhs);
  int GetOper() const;
  CExpr* GetLhs() const;
  CExpr* GetRhs() const;
};

// CAT: factor 2's ":n" is the number of blanks.
class CrpgStmtCat : public CrpgStatement {
public:
  KRNL_RPG_KIND(CrpgStmtCat)
  explicit CrpgStmtCat(const String& name);
  CExpr* GetBlanks() const;
  void SetBlanks(CExpr* n);
};

// CALL, CALLB (factor 2 the program or procedure), CALLP (the prototype call): GetProcedure is
// the target, GetParameters the PARM statements (CALL, CALLB) or the argument expressions
// (CALLP).
class CrpgStmtCall : public CrpgStatement {
public:
  KRNL_RPG_KIND(CrpgStmtCall)
  explicit CrpgStmtCall(const String& name);
  CExpr* GetProcedure() const;
  void SetProcedure(CExpr* target);
  CSequence* GetParameters() const;
  // The prototype a CALLP calls, or null.
  NodeRef* GetPrototype() const;
  void SetPrototype(CrpgDeclare* proto);
  // The procedure of this program a CALLP calls (a DCL-PROC or P line), or null.
  CNode* GetCalledProc() const;
  void SetCalledProc(CNode* proc);
};

// EXSR (factor 2 the subroutine's name) and CASxx; GetSubroutine refers to the BEGSR.
class CrpgStmtExsr : public CrpgStatement {
public:
  KRNL_RPG_KIND(CrpgStmtExsr)
  explicit CrpgStmtExsr(const String& name);
  NodeRef* GetSubroutine() const;
  void SetSubroutine(CNode* begsr);
};
class CrpgStmtCas : public CrpgStatement {
public:
  KRNL_RPG_KIND(CrpgStmtCas)
  explicit CrpgStmtCas(const String& name);
  // The subroutine's name as a label node (the result field).
  CNode* GetLabel() const;
  void SetLabel(CNode* label);
  NodeRef* GetSubroutine() const;
  void SetSubroutine(CNode* begsr);
};

// A TAG's or ENDSR's label, and GOTO's target.
class CrpgLabel : public CrpgNode {
public:
  KRNL_RPG_KIND(CrpgLabel)
  explicit CrpgLabel(const String& name);
  String GetName() const;
};
class CrpgStmtTag : public CrpgStatement {
public:
  KRNL_RPG_KIND(CrpgStmtTag)
  explicit CrpgStmtTag(const String& name);
  CrpgLabel* GetLabel() const;
  void SetLabel(CrpgLabel* label);
};
class CrpgStmtGoto : public CrpgStatement {
public:
  KRNL_RPG_KIND(CrpgStmtGoto)
  explicit CrpgStmtGoto(const String& name);
  // The label node of the target (a sub-node); GetTarget refers to the TAG statement.
  CNode* GetTag() const;
  void SetTag(CrpgLabel* label);
  NodeRef* GetTarget() const;
  void SetTarget(CNode* tag);
};

class CrpgStmtReturn : public CrpgStatement {
public:
  KRNL_RPG_KIND(CrpgStmtReturn)
  explicit CrpgStmtReturn(const String& name);
  CExpr* GetReturn() const;
  void SetReturn(CExpr* value);
};

// The end of a block (ENDIF, ENDDO, ENDFOR, ENDSL, ENDCS, ENDMON, END, ENDSR), and the artificial
// end of a procedure that the analyses make (constructed without a name).
class CrpgStmtEnd : public CrpgStatement {
public:
  KRNL_RPG_KIND(CrpgStmtEnd)
  CrpgStmtEnd();
  explicit CrpgStmtEnd(const String& name);
  CSequence* GetLocalParametersOut() const;
  CNode* GetReturnPoint() const;
};

// A branch of a block: the THEN of an IF, an ELSE, a WHEN or OTHER of a SELECT, a CASxx's
// subroutine call; GetCondition is its condition (null for ELSE and OTHER), GetStatements its body.
class CrpgBranch : public CrpgStatement {
public:
  KRNL_RPG_KIND(CrpgBranch)
  explicit CrpgBranch(const String& name);
  CExpr* GetCondition() const;
  void SetCondition(CExpr* cond);
  CSequence* GetStatements() const;

protected:
  CrpgBranch(const KindInfo& kind, const String& name);
};
// The test of a loop: the condition of DOW, DOU, DOWxx, DOUxx; FOR's and DO's from, to and by.
class CrpgLoopBranch : public CrpgBranch {
public:
  KRNL_RPG_KIND(CrpgLoopBranch)
  explicit CrpgLoopBranch(const String& name);
  CExpr* GetFrom() const;
  CExpr* GetTo() const;
  CExpr* GetBy() const;
  void SetFrom(CExpr* e);
  void SetTo(CExpr* e);
  void SetBy(CExpr* e);
};

// ON-ERROR: a branch of MONITOR; factor 2 lists the status codes.
class CrpgStmtOnError : public CrpgBranch {
public:
  KRNL_RPG_KIND(CrpgStmtOnError)
  explicit CrpgStmtOnError(const String& name);
};

// Blocks. GetBody is the block's first branch (an IF's THEN, a loop's test); GetBranches all of
// its branches in order (IF: THEN, then each ELSEIF as an IF statement named "ELSEIF", then ELSE;
// SELECT: the WHENs, then OTHER); GetEnd the end statement.
class CrpgBlock : public CrpgStatement {
public:
  KRNL_RPG_KIND(CrpgBlock)
  CrpgBranch* GetBody() const;
  CSequence* GetBranches() const;
  void AddBranch(CNode* branch);
  CrpgStmtEnd* GetEnd() const;
  void SetEnd(CrpgStmtEnd* end);
  // The block's condition: its body branch's.
  CExpr* GetCondition() const;

protected:
  CrpgBlock(const KindInfo& kind, const String& name);
};
#define KRNL_RPG_BLOCK(Class)                                                                      \
  class Class : public CrpgBlock {                                                                 \
  public:                                                                                          \
    KRNL_RPG_KIND(Class)                                                                           \
    explicit Class(const String& name);                                                            \
  };
KRNL_RPG_BLOCK(CrpgStmtSelect)   // SELECT: its WHEN and OTHER branches
KRNL_RPG_BLOCK(CrpgStmtMonitor)  // MONITOR: the monitored statements, then each ON-ERROR
KRNL_RPG_BLOCK(CrpgStmtCasGroup) // CASxx lines up to their END: the CASxx statements
KRNL_RPG_BLOCK(CrpgStmtIf)       // IF, IFxx, and ELSEIF inside an IF's branches
KRNL_RPG_BLOCK(CrpgStmtDo)       // DO
KRNL_RPG_BLOCK(CrpgStmtDow)      // DOW, DOWxx
KRNL_RPG_BLOCK(CrpgStmtDou)      // DOU, DOUxx
KRNL_RPG_BLOCK(CrpgStmtFor)      // FOR: its loop branch holds from, to and by
#undef KRNL_RPG_BLOCK

// ---- subroutines, procedures, program -----------------------------------------------------------

// BEGSR: its body is the statements up to its ENDSR (which GetEnd gives).
class CrpgSubroutine : public CrpgStatement {
public:
  KRNL_RPG_KIND(CrpgSubroutine)
  explicit CrpgSubroutine(const String& name);
  // The subroutine's name (factor 1), upper case.
  String GetSubrName() const;
  void SetSubrName(const String& name);
  CSequence* GetBody() const;
  CrpgStmtEnd* GetEnd() const;
  void SetEnd(CrpgStmtEnd* end);
};

// A procedure: the mainline (the program's calculations and subroutines, always the program's
// first procedure) or a DCL-PROC / P-line procedure. GetBody holds the statements in order
// (subroutines are statements of their procedure), GetDeclarations the local declarations and
// GetParameters the procedure interface's parameters.
class CrpgProcedure : public CrpgNode {
public:
  KRNL_RPG_KIND(CrpgProcedure)
  CrpgProcedure(const String& name, bool mainline);
  String GetName() const;
  bool GetMainline() const;
  CSequence* GetBody() const;
  CSequence* GetDeclarations() const;
  CSequence* GetParameters() const;
  // The interface (PI) and the prototype (PR) of the procedure, or null.
  CrpgDeclareProcedureSpecifiers* GetInterface() const;
  void SetInterface(CrpgDeclareProcedureSpecifiers* pi);
  bool IsExported() const;
  void SetExported(bool on);
};

class RpgProgramInfo;

// The program: its global declarations, its procedures (the mainline first) and the files it
// was read from.
class CrpgProgram : public CrpgNode {
public:
  KRNL_RPG_KIND(CrpgProgram)
  explicit CrpgProgram(const String& name);
  String GetName() const;
  CSequence* GetDeclarations() const;
  CSequence* GetProcedures() const;
  CrpgProcedure* GetMainline() const;
  // The program's source files: 0 the member, then its /COPY members.
  const std::vector<String>& GetFiles() const;
  int AddFile(const String& path);
};

} // namespace krnl
