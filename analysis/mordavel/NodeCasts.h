// RPG node marks that the runtime tests, and the asserting casts of RPG nodes: each hands its node
// on unchanged (null passes as null) and reports a node of another kind through the engine's
// assertion service while DoDebug is off.
#pragma once

#include "analysis/engine/rpg/RpgNodes.h"

namespace rpg {

enum RpgMark {
  mType = 14,
  mElementaryType = 15,
  mCharacterType = 16,
  mNumericType = 17,
  mPointerType = 18,
  mCharacterFormat = 24,
  mBitStringFormat = 25,
  mGraphicFormat = 26,
  mUCS2Format = 27,
  mBinaryFormat = 28,
  mZonedFormat = 33,
  mExternalType = 35,
  mBadType = 36,
  mArrayType = 37,
  mDataStructType = 38,
  mProcSpecType = 39,
  mDeclare = 40,
  mDeclareProcedureSpecifiers = 58,
  mExpr = 63,
  mConst = 64,
  mVar = 65,
  mSlice = 66,
  mOper = 67,
  mStatement = 77,
  mStmtAdd = 105,
  mStmtSub = 106,
  mStmtMult = 107,
  mStmtDiv = 108,
  mStmtMvr = 109,
  mStmtMove = 111,
  mStmtEval = 113,
  mStmtCat = 126,
};

// Whether the node is of the RPG kind with this mark or derives from it.
inline bool IsRpg(const krnl::CNode* node, int mark) {
  return node && node->IsKindOf(krnl::CrpgNode::iFamily + mark);
}
// The node's own mark when it is an RPG node, else -1.
inline int RpgMarkOf(const krnl::CNode* node) {
  return node && node->Family() == krnl::CrpgNode::iFamily ? node->LocalMark() : -1;
}

krnl::CType* AsRpgType(krnl::CNode* node);
krnl::CrpgCharacterType* AsCrpgCharacterType(krnl::CNode* node);
krnl::CrpgNumericType* AsCrpgNumericType(krnl::CNode* node);
krnl::CrpgArrayType* AsCrpgArrayType(krnl::CNode* node);
krnl::CrpgDeclare* AsCrpgDeclare(krnl::CNode* node);
krnl::CrpgDeclareProcedureSpecifiers* AsCrpgDeclareProcedureSpecifiers(krnl::CNode* node);
krnl::CrpgConst* AsCrpgConst(krnl::CNode* node);
krnl::CrpgVar* AsCrpgVar(krnl::CNode* node);
krnl::CrpgExpr* AsCrpgExpr(krnl::CNode* node);
// Any expression of the engine.
krnl::CExpr* AsCExpr(krnl::CNode* node);
// The declaration a list cell holds.
krnl::CrpgDeclare* AsCrpgDeclare(krnl::NodeRef* cell);
// A statement of a kind: mark and the report's source, line and text.
krnl::CrpgStatement* AsRpgStatement(krnl::CNode* node, int mark, const char* source, int line,
                                    const char* text);

} // namespace rpg
