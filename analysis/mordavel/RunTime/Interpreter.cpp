// The RPG statement interpreter: EVAL, the MOVE family, the fixed-form arithmetic, CAT, CLEAR and
// RESET on the engine's memory state, each result fitted into its receiving field as RPG does.
#include <cmath>
#include <memory>
#include <string>

#include "analysis/mordavel/NodeCasts.h"
#include "analysis/mordavel/RunTime/Mordavel.h"
#include "analysis/mordavel/RunTime/RTBinaryOps.h"
#include "analysis/mordavel/RunTime/RTReport.h"

namespace rpg {

using krnl::CrpgCharacterType;
using krnl::CrpgConst;
using krnl::CrpgDeclare;
using krnl::CrpgExpr;
using krnl::CrpgNumericType;
using krnl::CrpgStatement;
using krnl::CrpgStmtArith;
using krnl::CrpgStmtCat;
using krnl::CrpgStmtDiv;
using krnl::CrpgStmtEval;
using krnl::CrpgStmtMove;
using krnl::CrpgStmtMvr;
using krnl::CrpgVar;

// ---- fitting ------------------------------------------------------------------------------------

CType* TypeOf(CNode* expr) {
  if (auto* e = krnl::RpgAs<CrpgExpr>(expr))
    if (CType* t = e->GetType().Get())
      return t;
  // A variable without a type of its own has its declaration's.
  if (auto* v = krnl::RpgAs<CrpgVar>(expr))
    if (CrpgDeclare* d = v->GetDecl())
      return d->GetVarType().Get();
  return nullptr;
}

bool IsVaryingType(CType* type) {
  const int mark = RpgMarkOf(type);
  if (mark != mCharacterFormat && mark != mGraphicFormat && mark != mUCS2Format)
    return false;
  return static_cast<CrpgCharacterType*>(type)->GetVariableLength();
}

namespace {

const char* const kSource = "interpret";

// The scaled integer of a value at a scale: cut toward zero, or rounded half away from zero. A
// value a hair off a representable one (1.15 held as 1.1499999999999999) counts as that one.
bool Scaled(double value, int scale, bool halfAdjust, long double& out) {
  if (!std::isfinite(value) || scale > 30 || scale < 0)
    return false;
  const long double t = static_cast<long double>(value) * Power10(scale);
  if (std::fabs(t) >= 9007199254740992.0L) // 2^53: the digits are no longer held
    return false;
  const long double r = std::round(t);
  if (std::fabs(t - r) < 1e-6L)
    out = r;
  else if (halfAdjust) // 1.115 held as 1.11499999999999999 still rounds up
    out = std::trunc(t + std::copysign(0.5L + 1e-7L, t));
  else
    out = std::trunc(t);
  return true;
}

// The digits of a fixed number's magnitude at its precision and scale, leading zeros kept.
bool Digits(const ArithmData& number, std::string& digits) {
  ArithmData a = number;
  // A floating whole number (a negative literal) has the digits it shows.
  if (a.IsFloat() && std::fabs(a.value) < 1e15 && a.value == std::trunc(a.value)) {
    a.precision = ArithmData::FixedDigits(static_cast<long>(std::fabs(a.value)));
    a.scale = 0;
  }
  long double t = 0;
  if (a.IsFloat() || a.precision > 15 || !Scaled(std::fabs(a.value), a.scale, false, t))
    return false;
  std::string d = std::to_string(static_cast<unsigned long long>(t));
  if (d.size() > a.precision)
    d = d.substr(d.size() - a.precision);
  digits = std::string(a.precision - d.size(), '0') + d;
  return true;
}

bool IsBlankText(const StringData& s) {
  return s.text.str().find_first_not_of(' ') == std::string::npos;
}

// The value a figurative constant has in a field of a type (it fills the whole field).
RPGRTConst Figurative(CNode* expr, CType* type) {
  auto* literal = krnl::RpgAs<CrpgConst>(expr);
  if (!literal || literal->GetConstType() != krnl::rctFigurative || !type)
    return RPGRTConst();
  const std::string word = literal->GetValue().Upper().str();
  const RPGRTConst base = RPGRTConst::DefaultValue(type);
  if (word == "*BLANK" || word == "*BLANKS") {
    if (base.IsString() && base.AsString().IsCharacter())
      return base.AsString().text.len() == 1 && !IsBlankText(base.AsString()) ? RPGRTConst()
                                                                            : base;
    return RPGRTConst();
  }
  if (word == "*ZERO" || word == "*ZEROS") {
    if (base.IsArithmetic())
      return base;
    if (base.IsString() && base.AsString().IsCharacter() && !IsVaryingType(type)) {
      RPGRTConst r = base;
      r.AsString().text = String(std::string(base.AsString().length, '0'));
      return r;
    }
  }
  return RPGRTConst();
}

// A character field's current value in its declared form (its text filled out or cut).
RPGRTConst InForm(const RPGRTConst& value, CType* type) {
  const RPGRTConst blank = RPGRTConst::DefaultValue(type);
  if (!value.IsString() || !blank.IsString())
    return blank;
  return Truncate(blank, value, false);
}

// A text into a varying field: as long as it is, cut to the field's maximum.
RPGRTConst IntoVarying(const RPGRTConst& value, CType* type) {
  if (!value.IsString())
    return RPGRTConst::CreateNaN();
  StringData form = StringData::FromRpgType(static_cast<CrpgCharacterType*>(type));
  const long max = static_cast<krnl::CrpgElementaryType*>(type)->GetLength();
  String text = value.AsString().text;
  if (max >= 0 && text.len() > static_cast<size_t>(max))
    text = text.Substr(0, static_cast<size_t>(max));
  form.text = text;
  form.varying = true;
  return RPGRTConst(form);
}

// RPG's digit move of a number into a numeric field: digits aligned on the right (MOVE) or on the
// left (MOVEL) whatever the decimal positions, the field's other digits kept unless padded.
RPGRTConst DigitMove(const RPGRTConst& target, const RPGRTConst& source, CType* type,
                     bool right_adjust, bool pad) {
  const ArithmData form = ArithmData::FromRpgType(static_cast<CrpgNumericType*>(type));
  std::string s, t;
  if (!source.IsArithmetic() || form.IsFloat() || !Digits(source.AsArithmetic(), s))
    return RPGRTConst::CreateNaN();
  ArithmData old = form;
  if (target.IsArithmetic())
    old.value = target.AsArithmetic().value;
  if (!Digits(old, t))
    return RPGRTConst::CreateNaN();
  if (pad)
    t.assign(t.size(), '0');
  const size_t n = s.size(), m = t.size();
  std::string r;
  if (right_adjust)
    r = n >= m ? s.substr(n - m) : t.substr(0, m - n) + s;
  else
    r = n >= m ? s.substr(0, m) : s + t.substr(n);
  const bool sourceNegative = source.AsArithmetic().value < 0;
  bool negative = sourceNegative;
  // MOVEL of a shorter number: which sign the field keeps is not followed here.
  if (!right_adjust && n < m && sourceNegative != (old.value < 0))
    return RPGRTConst::CreateNaN();
  ArithmData a = form;
  a.value = std::stod(r) / static_cast<double>(Power10(form.scale));
  if (negative)
    a.value = -a.value;
  if (!a.Fits())
    return RPGRTConst::CreateNaN();
  return RPGRTConst(a);
}

// The digits of a text of digits as an unsigned number (MOVE of character data into a number);
// a sign zone or any other character is not followed.
RPGRTConst TextAsDigits(const RPGRTConst& text) {
  const std::string& t = text.AsString().text.str();
  if (t.empty() || t.size() > 15 || t.find_first_not_of("0123456789") != std::string::npos)
    return RPGRTConst::CreateNaN();
  return RPGRTConst(ArithmData(std::stod(t), static_cast<unsigned>(t.size()), 0));
}

// The MOVE and MOVEL of a value into a field of a type whose current value is target.
RPGRTConst FitMove(const RPGRTConst& target, const RPGRTConst& source, CType* type,
                   bool right_adjust, bool pad) {
  if (!source.IsValue())
    return source;
  if (IsRpg(type, mNumericType)) {
    if (source.IsArithmetic())
      return DigitMove(target, source, type, right_adjust, pad);
    if (source.IsString() && source.AsString().IsCharacter()) {
      // A text of digits moves as those digits.
      const RPGRTConst digits = TextAsDigits(source);
      return digits.IsArithmetic() ? DigitMove(target, digits, type, right_adjust, pad) : digits;
    }
    return RPGRTConst::CreateNaN();
  }
  if (!IsRpg(type, mCharacterType))
    return RPGRTConst::CreateNaN();
  RPGRTConst text = source;
  if (source.IsArithmetic()) {
    // A number moves as its digits; a negative one carries its sign in a zone not followed.
    std::string digits;
    if (source.AsArithmetic().value < 0 || !Digits(source.AsArithmetic(), digits))
      return RPGRTConst::CreateNaN();
    text = RPGRTConst(String(digits));
  }
  if (!text.IsString())
    return RPGRTConst::CreateNaN();
  if (IsVaryingType(type)) {
    // A varying field keeps its current length: the move fills that many characters.
    if (!target.IsString() || !target.AsString().IsCharacter() ||
        !text.AsString().IsCharacter())
      return RPGRTConst::CreateNaN();
    const String& current = target.AsString().text;
    const size_t n = current.len();
    if (n == 0)
      return IntoVarying(target, type);
    const RPGRTConst kept(StringData(pad ? String(std::string(n, ' ')) : current,
                                     static_cast<unsigned>(n), StringData::dtCharacter, false));
    return IntoVarying(Truncate(kept, text, right_adjust), type);
  }
  const RPGRTConst kept = pad ? RPGRTConst::DefaultValue(type) : InForm(target, type);
  if (!kept.IsString())
    return RPGRTConst::CreateNaN();
  return Truncate(kept, text, right_adjust);
}

} // namespace

RPGRTConst FitArithmetic(const RPGRTConst& value, CType* type, bool halfAdjust) {
  if (!value.IsValue())
    return value;
  if (!value.IsArithmetic() || !IsRpg(type, mNumericType))
    return RPGRTConst::CreateNaN();
  ArithmData a = ArithmData::FromRpgType(static_cast<CrpgNumericType*>(type));
  const double v = value.AsArithmetic().value;
  if (a.IsFloat()) {
    a.value = v;
    if (!a.Fits())
      return RPGRTConst::CreateNaN();
    if (a.scale == 7)
      a.value = static_cast<float>(a.value);
    return RPGRTConst(a);
  }
  long double t = 0;
  if (!Scaled(v, a.scale, halfAdjust, t))
    return RPGRTConst::CreateNaN();
  if (a.kind != nkInteger && a.kind != nkUnsigned) {
    // The digits above the field's precision are dropped.
    if (a.precision > 30)
      return RPGRTConst::CreateNaN();
    t = std::fmod(t, Power10(static_cast<long>(a.precision)));
  }
  a.value = static_cast<double>(t / Power10(a.scale));
  if (a.value == 0)
    a.value = 0; // no negative zero
  // An integer or unsigned field that overflows ends the program with an error: no value.
  if (!a.Fits())
    return RPGRTConst::CreateNaN();
  return RPGRTConst(a);
}

RPGRTConst FitEval(const RPGRTConst& value, CType* type, bool right_adjust, bool halfAdjust) {
  if (!value.IsValue())
    return value;
  if (IsRpg(type, mNumericType)) {
    if (!value.IsArithmetic())
      return RPGRTConst::CreateNaN();
    const ArithmData form = ArithmData::FromRpgType(static_cast<CrpgNumericType*>(type));
    RPGRTConst v = value;
    long double t = 0;
    if (halfAdjust && form.IsFixed()) {
      if (!Scaled(value.AsArithmetic().value, form.scale, true, t))
        return RPGRTConst::CreateNaN();
      v.AsArithmetic().value = static_cast<double>(t / Power10(form.scale));
    }
    // Cut to the scale; an overflow is an error of the program, no value.
    return Truncate(RPGRTConst(form), v, false);
  }
  if (!IsRpg(type, mCharacterType) || !value.IsString())
    return RPGRTConst::CreateNaN();
  if (IsVaryingType(type))
    return IntoVarying(value, type);
  const RPGRTConst blank = RPGRTConst::DefaultValue(type);
  if (!blank.IsValue())
    return value; // a date, time or timestamp: the value as written
  return Truncate(blank, value, right_adjust);
}

// ---- interpreter --------------------------------------------------------------------------------

RPGRTInterpreter::RPGRTInterpreter(Mordavel* rt, RpgProgram* p, ValueMap* m1, ValueMap* m2,
                                   ValueMap* m3, NodeFlagMap* m4, NodeMap* m5)
    : CmnRTInterpreter(rt, m1, m2, m3, m4, m5), runtime(rt), program(p) {}

bool RPGRTInterpreter::IsRefParameter(CNode*, CNode*) {
  return false;
}

RPGRTTraverser* RPGRTInterpreter::GetDTraverser() {
  return static_cast<RPGRTTraverser*>(GetTraverser());
}

bool RPGRTInterpreter::Interpret(NodeRef* ref) {
  CNode* n = ref ? ref->node : nullptr;
  if (!n)
    return true;
  if (IsRpg(n, mStmtEval))
    InterpretEval(n);
  else if (IsRpg(n, mStmtMove))
    InterpretMove(n);
  else if (IsRpg(n, mStmtAdd))
    InterpretAdd(n);
  else if (IsRpg(n, mStmtSub))
    InterpretSub(n);
  else if (IsRpg(n, mStmtMult))
    InterpretMult(n);
  else if (IsRpg(n, mStmtDiv))
    InterpretDiv(n);
  else if (IsRpg(n, mStmtMvr))
    InterpretMvr(n);
  else if (IsRpg(n, mStatement))
    InterpretStatement(n);
  else if (IsRpg(n, mExpr))
    RecordExprValue(runtime->FindSpecialKey(n), Evaluate(ref));
  return true;
}

bool RPGRTInterpreter::InterpretAssignment(krnl::CExpr* target, NodeRef* value) {
  if (!target)
    return false;
  CNode* v = value ? value->node : nullptr;
  const RPGRTConst r =
      v && v->IsKindOf(krnl::CExpr::ClassKind()) ? evaluate(static_cast<CExpr*>(v))
                                                 : RPGRTConst::CreateNaN();
  // The field holds the value in its own form.
  StoreInto(target, FitEval(r, TypeOf(target), false, false));
  return true;
}

bool RPGRTInterpreter::SetDefaultValue(krnl::CExpr* target) {
  CType* type = TypeOf(target);
  RPGRTConst v = RPGRTConst::DefaultValue(type);
  if (IsVaryingType(type) && v.IsString())
    v.AsString().text = String();
  StoreInto(target, v);
  return true;
}

RPGRTConst RPGRTInterpreter::evaluate(CExpr* expr) {
  RPGRTTraverser* t = GetDTraverser();
  return t && expr ? t->EvaluateExpr(expr) : RPGRTConst::CreateNaN();
}

void RPGRTInterpreter::StoreInto(CExpr* target, const RPGRTConst& value) {
  RPGRTTraverser* t = GetDTraverser();
  if (!t || !target)
    return;
  const MemoryArea area = t->LocateRef(target, false);
  // An element whose index is known, or a subfield, changes its bytes of a whole value whose
  // image is known; anything else makes the whole not a constant (the base's store of a part).
  MemoryArea part = area;
  if (auto* slice = krnl::RpgAs<krnl::CrpgSlice>(target)) {
    krnl::CSequence* indexes = slice->GetIndexes();
    const RPGRTConst index = indexes && indexes->GetCount() == 1
                                 ? evaluate(AsCExpr(indexes->GetAt(0)))
                                 : RPGRTConst::CreateNaN();
    const double i = index.IsArithmetic() ? index.AsArithmetic().value : 0;
    if (area.count <= 1 || !(i >= 1 && i <= static_cast<double>(area.count)) ||
        i != std::trunc(i)) {
      Store(area, RPGRTConst::CreateNaN().Clone());
      return;
    }
    part.offset += (static_cast<long>(i) - 1) * area.stride;
    part.count = 1;
  }
  if (part.count == 1 && !part.IsWhole() && value.IsString()) {
    const RPGRTConst whole = t->FetchWhole(area, target);
    MemoryRepr image, bytes;
    whole.BuildMemoryRepr(image);
    value.BuildMemoryRepr(bytes);
    if (whole.IsValue() && image.IsValid() && bytes.IsValid() && part.offset >= 0 &&
        part.offset % 8 == 0 && static_cast<long>(bytes.BitSize()) == part.size &&
        static_cast<size_t>(part.offset + part.size) <= image.BitSize()) {
      std::string b = image.Bytes().str();
      b.replace(static_cast<size_t>(part.offset / 8), bytes.Bytes().size(), bytes.Bytes().str());
      MemoryArea all = area;
      all.offset = 0;
      all.size = -1;
      all.count = 1;
      Store(all, RPGRTConst(MemoryRepr(String(std::move(b)))).Clone());
      return;
    }
  }
  Store(part.count == 1 ? part : area, value.Clone());
}

void RPGRTInterpreter::StoreArithmetic(CrpgStatement* s, const RPGRTConst& value) {
  CExpr* result = s->GetResult();
  const RPGRTConst fitted = FitArithmetic(value, TypeOf(result), s->HasExtender('H'));
  StoreInto(result, fitted);
  // The resulting indicators: on for a positive, a negative and a zero result; one indicator
  // named in two places is on when either holds.
  struct Indicator {
    CExpr* ref;
    unsigned key;
    bool on;
  };
  std::vector<Indicator> indicators;
  const double v = fitted.IsArithmetic() ? fitted.AsArithmetic().value : 0;
  const std::pair<CExpr*, bool> conditions[] = {
      {s->GetHi(), v > 0}, {s->GetLo(), v < 0}, {s->GetEq(), v == 0}};
  for (const auto& [ref, holds] : conditions) {
    if (!ref)
      continue;
    const unsigned key = runtime->FindVarKey(ref);
    bool merged = false;
    for (Indicator& i : indicators)
      if (i.key == key) {
        i.on = i.on || holds;
        merged = true;
      }
    if (!merged)
      indicators.push_back({ref, key, holds});
  }
  for (const Indicator& i : indicators) {
    if (!fitted.IsValue()) {
      StoreInto(i.ref, fitted.IsUndef() ? RPGRTConst::CreateNaN() : fitted);
      continue;
    }
    StoreInto(i.ref, fitted.IsArithmetic() ? FitEval(i.on ? RPGRTConst::CreateTrue()
                                                          : RPGRTConst::CreateFalse(),
                                                     TypeOf(i.ref), false, false)
                                           : RPGRTConst::CreateNaN());
  }
}

void RPGRTInterpreter::InterpretEval(CNode* node) {
  auto* s = static_cast<CrpgStmtEval*>(
      AsRpgStatement(node, mStmtEval, "StmtEval", 32, "node->IsKindOf( MrpgStmtEval() )"));
  CExpr* lhs = s->GetLhs();
  if (auto* f = krnl::RpgAs<krnl::CrpgFunc>(lhs)) {
    // %SUBST or %SUBARR as a target changes part of its variable: no longer known.
    krnl::CSequence* args = f->GetArgs();
    CNode* first = args && args->GetCount() > 0 ? args->GetAt(0) : nullptr;
    if (IsRpg(first, mVar))
      StoreInto(static_cast<CExpr*>(first), RPGRTConst::CreateNaN());
    return;
  }
  CType* type = TypeOf(lhs);
  RPGRTConst v = Figurative(s->GetRhs(), type);
  if (!v.IsValue() || s->GetOper() != 0) {
    const RPGRTConst r = evaluate(s->GetRhs());
    const RPGRTConst l = s->GetOper() == 0 ? RPGRTConst() : evaluate(lhs);
    switch (s->GetOper()) {
    case 0:
      v = r;
      break;
    case 1:
      v = l + r;
      break;
    case 2:
      v = l - r;
      break;
    case 3:
      v = l * r;
      break;
    case 4:
      v = l / r;
      break;
    default:
      v = RPGRTConst();
      break;
    }
    const String name = s->GetName().Upper();
    if (name == "EVAL" || name == "EVALR")
      v = FitEval(v, type, name == "EVALR", s->HasExtender('H'));
    else
      v = RPGRTConst::CreateNaN(); // EVAL-CORR: subfields by name, not followed
  }
  StoreInto(lhs, v);
}

void RPGRTInterpreter::InterpretMove(CNode* node) {
  auto* s = static_cast<CrpgStmtMove*>(
      AsRpgStatement(node, mStmtMove, "StmtMove", 38, "node->IsKindOf( MrpgStmtMove() )"));
  CExpr* to = s->GetTo();
  CType* type = TypeOf(to);
  RPGRTConst source;
  if (s->GetFrom())
    source = evaluate(s->GetFrom());
  else
    source = s->GetAttribute(15) ? RPGRTConst::CreateNaN()
                                 : RPGRTConst::DefaultValue(AsRpgType(type));
  if (s->GetMoveType() == krnl::rmMoveA) {
    InterpretMoveArray(s, source);
    return;
  }
  // A figurative constant fills the whole field.
  const RPGRTConst figurative = Figurative(s->GetFrom(), type);
  if (figurative.IsValue()) {
    StoreInto(to, figurative);
    return;
  }
  RPGRTConst kept = evaluate(to);
  if (!kept.IsValue()) {
    kept = RPGRTConst::DefaultValue(AsRpgType(type));
    if (IsVaryingType(type) && kept.IsString())
      kept.AsString().text = String(); // a varying field starts empty
  }
  StoreInto(to, FitMove(kept, source, type, s->GetMoveType() == krnl::rmMove,
                        s->HasExtender('P')));
}

void RPGRTInterpreter::InterpretMoveArray(CrpgStmtMove* s, const RPGRTConst& source) {
  CExpr* to = s->GetTo();
  RPGRTTraverser* t = GetDTraverser();
  if (!t || !to)
    return;
  const bool pad = s->HasExtender('P');
  MemoryArea area = t->LocateRef(to, false);
  RPGRTConst text = source;
  if (source.IsBlock())
    text = RPGRTConst(String(source.GetBlock().Bytes()));
  if (area.count <= 1) {
    // Into a field: its leftmost characters.
    CType* type = TypeOf(to);
    if (!text.IsString() || !IsRpg(type, mCharacterType) || IsVaryingType(type)) {
      StoreInto(to, RPGRTConst::CreateNaN());
      return;
    }
    RPGRTConst kept = pad ? RPGRTConst::DefaultValue(type) : InForm(evaluate(to), type);
    StoreInto(to, kept.IsString() ? Truncate(kept, text, false) : RPGRTConst::CreateNaN());
    return;
  }
  MemoryArea whole = area;
  whole.offset = 0;
  whole.size = -1;
  whole.count = 1;
  whole.stride = 0;
  // The bytes of the array as they stand; an array that no statement set holds its elements'
  // starting values.
  auto fail = [&] { Store(whole, RPGRTConst::CreateNaN().Clone()); };
  const RPGRTConst current = t->FetchWhole(area, to);
  std::string bytes;
  const long elemBytes = area.elemSize / 8;
  if (krnl::RpgAs<krnl::CrpgSlice>(to) || area.elemSize <= 0 || area.elemSize % 8 != 0 ||
      area.offset % 8 != 0 || elemBytes * area.count > (1L << 24))
    return fail();
  const RPGRTConst start = RPGRTConst::DefaultValue(area.elemType);
  MemoryRepr startImage;
  start.BuildMemoryRepr(startImage);
  if (current.IsUndef()) {
    // Only an array that is all of its storage: a structure's other subfields are not known.
    if (area.offset != 0 || (area.rootSize >= 0 && area.rootSize != elemBytes * area.count * 8) ||
        !startImage.IsValid() ||
        startImage.Bytes().size() != static_cast<size_t>(elemBytes))
      return fail();
    for (long k = 0; k < area.count; ++k)
      bytes += startImage.Bytes().str();
  } else if (current.IsValue()) {
    MemoryRepr image;
    current.BuildMemoryRepr(image);
    if (!image.IsValid())
      return fail();
    bytes = image.Bytes().str();
  } else {
    return fail();
  }
  MemoryRepr from;
  text.BuildMemoryRepr(from);
  const size_t at = static_cast<size_t>(area.offset / 8);
  const size_t span = static_cast<size_t>(elemBytes * area.count);
  if (!text.IsString() || !text.AsString().IsCharacter() || !from.IsValid() ||
      at + span > bytes.size())
    return fail();
  const std::string& in = from.Bytes().str();
  const size_t n = std::min(in.size(), span);
  bytes.replace(at, n, in, 0, n);
  if (pad && n < span) {
    // The rest of the array takes its elements' starting value, when they have an image.
    if (!startImage.IsValid() || startImage.Bytes().size() != static_cast<size_t>(elemBytes) ||
        !start.IsString() || !start.AsString().IsCharacter())
      return fail();
    for (size_t i = n; i < span; ++i)
      bytes[at + i] = ' ';
  }
  Store(whole, RPGRTConst(MemoryRepr(String(std::move(bytes)))).Clone());
}

void RPGRTInterpreter::InterpretAdd(CNode* node) {
  InterpretAddSub(static_cast<CrpgStmtArith*>(
                      AsRpgStatement(node, mStmtAdd, "StmtAdd", 28, "node->IsKindOf( MrpgStmtAdd() )")),
                  "ADD", 276);
}

void RPGRTInterpreter::InterpretSub(CNode* node) {
  InterpretAddSub(static_cast<CrpgStmtArith*>(
                      AsRpgStatement(node, mStmtSub, "StmtSub", 28, "node->IsKindOf( MrpgStmtSub() )")),
                  "SUB", 311);
}

// ADD and SUB start from factor 1 (or the result field), Z-ADD and Z-SUB from zero.
void RPGRTInterpreter::InterpretAddSub(CrpgStmtArith* s, const char* op, int line) {
  const String name = s->GetName().Upper();
  RPGRTConst first;
  if (name == op)
    first = evaluate(s->GetFirst() ? s->GetFirst() : s->GetResult());
  else if (name == String("Z-") + op)
    first = RPGRTConst(ArithmData::Zero);
  else
    RTReport(false, kSource, line, "false");
  const RPGRTConst second = evaluate(s->GetSecond());
  StoreArithmetic(s, op[0] == 'A' ? first + second : first - second);
}

void RPGRTInterpreter::InterpretMult(CNode* node) {
  auto* s = static_cast<CrpgStmtArith*>(
      AsRpgStatement(node, mStmtMult, "StmtMult", 27, "node->IsKindOf( MrpgStmtMult() )"));
  const RPGRTConst first = evaluate(s->GetFirst() ? s->GetFirst() : s->GetResult());
  StoreArithmetic(s, first * evaluate(s->GetSecond()));
}

void RPGRTInterpreter::InterpretDiv(CNode* node) {
  auto* s = static_cast<CrpgStmtDiv*>(
      AsRpgStatement(node, mStmtDiv, "StmtDiv", 30, "node->IsKindOf( MrpgStmtDiv() )"));
  const RPGRTConst first = evaluate(s->GetFirst() ? s->GetFirst() : s->GetResult());
  const RPGRTConst quotient = first / evaluate(s->GetSecond());
  // The dividend that the result field held, for the MVR that follows.
  if (!s->GetFirst() && s->GetTemp())
    StoreInto(s->GetTemp(), first);
  StoreArithmetic(s, quotient);
}

void RPGRTInterpreter::InterpretMvr(CNode* node) {
  auto* s = static_cast<CrpgStmtMvr*>(
      AsRpgStatement(node, mStmtMvr, "StmtMvr", 26, "node->IsKindOf( MrpgStmtMvr() )"));
  NodeRef* ref = s->GetDiv();
  CNode* divNode = ref ? ref->node : nullptr;
  if (divNode)
    AsRpgStatement(divNode, mStmtDiv, "StmtDiv", 30, "node->IsKindOf( MrpgStmtDiv() )");
  auto* div = krnl::RpgAs<CrpgStmtDiv>(divNode);
  // Without its DIV there is nothing to take the remainder of.
  CExpr* dividend = div ? (div->GetFirst() ? div->GetFirst() : div->GetTemp()) : nullptr;
  CExpr* divisor = div ? div->GetSecond() : nullptr;
  CExpr* quotientField = div ? div->GetResult() : nullptr;
  if (!dividend || !divisor || !quotientField || div->HasExtender('H')) {
    StoreInto(s->GetResult(), RPGRTConst::CreateNaN());
    return;
  }
  // The DIV changed its result field: an operand that is that field no longer holds what the
  // DIV divided.
  const unsigned quotientKey = runtime->FindVarKey(quotientField);
  for (CExpr* operand : {div->GetFirst(), divisor})
    if (IsRpg(operand, mVar) && runtime->FindVarKey(operand) == quotientKey) {
      StoreInto(s->GetResult(), RPGRTConst::CreateNaN());
      return;
    }
  const RPGRTConst f = evaluate(dividend);
  const RPGRTConst d = evaluate(divisor);
  RPGRTConst rest = f % d; // the unknown operand decides
  if (f.IsArithmetic() && d.IsArithmetic()) {
    // The remainder of the quotient as the DIV stored it: cut to its field's decimals.
    CType* qtype = TypeOf(quotientField);
    const RPGRTConst q = f / d;
    RPGRTConst stored = IsRpg(qtype, mNumericType) && q.IsArithmetic()
                            ? Truncate(RPGRTConst(ArithmData::FromRpgType(
                                           static_cast<CrpgNumericType*>(qtype))),
                                       q, false)
                            : RPGRTConst::CreateNaN();
    rest = stored.IsArithmetic() ? f - stored * d : RPGRTConst::CreateNaN();
  }
  StoreArithmetic(s, rest);
}

void RPGRTInterpreter::InterpretStatement(CNode* node) {
  auto* s = AsRpgStatement(node, mStatement, "Statement", 44, "node->IsKindOf( MrpgStatement() )");
  const String name = s->GetName().Upper();
  if (name == "RESET")
    InterpretReset(s);
  else if (name == "CLEAR")
    InterpretClear(s);
  else if (name == "CAT")
    IntepretCat(s);
}

void RPGRTInterpreter::InterpretClear(CrpgStatement* s) {
  CExpr* target = s->GetResult();
  AsCrpgVar(target);
  if (target)
    SetDefaultValue(target);
}

void RPGRTInterpreter::InterpretReset(CrpgStatement* s) {
  CExpr* target = s->GetResult();
  auto* var = AsCrpgVar(target);
  if (!var)
    return;
  CrpgDeclare* decl = AsCrpgDeclare(var->GetDeclaration());
  CType* type = TypeOf(target);
  if (program && krnl::getInzSubr(program)) {
    const String key = String("_inz_") + var->GetName();
    std::unique_ptr<std::vector<CNode*>> vars(
        krnl::GetNodes(s, krnl::CrpgNode::iFamily + mVar, -1));
    for (CNode* n : vars ? *vars : std::vector<CNode*>()) {
      if (static_cast<CrpgVar*>(n)->GetName().Upper() == key.Upper()) {
        StoreInto(target, FitEval(evaluate(static_cast<CExpr*>(n)), type, false, false));
        return;
      }
    }
  }
  if (krnl::CrpgKeyword* inz = krnl::getInzKey(decl)) {
    CNode* arg = inz->getArgByPosition(1);
    if (arg && arg->IsKindOf(krnl::CExpr::ClassKind())) {
      RPGRTConst v = Figurative(arg, type);
      if (!v.IsValue())
        v = FitEval(evaluate(static_cast<CExpr*>(arg)), type, false, false);
      StoreInto(target, v);
      return;
    }
    // INZ without a value: the field's starting value of its type.
  }
  SetDefaultValue(target);
}

void RPGRTInterpreter::IntepretCat(CrpgStatement* statement) {
  auto* s = static_cast<CrpgStmtCat*>(
      AsRpgStatement(statement, mStmtCat, "StmtCat", 29, "node->IsKindOf( MrpgStmtCat() )"));
  CExpr* result = s->GetResult();
  CType* type = TypeOf(result);
  const RPGRTConst a = evaluate(s->GetFactor1() ? s->GetFactor1() : result);
  const RPGRTConst b = evaluate(s->GetFactor2());
  auto store = [&](const RPGRTConst& v) { StoreInto(result, v); };
  if (!a.IsValue() || !b.IsValue())
    return store(a.IsValue() ? b : a);
  if (!a.IsString() || !b.IsString() || !IsRpg(type, mCharacterType))
    return store(RPGRTConst::CreateNaN());
  std::string text;
  if (!s->GetBlanks()) {
    text = a.AsString().text.str() + b.AsString().text.str();
  } else {
    // A number of blanks that is not known leaves the result not known.
    const RPGRTConst n = evaluate(s->GetBlanks());
    if (!n.IsArithmetic() || n.AsArithmetic().value < 0)
      return store(RPGRTConst::CreateNaN());
    const double limit = static_cast<double>(static_cast<krnl::CrpgElementaryType*>(type)->GetLength());
    const double count = std::min(std::trunc(n.AsArithmetic().value), std::max(limit, 0.0));
    // With a number of blanks factor 1's trailing blanks are left out.
    std::string first = a.AsString().text.str();
    first.erase(first.find_last_not_of(' ') + 1);
    text = first + std::string(static_cast<size_t>(count), ' ') + b.AsString().text.str();
  }
  const RPGRTConst joined(String(std::move(text)));
  if (IsVaryingType(type))
    return store(IntoVarying(joined, type));
  // Without (P) only the leftmost part of the result changes.
  RPGRTConst kept = RPGRTConst::DefaultValue(type);
  if (!s->HasExtender('P')) {
    const RPGRTConst old = evaluate(result);
    if (old.IsValue())
      kept = InForm(old, type);
  }
  store(kept.IsString() ? Truncate(kept, joined, false) : RPGRTConst::CreateNaN());
}

} // namespace rpg
