// Asserting casts: a node handed on as a particular CL (or kernel) node class. A node of another
// kind is reported through the engine's assertion service (unless DoDebug is on) and handed on
// unchanged, so the caller goes on; the node classes answer null from accessors of another kind.
#pragma once

#include <vector>

#include "analysis/engine/cl/ClNodes.h"

namespace cl {

using krnl::CNode;

// One row of the cast table as plain data: how to recognise a kind, what to report for a node of
// another kind, and how to run the cast. AssertKind is given nothing but the node and such a row.
// The struct is an aggregate, so a brace initialiser follows the field order, and a field added in
// the middle shifts the values after it. The strings are bare pointers that the row does not own,
// so their text must outlive it.
struct KindCastInfo {
  // The lookup key of FindKindCast, so it has to be unique across the table. A mark would not do
  // as the key, because mark 3 belongs to both MExpr and MclLabel.
  const char* marker; // "MclPGM"
  // Needed beside mark because the two families number their kinds separately: mark 3 with true is
  // MExpr, mark 3 with false is MclLabel.
  bool kernel;        // a kernel kind (CNode::iFamily) rather than a CL kind
  // Offset of the kind within its family, the form in which the runtime also tests kinds, as in
  // CclNode::iFamily + 10. The numbers have gaps, for example 9, 10 and 12 in the CL family, so a
  // mark cannot serve as an index into the table.
  int mark;
  // Goes with line to make up the place that an assertion names. The rows give it without a file
  // extension, and their doubled backslashes are C++ escapes for single ones.
  const char* source; // the header path given to the assertion
  // A literal from the row, 11 for CclPGM, and not __LINE__, so moving code in this header or at a
  // call leaves the reported place as it is.
  int line;
  // Plain text that takes no part in a test, so it must name the same kind as kernel and mark;
  // otherwise a report would blame the wrong kind.
  const char* text; // "node->IsKindOf( MclPGM() )"
  // One signature for casts with different result types. AsCclPGM returns krnl::CclPGM*, and a
  // pointer to that function does not convert to this type, so a row needs a function of exactly
  // this signature. The node returned may still be of another kind.
  CNode* (*cast)(CNode*);
};

// Every asserting cast of the library, ordered by base and mark.
const std::vector<KindCastInfo>& KindCasts();
// The cast of a marker, or null.
const KindCastInfo* FindKindCast(const char* marker);
// The test of a cast made inline: reports a node of another kind as the cast would.
void AssertKind(const CNode* node, const KindCastInfo& info);

// The single list of casts: X is applied to each row as class, marker, kernel, mark, source and
// line. Rows are joined without separators, so X must bring its own semicolon or comma. A new cast
// takes one row, placed in order: kernel rows first, then rising marks within each family. Each
// row but the last ends in a backslash. A // comment on a row would swallow the rows after it,
// because lines are joined before comments are removed.
#define CLARUNE_KIND_CASTS(X)                                                                      \
  X(CSequence, MSequence, true, 1, "config\\..\\Nodes\\Sequence", 193)                             \
  X(CExpr, MExpr, true, 3, "Nodes\\Expr", 63)                                                      \
  X(CType, MType, true, 4, "datastructures\\persistent\\..\\..\\Nodes\\Type", 81)                  \
  X(CclLabel, MclLabel, false, 3, "Label", 11)                                                     \
  X(CclType, MclType, false, 5, "types\\Type", 12)                                                 \
  X(CclCHAR, MclCHAR, false, 6, "types\\CHAR", 20)                                                 \
  X(CclDEC, MclDEC, false, 7, "types\\DEC", 34)                                                    \
  X(CclINT, MclINT, false, 8, "types\\INT", 20)                                                    \
  X(CclUINT, MclUINT, false, 11, "types\\UINT", 20)                                                \
  X(CclVar, MclVar, false, 13, "exprs\\Var", 12)                                                   \
  X(CclConst, MclConst, false, 14, "exprs\\Const", 14)                                             \
  X(CclFunc, MclFunc, false, 15, "exprs\\Func", 10)                                                \
  X(CclBinExpr, MclBinExpr, false, 18, "exprs\\BinExpr", 12)                                       \
  X(CclUnExpr, MclUnExpr, false, 19, "exprs\\UnExpr", 10)                                          \
  X(CclCommand, MclCommand, false, 21, "commands\\Command", 13)                                    \
  X(CclUnsupCmd, MclUnsupCmd, false, 22, "commands\\UnsupCmd", 10)                                 \
  X(CclDCL, MclDCL, false, 25, "commands\\Dcl", 27)                                                \
  X(CclDCLF, MclDCLF, false, 26, "commands\\DclF", 8)                                              \
  X(CclGOTO, MclGOTO, false, 27, "commands\\Goto", 9)                                              \
  X(CclIF, MclIF, false, 28, "commands\\If", 9)                                                    \
  X(CclCALL, MclCALL, false, 31, "commands\\Call", 11)                                             \
  X(CclCHGVAR, MclCHGVAR, false, 32, "commands\\Chgvar", 8)                                        \
  X(CclMONMSG, MclMONMSG, false, 33, "commands\\MonMsg", 9)                                        \
  X(CclRETURN, MclRETURN, false, 34, "commands\\Return", 7)                                        \
  X(CclBlockCmd, MclBlockCmd, false, 35, "commands\\BlockCmd", 7)                                  \
  X(CclPGM, MclPGM, false, 36, "commands\\Pgm", 11)                                                \
  X(CclDO, MclDO, false, 37, "commands\\Do", 7)                                                    \
  X(CclDOFOR, MclDOFOR, false, 38, "commands\\DoFor", 10)                                          \
  X(CclDOUNTIL, MclDOUNTIL, false, 39, "commands\\DoUntil", 7)                                     \
  X(CclDOWHILE, MclDOWHILE, false, 40, "commands\\DoWhile", 7)                                     \
  X(CclSELECT, MclSELECT, false, 41, "commands\\Select", 4)                                        \
  X(CclENDSELECT, MclENDSELECT, false, 42, "commands\\EndSelect", 4)                               \
  X(CclENDDO, MclENDDO, false, 43, "commands\\EndDo", 4)                                           \
  X(CclENDPGM, MclENDPGM, false, 44, "commands\\EndPgm", 4)                                        \
  X(CclWHEN, MclWHEN, false, 45, "commands\\When", 8)                                              \
  X(CclOVRDBF, MclOVRDBF, false, 46, "commands\\OvrDBF", 31)                                       \
  X(CclSBMJOB, MclSBMJOB, false, 47, "commands\\SbmJob", 18)                                       \
  X(CclDLTOVR, MclDLTOVR, false, 48, "commands\\DltOvr", 8)                                        \
  X(CclCHGDTAARA, MclCHGDTAARA, false, 49, "commands\\ChgDtaAra", 11)                              \
  X(CclCLRPFM, MclCLRPFM, false, 50, "commands\\ClrPFM", 8)                                        \
  X(CclSNDPGMMSG, MclSNDPGMMSG, false, 51, "commands\\SndPgmMsg", 14)                              \
  X(CclRTVDTAARA, MclRTVDTAARA, false, 52, "commands\\RtvDtaAra", 11)                              \
  X(CclRTVSYSVAL, MclRTVSYSVAL, false, 53, "commands\\RtvSysVal", 8)                               \
  X(CclCPYF, MclCPYF, false, 54, "commands\\Cpyf", 19)                                             \
  X(CclRCVMSG, MclRCVMSG, false, 55, "commands\\Rcvmsg", 22)                                       \
  X(CclOVRPRTF, MclOVRPRTF, false, 56, "commands\\Ovrprtf", 25)                                    \
  X(CclOPNQRYF, MclOPNQRYF, false, 57, "commands\\Opnqryf", 18)                                    \
  X(CclRCVF, MclRCVF, false, 58, "commands\\Rcvf", 8)                                              \
  X(CclRCLRSC, MclRCLRSC, false, 59, "commands\\Rclrsc", 7)                                        \
  X(CclADDLFM, MclADDLFM, false, 60, "commands\\AddLFM", 9)                                        \
  X(CclALCOBJ, MclALCOBJ, false, 61, "commands\\Alcobj", 8)                                        \
  X(CclCALLPRC, MclCALLPRC, false, 62, "commands\\Callprc", 12)                                    \
  X(CclCHKOBJ, MclCHKOBJ, false, 63, "commands\\Chkobj", 10)                                       \
  X(CclCLOF, MclCLOF, false, 64, "commands\\Clof", 7)                                              \
  X(CclDLCOBJ, MclDLCOBJ, false, 65, "commands\\Dlcobj", 7)                                        \
  X(CclRMVM, MclRMVM, false, 66, "commands\\Rmvm", 8)                                              \
  X(CclRTVJOBA, MclRTVJOBA, false, 67, "commands\\Rtvjoba", 17)                                    \
  X(CclSNDUSRMSG, MclSNDUSRMSG, false, 68, "commands\\Sndusrmsg", 13)                              \
  X(CclDLTF, MclDLTF, false, 70, "commands\\Dltf", 7)                                              \
  X(CclCHGSPLFA, MclCHGSPLFA, false, 71, "commands\\Chgsplfa", 13)                                 \
  X(CclRTVGRPA, MclRTVGRPA, false, 72, "commands\\Rtvgrpa", 9)                                     \
  X(CclADDLIBLE, MclADDLIBLE, false, 73, "commands\\Addlible", 8)                                  \
  X(CclSBMDBJOB, MclSBMDBJOB, false, 74, "commands\\Sbmdbjob", 11)                                 \
  X(CclSBMNETJOB, MclSBMNETJOB, false, 75, "commands\\Sbmnetjob", 11)                              \
  X(CclCOPY, MclCOPY, false, 76, "commands\\Copy", 9)                                              \
  X(CclOPNDBF, MclOPNDBF, false, 77, "commands\\Opndbf", 9)                                        \
  X(CclADDPFM, MclADDPFM, false, 78, "commands\\Addpfm", 8)                                        \
  X(CclCRTLF, MclCRTLF, false, 80, "commands\\Crtlf", 10)                                          \
  X(CclCRTPF, MclCRTPF, false, 81, "commands\\Crtpf", 10)                                          \
  X(CclTFRCTL, MclTFRCTL, false, 83, "commands\\Tfrctl", 12)                                       \
  X(CclOVRDSPF, MclOVRDSPF, false, 87, "commands\\Ovrdspf", 8)                                     \
  X(CclOVRICFDEVE, MclOVRICFDEVE, false, 88, "commands\\Ovricfdeve", 7)                            \
  X(CclOVRICFF, MclOVRICFF, false, 89, "commands\\Ovricff", 8)                                     \
  X(CclOVRMSGF, MclOVRMSGF, false, 90, "commands\\Ovrmsgf", 8)                                     \
  X(CclOVRSAVF, MclOVRSAVF, false, 91, "commands\\Ovrsavf", 8)                                     \
  X(CclOVRTAPF, MclOVRTAPF, false, 92, "commands\\Ovrtapf", 8)                                     \
  X(CclFMTDTA, MclFMTDTA, false, 93, "commands\\Fmtdta", 12)                                       \
  X(CclCRTDTAARA, MclCRTDTAARA, false, 94, "commands\\Crtdtaara", 13)                              \
  X(CclDLTDTAARA, MclDLTDTAARA, false, 95, "commands\\Dltdtaara", 10)                              \
  X(CclSUBR, MclSUBR, false, 96, "commands\\Subr", 9)                                              \
  X(CclCALLSUBR, MclCALLSUBR, false, 98, "commands\\CallSubr", 10)                                 \
  X(CclRTNSUBR, MclRTNSUBR, false, 99, "commands\\RtnSubr", 9)

// One cast per target class: As<Class>(node), e.g. AsCclPGM.
#define CLARUNE_DECLARE_CAST(Class, Marker, Kernel, Mark, File, Line)                              \
  krnl::Class* As##Class(CNode* node);
// Turns every row into one declaration; CclPGM gives krnl::CclPGM* AsCclPGM(CNode* node). Only the
// class name is used and the other five arguments are dropped, so a wrong mark or line does not
// show up here. The typed result is no proof of the kind: where that matters, as in
// CLRTInterpreter::evaluate, the node is tested again with IsKindOf.
CLARUNE_KIND_CASTS(CLARUNE_DECLARE_CAST)
#undef CLARUNE_DECLARE_CAST

} // namespace cl
