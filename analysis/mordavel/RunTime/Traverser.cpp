// The RPG expression evaluator: literals, variables, array elements and operators over the
// engine's memory state.
#include <cmath>
#include <vector>

#include "analysis/mordavel/NodeCasts.h"
#include "analysis/mordavel/RunTime/Mordavel.h"
#include "analysis/mordavel/RunTime/RTBinaryOps.h"
#include "analysis/mordavel/RunTime/RTReport.h"

namespace rpg {

using krnl::CrpgOper;
using krnl::CrpgSlice;
using krnl::CrpgVar;

namespace {
// Computes the value of an RPG expression tree and answers NaN where it cannot give one.
// EvaluateExpr walks the operators and passes other nodes to EvaluateLeaf, which takes a literal's
// own value, then a value chosen for the node, then what memory holds. Memory is reached through
// LocateRef, which tells where a reference lies, and Fetch; subfields and array elements are cut
// from the whole variable's image by bit offset. EvaluateSlice calls EvaluateExpr again for its
// index, and m_nesting, kept across these calls, bounds that recursion.
const char* const kSource = "Traverser";

// Index expressions nest evaluations (an element whose index is an element...); deeper than any
// program writes is not a constant.
constexpr int kMaxNesting = 200;
} // namespace

// memory and values may be null; EvaluateLeaf tests both before it uses them.
RPGRTTraverser::RPGRTTraverser(Mordavel* rt, ValueMap* memory, ValueMap* values,
                               NodeFlagMap* flags, NodeMap* links)
    : CmnRTTraverser(rt, memory, values, flags, links), runtime(rt), memoryValues(memory),
      nodeValues(values) {}

// Both outputs are optional. type is written only for a number or a string, so the caller must set
// it beforehand to tell the other results apart; text then reads KS_UNDEF.
void RPGRTTraverser::ValueToText(RTConst* value, int* type, void*, void*, void*, void*,
                                 String* text) {
  const RPGRTConst v = RPGRTConst::Catch(value);
  if (text) {
    if (v.IsArithmetic())
      *text = v.AsArithmetic().ToString();
    else if (v.IsString())
      *text = v.AsString().text;
    else
      *text = "KS_UNDEF";
  }
  if ((v.IsArithmetic() || v.IsString()) && type)
    *type = 1;
}

CNode* RPGRTTraverser::GetRefDecl(CNode* ref, void* indexes, void*, bool strict) {
  // indexes is really a vector of CNode pointers. The index nodes are appended, not evaluated, and
  // entries already in the vector stay.
  if (IsRpg(ref, mSlice) && indexes) {
    auto* list = static_cast<std::vector<CNode*>*>(indexes);
    if (krnl::CSequence* seq = static_cast<CrpgSlice*>(ref)->GetIndexes())
      for (int i = 0; i < seq->GetCount(); ++i)
        list->push_back(AsCExpr(seq->GetAt(i)));
  }
  if (strict && !IsRpg(ref, mVar))
    throw krnl::EBadExpressionInLocateRef;
  // A declaration stands for its own storage.
  if (IsRpg(ref, mDeclare))
    return ref;
  if (!ref)
    return nullptr;
  // AsCrpgVar reports a node of another kind, so the mark is tested again before the pointer is
  // used. A slice passes as a variable here and yields its array's declaration.
  auto* var = AsCrpgVar(ref);
  if (!IsRpg(var, mVar))
    return nullptr;
  NodeRef* decl = var->GetDeclaration();
  return decl ? decl->node : nullptr;
}

RTConst* RPGRTTraverser::Evaluate(CExpr* expr) {
  return EvaluateExpr(expr).Clone();
}

RPGRTConst RPGRTTraverser::EvaluateExpr(CExpr* root) {
  // Only calls that re-enter through an array index count here, not operator depth. The test comes
  // before the increment, so this return needs no decrement; a return added between the two would
  // leave the count raised for later calls.
  if (m_nesting >= kMaxNesting)
    return RPGRTConst::CreateNaN();
  ++m_nesting;
  // Operators are evaluated from an explicit list of steps: the right operand before the left,
  // each operator once both are on the value stack.
  struct Step {
    CExpr* expr;
    bool apply;
  };
  std::vector<Step> steps{{root, false}};
  std::vector<RPGRTConst> values;
  auto pop = [&values] {
    RPGRTConst v = std::move(values.back());
    values.pop_back();
    return v;
  };
  // Each operand adds exactly one value, NaN included, so an operator finds its operands on the
  // stack. For 10 - 4 - 3 the stack grows to 3, 4, 10; the inner minus leaves 3, 6 and the outer
  // one leaves 3.
  while (!steps.empty()) {
    const Step step = steps.back();
    steps.pop_back();
    if (RpgMarkOf(step.expr) != mOper) {
      values.push_back(EvaluateLeaf(step.expr));
      continue;
    }
    auto* op = static_cast<CrpgOper*>(step.expr);
    const int code = op->GetOper();
    // A plus or minus without a left operand is a sign. The flag is worked out on both visits to
    // the node and must agree, as it decides how many values are popped.
    const bool unary = code == krnl::roNeg ||
                       ((code == krnl::roAdd || code == krnl::roSub) && !op->GetLeft());
    if (!step.apply) {
      // An operator that is not supported gives NaN without its operands being visited, as in 2 **
      // 3.
      if (code < krnl::roAnd || code > krnl::roNeg || code == krnl::roPow) {
        values.push_back(RPGRTConst::CreateNaN());
        continue;
      }
      // The list is last in, first out: the apply step goes in first so that it comes out after
      // both operands.
      steps.push_back({op, true});
      if (!unary)
        steps.push_back({op->GetLeft(), false});
      steps.push_back({op->GetRight(), false});
      continue;
    }
    if (unary) {
      RPGRTConst r = pop();
      values.push_back(code == krnl::roAdd ? r : -r);
      continue;
    }
    // The left operand was evaluated last and lies on top. Popping in the other order would turn
    // 10 - 4 into -6.
    RPGRTConst l = pop();
    RPGRTConst r = pop();
    switch (code) {
    case krnl::roAnd:
      values.push_back(l & r);
      break;
    case krnl::roOr:
      values.push_back(l | r);
      break;
    case krnl::roEq:
      values.push_back(l == r);
      break;
    case krnl::roNe:
      values.push_back(l != r);
      break;
    case krnl::roLt:
      values.push_back(l < r);
      break;
    case krnl::roLe:
      values.push_back(l <= r);
      break;
    case krnl::roGt:
      values.push_back(l > r);
      break;
    case krnl::roGe:
      values.push_back(l >= r);
      break;
    case krnl::roAdd:
      values.push_back(l + r);
      break;
    case krnl::roSub:
      values.push_back(l - r);
      break;
    case krnl::roMul:
      values.push_back(l * r);
      break;
    default:
      values.push_back(l / r);
      break;
    }
  }
  --m_nesting;
  return values.empty() ? RPGRTConst::CreateNaN() : pop();
}

RPGRTConst RPGRTTraverser::EvaluateLeaf(CExpr* e) {
  const int mark = RpgMarkOf(e);
  if (mark == mConst)
    return RPGRTConst::Catch(RPGRTConst::CreateFromCNode(e));
  if (mark != mVar && mark != mSlice)
    return RPGRTConst::CreateNaN();
  // Asked before the memory, so a chosen value counts even when there is no memory map. The stored
  // value stays in the map for later evaluations, hence CopyOf and not Catch.
  if (nodeValues)
    if (RTConst* chosen = krnl::FindValue(*nodeValues, krnl::GetUID(e)))
      return RPGRTConst::CopyOf(chosen);
  if (!memoryValues)
    return RPGRTConst::CreateNaN();
  if (mark == mSlice)
    return EvaluateSlice(static_cast<CrpgSlice*>(e));
  const MemoryArea area = LocateRef(e, false);
  if (area.count > 1)
    return FetchArray(area, e);
  if (area.IsWhole())
    return RPGRTConst::Catch(Fetch(area, e));
  // A subfield: read out of its structure's image.
  const RPGRTConst whole = FetchWhole(area, e);
  // Passed on as it is, so an undefined structure stays distinct from NaN; the array paths answer
  // NaN for both.
  if (!whole.IsValue())
    return whole;
  if (area.offset < 0 || area.size <= 0 || area.offset + area.size > 0xFFFFFFFFL)
    return RPGRTConst::CreateNaN();
  return RPGRTConst::Catch(whole.ReadMemory(static_cast<unsigned>(area.offset),
                                            static_cast<unsigned>(area.size), area.type, e));
}

RPGRTConst RPGRTTraverser::EvaluateSlice(CrpgSlice* slice) {
  const MemoryArea area = LocateRef(slice, false);
  krnl::CSequence* indexes = slice->GetIndexes();
  if (area.count <= 1 || !indexes || indexes->GetCount() != 1 || area.elemSize <= 0)
    return RPGRTConst::CreateNaN();
  const RPGRTConst index = EvaluateExpr(AsCExpr(indexes->GetAt(0)));
  if (!index.IsArithmetic())
    return RPGRTConst::CreateNaN();
  // The range test that follows is a negated "inside", so a double that is not a number fails it
  // too. An index such as 1.5 is refused by the trunc comparison.
  const double i = index.AsArithmetic().value;
  // An index outside the array is an error of the program, not a value.
  if (!(i >= 1 && i <= static_cast<double>(area.count)) || i != std::trunc(i))
    return RPGRTConst::CreateNaN();
  // An element of an array that holds no value is not known.
  const RPGRTConst whole = FetchWhole(area, slice);
  if (!whole.IsValue())
    return RPGRTConst::CreateNaN();
  // RPG indexes start at 1 and offsets count bits: ARR(2) with two-byte elements starts at (2 - 1)
  // * 16 = 16, the third byte.
  const long offset = area.offset + (static_cast<long>(i) - 1) * area.stride;
  if (offset < 0 || offset + area.elemSize > 0xFFFFFFFFL)
    return RPGRTConst::CreateNaN();
  return RPGRTConst::Catch(whole.ReadMemory(static_cast<unsigned>(offset),
                                            static_cast<unsigned>(area.elemSize), area.elemType,
                                            slice));
}

// Drops the position and element fields but keeps the others, such as rootSize. Callers cut their
// part from the result with the offsets of the original area.
RPGRTConst RPGRTTraverser::FetchWhole(const MemoryArea& area, CNode* node) {
  MemoryArea whole = area;
  whole.offset = 0;
  whole.size = -1;
  whole.count = 1;
  whole.stride = 0;
  whole.elemSize = -1;
  whole.type = nullptr;
  whole.elemType = nullptr;
  return RPGRTConst::Catch(Fetch(whole, node));
}

RPGRTConst RPGRTTraverser::FetchArray(const MemoryArea& area, CNode* node) {
  const RPGRTConst whole = FetchWhole(area, node);
  if (!whole.IsValue())
    return RPGRTConst::CreateNaN();
  // Every element read out of the image is written back at its own place, so the array's value
  // is the part of the image its elements span.
  const long span = area.count * area.stride;
  // An array that starts its variable and fills it, or whose variable has no known size, needs no
  // cutting.
  if (area.offset == 0 && (area.rootSize < 0 || span == area.rootSize))
    return whole;
  MemoryRepr image;
  whole.BuildMemoryRepr(image);
  // The block must lie on byte borders and inside the image: three two-byte elements span 48 bits,
  // so an offset of 16 needs 8 bytes.
  if (!image.IsValid() || area.offset < 0 || span <= 0 || area.offset % 8 != 0 || span % 8 != 0 ||
      static_cast<size_t>((area.offset + span) / 8) > image.Bytes().size())
    return RPGRTConst::CreateNaN();
  const MemoryRepr part =
      image.ReadBlock(static_cast<unsigned>(area.offset), static_cast<unsigned>(span));
  return part.IsValid() ? RPGRTConst(part) : RPGRTConst::CreateNaN();
}

} // namespace rpg
