/*
 * Computes the value of a CL expression by walking its tree. EvaluateExpr picks the routine for
 * the node, and those routines call it again for their operands, so values flow from the leaves
 * upwards. An expression that cannot be computed here gives a not-a-constant value, which the
 * callers pass on like any other operand. Variables are looked up first among the constants chosen
 * per node and then in the memory. Values travel by copy inside, and Evaluate clones the final one
 * for the engine.
 */
#include "analysis/clarune/RunTime/Traverser.h"

#include <cmath>
#include <string>
#include <vector>

#include "analysis/clarune/NodeCasts.h"
#include "analysis/clarune/RunTime/RTBinaryOps.h"
#include "analysis/clarune/RunTime/RTReport.h"

namespace cl {

using krnl::CclBinExpr;
using krnl::CclFunc;
using krnl::CclUnExpr;
using krnl::CclVar;
using krnl::CExpr;
using krnl::CmnTreeInfo;
using krnl::KindAs;

namespace {
const char* const kSource = "RunTime\\Traverser";

// A CL count or position from a number: truncated toward zero; false when it is no whole
// number a text could hold.
bool TruncatedCount(const CLRTConst& c, long& out) {
  if (!c.IsArithmetic())
    return false;
  const double t = std::trunc(c.AsArithmetic().value);
  // The range is tested before the cast because converting a double that long cannot hold is
  // undefined. The bounds are those of 32 bits, so the cast also holds where long is that narrow.
  // 2.9 gives 2, and -0.5 gives 0.
  if (!std::isfinite(t) || t < -2147483648.0 || t > 2147483647.0)
    return false;
  out = static_cast<long>(t);
  return true;
}
} // namespace

CLRTTraverser::CLRTTraverser(CLRuntime* rt, ValueMap* m1, ValueMap* m2, NodeFlagMap* m3,
                             NodeMap* m4)
    : CmnRTTraverser(rt, m1, m2, m3, m4), runtime(rt), memoryValues(m1), nodeValues(m2), flags(m3),
      links(m4) {}

// Takes over value, whose reference Catch releases. A string is handed out without quotes, and
// type is set to 1 only for a number or a text, otherwise it keeps what the caller put there.
void CLRTTraverser::ValueToText(RTConst* value, int* type, void*, void*, void*, void*,
                                String* text) {
  CLRTConst v = CLRTConst::Catch(value);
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

CNode* CLRTTraverser::GetRefDecl(CNode* ref, void*, void*, bool strict) {
  CmnTreeInfo* info = CmnTreeInfo::GetInstance();
  // In strict mode a missing tree info counts as a failure too; otherwise the caller gets null and
  // has to test for it.
  if (strict && (!info || !info->IsVariable(ref)))
    throw krnl::EBadExpressionInLocateRef;
  return info && ref ? info->GetVarDeclare(ref) : nullptr;
}

bool CLRTTraverser::IsIndirectRef(CNode*) {
  return false;
}

CNode* CLRTTraverser::NormalizeExpr(CNode* node) {
  CmnTreeInfo* info = CmnTreeInfo::GetInstance();
  return info ? info->StripCasts(node) : node;
}

RTConst* CLRTTraverser::Evaluate(CExpr* expr) {
  return EvaluateExpr(expr).Clone();
}

CLRTConst CLRTTraverser::EvaluateExpr(CExpr* e) {
  // The family is tested first because the marks below are read as those of CL nodes, and the
  // casts in the cases rely on them.
  if (!e || e->Family() != krnl::CclNode::iFamily)
    return CLRTConst::CreateNaN();
  switch (e->LocalMark()) {
  case 13:
    return EvaluateVar(e);
  case 14:
    return CLRTConst::Catch(CLRTConst::CreateFromCNode(e));
  case 15:
    return EvaluateBuiltin(static_cast<CclFunc*>(e));
  case 18:
    return EvaluateBinary(static_cast<CclBinExpr*>(e));
  case 19:
    return EvaluateUnary(static_cast<CclUnExpr*>(e));
  default:
    return CLRTConst::CreateNaN();
  }
}

CLRTConst CLRTTraverser::EvaluateVar(CExpr* e) {
  // A constant chosen for this very node goes before the memory. It still belongs to the map,
  // hence CopyOf, while the fetched one below is released by Catch.
  if (nodeValues)
    if (RTConst* chosen = krnl::FindValue(*nodeValues, krnl::GetUID(e)))
      return CLRTConst::CopyOf(chosen);
  auto* var = static_cast<CclVar*>(e);
  NodeRef* decl = var->GetDecl();
  if (memoryValues && decl && KindAs<krnl::CclDCL>(decl->node)) {
    krnl::MemoryArea area = LocateRef(var, false);
    return CLRTConst::Catch(Fetch(area, var));
  }
  return CLRTConst::CreateNaN();
}

namespace {

// The texts of a qualified name's parts, each without its trailing blanks, joined by "/".
CLRTConst Qualify(const CLRTConst& left, const CLRTConst& right) {
  // The left operand is looked at first, so when neither part is a value the result is the left
  // one.
  for (const CLRTConst* c : {&left, &right})
    if (!c->IsValue())
      return *c;
  if (!left.IsString() || !right.IsString())
    return CLRTConst::CreateNaN();
  auto trimmed = [](const String& text) {
    const std::string& s = text.str();
    size_t end = s.size();
    while (end > 0 && s[end - 1] == ' ')
      --end;
    return s.substr(0, end);
  };
  // "LIB  " and "PGM " give "LIB/PGM", with a length of 7 taken from the joined text.
  return CLRTConst(StringData(
      String(trimmed(left.AsString().text) + "/" + trimmed(right.AsString().text)), stCharacter));
}

CLRTConst Apply(int op, const CLRTConst& left, const CLRTConst& right) {
  switch (op) {
  case krnl::boAdd:
    return left + right;
  case krnl::boSub:
    return left - right;
  case krnl::boDiv:
    return left / right;
  case krnl::boMul:
    return left * right;
  case krnl::boOr:
    return left | right;
  case krnl::boAnd:
    return left & right;
  case krnl::boEq:
    return left == right;
  case krnl::boGt:
    return left > right;
  case krnl::boLt:
    return left < right;
  case krnl::boGe:
    return left >= right;
  case krnl::boLe:
    return left <= right;
  case krnl::boNe:
    return left != right;
  // Not greater is answered as less or equal, and not less as greater or equal.
  case krnl::boNg:
    return left <= right;
  case krnl::boNl:
    return left >= right;
  case krnl::boCat:
    // This is the overloaded operator that joins texts, not a logical or; both operands have been
    // evaluated already.
    return left || right;
  case krnl::boBCat:
    return CL_BCat(left, right);
  case krnl::boTCat:
    return CL_TCat(left, right);
  case krnl::boQualify:
    return Qualify(left, right);
  default:
    RTReport(false, kSource, 386, "false");
    return CLRTConst::CreateNaN();
  }
}

} // namespace

CLRTConst CLRTTraverser::EvaluateBinary(CclBinExpr* b) {
  // A chain of operators (A *CAT B *CAT C ...) grows to the left: it is walked down its left
  // operands and applied upwards in a loop, however long it is.
  std::vector<CclBinExpr*> chain{b};
  // For A *CAT B *CAT C the chain holds the outer node and then A *CAT B. Evaluation starts with
  // A, and the reverse loop adds B before C. Only right operands and the leftmost one recurse.
  while (auto* next = KindAs<CclBinExpr>(chain.back()->GetLeft()))
    chain.push_back(next);
  CLRTConst value = EvaluateExpr(chain.back()->GetLeft());
  // Texts joined in a row are built in one buffer: a long chain makes no text per step.
  std::string joined;
  bool joining = false;
  // While joining is true the current text is in joined and value is out of date except for its
  // type, which the result keeps. This must run before value is used as an operand or returned.
  auto settle = [&] {
    if (joining)
      value = CLRTConst(StringData(String(joined), value.AsString().type));
    joining = false;
  };
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    CLRTConst right = EvaluateExpr((*it)->GetRight());
    const int op = (*it)->GetBinOper();
    const bool cat = op == krnl::boCat || op == krnl::boBCat || op == krnl::boTCat;
    if (cat && value.IsString() && right.IsString()) {
      if (!joining) {
        joined = value.AsString().text.str();
        joining = true;
      }
      // Trailing blanks go from everything joined so far, as they would if each step made its own
      // text. "AB  " with "CD" gives "AB  CD" for boCat, "AB CD" for boBCat and "ABCD" for boTCat.
      if (op != krnl::boCat)
        while (!joined.empty() && joined.back() == ' ')
          joined.pop_back();
      if (op == krnl::boBCat)
        joined += ' ';
      joined += right.AsString().text.str();
      continue;
    }
    // Reached for other operators and for a join with an operand that is no text; Apply needs the
    // finished value.
    settle();
    value = Apply(op, value, right);
  }
  settle();
  return value;
}

CLRTConst CLRTTraverser::EvaluateUnary(CclUnExpr* u) {
  CLRTConst operand = EvaluateExpr(u->GetOperand());
  switch (u->GetUnOper()) {
  case krnl::uoNot:
    return ~operand;
  case krnl::uoPlus:
    return operand;
  case krnl::uoMinus:
    return -operand;
  default:
    RTReport(false, kSource, 343, "false");
    return CLRTConst::CreateNaN();
  }
}

CLRTConst CLRTTraverser::EvaluateBuiltin(CclFunc* f) {
  const String name = f->GetName();
  if (name == String("%SST") || name == String("%SUBSTRING"))
    return Substring(f, nullptr);
  krnl::UnsupportedBuiltin(f, name);
  return CLRTConst::CreateNaN();
}

// Positions count from 1. For ABCDE, start 2 and length 3 give BCD; with the replacement XYZ the
// result is the whole text AXYZE. Without a length the part runs to the end of the text.
CLRTConst CLRTTraverser::Substring(CclFunc* f, const CLRTConst* replacement) {
  krnl::CSequence* params = f ? f->GetParams() : nullptr;
  const int count = params ? params->GetCount() : 0;
  if (count < 2)
    return CLRTConst::CreateNaN();
  auto operand = [&](int i) { return EvaluateExpr(KindAs<CExpr>(params->GetAt(i))); };
  const CLRTConst op1 = operand(0);
  const CLRTConst op2 = operand(1);
  RTReport(!op1.IsValue() || op1.getType() == ctString, kSource, 67,
           "!(op1).IsValue() || (op1).getType() == ctString");
  RTReport(!op2.IsValue() || op2.getType() == ctArithmetic, kSource, 68,
           "!(op2).IsValue() || (op2).getType() == ctArithmetic");
  const bool hasLength = count == 3;
  const CLRTConst op3 = hasLength ? operand(2) : CLRTConst::CreateNaN();
  if (hasLength)
    RTReport(!op3.IsValue() || op3.getType() == ctArithmetic, kSource, 73,
             "!(op3).IsValue() || (op3).getType() == ctArithmetic");
  const int operands = hasLength ? 3 : 2;
  const CLRTConst* ops[] = {&op1, &op2, &op3};
  // Undefined operands are sought in a pass of their own, so an undefined length wins over a
  // not-a-constant text.
  for (int i = 0; i < operands; ++i)
    if (ops[i]->IsUndef())
      return *ops[i];
  for (int i = 0; i < operands; ++i)
    if (ops[i]->IsNaN())
      return *ops[i];
  // Values of the wrong kind have no text or number to take a part of.
  if (!op1.IsString() || !op2.IsArithmetic() || (hasLength && !op3.IsArithmetic()))
    return CLRTConst::CreateNaN();

  CLRTConst rep;
  if (replacement) {
    // The replacement is converted into a copy of the first operand, so both texts are of one type
    // before they are combined.
    rep = CLRTConst::ConvertToType(op1, *replacement);
    RTReport(!rep.IsValue() || rep.getType() == ctString, kSource, 83,
             "!(replacement).IsValue() || (replacement).getType() == ctString");
    if (!rep.IsValue())
      return rep;
    if (!rep.IsString())
      return CLRTConst::CreateNaN();
  }

  const StringData& s = op1.AsString();
  const String& g = s.text;
  const bool graphic = s.IsGraphical();
  // The size is in characters for graphic text and in bytes otherwise, and start and length are
  // counted in the same unit.
  const long n = static_cast<long>(graphic ? g.len() : g.size());
  long start = 0, length = n;
  if (!TruncatedCount(op2, start))
    return CLRTConst::CreateNaN();
  start -= 1;
  // A start beyond the end gives an empty part, while a start of 0 becomes -1 and gives no
  // constant.
  if (start > n)
    start = n;
  if (start < 0)
    return CLRTConst::CreateNaN();
  if (hasLength && !TruncatedCount(op3, length))
    return CLRTConst::CreateNaN();
  if (length < 0)
    return CLRTConst::CreateNaN();
  // A length that runs too far is shortened: for ABCDE, start 4 and length 5 leave 5 - 3 = 2
  // characters, DE.
  if (start + length > n)
    length = n - start;

  String text;
  const size_t from = static_cast<size_t>(start), cnt = static_cast<size_t>(length);
  if (!replacement) {
    text = graphic ? g.Substr(from, cnt) : g.ByteSubstr(from, cnt);
  } else {
    const String& t = rep.AsString().text;
    if (graphic) {
      text = g.Overlay(t, from, cnt);
    } else {
      // The cut may yield fewer bytes than cnt, so the overlay goes by the size of the part and
      // leaves the remaining bytes of the text alone.
      const String part = krnl::MBCSInputExpected() ? t.SmartCut(cnt) : t.ByteSubstr(0, cnt);
      text = g;
      krnl::FastOverlay(text, from, part, 0, part.size());
    }
  }
  return CLRTConst(StringData(text, s.type));
}

} // namespace cl
