// The CL expression evaluator: variables (from a constant chosen for the node or from the
// memory), literals, %SST and %SUBSTRING, and unary and binary expressions through the CL
// operators. The %SST routine also computes the new value of a string variable when %SST stands
// on the left of an assignment.
#pragma once

#include "analysis/clarune/RunTime/CLRuntime.h"

namespace cl {

class CLRTTraverser : public krnl::CmnRTTraverser {
public:
  // m1: the memory by key; m2: constants chosen per variable node, by unique id; both may be null.
  CLRTTraverser(CLRuntime* runtime, ValueMap* m1, ValueMap* m2, NodeFlagMap* m3, NodeMap* m4);

  void ValueToText(RTConst* value, int* type, void*, void*, void*, void*, String* text) override;
  CNode* GetRefDecl(CNode* ref, void*, void*, bool strict) override;
  bool IsIndirectRef(CNode* node) override;
  CNode* NormalizeExpr(CNode* node) override;
  ~CLRTTraverser() override = default;
  using CmnRTTraverser::Evaluate;
  RTConst* Evaluate(krnl::CExpr* expr) override;

  CLRTConst EvaluateExpr(krnl::CExpr* expr);
  // The built-in functions: %SST and %SUBSTRING; others are reported and not constants.
  CLRTConst EvaluateBuiltin(krnl::CclFunc* func);
  // %SST of a function node; with a replacement, the whole string operand with the replacement
  // laid over the part.
  CLRTConst Substring(krnl::CclFunc* func, const CLRTConst* replacement);

private:
  CLRTConst EvaluateVar(krnl::CExpr* var);
  CLRTConst EvaluateBinary(krnl::CclBinExpr* expr);
  CLRTConst EvaluateUnary(krnl::CclUnExpr* expr);

  CLRuntime* runtime;
  ValueMap* memoryValues;
  ValueMap* nodeValues;
  NodeFlagMap* flags;
  NodeMap* links;
};

} // namespace cl
