/*
 * Turns a general node pointer into a specific class, testing its kind on the way. Most functions
 * only supply a mark and the source name, number and text for the report to one shared template.
 * The pointer is converted whatever the test found, so nothing here stops a caller from going on
 * with a node of the wrong kind.
 */
#include "analysis/mordavel/NodeCasts.h"

#include "analysis/mordavel/RunTime/RTReport.h"

namespace rpg {

namespace {
// The compiler does not check that T and mark belong together; each caller must pair them.
template <class T>
T* Cast(krnl::CNode* node, int mark, const char* source, int line, const char* text) {
  // IsRpg is false for null, so without this guard a null node would be reported.
  if (node)
    RTReport(IsRpg(node, mark), source, line, text);
  return static_cast<T*>(node);
}
} // namespace

krnl::CType* AsRpgType(krnl::CNode* node) {
  return Cast<krnl::CType>(node, mType, "Types", 3, "node->IsKindOf( MrpgType() )");
}
krnl::CrpgCharacterType* AsCrpgCharacterType(krnl::CNode* node) {
  return Cast<krnl::CrpgCharacterType>(node, mCharacterType, "Types", 27,
                                       "node->IsKindOf( MrpgCharacterType() )");
}
krnl::CrpgNumericType* AsCrpgNumericType(krnl::CNode* node) {
  return Cast<krnl::CrpgNumericType>(node, mNumericType, "Types", 35,
                                     "node->IsKindOf( MrpgNumericType() )");
}
krnl::CrpgArrayType* AsCrpgArrayType(krnl::CNode* node) {
  return Cast<krnl::CrpgArrayType>(node, mArrayType, "Types", 59,
                                   "node->IsKindOf( MrpgArrayType() )");
}
krnl::CrpgDeclare* AsCrpgDeclare(krnl::CNode* node) {
  return Cast<krnl::CrpgDeclare>(node, mDeclare, "Declare", 11,
                                 "node->IsKindOf( MrpgDeclare() )");
}
krnl::CrpgDeclareProcedureSpecifiers* AsCrpgDeclareProcedureSpecifiers(krnl::CNode* node) {
  return Cast<krnl::CrpgDeclareProcedureSpecifiers>(
      node, mDeclareProcedureSpecifiers, "Declare", 43,
      "node->IsKindOf( MrpgDeclareProcedureSpecifiers() )");
}
krnl::CrpgConst* AsCrpgConst(krnl::CNode* node) {
  return Cast<krnl::CrpgConst>(node, mConst, "Const", 23, "node->IsKindOf( MrpgConst() )");
}

krnl::CrpgVar* AsCrpgVar(krnl::CNode* node) {
  return Cast<krnl::CrpgVar>(node, mVar, "Var", 12, "node->IsKindOf( MrpgVar() )");
}
krnl::CrpgExpr* AsCrpgExpr(krnl::CNode* node) {
  return Cast<krnl::CrpgExpr>(node, mExpr, "Expr", 2, "node->IsKindOf( MrpgExpr() )");
}
// Tests the engine's own class kind, not a mark added to the RPG family, so expressions outside
// that family pass too.
krnl::CExpr* AsCExpr(krnl::CNode* node) {
  if (node)
    RTReport(node->IsKindOf(krnl::CExpr::ClassKind()), "Expr", 63, "node->IsKindOf( MExpr() )");
  return static_cast<krnl::CExpr*>(node);
}
// A null cell and a cell with a null node both give null, unreported.
krnl::CrpgDeclare* AsCrpgDeclare(krnl::NodeRef* cell) {
  krnl::CNode* node = cell ? cell->node : nullptr;
  return Cast<krnl::CrpgDeclare>(node, mDeclare, "Declare", 38, "node->IsKindOf( MrpgDeclare() )");
}
// Only the mark selects the statement kind; the caller casts the result on to the matching class,
// as InterpretEval does with mStmtEval and CrpgStmtEval.
krnl::CrpgStatement* AsRpgStatement(krnl::CNode* node, int mark, const char* source, int line,
                                    const char* text) {
  return Cast<krnl::CrpgStatement>(node, mark, source, line, text);
}

} // namespace rpg
