// Kinds and accessors of the CL nodes.
#include "analysis/engine/cl/ClNodes.h"

#include <cstring>
#include <map>
#include <string>

#include "analysis/engine/decisions/Decisions.h"
#include "analysis/engine/kernel/Storage.h"

namespace krnl {

// The kinds below take the address of this number, not a copy, and each adds a mark that tells it
// apart within the family.
int CclNode::iFamily = 2000;

namespace {
// Each entry gives family, mark, parent kind and name. The parent links form the tree that
// IsKindOf tests rely on: PGM is a BlockCmd, a SupCmd, a Command and a Node. A parent must be
// declared above its children. The marks have gaps, and the simple commands bring their own from
// the KRNL_CL_SIMPLE_COMMANDS list, so look in both places before choosing a new one.
const KindInfo kNode{&CclNode::iFamily, 0, &kKindNode, "CclNode"};
const KindInfo kLabel{&CclNode::iFamily, 3, &kNode, "Label"};
// Types hang from the general type kind and, further down, expressions from the general expression
// kind. Neither is a kNode, so a test for kNode does not find them.
const KindInfo kType{&CclNode::iFamily, 5, &kKindType, "Type"};
const KindInfo kCHAR{&CclNode::iFamily, 6, &kType, "CHAR"};
const KindInfo kDEC{&CclNode::iFamily, 7, &kType, "DEC"};
const KindInfo kINT{&CclNode::iFamily, 8, &kType, "INT"};
const KindInfo kLGL{&CclNode::iFamily, 9, &kType, "LGL"};
const KindInfo kPTR{&CclNode::iFamily, 10, &kType, "PTR"};
const KindInfo kUINT{&CclNode::iFamily, 11, &kType, "UINT"};
const KindInfo kExpr{&CclNode::iFamily, 12, &kKindExpr, "Expr"};
const KindInfo kVar{&CclNode::iFamily, 13, &kExpr, "Var"};
const KindInfo kConst{&CclNode::iFamily, 14, &kExpr, "Const"};
const KindInfo kFunc{&CclNode::iFamily, 15, &kExpr, "Func"};
const KindInfo kName{&CclNode::iFamily, 16, &kExpr, "Name"};
// Being a Name as well, a path name passes wherever a CclName is asked for, and CclName::GetValue
// then returns its whole text.
const KindInfo kPathName{&CclNode::iFamily, 17, &kName, "PathName"};
const KindInfo kBinExpr{&CclNode::iFamily, 18, &kExpr, "BinExpr"};
const KindInfo kUnExpr{&CclNode::iFamily, 19, &kExpr, "UnExpr"};
const KindInfo kCallRef{&CclNode::iFamily, 20, &kNode, "CallRef"};
const KindInfo kCommand{&CclNode::iFamily, 21, &kNode, "Command"};
// UnsupCmd and SupCmd are siblings under Command. Testing for kSupCmd separates the known commands
// from the rest, while testing for kCommand accepts both.
const KindInfo kUnsupCmd{&CclNode::iFamily, 22, &kCommand, "UnsupCmd"};
const KindInfo kSupCmd{&CclNode::iFamily, 23, &kCommand, "SupCmd"};
const KindInfo kDCL{&CclNode::iFamily, 25, &kSupCmd, "DCL"};
const KindInfo kGOTO{&CclNode::iFamily, 27, &kSupCmd, "GOTO"};
const KindInfo kIF{&CclNode::iFamily, 28, &kSupCmd, "IF"};
// Common parent of CALL, CALLPRC and TFRCTL, which lets GetPARM serve all three.
const KindInfo kCallImpl{&CclNode::iFamily, 30, &kSupCmd, "CallImpl"};
const KindInfo kCALL{&CclNode::iFamily, 31, &kCallImpl, "CALL"};
const KindInfo kCHGVAR{&CclNode::iFamily, 32, &kSupCmd, "CHGVAR"};
const KindInfo kMONMSG{&CclNode::iFamily, 33, &kSupCmd, "MONMSG"};
const KindInfo kRETURN{&CclNode::iFamily, 34, &kSupCmd, "RETURN"};
// Parent of the commands that hold a list of other commands. IF and WHEN are not among them: they
// hold single commands as parts.
const KindInfo kBlockCmd{&CclNode::iFamily, 35, &kSupCmd, "BlockCmd"};
const KindInfo kPGM{&CclNode::iFamily, 36, &kBlockCmd, "PGM"};
const KindInfo kDO{&CclNode::iFamily, 37, &kBlockCmd, "DO"};
const KindInfo kDOFOR{&CclNode::iFamily, 38, &kBlockCmd, "DOFOR"};
const KindInfo kDOUNTIL{&CclNode::iFamily, 39, &kBlockCmd, "DOUNTIL"};
const KindInfo kDOWHILE{&CclNode::iFamily, 40, &kBlockCmd, "DOWHILE"};
const KindInfo kSELECT{&CclNode::iFamily, 41, &kBlockCmd, "SELECT"};
const KindInfo kWHEN{&CclNode::iFamily, 45, &kSupCmd, "WHEN"};
const KindInfo kOVRDBF{&CclNode::iFamily, 46, &kSupCmd, "OVRDBF"};
const KindInfo kSBMJOB{&CclNode::iFamily, 47, &kSupCmd, "SBMJOB"};
const KindInfo kCALLPRC{&CclNode::iFamily, 62, &kCallImpl, "CALLPRC"};
const KindInfo kTFRCTL{&CclNode::iFamily, 83, &kCallImpl, "TFRCTL"};
const KindInfo kSUBR{&CclNode::iFamily, 96, &kBlockCmd, "SUBR"};
const KindInfo kCALLSUBR{&CclNode::iFamily, 98, &kSupCmd, "CALLSUBR"};
const KindInfo kRTNSUBR{&CclNode::iFamily, 99, &kSupCmd, "RTNSUBR"};

// Defines one kind for each command in the list, directly under SupCmd, with the command's own
// name as its text. The same list is expanded twice more below, for the class members and for the
// factory table, so the three stay in step.
#define KRNL_CL_SIMPLE_KIND(Name, Mark)                                                            \
  const KindInfo k##Name{&CclNode::iFamily, Mark, &kSupCmd, #Name};
KRNL_CL_SIMPLE_COMMANDS(KRNL_CL_SIMPLE_KIND)
#undef KRNL_CL_SIMPLE_KIND

template <class T> T* PartAs(const CNode* self, const KindInfo& owner, const char* part) {
  // The owner's kind is checked before the part is looked up, and the part's kind after it. A
  // wrong owner, an absent part and a part of another kind all give null, so callers cannot tell
  // these cases apart.
  return self->IsKindOf(owner) ? KindAs<T>(self->GetPart(part)) : nullptr;
}
} // namespace

// The kind objects have internal linkage, so ClassKind is how code outside this file reaches them.
// A class written out by hand needs a line here; the simple commands get theirs from
// KRNL_CL_DEFINE_SIMPLE.
#define KRNL_CL_KIND_DEF(Class, kind)                                                              \
  const KindInfo& Class::ClassKind() {                                                             \
    return kind;                                                                                   \
  }
KRNL_CL_KIND_DEF(CclNode, kNode)
KRNL_CL_KIND_DEF(CclLabel, kLabel)
KRNL_CL_KIND_DEF(CclCallRef, kCallRef)
KRNL_CL_KIND_DEF(CclType, kType)
KRNL_CL_KIND_DEF(CclCHAR, kCHAR)
KRNL_CL_KIND_DEF(CclDEC, kDEC)
KRNL_CL_KIND_DEF(CclINT, kINT)
KRNL_CL_KIND_DEF(CclLGL, kLGL)
KRNL_CL_KIND_DEF(CclPTR, kPTR)
KRNL_CL_KIND_DEF(CclUINT, kUINT)
KRNL_CL_KIND_DEF(CclExpr, kExpr)
KRNL_CL_KIND_DEF(CclVar, kVar)
KRNL_CL_KIND_DEF(CclConst, kConst)
KRNL_CL_KIND_DEF(CclFunc, kFunc)
KRNL_CL_KIND_DEF(CclName, kName)
KRNL_CL_KIND_DEF(CclPathName, kPathName)
KRNL_CL_KIND_DEF(CclBinExpr, kBinExpr)
KRNL_CL_KIND_DEF(CclUnExpr, kUnExpr)
KRNL_CL_KIND_DEF(CclCommand, kCommand)
KRNL_CL_KIND_DEF(CclUnsupCmd, kUnsupCmd)
KRNL_CL_KIND_DEF(CclSupCmd, kSupCmd)
KRNL_CL_KIND_DEF(CclDCL, kDCL)
KRNL_CL_KIND_DEF(CclCallImpl, kCallImpl)
KRNL_CL_KIND_DEF(CclCALL, kCALL)
KRNL_CL_KIND_DEF(CclCALLPRC, kCALLPRC)
KRNL_CL_KIND_DEF(CclTFRCTL, kTFRCTL)
KRNL_CL_KIND_DEF(CclCHGVAR, kCHGVAR)
KRNL_CL_KIND_DEF(CclIF, kIF)
KRNL_CL_KIND_DEF(CclGOTO, kGOTO)
KRNL_CL_KIND_DEF(CclMONMSG, kMONMSG)
KRNL_CL_KIND_DEF(CclRETURN, kRETURN)
KRNL_CL_KIND_DEF(CclBlockCmd, kBlockCmd)
KRNL_CL_KIND_DEF(CclPGM, kPGM)
KRNL_CL_KIND_DEF(CclDO, kDO)
KRNL_CL_KIND_DEF(CclDOFOR, kDOFOR)
KRNL_CL_KIND_DEF(CclDOUNTIL, kDOUNTIL)
KRNL_CL_KIND_DEF(CclDOWHILE, kDOWHILE)
KRNL_CL_KIND_DEF(CclSELECT, kSELECT)
KRNL_CL_KIND_DEF(CclSUBR, kSUBR)
KRNL_CL_KIND_DEF(CclWHEN, kWHEN)
KRNL_CL_KIND_DEF(CclOVRDBF, kOVRDBF)
KRNL_CL_KIND_DEF(CclSBMJOB, kSBMJOB)
KRNL_CL_KIND_DEF(CclCALLSUBR, kCALLSUBR)
KRNL_CL_KIND_DEF(CclRTNSUBR, kRTNSUBR)
#undef KRNL_CL_KIND_DEF

// ---- labels, call references, types -----------------------------------------------------------

CclLabel::CclLabel(const String& name) : CclNode(kLabel) {
  m_text = name;
}
String CclLabel::GetValue() const {
  // m_text serves labels, variables, constants, functions, names and commands alike. The kind
  // check keeps the text of one from being read as that of another.
  return IsKindOf(kLabel) ? m_text : String();
}

CclCallRef::CclCallRef(CclCommand* call) : CclNode(kCallRef) {
  // The call is linked, not added as a part, so it does not show up among the parts of this node.
  SetLink(new NodeRef(call));
}
CclCommand* CclCallRef::GetCallNode() const {
  // The link is tested before it is followed; a reference to something other than a command gives
  // null.
  return IsKindOf(kCallRef) && m_link ? KindAs<CclCommand>(m_link->node) : nullptr;
}

CclType::CclType(const KindInfo& kind, long size) : CType(kind) {
  m_size = size;
}
long CclType::GetSize() const {
  return IsKindOf(kType) ? m_size : 0;
}
long CclType::GetDigits() const {
  // Only DEC has digits and decimals, so other types answer 0. A DEC without decimals also answers
  // 0 below, so test the kind to tell them apart.
  return IsKindOf(kDEC) ? m_digits : 0;
}
long CclType::GetDecimals() const {
  return IsKindOf(kDEC) ? m_decimals : 0;
}

CclCHAR::CclCHAR(long length) : CclType(kCHAR, length) {}
// Size of a packed decimal: two digits to a byte, with half a byte for the sign. 15 digits take 15
// / 2 + 1 = 8 bytes, and 4 digits take 3, with half a byte unused.
CclDEC::CclDEC(long digits, long decimals) : CclType(kDEC, digits / 2 + 1) {
  m_digits = digits;
  m_decimals = decimals;
}
CclINT::CclINT(long size) : CclType(kINT, size) {}
CclLGL::CclLGL(long size) : CclType(kLGL, size) {}
CclPTR::CclPTR(long size) : CclType(kPTR, size) {}
CclUINT::CclUINT(long size) : CclType(kUINT, size) {}

bool IsElementaryClType(const CNode* type) {
  if (!type)
    return false;
  // A node of the bare Type kind is not elementary; it has to be one of these six or a kind below
  // them.
  return type->IsKindOf(kCHAR) || type->IsKindOf(kDEC) || type->IsKindOf(kINT) ||
         type->IsKindOf(kLGL) || type->IsKindOf(kPTR) || type->IsKindOf(kUINT);
}

// ---- expressions ----------------------------------------------------------------------------

CclType* CclExpr::GetExprType() const {
  // m_aux has a different meaning for each kind: the type of an expression, the variable's type in
  // a DCL, the list of calls in an OVRDBF. The kind check has to come before the cast.
  return IsKindOf(kExpr) ? KindAs<CclType>(m_aux) : nullptr;
}
void CclExpr::SetExprType(CType* type) {
  // Accepts the general CType, but GetExprType narrows to CclType, so a type from outside this
  // family reads back as null.
  m_aux = type;
}

CclVar::CclVar(const String& name) : CclExpr(kVar) {
  m_text = name;
}
String CclVar::GetName() const {
  return IsKindOf(kVar) ? m_text : String();
}
NodeRef* CclVar::GetDecl() const {
  // Returns the reference, not the declaration itself, so the caller has to go through its node
  // and be ready for null.
  return IsKindOf(kVar) ? m_link : nullptr;
}
void CclVar::SetDecl(NodeRef* decl) {
  SetLink(decl);
}

CclConst::CclConst(const String& text) : CclExpr(kConst) {
  m_text = text;
}
String CclConst::GetValue() const {
  return IsKindOf(kConst) ? m_text : String();
}

CclFunc::CclFunc(const String& name, CSequence* params) : CclExpr(kFunc) {
  // Function names are stored in upper case, unlike the names of variables and labels, which stay
  // as given. Compare the result of GetName with upper-case text.
  m_text = name.Upper();
  // A null list is replaced by an empty one, so a function without arguments still has a PARMS
  // sequence to walk.
  AddPart("PARMS", params ? params : new CSequence());
}
String CclFunc::GetName() const {
  return IsKindOf(kFunc) ? m_text : String();
}
CSequence* CclFunc::GetParams() const {
  return IsKindOf(kFunc) ? KindAs<CSequence>(GetPart("PARMS")) : nullptr;
}

CclName::CclName(const String& text) : CclExpr(kName) {
  m_text = text;
}
// Lets a derived class pass its own kind, as CclPathName does; the other constructor would label
// the node a plain Name.
CclName::CclName(const KindInfo& kind, const String& text) : CclExpr(kind) {
  m_text = text;
}
String CclName::GetValue() const {
  return IsKindOf(kName) ? m_text : String();
}

CclPathName::CclPathName(const String& text) : CclName(kPathName, text) {}
String CclPathName::getProgramName(bool upper) const {
  if (!IsKindOf(kPathName))
    return String();
  // -1 stands for no slash. The cut below then starts at 0 and returns the whole text, so
  // "PAYROLL" is its own program name.
  long slash = -1;
  // Runs from the end so that the last slash decides: "MYLIB/PAYROLL" gives "PAYROLL".
  for (long i = static_cast<long>(m_text.size()) - 1; i >= 0; --i)
    if (m_text[static_cast<size_t>(i)] == '/') {
      slash = i;
      break;
    }
  String name = m_text.ByteSubstr(static_cast<size_t>(slash + 1));
  return upper ? name.Upper() : name;
}
String CclPathName::getLibraryName() const {
  if (!IsKindOf(kPathName))
    return String();
  // Cuts at the same last slash as getProgramName, so the two results and the slash make up the
  // text again: "A/B/C" splits into "A/B" and "C". Without a slash the library is empty.
  size_t slash = m_text.str().rfind('/');
  return slash == std::string::npos ? String() : m_text.ByteSubstr(0, slash);
}

CclBinExpr::CclBinExpr(int op, CExpr* left, CExpr* right) : CclExpr(kBinExpr) {
  // The operator code sits in m_number, the field that holds the command number in a CclCommand.
  m_number = op;
  AddPart("LEFT", left);
  AddPart("RIGHT", right);
}
int CclBinExpr::GetBinOper() const {
  // -1 means that the node is not a binary expression; GetUnOper does the same for unary ones.
  return IsKindOf(kBinExpr) ? static_cast<int>(m_number) : -1;
}
CExpr* CclBinExpr::GetLeft() const {
  return PartAs<CExpr>(this, kBinExpr, "LEFT");
}
CExpr* CclBinExpr::GetRight() const {
  return PartAs<CExpr>(this, kBinExpr, "RIGHT");
}

CclUnExpr::CclUnExpr(int op, CExpr* operand) : CclExpr(kUnExpr) {
  m_number = op;
  AddPart("OPERAND", operand);
}
int CclUnExpr::GetUnOper() const {
  return IsKindOf(kUnExpr) ? static_cast<int>(m_number) : -1;
}
CExpr* CclUnExpr::GetOperand() const {
  return PartAs<CExpr>(this, kUnExpr, "OPERAND");
}

// ---- commands ---------------------------------------------------------------------------------

CclCommand::CclCommand(const KindInfo& kind, const String& name) : CclNode(kind) {
  m_text = name;
}
String CclCommand::GetName() const {
  return IsKindOf(kCommand) ? m_text : String();
}
long CclCommand::GetNumber() const {
  // A node that is not a command answers 0.
  return IsKindOf(kCommand) ? m_number : 0;
}
void CclCommand::SetNumber(long n) {
  m_number = n;
}
CSequence* CclCommand::GetLabels() const {
  // Labels share one store of parts with the command's parameters. The leading colon, also used by
  // ":CMDS" and ":DECLS", keeps such internal parts from colliding with a CL keyword.
  return IsKindOf(kCommand) ? KindAs<CSequence>(GetPart(":LABELS")) : nullptr;
}
void CclCommand::AddLabel(CclLabel* label) {
  // The sequence is created with the first label, so GetLabels gives null for a command without
  // labels. Later labels are appended in the order they are added.
  CSequence* labels = GetLabels();
  if (!labels) {
    labels = new CSequence();
    // The sequence copies the command's line at this moment, so set the line on the command before
    // adding its first label.
    labels->SetLine(GetLine());
    AddPart(":LABELS", labels);
  }
  labels->AddNext(label);
}
CNode* CclCommand::GetParam(const String& keyword) const {
  // Gives the parameter whatever its kind. The typed variants below return null both for a missing
  // parameter and for one of another kind, so use this one to tell the two apart.
  return IsKindOf(kCommand) ? GetPart(keyword) : nullptr;
}
NodeRef* CclCommand::GetParamRef(const String& keyword) const {
  return IsKindOf(kCommand) ? GetPartRef(keyword) : nullptr;
}
void CclCommand::SetParam(const String& keyword, CNode* node) {
  SetPart(keyword, node);
}
CExpr* CclCommand::GetExprParam(const String& keyword) const {
  return KindAs<CExpr>(GetParam(keyword));
}
CclCommand* CclCommand::GetCommandParam(const String& keyword) const {
  // For parameters that hold a whole command, such as THEN, EXEC or CMD.
  return KindAs<CclCommand>(GetParam(keyword));
}

CclUnsupCmd::CclUnsupCmd(const String& name) : CclCommand(kUnsupCmd, name) {}

CclDCL::CclDCL() : CclSupCmd(kDCL, "DCL") {}
// Only VAR and TYPE become parts here. LEN and VALUE are separate parts that their getters look
// up, and the resolved type is kept outside the parts.
CclDCL::CclDCL(CclName* var, CclName* type, CclType* varType) : CclDCL() {
  AddPart("VAR", var);
  AddPart("TYPE", type);
  m_aux = varType;
}
CclName* CclDCL::GetVAR() const {
  return PartAs<CclName>(this, kDCL, "VAR");
}
CclName* CclDCL::GetTYPE() const {
  return PartAs<CclName>(this, kDCL, "TYPE");
}
CNode* CclDCL::GetLEN() const {
  // Returned without narrowing the kind, so the caller must test what it got; GetMSGID does the
  // same.
  return IsKindOf(kDCL) ? GetPart("LEN") : nullptr;
}
CExpr* CclDCL::GetVALUE() const {
  return PartAs<CExpr>(this, kDCL, "VALUE");
}
CclType* CclDCL::GetVarType() const {
  // This is the resolved type with its size, whereas GetTYPE returns the name written in the TYPE
  // parameter.
  return IsKindOf(kDCL) ? KindAs<CclType>(m_aux) : nullptr;
}
void CclDCL::SetVarType(CclType* type) {
  m_aux = type;
}
long CclDCL::GetOffset() const {
  return IsKindOf(kDCL) ? m_offset : 0;
}
void CclDCL::SetOffset(long offset) {
  m_offset = offset;
}

// Works for every command under CallImpl; a command of another kind gives null even if it has a
// PARM of its own, as PGM does.
CSequence* CclCallImpl::GetPARM() const {
  return PartAs<CSequence>(this, kCallImpl, "PARM");
}
CclCALL::CclCALL() : CclCallImpl(kCALL, "CALL") {}
CExpr* CclCALL::GetPGM() const {
  // Variables, constants and path names are all expressions, so the caller has to test which of
  // them names the program.
  return PartAs<CExpr>(this, kCALL, "PGM");
}
CclCALLPRC::CclCALLPRC() : CclCallImpl(kCALLPRC, "CALLPRC") {}
CExpr* CclCALLPRC::GetPRC() const {
  return PartAs<CExpr>(this, kCALLPRC, "PRC");
}
CExpr* CclCALLPRC::GetRTNVAL() const {
  return PartAs<CExpr>(this, kCALLPRC, "RTNVAL");
}
CclTFRCTL::CclTFRCTL() : CclCallImpl(kTFRCTL, "TFRCTL") {}
CExpr* CclTFRCTL::GetPGM() const {
  return PartAs<CExpr>(this, kTFRCTL, "PGM");
}

CclCHGVAR::CclCHGVAR() : CclSupCmd(kCHGVAR, "CHGVAR") {}
CExpr* CclCHGVAR::GetVAR() const {
  return PartAs<CExpr>(this, kCHGVAR, "VAR");
}
CExpr* CclCHGVAR::GetVALUE() const {
  return PartAs<CExpr>(this, kCHGVAR, "VALUE");
}

CclIF::CclIF() : CclSupCmd(kIF, "IF") {}
CExpr* CclIF::GetCOND() const {
  return PartAs<CExpr>(this, kIF, "COND");
}
CclCommand* CclIF::GetTHEN() const {
  return PartAs<CclCommand>(this, kIF, "THEN");
}
CclCommand* CclIF::GetELSE() const {
  // Null when the IF has no ELSE branch, which is an ordinary case for callers.
  return PartAs<CclCommand>(this, kIF, "ELSE");
}
void CclIF::SetELSE(CclCommand* command) {
  // In CL, ELSE is a command of its own that follows the IF, so the branch can be attached to an
  // IF that already exists.
  SetPart("ELSE", command);
}

CclGOTO::CclGOTO() : CclSupCmd(kGOTO, "GOTO") {}
NodeRef* CclGOTO::GetCMDLBL() const {
  // The resolved target, set through SetCMDLBL. The label as written is a separate CMDLBL part,
  // read by GetLabelName, so the name is available before the target has been found.
  return IsKindOf(kGOTO) ? m_link : nullptr;
}
void CclGOTO::SetCMDLBL(CclLabel* label) {
  SetLink(new NodeRef(label));
}
String CclGOTO::GetLabelName() const {
  if (!IsKindOf(kGOTO))
    return String();
  // A missing label or one that is not a name gives an empty string.
  if (auto* n = KindAs<CclName>(GetPart("CMDLBL")))
    return n->GetValue();
  return String();
}

CclMONMSG::CclMONMSG() : CclSupCmd(kMONMSG, "MONMSG") {}
CNode* CclMONMSG::GetMSGID() const {
  return IsKindOf(kMONMSG) ? GetPart("MSGID") : nullptr;
}
CclCommand* CclMONMSG::GetEXEC() const {
  return PartAs<CclCommand>(this, kMONMSG, "EXEC");
}

CclRETURN::CclRETURN() : CclSupCmd(kRETURN, "RETURN") {}

CSequence* CclBlockCmd::GetCmds() const {
  // The commands of the body, for every block kind from PGM to SUBR. Null means that no list was
  // attached, so check before walking it.
  return PartAs<CSequence>(this, kBlockCmd, ":CMDS");
}

CclPGM::CclPGM() : CclBlockCmd(kPGM, "PGM") {}
CSequence* CclPGM::GetPARM() const {
  return PartAs<CSequence>(this, kPGM, "PARM");
}
CSequence* CclPGM::GetDecls() const {
  // Declarations have their own list, so walking GetCmds alone does not reach them.
  return PartAs<CSequence>(this, kPGM, ":DECLS");
}
CApplicationDecisions* CclPGM::GetDecisions() const {
  // The static_cast checks nothing at run time; it relies on the payload of a PGM having been
  // stored by SetDecisions. The raw pointer stays good only while the node or another owner keeps
  // the decisions alive.
  return IsKindOf(kPGM) ? static_cast<CApplicationDecisions*>(m_payload.get()) : nullptr;
}
void CclPGM::SetDecisions(std::shared_ptr<CApplicationDecisions> decisions) {
  // Takes a share in the new decisions and drops the node's share in the previous ones, which may
  // end them.
  m_payload = std::move(decisions);
}

CclDO::CclDO() : CclBlockCmd(kDO, "DO") {}
CclDOFOR::CclDOFOR() : CclBlockCmd(kDOFOR, "DOFOR") {}
CExpr* CclDOFOR::GetVAR() const {
  return PartAs<CExpr>(this, kDOFOR, "VAR");
}
CExpr* CclDOFOR::GetFROM() const {
  return PartAs<CExpr>(this, kDOFOR, "FROM");
}
CExpr* CclDOFOR::GetTO() const {
  return PartAs<CExpr>(this, kDOFOR, "TO");
}
CExpr* CclDOFOR::GetBY() const {
  // CL lets BY be omitted and then steps by 1. No default is filled in here, so the caller has to
  // treat null as 1.
  return PartAs<CExpr>(this, kDOFOR, "BY");
}
CclDOUNTIL::CclDOUNTIL() : CclBlockCmd(kDOUNTIL, "DOUNTIL") {}
CExpr* CclDOUNTIL::GetCOND() const {
  // In CL this condition is tested after the body, which therefore runs at least once; DOWHILE
  // below tests before it.
  return PartAs<CExpr>(this, kDOUNTIL, "COND");
}
CclDOWHILE::CclDOWHILE() : CclBlockCmd(kDOWHILE, "DOWHILE") {}
CExpr* CclDOWHILE::GetCOND() const {
  return PartAs<CExpr>(this, kDOWHILE, "COND");
}
CclSELECT::CclSELECT() : CclBlockCmd(kSELECT, "SELECT") {}
CclSUBR::CclSUBR() : CclBlockCmd(kSUBR, "SUBR") {}
CclName* CclSUBR::GetSUBR() const {
  // The subroutine's own name. CALLSUBR keeps the name it calls under the same SUBR keyword, so
  // the two can be matched.
  return PartAs<CclName>(this, kSUBR, "SUBR");
}

// The name is a parameter because OTHERWISE is built as this kind too, see MakeClCommand. Only
// GetName tells the two apart, and an OTHERWISE has no condition, so GetCOND may be null.
CclWHEN::CclWHEN(const String& name) : CclSupCmd(kWHEN, name) {}
CExpr* CclWHEN::GetCOND() const {
  return PartAs<CExpr>(this, kWHEN, "COND");
}
CclCommand* CclWHEN::GetTHEN() const {
  return PartAs<CclCommand>(this, kWHEN, "THEN");
}

CclOVRDBF::CclOVRDBF() : CclSupCmd(kOVRDBF, "OVRDBF") {}
CExpr* CclOVRDBF::GetFILE() const {
  return PartAs<CExpr>(this, kOVRDBF, "FILE");
}
CExpr* CclOVRDBF::GetTOFILE() const {
  return PartAs<CExpr>(this, kOVRDBF, "TOFILE");
}
CSequence* CclOVRDBF::GetCalls() const {
  // The list is kept in m_aux and not as a part, so it is reached only through this getter.
  return IsKindOf(kOVRDBF) ? KindAs<CSequence>(m_aux) : nullptr;
}
void CclOVRDBF::SetCalls(CSequence* calls) {
  m_aux = calls;
}

CclSBMJOB::CclSBMJOB() : CclSupCmd(kSBMJOB, "SBMJOB") {}
// The submitted command is a full command node, with parameters of its own.
CclCommand* CclSBMJOB::GetCMD() const {
  return PartAs<CclCommand>(this, kSBMJOB, "CMD");
}

CclCALLSUBR::CclCALLSUBR() : CclSupCmd(kCALLSUBR, "CALLSUBR") {}
CclName* CclCALLSUBR::GetSUBR() const {
  return PartAs<CclName>(this, kCALLSUBR, "SUBR");
}
CExpr* CclCALLSUBR::GetRTNVAL() const {
  // The variable that receives the result here; in RTNSUBR the same keyword holds the value handed
  // back.
  return PartAs<CExpr>(this, kCALLSUBR, "RTNVAL");
}

CclRTNSUBR::CclRTNSUBR() : CclSupCmd(kRTNSUBR, "RTNSUBR") {}
CExpr* CclRTNSUBR::GetRTNVAL() const {
  return PartAs<CExpr>(this, kRTNSUBR, "RTNVAL");
}

// Supplies ClassKind and the constructor for each simple command. These classes have no getters
// here, so their parameters are read through GetParam and its variants.
#define KRNL_CL_DEFINE_SIMPLE(Name, Mark)                                                          \
  const KindInfo& Ccl##Name::ClassKind() {                                                         \
    return k##Name;                                                                                \
  }                                                                                                \
  Ccl##Name::Ccl##Name() : CclSupCmd(k##Name, #Name) {}
KRNL_CL_SIMPLE_COMMANDS(KRNL_CL_DEFINE_SIMPLE)
#undef KRNL_CL_DEFINE_SIMPLE

CclCommand* MakeClCommand(const String& name) {
  using Factory = CclCommand* (*)();
  // Built once, on the first call. Keys are matched exactly and are in upper case here, so "dcl"
  // would not find DCL. The casts give each lambda the return type CclCommand*, which lets it
  // convert to the plain function pointer. The nodes come out without parameters; the caller adds
  // them.
  static const std::map<std::string, Factory> factories = {
      {"DCL", [] { return static_cast<CclCommand*>(new CclDCL()); }},
      {"CALL", [] { return static_cast<CclCommand*>(new CclCALL()); }},
      {"CALLPRC", [] { return static_cast<CclCommand*>(new CclCALLPRC()); }},
      {"TFRCTL", [] { return static_cast<CclCommand*>(new CclTFRCTL()); }},
      {"CHGVAR", [] { return static_cast<CclCommand*>(new CclCHGVAR()); }},
      {"IF", [] { return static_cast<CclCommand*>(new CclIF()); }},
      {"GOTO", [] { return static_cast<CclCommand*>(new CclGOTO()); }},
      {"MONMSG", [] { return static_cast<CclCommand*>(new CclMONMSG()); }},
      {"RETURN", [] { return static_cast<CclCommand*>(new CclRETURN()); }},
      {"PGM", [] { return static_cast<CclCommand*>(new CclPGM()); }},
      {"DO", [] { return static_cast<CclCommand*>(new CclDO()); }},
      {"DOFOR", [] { return static_cast<CclCommand*>(new CclDOFOR()); }},
      {"DOUNTIL", [] { return static_cast<CclCommand*>(new CclDOUNTIL()); }},
      {"DOWHILE", [] { return static_cast<CclCommand*>(new CclDOWHILE()); }},
      {"SELECT", [] { return static_cast<CclCommand*>(new CclSELECT()); }},
      {"SUBR", [] { return static_cast<CclCommand*>(new CclSUBR()); }},
      {"WHEN", [] { return static_cast<CclCommand*>(new CclWHEN()); }},
      {"OTHERWISE", [] { return static_cast<CclCommand*>(new CclWHEN("OTHERWISE")); }},
      {"OVRDBF", [] { return static_cast<CclCommand*>(new CclOVRDBF()); }},
      {"SBMJOB", [] { return static_cast<CclCommand*>(new CclSBMJOB()); }},
      {"CALLSUBR", [] { return static_cast<CclCommand*>(new CclCALLSUBR()); }},
      {"RTNSUBR", [] { return static_cast<CclCommand*>(new CclRTNSUBR()); }},
#define KRNL_CL_FACTORY(Name, Mark)                                                                \
  {#Name, [] { return static_cast<CclCommand*>(new Ccl##Name()); }},
      KRNL_CL_SIMPLE_COMMANDS(KRNL_CL_FACTORY)
#undef KRNL_CL_FACTORY
  };
  // Declared before either node is created and alive until the return value is ready, so both
  // paths run within its scope.
  StatementNodes statement;
  auto it = factories.find(name.str());
  if (it != factories.end())
    return it->second();
  // An unknown command is not an error: it becomes a node that keeps its name, so the caller still
  // gets a command that can take labels and parameters.
  return new CclUnsupCmd(name);
}

} // namespace krnl
