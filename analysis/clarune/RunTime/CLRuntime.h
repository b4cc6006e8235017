// The CL language runtime that constant propagation drives: a process-wide singleton through
// which the engine obtains the CL memory layout, the CL constant pool, the statement interpreter
// and the expression evaluator, and asks CL questions about declarations and variables. The CL
// interpreter and memory layout live here too.
#pragma once

#include "analysis/clarune/RunTime/RTConst.h"
#include "analysis/engine/cl/ClNodes.h"
#include "analysis/engine/dfa/Runtime.h"

namespace cl {

using krnl::CNode;
using krnl::CType;
using krnl::DeclSeqMap;
using krnl::NodeFlagMap;
using krnl::NodeIntMap;
using krnl::NodeMap;
using krnl::NodeRef;
using krnl::ValueMap;

class CLRTTraverser;

class CLRuntime : public krnl::CmnRuntime {
public:
  // The current runtime, or null.
  static CLRuntime* instance;
  static CLRuntime* GetInstance() { return instance; }

  // m1: alias indexes of declarations; m3: the declarations of declaration sequences. Becomes
  // the instance.
  CLRuntime(NodeIntMap* m1, NodeIntMap* m2, DeclSeqMap* m3, const String& name,
            const String& trace);
  CLRuntime();
  // A copy leaves the instance as it is.
  CLRuntime(const CLRuntime& other);

  krnl::CmnMemoryLayout* AllocLayout() override;
  krnl::RTConstPoolBase* AllocPool() override;
  bool ForceBlock(CNode* decl) override;
  krnl::CmnRTInterpreter* AllocInterpreter(ValueMap* m1, ValueMap* m2, ValueMap* m3,
                                           NodeFlagMap* m4, NodeMap* m5) override;
  krnl::CmnRTTraverser* AllocTraverser(ValueMap* m1, ValueMap* m2, NodeFlagMap* m3,
                                       NodeMap* m4) override;
  String GetDeclName(CNode* node) override;
  CNode* GetVarDecl(CNode* node) override;
  CType* GetPointerType() override;
  bool IsPointerType(CType* type) override;
  CType* GetDeclType(CNode* decl) override;
  unsigned FindVarKey(CNode* node) override;
  // Clears the instance when it is this runtime.
  ~CLRuntime() override;
};

// The CL pointer type (*PTR of 16 bytes), made when the library loads.
krnl::CclPTR* ClPointerType();

class MemoryLayout : public krnl::CmnMemoryLayout {
public:
  explicit MemoryLayout(DeclSeqMap* declSequences) : CmnMemoryLayout(declSequences) {}
  void AddDeclaration(CNode* node) override;
  String GetDeclName(CNode* decl) override;
  bool IsExternal(CNode* decl) override;
  ~MemoryLayout() override = default;

  // Lays out a DCL under parent at a bit offset; type is not read.
  krnl::MemoryLayoutNode* LayOut(CNode* dcl, krnl::MemoryLayoutNode* parent, long offset,
                                 CType* type);
};

class CLRTInterpreter : public krnl::CmnRTInterpreter {
public:
  CLRTInterpreter(CLRuntime* runtime, ValueMap* m1, ValueMap* m2, ValueMap* m3, NodeFlagMap* m4,
                  NodeMap* m5);
  bool IsRefParameter(CNode* call, CNode* param) override;
  ~CLRTInterpreter() override = default;
  bool Interpret(NodeRef* ref) override;
  bool InterpretAssignment(krnl::CExpr* target, NodeRef* value) override;

  CLRuntime* GetRuntime() const { return runtime; }
  CLRTTraverser* GetDTraverser();

private:
  void InterpretDeclare(CNode* dcl);
  void InterpretAssignment(CNode* chgvar);
  CLRTConst evaluate(krnl::CExpr* expr);
  CLRTConst evaluate(NodeRef* ref);
  void StoreValue(const krnl::MemoryArea& area, const CLRTConst& value);

  CLRuntime* runtime;
  ValueMap* m1;
  ValueMap* m2;
  ValueMap* m3;
  NodeFlagMap* m4;
  NodeMap* m5;
};

} // namespace cl
