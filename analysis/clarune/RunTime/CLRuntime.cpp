/*
 * Gives constant propagation its CL side: how much storage a declaration takes, which key a
 * variable goes by, and what a statement does to known values. CLRuntime is the entry point, and
 * its Alloc methods make the layout, constant pool, interpreter and traverser. For an assignment
 * the interpreter asks the traverser for the target's memory area and the value, converts a known
 * value to the area's type and stores it. Unknown values are stored as NaN. Declarations are
 * looked up through the current CmnTreeInfo, which may be absent.
 */
#include "analysis/clarune/RunTime/CLRuntime.h"

#include "analysis/clarune/NodeCasts.h"
#include "analysis/clarune/RunTime/RTReport.h"
#include "analysis/clarune/RunTime/Traverser.h"

namespace cl {

using krnl::CmnTreeInfo;
using krnl::KindAs;
using krnl::MemoryArea;
using krnl::MemoryLayoutNode;

CLRuntime* CLRuntime::instance = nullptr;

namespace {
// One shared object for the process, so callers must not free it. It is set during static
// initialisation: an initialiser in another source file that runs earlier would still read null.
krnl::CclPTR* const g_pointerType = new krnl::CclPTR(16);
} // namespace

krnl::CclPTR* ClPointerType() {
  return g_pointerType;
}

// ---- runtime ------------------------------------------------------------------------------------

CLRuntime::CLRuntime(NodeIntMap* m1, NodeIntMap* m2, DeclSeqMap* m3, const String& name,
                     const String& trace)
    : CmnRuntime(m1, m2, m3, name, trace) {
  InitRuntime();
  instance = this;
}

CLRuntime::CLRuntime() : CLRuntime(nullptr, nullptr, nullptr, String(), "Off") {}

CLRuntime::CLRuntime(const CLRuntime& other) : CmnRuntime(other) {}

CLRuntime::~CLRuntime() {
  // A copy going away leaves the current runtime in place.
  if (instance == this)
    instance = nullptr;
}

krnl::CmnMemoryLayout* CLRuntime::AllocLayout() {
  return new MemoryLayout(GetDeclSequences());
}

krnl::RTConstPoolBase* CLRuntime::AllocPool() {
  return new krnl::RTConstPool<CLRTConst>(&CLRTConst::NaNPrototype, &CLRTConst::UndefPrototype);
}

bool CLRuntime::ForceBlock(CNode*) {
  return false;
}

krnl::CmnRTInterpreter* CLRuntime::AllocInterpreter(ValueMap* m1, ValueMap* m2, ValueMap* m3,
                                                    NodeFlagMap* m4, NodeMap* m5) {
  return new CLRTInterpreter(this, m1, m2, m3, m4, m5);
}

krnl::CmnRTTraverser* CLRuntime::AllocTraverser(ValueMap* m1, ValueMap* m2, NodeFlagMap* m3,
                                                NodeMap* m4) {
  return new CLRTTraverser(this, m1, m2, m3, m4);
}

String CLRuntime::GetDeclName(CNode* node) {
  CmnTreeInfo* info = CmnTreeInfo::GetInstance();
  return info && node ? info->GetDeclName(node) : String();
}

CNode* CLRuntime::GetVarDecl(CNode* node) {
  CmnTreeInfo* info = CmnTreeInfo::GetInstance();
  return info && node ? info->GetVarDeclare(node) : nullptr;
}

CType* CLRuntime::GetPointerType() {
  return g_pointerType;
}

bool CLRuntime::IsPointerType(CType* type) {
  return type && type->IsKindOf(krnl::CclNode::iFamily + 10);
}

CType* CLRuntime::GetDeclType(CNode* decl) {
  if (!decl)
    return nullptr;
  return AsCclDCL(decl)->GetVarType();
}

// Maps a use of a variable and its declaration to one key, so that both find the same value. The
// path runs from variable to declaration, to the upper declaration if there is one, and to its
// alias index. Where no declaration or alias is found, a special key stands in.
unsigned CLRuntime::FindVarKey(CNode* node) {
  CmnTreeInfo* info = CmnTreeInfo::GetInstance();
  if (!info || !node)
    return FindSpecialKey(node);
  CNode* d = nullptr;
  if (info->IsVariable(node))
    d = info->GetVarDeclare(node);
  else if (info->IsDeclaration(node))
    d = node;
  else
    return FindSpecialKey(node);
  if (!d)
    return FindSpecialKey(node);
  CNode* r = info->GetUpperDeclare(d);
  if (!r)
    r = d;
  const int a = FindAlias(r);
  // Index 0 is a valid alias, so the key is the index plus one: alias 0 gives key 1 and alias 4
  // gives key 5. A negative index means no alias.
  return a >= 0 ? static_cast<unsigned>(a) + 1 : FindSpecialKey(r);
}

// ---- layout -------------------------------------------------------------------------------------

void MemoryLayout::AddDeclaration(CNode* node) {
  CmnTreeInfo* info = CmnTreeInfo::GetInstance();
  CNode* d = info && node ? info->GetUpperDeclare(node) : node;
  // Adding a declaration twice has no effect: LayOut registers its node with SetNode, and a second
  // call for the same upper declaration ends here.
  if (!d || FindNode(d))
    return;
  DeclSeqMap* seqs = GetDeclSequences();
  const int operation = seqs && seqs->Find(d) ? 2 : 1;
  MemoryLayoutNode* root =
      NewNode(static_cast<MemoryLayoutNode*>(nullptr), d, operation, static_cast<CType*>(nullptr));
  AddRoot(root);
  MemoryLayoutNode* n = LayOut(d, root, 0, nullptr);
  root->size = n->size;
}

MemoryLayoutNode* MemoryLayout::LayOut(CNode* dcl, MemoryLayoutNode* parent, long offset, CType*) {
  MemoryLayoutNode* n = NewNode(dcl, parent, offset);
  SetNode(dcl, n);
  krnl::CclType* t =
      KindAs<krnl::CclDCL>(dcl) ? static_cast<krnl::CclDCL*>(dcl)->GetVarType() : nullptr;
  // A report does not stop the run: for a missing or non-CL type the node is still returned, with
  // the type and size that NewNode gave it.
  if (!t || t->Family() != krnl::CclNode::iFamily) {
    RTReport(false, "RunTime\\Layout", 132, "false");
  } else {
    n->type = t;
    // Sizes and alignment are in bits while GetSize counts bytes, so a 10-byte character variable
    // takes 80.
    n->alignment = 8;
    if (KindAs<krnl::CclCHAR>(t)) {
      n->size = 8 * t->GetSize();
    } else if (KindAs<krnl::CclDEC>(t)) {
      RTReport(t->GetDigits() > 0, "RunTime\\Layout", 122, "type->GetDigits() > 0");
      // Packed decimal holds two digits a byte, with half a byte for the sign: 5 digits give 2 + 1
      // = 3 bytes or 24 bits, and 6 digits give 4 bytes or 32 bits.
      n->size = 8 * ((t->GetDigits() >> 1) + 1);
    } else if (KindAs<krnl::CclINT>(t)) {
      RTReport(t->GetSize() == 2 || t->GetSize() == 4, "RunTime\\Layout", 112,
               "type->GetSize() == 2 || type->GetSize() == 4");
      n->size = 8 * t->GetSize();
    } else if (KindAs<krnl::CclUINT>(t)) {
      RTReport(t->GetSize() == 2 || t->GetSize() == 4, "RunTime\\Layout", 117,
               "type->GetSize() == 2 || type->GetSize() == 4");
      n->size = 8 * t->GetSize();
    } else if (KindAs<krnl::CclLGL>(t)) {
      n->size = 8;
    } else if (KindAs<krnl::CclPTR>(t)) {
      n->size = 128;
    } else {
      RTReport(false, "RunTime\\Layout", 129, "false");
    }
  }
  // The character mark: none counts as mixed.
  if (parent) {
    const unsigned char mark = n->charMark == 0 ? 255 : n->charMark;
    // The first child passes its mark on; a child with a different one turns the parent to 255,
    // which then stays whatever comes later.
    if (parent->charMark == 0)
      parent->charMark = mark;
    else if (parent->charMark != mark)
      parent->charMark = 255;
  }
  return n;
}

String MemoryLayout::GetDeclName(CNode* decl) {
  CmnTreeInfo* info = CmnTreeInfo::GetInstance();
  return info && decl ? info->GetDeclName(decl) : String();
}

bool MemoryLayout::IsExternal(CNode*) {
  return false;
}

// ---- interpreter --------------------------------------------------------------------------------

CLRTInterpreter::CLRTInterpreter(CLRuntime* rt, ValueMap* a, ValueMap* b, ValueMap* c,
                                 NodeFlagMap* d, NodeMap* e)
    : CmnRTInterpreter(rt, a, b, c, d, e), runtime(rt), m1(a), m2(b), m3(c), m4(d), m5(e) {}

bool CLRTInterpreter::IsRefParameter(CNode*, CNode*) {
  return false;
}

CLRTTraverser* CLRTInterpreter::GetDTraverser() {
  // The cast is unchecked and relies on AllocTraverser making a CLRTTraverser.
  return static_cast<CLRTTraverser*>(GetTraverser());
}

// False tells the caller that a command may have changed variables in a way not modelled. True
// covers handled statements, an empty reference and nodes that are no commands. DCL and CHGVAR are
// tested before the general CclCommand branch, which has no exception for them.
bool CLRTInterpreter::Interpret(NodeRef* ref) {
  CNode* n = ref ? ref->node : nullptr;
  if (!n)
    return true;
  if (KindAs<krnl::CclDCL>(n)) {
    InterpretDeclare(n);
  } else if (KindAs<krnl::CclCHGVAR>(n)) {
    InterpretAssignment(n);
  } else if (n->IsKindOf(krnl::CclNode::iFamily + 12)) {
    RecordExprValue(runtime->FindSpecialKey(n), Evaluate(ref));
  } else if (KindAs<krnl::CclCommand>(n)) {
    // Conditions and loops change no variable here (a counted loop's step is the engine's
    // business); every other command sets what it sets in a way not followed.
    return KindAs<krnl::CclIF>(n) || KindAs<krnl::CclWHEN>(n) || KindAs<krnl::CclDOWHILE>(n) ||
           KindAs<krnl::CclDOUNTIL>(n) || KindAs<krnl::CclDOFOR>(n) || KindAs<krnl::CclENDDO>(n) ||
           KindAs<krnl::CclSELECT>(n) || KindAs<krnl::CclDO>(n);
  }
  return true;
}

void CLRTInterpreter::InterpretDeclare(CNode* dcl) {
  MemoryArea area = GetDTraverser()->LocateRef(runtime->GetDeclVar(dcl), false);
  krnl::CExpr* valueExpr = AsCclDCL(dcl)->GetVALUE();
  CLRTConst v = valueExpr ? evaluate(valueExpr) : CLRTConst::Catch(RTConst::GetNaN());
  // Only a real value is converted to the declared type. NaN, which also stands for a DCL without
  // VALUE, is stored as it is.
  if (v.IsValue()) {
    std::unique_ptr<CLRTConst> target(CLRTConst::CreateFromType(area.type));
    v = CLRTConst::ConvertToType(*target, v);
  }
  StoreValue(area, v);
}

void CLRTInterpreter::InterpretAssignment(CNode* chgvar) {
  auto* cmd = AsCclCHGVAR(chgvar);
  InterpretAssignment(cmd->GetVAR(), cmd->GetParamRef("VALUE"));
}

bool CLRTInterpreter::InterpretAssignment(krnl::CExpr* target, NodeRef* value) {
  if (!target)
    return false;
  if (auto* f = KindAs<krnl::CclFunc>(target)) {
    krnl::CSequence* params = f->GetParams();
    CNode* first = params ? params->GetAt(0) : nullptr;
    const String name = f->GetName();
    // The two substring spellings are the only built-ins followed as a target.
    if (name != String("%SST") && name != String("%SUBSTRING")) {
      krnl::UnsupportedBuiltin(target, name);
      // The built-in changed its variable in a way not followed here: what it held before is
      // no longer known, so no stale value may survive.
      if (first && first->IsKindOf(krnl::CExpr::ClassKind()))
        StoreValue(GetDTraverser()->LocateRef(first, false), CLRTConst::CreateNaN());
      return false;
    }
    CLRTConst v = evaluate(value);
    CLRTConst r = GetDTraverser()->Substring(f, &v);
    AsCExpr(first);
    if (!first)
      return true;
    // The store covers the whole area of the first argument, so r has to be its complete new
    // content and not just the replaced piece.
    StoreValue(GetDTraverser()->LocateRef(first, false), r);
    return true;
  }
  MemoryArea area = GetDTraverser()->LocateRef(target, false);
  CLRTConst v = evaluate(value);
  if (v.IsValue()) {
    std::unique_ptr<CLRTConst> t(CLRTConst::CreateFromType(area.type));
    v = CLRTConst::ConvertToType(*t, v);
  }
  StoreValue(area, v);
  return true;
}

CLRTConst CLRTInterpreter::evaluate(krnl::CExpr* expr) {
  return GetDTraverser()->EvaluateExpr(expr);
}

CLRTConst CLRTInterpreter::evaluate(NodeRef* ref) {
  CNode* n = ref ? ref->node : nullptr;
  if (!n)
    return CLRTConst::CreateNaN();
  AsCExpr(n);
  // AsCExpr only reports a wrong kind and goes on, so the kind is tested again before the
  // static_cast. A node that is no expression counts as unknown.
  if (!n->IsKindOf(krnl::CExpr::ClassKind()))
    return CLRTConst::CreateNaN();
  return evaluate(static_cast<krnl::CExpr*>(n));
}

void CLRTInterpreter::StoreValue(const MemoryArea& area, const CLRTConst& value) {
  // Store gets a clone, since callers pass locals that end with their call.
  Store(area, value.Clone());
}

} // namespace cl
