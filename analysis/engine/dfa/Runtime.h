// The language runtime bases of constant propagation: the memory layout of declarations, the
// abstract memory keyed by variable, the runtime that makes a language's layout, constant pool,
// interpreter and evaluator, and the bases of the interpreter and of the evaluator (the traverser).
//
// Abstract memory. A variable's storage is known by its memory key (CmnRuntime::FindVarKey): the
// alias index + 1 of its outermost declaration when it has one, else a special key of that
// declaration (the node's unique id with the top bit set, so the two never meet). A memory map
// holds one owned reference to a pooled constant per key. Locating a reference gives its area:
// the key, the declaration, the bit offset and size inside the outermost declaration and the
// declared type. A store into the whole area replaces the value; a store into part of it makes
// the whole value not-a-constant, as does a fetch of a part. A key that holds no value reads as
// undefined: nothing has set it.
//
// The maps that the engine hands the interpreter, by position:
//   m1 expression values: the values of expressions interpreted as statements, by special key;
//   m2 memory: the variables' values by memory key;
//   m3 node values: constants chosen for single variable nodes, by the node's unique id, which
//      win over the memory when the evaluator reads that node;
//   m4, m5 node flags and node links, handed on to the language.
// The interpreter's evaluator is the runtime's traverser over (m2, m3, m4, m5).
#pragma once

#include <memory>
#include <vector>

#include "analysis/engine/dfa/FlatNodeMap.h"
#include "analysis/engine/dfa/RTConst.h"
#include "analysis/engine/dfa/TreeInfo.h"
#include "analysis/engine/kernel/ErrorTable.h"
#include "analysis/engine/kernel/LHMap.h"
#include "analysis/engine/kernel/Node.h"

namespace LegacyAPI {
class RuleSet;
}

namespace krnl {

using ValueMap = lhmap_v2::LHMap<unsigned, RTConst*>;
using NodeFlagMap = lhmap_v2::LHMap<CNode*, bool>;
using NodeMap = lhmap_v2::LHMap<CNode*, CNode*>;
using NodeIntMap = lhmap_v2::LHMap<CNode*, int>;
using DeclSeqMap = lhmap_v1::LHMap<CNode*, CSequence*, DefaultStdAllocator>;

// The value under a key (borrowed), or null.
RTConst* FindValue(ValueMap& map, unsigned key);
// Puts a value under a key: takes over the reference, pools the value and releases the one it
// replaces.
void PutValue(ValueMap& map, unsigned key, RTConst* value);
// Makes to hold what from holds (each value one more reference), releasing what it held.
void CopyValues(const ValueMap& from, ValueMap& to);
// Releases every value of the map and empties it.
void ReleaseValues(ValueMap& map);

// Thrown by a traverser asked to locate a reference that is not a variable.
enum EBadExpression { EBadExpressionInLocateRef = 0 };

// One declaration laid out in memory: offsets and sizes in bits.
class MemoryLayoutNode {
public:
  // A node of a declaration inside its parent, at a bit offset from the parent's start.
  MemoryLayoutNode(CNode* decl, MemoryLayoutNode* parent, long offset);
  // A root: operation 1 for a plain declaration, 2 for one of a declaration sequence.
  MemoryLayoutNode(MemoryLayoutNode* parent, CNode* decl, int operation, CType* type);

  CNode* decl = nullptr;
  MemoryLayoutNode* parent = nullptr;
  long offset = 0;
  long size = -1; // -1: not set
  int alignment = 0;
  CType* type = nullptr;
  int operation = 0;
  // The character mark: 0 none, 255 mixed.
  unsigned char charMark = 0;
  // Elements of an array node (operation 5), whose one child is the element laid out once.
  long elemCount = 0;
  std::vector<MemoryLayoutNode*> children;

  bool HasSize() const { return size >= 0; }
  // The offset from the start of the root.
  long AbsoluteOffset() const;
  const MemoryLayoutNode* Root() const;
};

class CmnMemoryLayout {
public:
  explicit CmnMemoryLayout(DeclSeqMap* declSequences);
  CmnMemoryLayout(const CmnMemoryLayout&) = delete;
  CmnMemoryLayout& operator=(const CmnMemoryLayout&) = delete;

  // Lays out a declaration (and the outermost declaration it belongs to) once.
  virtual void AddDeclaration(CNode* node) = 0;
  virtual String GetDeclName(CNode* decl) = 0;
  // Whether a declaration's storage lies outside the program's memory.
  virtual bool IsExternal(CNode* decl) = 0;
  virtual ~CmnMemoryLayout();

  // The node of a declaration, or null.
  MemoryLayoutNode* FindNode(CNode* decl);
  // Makes node the declaration's node (found or inserted, an earlier one replaced).
  void SetNode(CNode* decl, MemoryLayoutNode* node);
  // A new node owned by the layout.
  template <class... A> MemoryLayoutNode* NewNode(A&&... args) {
    m_owned.push_back(std::make_unique<MemoryLayoutNode>(std::forward<A>(args)...));
    return m_owned.back().get();
  }
  void AddRoot(MemoryLayoutNode* root) { m_roots.push_back(root); }
  const std::vector<MemoryLayoutNode*>& Roots() const { return m_roots; }
  DeclSeqMap* GetDeclSequences() const { return m_declSequences; }

private:
  DeclSeqMap* m_declSequences;
  FlatNodeMap<MemoryLayoutNode*> m_nodes;
  std::vector<MemoryLayoutNode*> m_roots;
  std::vector<std::unique_ptr<MemoryLayoutNode>> m_owned;
};

// The memory area of a located reference.
struct MemoryArea {
  unsigned key = 0;      // memory key; 0 when the reference has none
  CNode* node = nullptr; // the reference located
  CNode* decl = nullptr; // its declaration, or null
  long offset = 0;       // bits from the start of the outermost declaration
  long size = -1;        // bits; -1 when unknown
  long rootSize = -1;    // bits of the outermost declaration; -1 when unknown
  CType* type = nullptr; // the declared type, or null
  // An array's elements: the area is the first element, count of them stride bits apart.
  long count = 1;
  long stride = 0;
  long elemSize = -1;        // bits of one element; -1 when the area is no array
  CType* elemType = nullptr; // the element type, or null
  // True when the area is the whole storage of its key.
  bool IsWhole() const { return offset == 0 && (size < 0 || rootSize < 0 || size == rootSize); }
};

class CmnRTInterpreter;
class CmnRTTraverser;

class CmnRuntime {
public:
  // m1: alias indexes of declarations (FindAlias); m2: handed on to the language; declSequences:
  // the declarations of declaration sequences. The texts name the run and switch its trace
  // ("On"/"Off"). Null maps are empty maps.
  CmnRuntime(NodeIntMap* m1 = nullptr, NodeIntMap* m2 = nullptr,
             DeclSeqMap* declSequences = nullptr, const String& name = String(),
             const String& trace = "Off");
  // Copies the maps and texts; the copy makes its own layout and pool.
  CmnRuntime(const CmnRuntime& other);
  CmnRuntime& operator=(const CmnRuntime&) = delete;

  virtual CmnMemoryLayout* AllocLayout() = 0;
  virtual RTConstPoolBase* AllocPool() = 0;
  virtual bool ForceBlock(CNode* decl) = 0;
  virtual CmnRTInterpreter* AllocInterpreter(ValueMap* m1, ValueMap* m2, ValueMap* m3,
                                             NodeFlagMap* m4, NodeMap* m5) = 0;
  virtual CmnRTTraverser* AllocTraverser(ValueMap* m1, ValueMap* m2, NodeFlagMap* m3,
                                         NodeMap* m4) = 0;
  virtual String GetDeclName(CNode* node) = 0;
  virtual CNode* GetVarDecl(CNode* node) = 0;
  virtual CType* GetPointerType() = 0;
  virtual bool IsPointerType(CType* type) = 0;
  virtual CType* GetDeclType(CNode* decl) = 0;
  virtual unsigned FindVarKey(CNode* node) = 0;
  virtual ~CmnRuntime();
  // Records the variable that receives the value a call returns.
  virtual void RegisterRetVar(CNode* call, CNode* var, bool byReference);

  // Prepares a run: forgets the layout, the pool and the return variables.
  void InitRuntime();
  // The variable reference that stands for a declaration's own storage: the declaration itself,
  // which locates and keys as its variables do.
  CNode* GetDeclVar(CNode* decl) { return decl; }
  // The alias index of a declaration, negative when it has none.
  int FindAlias(CNode* decl);
  // The key of a node without alias.
  unsigned FindSpecialKey(CNode* node) const;

  // The runtime's own layout and constant pool, made on first use and kept until the runtime
  // goes (the engine may make further ones with AllocLayout and AllocPool and own them).
  CmnMemoryLayout* GetLayout();
  RTConstPoolBase* GetPool();

  NodeIntMap* GetAliasMap() const { return m_aliases; }
  NodeIntMap* GetSecondMap() const { return m_second; }
  DeclSeqMap* GetDeclSequences() const { return m_declSequences; }
  const String& GetName() const { return m_name; }
  const String& GetTraceSwitch() const { return m_trace; }
  struct RetVar {
    CNode* call;
    CNode* var;
    bool byReference;
  };
  const std::vector<RetVar>& GetRetVars() const { return m_retVars; }

private:
  NodeIntMap* m_aliases;
  NodeIntMap* m_second;
  DeclSeqMap* m_declSequences;
  String m_name;
  String m_trace;
  CmnMemoryLayout* m_layout = nullptr;
  RTConstPoolBase* m_pool = nullptr;
  std::vector<RetVar> m_retVars;
};

class CmnRTTraverser {
public:
  // memory: the variables' values by key; nodeValues: constants chosen per variable node (unique
  // id); both may be null.
  CmnRTTraverser(CmnRuntime* runtime, ValueMap* memory, ValueMap* nodeValues, NodeFlagMap* flags,
                 NodeMap* links);
  CmnRTTraverser(const CmnRTTraverser&) = delete;
  CmnRTTraverser& operator=(const CmnRTTraverser&) = delete;

  virtual void CompilePreparse(CNode*) {}
  // The text of a value (owned reference, released) for the model; type set to 1 for a constant.
  virtual void ValueToText(RTConst* value, int* type, void*, void*, void*, void*, String* text);
  // The declaration of a reference; strict: only a variable may be located.
  virtual CNode* GetRefDecl(CNode* ref, void*, void*, bool strict);
  virtual bool IsIndirectRef(CNode*) { return false; }
  virtual CNode* NormalizeExpr(CNode* node) { return node; }
  virtual ~CmnRTTraverser();
  // New values owned by the caller.
  virtual RTConst* Evaluate(NodeRef* ref);
  virtual RTConst* Evaluate(CExpr* expr);
  virtual void SerializeParameter(CNode*) {}

  // The area of a reference; GetRefDecl's exception passes through.
  MemoryArea LocateRef(CNode* ref, bool strict);
  // A new reference to the value of an area (undefined when nothing was stored, not-a-constant
  // without memory or for a part of a value).
  RTConst* Fetch(const MemoryArea& area, CNode* node);
  CmnRuntime* GetRuntimeBase() const { return m_runtimeBase; }

private:
  CmnRuntime* m_runtimeBase;
  ValueMap* m_memoryBase;
};

class CmnRTInterpreter {
public:
  CmnRTInterpreter(CmnRuntime* runtime, ValueMap* m1, ValueMap* m2, ValueMap* m3, NodeFlagMap* m4,
                   NodeMap* m5);
  CmnRTInterpreter(const CmnRTInterpreter&) = delete;
  CmnRTInterpreter& operator=(const CmnRTInterpreter&) = delete;

  virtual bool IsRefParameter(CNode* call, CNode* param) = 0;
  virtual ~CmnRTInterpreter();
  // Interprets one statement on the memory; true when it was understood.
  virtual bool Interpret(NodeRef* ref) = 0;
  // Statements of legacy interfaces: not interpreted by the base.
  virtual bool InterpretAPI(NodeRef*, LegacyAPI::RuleSet*) { return false; }
  virtual bool InterpretAssignment(CExpr* target, NodeRef* value) = 0;

  // New values owned by the caller, through the traverser.
  RTConst* Evaluate(CExpr* expr);
  RTConst* Evaluate(NodeRef* ref);
  // The value (a reference taken over) becomes the content of the area.
  void Store(const MemoryArea& area, RTConst* value);
  // Records the value of an expression statement under a key (a reference taken over).
  void RecordExprValue(unsigned key, RTConst* value);
  // The runtime's traverser over this interpreter's memory and node values, made on first use
  // and owned by the interpreter.
  CmnRTTraverser* GetTraverser();

private:
  CmnRuntime* m_runtimeBase;
  ValueMap* m_exprValues;
  ValueMap* m_memory;
  ValueMap* m_nodeValues;
  NodeFlagMap* m_flags;
  NodeMap* m_links;
  CmnRTTraverser* m_traverser = nullptr;
};

} // namespace krnl
