// The RPG language runtime that constant propagation drives: a process-wide runtime object through
// which the engine obtains the RPG memory layout, the RPG constant pool, the statement interpreter
// and the expression evaluator, and asks RPG questions about declarations and variables.
//
// The interpreter fits every result into its receiving field as RPG does: EVAL pads a text with
// blanks (EVALR on the left), MOVE and MOVEL keep the field's other characters unless (P) is given,
// the fixed-form arithmetic drops the high-order digits that do not fit and cuts (with (H) rounds)
// the decimals, EVAL rounds only with (H) and is not a constant when the value overflows. What the
// interpreter cannot fit exactly it stores as not-a-constant, never as a value the field would not
// hold.
#pragma once

#include <vector>

#include "analysis/engine/dfa/Runtime.h"
#include "analysis/engine/rpgmodel/RpgProgram.h"
#include "analysis/mordavel/RunTime/RTConst.h"

namespace rpg {

using krnl::CExpr;
using krnl::CNode;
using krnl::CType;
using krnl::DeclSeqMap;
using krnl::MemoryArea;
using krnl::NodeFlagMap;
using krnl::NodeIntMap;
using krnl::NodeMap;
using krnl::NodeRef;
using krnl::RpgProgram;
using krnl::ValueMap;

class Mordavel : public krnl::CmnRuntime {
public:
  // The current runtime, or null.
  static Mordavel* instance;
  static Mordavel* GetInstance() { return instance; }

  // m1: alias indexes of declarations; m3: the declarations of declaration sequences. The maps
  // stay the caller's. Becomes the instance.
  Mordavel(RpgProgram* program, NodeIntMap* m1, NodeIntMap* m2, DeclSeqMap* m3, String name,
           String trace);
  // A copy leaves the instance as it is.
  Mordavel(const Mordavel& other);

  krnl::CmnMemoryLayout* AllocLayout() override;
  krnl::RTConstPoolBase* AllocPool() override;
  // Data structures, arrays and procedure specifiers are kept as one block of memory.
  bool ForceBlock(CNode* declaration) override;
  krnl::CmnRTInterpreter* AllocInterpreter(ValueMap* m1, ValueMap* m2, ValueMap* m3,
                                           NodeFlagMap* m4, NodeMap* m5) override;
  krnl::CmnRTTraverser* AllocTraverser(ValueMap* m1, ValueMap* m2, NodeFlagMap* m3,
                                       NodeMap* m4) override;
  // A declaration's name; "?" for any other node.
  String GetDeclName(CNode* node) override;
  // A variable's declaration, else null.
  CNode* GetVarDecl(CNode* node) override;
  // RPG values have no pointer type here.
  CType* GetPointerType() override;
  bool IsPointerType(CType* type) override;
  CType* GetDeclType(CNode* declaration) override;
  // The key of the outermost declaration a variable or declaration belongs to.
  unsigned FindVarKey(CNode* node) override;
  // Clears the instance when it is this runtime.
  ~Mordavel() override;

  RpgProgram* GetProgram() const { return program; }

private:
  RpgProgram* program;
};

// The RPG expression evaluator over the engine's memory and the constants chosen per node.
class RPGRTTraverser : public krnl::CmnRTTraverser {
public:
  RPGRTTraverser(Mordavel* runtime, ValueMap* memory, ValueMap* nodeValues, NodeFlagMap* flags,
                 NodeMap* links);
  // "KS_UNDEF" for a value that is neither a number nor a text; type set to 1 for those.
  void ValueToText(RTConst* value, int* type, void*, void* withImage, void*, void*,
                   String* text) override;
  // The declaration of a variable or slice; a slice's index expressions are appended to indexes
  // (a std::vector<CNode*>) when it is given. A strict reference that is no variable throws.
  CNode* GetRefDecl(CNode* ref, void* indexes, void*, bool strict) override;
  bool IsIndirectRef(CNode*) override { return false; }
  CNode* NormalizeExpr(CNode* node) override { return node; }
  RTConst* Evaluate(krnl::CExpr* expr) override;
  using krnl::CmnRTTraverser::Evaluate;

  // The value of an expression. Built-in functions and procedure calls are not evaluated (not a
  // constant). Operators are applied without recursion, so no chain or nesting is too deep.
  RPGRTConst EvaluateExpr(CExpr* expr);
  // The value of a reference covering several array elements, from the whole array's image.
  RPGRTConst FetchArray(const MemoryArea& area, CNode* node);
  // The value of the whole memory of the area's variable (undefined when nothing was stored).
  RPGRTConst FetchWhole(const MemoryArea& area, CNode* node);

private:
  RPGRTConst EvaluateLeaf(CExpr* expr);
  RPGRTConst EvaluateSlice(krnl::CrpgSlice* slice);

  Mordavel* runtime;
  ValueMap* memoryValues;
  ValueMap* nodeValues;
  int m_nesting = 0;
};

class RPGRTInterpreter : public krnl::CmnRTInterpreter {
public:
  RPGRTInterpreter(Mordavel* runtime, RpgProgram* program, ValueMap* m1, ValueMap* m2,
                   ValueMap* m3, NodeFlagMap* m4, NodeMap* m5);
  bool IsRefParameter(CNode* call, CNode* param) override;
  ~RPGRTInterpreter() override = default;
  // Carries out one statement; always true.
  bool Interpret(NodeRef* ref) override;
  bool InterpretAssignment(krnl::CExpr* target, NodeRef* value) override;
  // Stores the value a field of the target's type starts with (a varying field starts empty).
  bool SetDefaultValue(krnl::CExpr* target);

  RPGRTTraverser* GetDTraverser();

private:
  void InterpretEval(CNode* node);
  void InterpretMove(CNode* node);
  void InterpretMoveArray(krnl::CrpgStmtMove* move, const RPGRTConst& source);
  void InterpretAdd(CNode* node);
  void InterpretSub(CNode* node);
  void InterpretAddSub(krnl::CrpgStmtArith* statement, const char* op, int line);
  void InterpretMult(CNode* node);
  void InterpretDiv(CNode* node);
  void InterpretMvr(CNode* node);
  void InterpretStatement(CNode* node);
  void InterpretReset(krnl::CrpgStatement* statement);
  void InterpretClear(krnl::CrpgStatement* statement);
  void IntepretCat(krnl::CrpgStatement* statement);

  RPGRTConst evaluate(CExpr* expr);
  // Stores a value into the memory of a reference.
  void StoreInto(CExpr* target, const RPGRTConst& value);
  // A fixed-form arithmetic result fitted into the result field and stored.
  void StoreArithmetic(krnl::CrpgStatement* statement, const RPGRTConst& value);

  Mordavel* runtime;
  RpgProgram* program;
};

// The type an expression node carries, or null.
CType* TypeOf(CNode* expr);
// Whether a type is a character, graphic or UCS-2 format of varying length.
bool IsVaryingType(CType* type);
// A number fitted into a numeric type as the fixed-form arithmetic does: the decimals cut (or
// rounded half away from zero), high-order digits that do not fit dropped; not a constant for an
// integer field it overflows, for a non-numeric type or a value that is no number.
RPGRTConst FitArithmetic(const RPGRTConst& value, CType* type, bool halfAdjust);
// A value fitted into a field of a type as EVAL assigns it: texts padded with blanks (on the left
// when right_adjust) or cut, numbers cut (or rounded) to the scale, not a constant when they
// overflow.
RPGRTConst FitEval(const RPGRTConst& value, CType* type, bool right_adjust, bool halfAdjust);

} // namespace rpg
