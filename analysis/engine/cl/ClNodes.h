// The CL syntax-tree nodes: commands, expressions, names and types.
//
// Kinds are marks on the CL family base CclNode::iFamily; each class names its kind with
// ClassKind(). Accessors check the kind they belong to and the kind of the part they hand out, so
// an accessor asked of a node of another kind answers null, 0 or the empty text.
//
// Parts of a command are its keyword parameters, kept as named sub-nodes in source order, followed
// by its label list (":LABELS"). The reader also fills these parts: a block command's ":CMDS" (its
// command list, the end command included), a program's ":DECLS" (its declarations) and an IF's
// "ELSE" (the command of the ELSE that follows it). References that are not sub-nodes (a variable's
// declaration, a GOTO's label, a call reference's call, a literal's type, an override's call list)
// are kept apart, so a walk over sub-nodes never meets a node twice.
#pragma once

#include <memory>

#include "analysis/engine/kernel/Node.h"

class CApplicationDecisions;

namespace krnl {

class CclType;
class CclCommand;

class CclNode : public CNode {
public:
  static int iFamily;
  static const KindInfo& ClassKind();

protected:
  explicit CclNode(const KindInfo& kind) : CNode(kind) {}
};

// The node as T when it is of T's kind (or derives from it), else null.
template <class T> T* KindAs(CNode* node) {
  return node && node->IsKindOf(T::ClassKind()) ? static_cast<T*>(node) : nullptr;
}

#define KRNL_CL_KIND(Class) static const KindInfo& ClassKind();

// ---- labels and call references -------------------------------------------------------------

class CclLabel : public CclNode {
public:
  KRNL_CL_KIND(CclLabel)
  explicit CclLabel(const String& name);
  String GetValue() const;
};

class CclCallRef : public CclNode {
public:
  KRNL_CL_KIND(CclCallRef)
  explicit CclCallRef(CclCommand* call);
  CclCommand* GetCallNode() const;
};

// ---- types ------------------------------------------------------------------------------------

class CclType : public CType {
public:
  KRNL_CL_KIND(CclType)
  // Bytes of storage.
  long GetSize() const;
  long GetDigits() const;
  long GetDecimals() const;

protected:
  CclType(const KindInfo& kind, long size);
};

class CclCHAR : public CclType {
public:
  KRNL_CL_KIND(CclCHAR)
  explicit CclCHAR(long length);
};
class CclDEC : public CclType {
public:
  KRNL_CL_KIND(CclDEC)
  CclDEC(long digits, long decimals);
};
class CclINT : public CclType {
public:
  KRNL_CL_KIND(CclINT)
  explicit CclINT(long size);
};
class CclLGL : public CclType {
public:
  KRNL_CL_KIND(CclLGL)
  explicit CclLGL(long size = 1);
};
class CclPTR : public CclType {
public:
  KRNL_CL_KIND(CclPTR)
  explicit CclPTR(long size = 16);
};
class CclUINT : public CclType {
public:
  KRNL_CL_KIND(CclUINT)
  explicit CclUINT(long size);
};

// ---- expressions ----------------------------------------------------------------------------

class CclExpr : public CExpr {
public:
  KRNL_CL_KIND(CclExpr)
  // The expression's CL type (every literal has one), or null.
  CclType* GetExprType() const;
  void SetExprType(CType* type);

protected:
  explicit CclExpr(const KindInfo& kind) : CExpr(kind) {}
};

class CclVar : public CclExpr {
public:
  KRNL_CL_KIND(CclVar)
  explicit CclVar(const String& name);
  // The name as written, with its "&".
  String GetName() const;
  // The cell that refers to the variable's DCL, or null when it was not declared.
  NodeRef* GetDecl() const;
  // Takes the cell over.
  void SetDecl(NodeRef* decl);
};

class CclConst : public CclExpr {
public:
  KRNL_CL_KIND(CclConst)
  // text is the literal as written: 'A''B', X'C1', 12.5.
  explicit CclConst(const String& text);
  String GetValue() const;
};

class CclFunc : public CclExpr {
public:
  KRNL_CL_KIND(CclFunc)
  CclFunc(const String& name, CSequence* params);
  // The name with its "%", upper case: "%SST".
  String GetName() const;
  CSequence* GetParams() const;
};

class CclName : public CclExpr {
public:
  KRNL_CL_KIND(CclName)
  explicit CclName(const String& text);
  String GetValue() const;

protected:
  CclName(const KindInfo& kind, const String& text);
};

// A qualified object name LIB/OBJ (or a plain object name where one is expected).
class CclPathName : public CclName {
public:
  KRNL_CL_KIND(CclPathName)
  explicit CclPathName(const String& text);
  // The object part (after the last "/"); upper-cased when upper is set.
  String getProgramName(bool upper) const;
  // The library part, or the empty text.
  String getLibraryName() const;
};

// Operator codes of binary expressions.
enum ClBinOper {
  boAdd = 0,
  boSub = 1,
  boDiv = 2,
  boMul = 3,
  boOr = 4,
  boAnd = 5,
  boEq = 6,
  boGt = 7,
  boLt = 8,
  boGe = 9,
  boLe = 10,
  boNe = 11,
  boNg = 12,
  boNl = 13,
  boCat = 14,
  boBCat = 15,
  boTCat = 16,
  // A qualified name with a variable part (&LIB/&PGM): the parts' texts, each without its
  // trailing blanks, joined by "/".
  boQualify = 17
};
enum ClUnOper { uoNot = 0, uoPlus = 1, uoMinus = 2 };

class CclBinExpr : public CclExpr {
public:
  KRNL_CL_KIND(CclBinExpr)
  CclBinExpr(int op, CExpr* left, CExpr* right);
  // ClBinOper, or -1 on a node of another kind.
  int GetBinOper() const;
  CExpr* GetLeft() const;
  CExpr* GetRight() const;
};
using CclBinOp = CclBinExpr;

class CclUnExpr : public CclExpr {
public:
  KRNL_CL_KIND(CclUnExpr)
  CclUnExpr(int op, CExpr* operand);
  int GetUnOper() const;
  CExpr* GetOperand() const;
};
using CclUnOp = CclUnExpr;

// ---- commands ---------------------------------------------------------------------------------

class CclCommand : public CclNode {
public:
  KRNL_CL_KIND(CclCommand)
  // The command name as written, upper case ("CHGVAR", "OTHERWISE").
  String GetName() const;
  // Commands are numbered in source order from 1; 0 for a command the reader did not make.
  long GetNumber() const;
  void SetNumber(long n);
  // The labels written before the command (CclLabel nodes), or null.
  CSequence* GetLabels() const;
  void AddLabel(CclLabel* label);
  // A keyword parameter's node or cell, or null.
  CNode* GetParam(const String& keyword) const;
  NodeRef* GetParamRef(const String& keyword) const;
  void SetParam(const String& keyword, CNode* node);
  // A parameter as an expression or as a nested command (null when it is not one).
  CExpr* GetExprParam(const String& keyword) const;
  CclCommand* GetCommandParam(const String& keyword) const;

protected:
  CclCommand(const KindInfo& kind, const String& name);
};

class CclUnsupCmd : public CclCommand {
public:
  KRNL_CL_KIND(CclUnsupCmd)
  explicit CclUnsupCmd(const String& name);
};

class CclSupCmd : public CclCommand {
public:
  KRNL_CL_KIND(CclSupCmd)
protected:
  CclSupCmd(const KindInfo& kind, const String& name) : CclCommand(kind, name) {}
};

class CclDCL : public CclSupCmd {
public:
  KRNL_CL_KIND(CclDCL)
  CclDCL();
  // A declaration made outside the source (the file variables of overrides).
  CclDCL(CclName* var, CclName* type, CclType* varType);
  CclName* GetVAR() const;
  CclName* GetTYPE() const;
  CNode* GetLEN() const;
  CExpr* GetVALUE() const;
  CclType* GetVarType() const;
  void SetVarType(CclType* type);
  // Byte offset within the variable that the declaration is defined over (0 for its own storage).
  long GetOffset() const;
  void SetOffset(long offset);
};

class CclCallImpl : public CclSupCmd {
public:
  KRNL_CL_KIND(CclCallImpl)
  // The argument list (CALL, CALLPRC, TFRCTL), or null.
  CSequence* GetPARM() const;

protected:
  CclCallImpl(const KindInfo& kind, const String& name) : CclSupCmd(kind, name) {}
};

class CclCALL : public CclCallImpl {
public:
  KRNL_CL_KIND(CclCALL)
  CclCALL();
  CExpr* GetPGM() const;
};

class CclCALLPRC : public CclCallImpl {
public:
  KRNL_CL_KIND(CclCALLPRC)
  CclCALLPRC();
  CExpr* GetPRC() const;
  CExpr* GetRTNVAL() const;
};

class CclTFRCTL : public CclCallImpl {
public:
  KRNL_CL_KIND(CclTFRCTL)
  CclTFRCTL();
  CExpr* GetPGM() const;
};

class CclCHGVAR : public CclSupCmd {
public:
  KRNL_CL_KIND(CclCHGVAR)
  CclCHGVAR();
  CExpr* GetVAR() const;
  CExpr* GetVALUE() const;
};

class CclIF : public CclSupCmd {
public:
  KRNL_CL_KIND(CclIF)
  CclIF();
  CExpr* GetCOND() const;
  CclCommand* GetTHEN() const;
  // The command of the ELSE attached to this IF, or null.
  CclCommand* GetELSE() const;
  void SetELSE(CclCommand* command);
};

class CclGOTO : public CclSupCmd {
public:
  KRNL_CL_KIND(CclGOTO)
  CclGOTO();
  // The cell that refers to the label in the target command's label list (a label of its own,
  // without command, when no command carries it), or null.
  NodeRef* GetCMDLBL() const;
  void SetCMDLBL(CclLabel* label);
  // The label name as written.
  String GetLabelName() const;
};

class CclMONMSG : public CclSupCmd {
public:
  KRNL_CL_KIND(CclMONMSG)
  CclMONMSG();
  CNode* GetMSGID() const;
  CclCommand* GetEXEC() const;
};

class CclRETURN : public CclSupCmd {
public:
  KRNL_CL_KIND(CclRETURN)
  CclRETURN();
};

class CclBlockCmd : public CclSupCmd {
public:
  KRNL_CL_KIND(CclBlockCmd)
  // The commands of the block, its end command included, or null.
  CSequence* GetCmds() const;

protected:
  CclBlockCmd(const KindInfo& kind, const String& name) : CclSupCmd(kind, name) {}
};

class CclPGM : public CclBlockCmd {
public:
  KRNL_CL_KIND(CclPGM)
  CclPGM();
  CSequence* GetPARM() const;
  CSequence* GetDecls() const;
  // The program's decisions, or null when it has none.
  CApplicationDecisions* GetDecisions() const;
  void SetDecisions(std::shared_ptr<CApplicationDecisions> decisions);
};

class CclDO : public CclBlockCmd {
public:
  KRNL_CL_KIND(CclDO)
  CclDO();
};
class CclDOFOR : public CclBlockCmd {
public:
  KRNL_CL_KIND(CclDOFOR)
  CclDOFOR();
  CExpr* GetVAR() const;
  CExpr* GetFROM() const;
  CExpr* GetTO() const;
  CExpr* GetBY() const;
};
class CclDOUNTIL : public CclBlockCmd {
public:
  KRNL_CL_KIND(CclDOUNTIL)
  CclDOUNTIL();
  CExpr* GetCOND() const;
};
class CclDOWHILE : public CclBlockCmd {
public:
  KRNL_CL_KIND(CclDOWHILE)
  CclDOWHILE();
  CExpr* GetCOND() const;
};
class CclSELECT : public CclBlockCmd {
public:
  KRNL_CL_KIND(CclSELECT)
  CclSELECT();
};
class CclSUBR : public CclBlockCmd {
public:
  KRNL_CL_KIND(CclSUBR)
  CclSUBR();
  CclName* GetSUBR() const;
};

// WHEN, and OTHERWISE, which the reader makes as a WHEN without condition named "OTHERWISE".
class CclWHEN : public CclSupCmd {
public:
  KRNL_CL_KIND(CclWHEN)
  explicit CclWHEN(const String& name = "WHEN");
  CExpr* GetCOND() const;
  CclCommand* GetTHEN() const;
};

class CclOVRDBF : public CclSupCmd {
public:
  KRNL_CL_KIND(CclOVRDBF)
  CclOVRDBF();
  CExpr* GetFILE() const;
  CExpr* GetTOFILE() const;
  // The calls that follow the override in its procedure (CclCallRef nodes), or null.
  CSequence* GetCalls() const;
  void SetCalls(CSequence* calls);
};

class CclSBMJOB : public CclSupCmd {
public:
  KRNL_CL_KIND(CclSBMJOB)
  CclSBMJOB();
  CclCommand* GetCMD() const;
};

class CclCALLSUBR : public CclSupCmd {
public:
  KRNL_CL_KIND(CclCALLSUBR)
  CclCALLSUBR();
  CclName* GetSUBR() const;
  CExpr* GetRTNVAL() const;
};

class CclRTNSUBR : public CclSupCmd {
public:
  KRNL_CL_KIND(CclRTNSUBR)
  CclRTNSUBR();
  CExpr* GetRTNVAL() const;
};

// Commands whose parts are only their keyword parameters.
#define KRNL_CL_SIMPLE_COMMANDS(X)                                                                 \
  X(DCLF, 26)                                                                                      \
  X(ENDSELECT, 42)                                                                                 \
  X(ENDDO, 43) X(ENDPGM, 44) X(DLTOVR, 48) X(CHGDTAARA, 49) X(CLRPFM, 50) X(SNDPGMMSG, 51)         \
      X(RTVDTAARA, 52) X(RTVSYSVAL, 53) X(CPYF, 54) X(RCVMSG, 55) X(OVRPRTF, 56) X(OPNQRYF, 57)    \
          X(RCVF, 58) X(RCLRSC, 59) X(ADDLFM, 60) X(ALCOBJ, 61) X(CHKOBJ, 63) X(CLOF, 64)          \
              X(DLCOBJ, 65) X(RMVM, 66) X(RTVJOBA, 67) X(SNDUSRMSG, 68) X(DLTF, 70)                \
                  X(CHGSPLFA, 71) X(RTVGRPA, 72) X(ADDLIBLE, 73) X(SBMDBJOB, 74) X(SBMNETJOB, 75)  \
                      X(COPY, 76) X(OPNDBF, 77) X(ADDPFM, 78) X(CRTLF, 80) X(CRTPF, 81)            \
                          X(OVRDSPF, 87) X(OVRICFDEVE, 88) X(OVRICFF, 89) X(OVRMSGF, 90)           \
                              X(OVRSAVF, 91) X(OVRTAPF, 92) X(FMTDTA, 93) X(CRTDTAARA, 94)         \
                                  X(DLTDTAARA, 95) X(ENDSUBR, 97)

#define KRNL_CL_DECLARE_SIMPLE(Name, Mark)                                                         \
  class Ccl##Name : public CclSupCmd {                                                             \
  public:                                                                                          \
    KRNL_CL_KIND(Ccl##Name)                                                                        \
    Ccl##Name();                                                                                   \
  };
KRNL_CL_SIMPLE_COMMANDS(KRNL_CL_DECLARE_SIMPLE)
#undef KRNL_CL_DECLARE_SIMPLE

// A new command node for a command name (upper case): the class of its kind, or CclUnsupCmd.
CclCommand* MakeClCommand(const String& name);

// A CL type is elementary when it is CHAR, DEC, INT, LGL, PTR or UINT.
bool IsElementaryClType(const CNode* type);

} // namespace krnl
