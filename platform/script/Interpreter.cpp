// Evaluation of expressions and execution of statements.
#include "platform/script/Interpreter.h"

#include "platform/automation/ComponentRegistry.h"
#include "platform/automation/KsError.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace platform::script::detail {

using namespace platform::automation;

namespace {

// Every error the engine itself detects carries kEngineSource as its source. Exceptions from
// objects, streams, the component registry and the poll hook are rethrown unchanged with
// foreignError set, which keeps the two kinds apart.
[[noreturn]] void raise(int32_t number, std::string description) {
  throw KsError(number, kEngineSource, std::move(description));
}

constexpr int32_t kOutOfStringSpace = 14;

bool integerLike(const Variant& v) {
  switch (v.type()) {
  case VarType::Empty:
  case VarType::Bool:
  case VarType::Int16:
  case VarType::Int32:
  case VarType::Int64:
    return true;
  default:
    return false;
  }
}

// Keeps results in the narrower type while they fit: 2147483647 + 1 comes back as the 64-bit value
// 2147483648, while 2 + 3 stays 32-bit.
Variant integerResult(int64_t v) {
  if (v >= INT32_MIN && v <= INT32_MAX)
    return Variant(static_cast<int32_t>(v));
  return Variant(v);
}

Variant arithmetic(Op op, const Variant& a, const Variant& b) {
  if (op == Op::Div) {
    // Division yields a double even for two integers, so 6 / 3 is 2.0 and 7 / 2 is 3.5.
    double y = b.toDouble(), x = a.toDouble();
    if (y == 0)
      raise(11, "Division by zero");
    return Variant(x / y);
  }
  if (op == Op::Mod) {
    int64_t x = a.toInt64(), y = b.toInt64();
    if (y == 0)
      raise(11, "Division by zero");
    // INT64_MIN % -1 overflows in C++ and can trap. The remainder for a divisor of -1 is 0 in any
    // case, so it is returned without dividing.
    if (y == -1)
      return Variant(int32_t(0));
    return integerResult(x % y);
  }
  // Only Add, Sub and Mul get this far. When the 64-bit result overflows, control falls through to
  // the double calculation below, so a large product loses precision instead of wrapping.
  if (integerLike(a) && integerLike(b)) {
    int64_t x = a.toInt64(), y = b.toInt64(), r;
    bool overflow = op == Op::Add   ? __builtin_add_overflow(x, y, &r)
                    : op == Op::Sub ? __builtin_sub_overflow(x, y, &r)
                                    : __builtin_mul_overflow(x, y, &r);
    if (!overflow)
      return integerResult(r);
  }
  double x = a.toDouble(), y = b.toDouble();
  return Variant(op == Op::Add ? x + y : op == Op::Sub ? x - y : x * y);
}

// Up to four arguments live on the stack; a by-reference argument names the slot it came from.
class ArgList {
public:
  // Arguments are evaluated left to right. A by-reference name is copied in from its slot here and
  // copied out by writeBack, so the member called works on the copy and not on the live variable.
  ArgList(Interpreter& in, const std::vector<ExprPtr>& exprs, bool byRef) : in_(in) {
    n_ = exprs.size();
    if (n_ > kInline) {
      heap_.resize(n_);
      heapRefs_.resize(n_);
      args_ = heap_.data();
      refs_ = heapRefs_.data();
    }
    for (size_t i = 0; i < n_; ++i) {
      refs_[i] = -1;
      if (byRef)
        if (const NameExpr* name = exprs[i]->asName())
          refs_[i] = name->referenceSlot(in);
      if (refs_[i] >= 0) {
        const Slot& s = in.vars.at(static_cast<uint32_t>(refs_[i]));
        args_[i] = s.value;
        // Remembers that the variable existed before the call. Without it, writeBack could not
        // tell an Empty result for a known variable from an Empty left in a name that was never
        // bound.
        wasBound_ |= uint64_t(s.bound) << (i < 64 ? i : 63);
      } else {
        args_[i] = exprs[i]->eval(in);
      }
    }
  }
  std::span<Variant> span() { return {args_, n_}; }
  // Writes by-reference arguments back; an unbound name stays unbound unless it got a value.
  void writeBack() {
    // Callers run this only after the invoke has returned, so a member that throws leaves the
    // variables without its argument changes. Slots are written in argument order: after f(x, x)
    // the variable holds what the second position ended with.
    for (size_t i = 0; i < n_; ++i) {
      if (refs_[i] < 0)
        continue;
      Slot& s = in_.vars.at(static_cast<uint32_t>(refs_[i]));
      bool bound = s.bound || (i < 64 && (wasBound_ >> i) & 1);
      // Binding a name just because it was passed would change later lookups, as boundPrefix would
      // start to find it.
      if (!bound && args_[i].isEmpty())
        continue;
      s.value = std::move(args_[i]);
      s.bound = true;
    }
  }

private:
  static constexpr size_t kInline = 4;
  Interpreter& in_;
  size_t n_ = 0;
  Variant inline_[kInline];
  int64_t inlineRefs_[kInline];
  // These point into this very object unless the constructor redirects them to the vectors, so an
  // ArgList has to stay where it was built.
  Variant* args_ = inline_;
  int64_t* refs_ = inlineRefs_;
  std::vector<Variant> heap_;
  std::vector<int64_t> heapRefs_;
  uint64_t wasBound_ = 0;
};

// A value called with arguments: the default member of an object, or an index into an array.
Variant callValue(Interpreter& in, const Variant& v, const std::vector<ExprPtr>& exprs,
                  const std::string& what) {
  // An object is called through its default member, for which the member name is empty. A null
  // object also comes this way, and invoke raises "Object required" for it.
  if (v.isObject()) {
    ArgList args(in, exprs, true);
    Variant r = in.invoke(v.object(), "", CallKind::Method, args.span());
    args.writeBack();
    return r;
  }
  // Arrays take exactly one zero-based index: three elements accept 0 to 2. Nothing is passed by
  // reference, since an index has nothing to write back.
  if (v.isArray()) {
    ArgList args(in, exprs, false);
    if (args.span().size() != 1)
      raise(err::SubscriptOutOfRange, "Subscript out of range");
    int64_t i = args.span()[0].toInt64();
    if (i < 0 || i >= static_cast<int64_t>(v.array().size()))
      raise(err::SubscriptOutOfRange, "Subscript out of range");
    return v.array()[static_cast<size_t>(i)];
  }
  raise(err::TypeMismatch, "Type mismatch: '" + what + "'");
}

// Strips spaces and tabs only; line breaks at the ends stay. Text made up of nothing else gives an
// empty string, because the second loop stops at b.
std::string trimText(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t'))
    ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
    --e;
  return std::string(s.substr(b, e - b));
}

} // namespace

// ---- variables ----

uint32_t Variables::intern(std::string_view name) {
  // The key is case-folded, so spellings that differ only in case share a slot. A new slot starts
  // unbound, and its index stays valid because slots are never removed.
  std::string key = foldCase(name);
  auto it = index_.find(key);
  if (it != index_.end())
    return it->second;
  uint32_t i = static_cast<uint32_t>(slots_.size());
  slots_.emplace_back();
  index_.emplace(std::move(key), i);
  return i;
}

// Returns null only for a name that was never interned. A slot that is found may still be unbound,
// so callers have to check bound themselves.
Slot* Variables::find(std::string_view name) {
  auto it = index_.find(foldCase(name));
  return it == index_.end() ? nullptr : &slots_[it->second];
}

// Resets the slots but keeps them and their names, because parsed nodes hold slot indices that
// must go on meaning the same variables.
void Variables::clear() {
  for (Slot& s : slots_)
    s = Slot{};
}

std::string_view Program::lineText(uint32_t number) const {
  // Line numbers start at 1, so 0 and numbers past the end give an empty view. Any other result
  // points into text and lives only as long as that string is unchanged.
  if (number == 0 || number > lines.size())
    return {};
  const auto& [offset, length] = lines[number - 1];
  return std::string_view(text).substr(offset, length);
}

// ---- interpreter ----

void raiseOutOfStringSpace() {
  raise(kOutOfStringSpace, "Out of string space");
}

void appendValueText(std::string& out, const Variant& v, size_t limit) {
  char buf[24];
  switch (v.type()) {
  case VarType::String:
    // The subtraction gives the room left and cannot wrap. With a limit of 100 and 90 characters
    // present, 10 more fit and 11 raise; if out is already past the limit, the room is 0. Checking
    // first avoids growing the string for nothing.
    if (v.str().size() > limit - std::min(limit, out.size()))
      raiseOutOfStringSpace();
    out += v.str();
    return;
  case VarType::Int16:
  case VarType::Int32:
  case VarType::Int64: {
    // The longest 64-bit value, with its sign, takes 20 characters, so the 24-byte buffer cannot
    // run out and the error code needs no check.
    auto r = std::to_chars(buf, buf + sizeof buf, v.toInt64());
    out.append(buf, r.ptr);
    return;
  }
  case VarType::Empty:
    return;
  default:
    out += v.toText();
    if (out.size() > limit)
      raiseOutOfStringSpace();
  }
}

void Interpreter::raiseStepLimit() {
  raise(err::InvalidCall, "Step limit exceeded");
}

void Interpreter::poll() {
  // Reset before the hook runs, so the next interval is a full one even when the hook throws.
  untilPoll = pollEvery;
  // The hook is the host's: what it raises passes unchanged, as an object's error does.
  std::function<void()> hook = pollHook; // the hook may replace itself
  try {
    hook();
  } catch (...) {
    foreignError = true;
    throw;
  }
}

// Member calls on script objects pass through here, so that whatever they throw is marked as
// foreign. The null check stands outside the try block and therefore counts as the engine's own
// error.
Variant Interpreter::invoke(const DispatchPtr& obj, std::string_view member, CallKind kind,
                            std::span<Variant> args) {
  if (!obj)
    raise(err::ObjectRequired, "Object required");
  try {
    return obj->invoke(member, kind, args);
  } catch (...) {
    foreignError = true;
    throw;
  }
}

Variant Interpreter::getMember(const Variant& base, const std::string& member) {
  // Checked here although invoke also rejects null, because this message can name the member and
  // because a value that is no object has no pointer to hand on.
  if (!base.isObject() || !base.object())
    raise(err::ObjectRequired, "Object required: '" + member + "'");
  return invoke(base.object(), member, CallKind::Get, {});
}

void Interpreter::writeLine(std::string line) {
  if (!output)
    raise(err::InvalidCall, "No output stream for the line: " + line);
  std::shared_ptr<OutputStream> out = output; // the member may close or replace the stream
  try {
    out->write(std::move(line));
  } catch (...) {
    foreignError = true;
    throw;
  }
}

Flow Interpreter::execBlock(const Block& block) {
  // The frame is picked once, at entry, and must exist. Its generation is compared before each
  // statement, so when a statement changes the interpreter's generation, the rest of this block is
  // skipped and Stop travels up through the enclosing blocks.
  Frame& f = *frames.back();
  for (const StmtPtr& s : block) {
    if (f.generation != generation)
      return Flow::Stop;
    // The line is set and the error flags cleared before the step is counted, so a step limit
    // error is placed on the statement about to run and carries no marks from an earlier one.
    f.line = s->line;
    errorPlaced = false;
    foreignError = false;
    countStep();
    Flow flow = s->exec(*this);
    if (flow != Flow::Normal)
      return flow;
  }
  return Flow::Normal;
}

// ---- expressions ----

void Expr::appendText(Interpreter& in, std::string& out) const {
  appendValueText(out, eval(in), in.stringLimit);
}

void LiteralExpr::appendText(Interpreter& in, std::string& out) const {
  appendValueText(out, value, in.stringLimit);
}

// Starts from an empty string, so the limit applies to this text alone. When a template is
// appended to a larger text, what is already there counts too.
Variant TemplateExpr::eval(Interpreter& in) const {
  std::string s;
  appendText(in, s);
  return Variant(std::move(s));
}

void TemplateExpr::appendText(Interpreter& in, std::string& out) const {
  for (const Part& p : parts) {
    if (p.expr)
      p.expr->appendText(in, out);
    else if (p.literal.size() > in.stringLimit - std::min(in.stringLimit, out.size()))
      raiseOutOfStringSpace();
    else
      out += p.literal;
  }
}

size_t NameExpr::boundPrefix(Interpreter& in) const {
  // Tries the longest prefix first: if both a and a.b are bound, a.b.c resolves to 2, which leaves
  // only c to be read as a member.
  for (size_t i = prefixSlots.size(); i > 0; --i)
    if (in.vars.at(prefixSlots[i - 1]).bound)
      return i;
  return 0;
}

int64_t NameExpr::referenceSlot(Interpreter& in) const {
  size_t k = boundPrefix(in);
  // An entirely unbound name can still receive a value, so it gets the slot of its full name. If
  // only a shorter prefix is bound, as with a.b when just a exists, the argument is read through
  // the object and not written back.
  return k == 0 || k == parts.size() ? int64_t(prefixSlots.back()) : -1;
}

Variant NameExpr::eval(Interpreter& in) const {
  if (prefixSlots.size() == 1)
    return in.vars.at(prefixSlots[0]).value;
  size_t k = boundPrefix(in);
  // A dotted name without any bound prefix reads as Empty, just like a single unbound name; only
  // calls treat it as an error.
  if (k == 0)
    return {};
  // Copied so that the value stays alive if a member get rebinds the variable while the chain is
  // walked.
  Variant v = in.vars.at(prefixSlots[k - 1]).value;
  for (size_t j = k; j < parts.size(); ++j)
    v = in.getMember(v, parts[j]);
  return v;
}

void NameExpr::appendText(Interpreter& in, std::string& out) const {
  size_t k = prefixSlots.size() == 1 ? 1 : boundPrefix(in);
  // The whole name is a variable, so its text is appended straight from the slot without copying
  // the value. With no bound prefix k is 0, which never equals the part count, and eval supplies
  // Empty.
  if (k == parts.size())
    return appendValueText(out, in.vars.at(prefixSlots[k - 1]).value, in.stringLimit);
  appendValueText(out, eval(in), in.stringLimit);
}

Variant CallExpr::eval(Interpreter& in) const {
  const size_t n = name.parts.size();
  const size_t k = name.boundPrefix(in);
  if (k == 0) {
    if (n == 1)
      raise(err::TypeMismatch, "Type mismatch: '" + name.fullName + "'");
    raise(err::ObjectRequired, "Object required: '" + name.parts[0] + "'");
  }
  if (k == n) {
    // A copy: the member called may rebind the variable while it runs.
    const Variant callee = in.vars.at(name.prefixSlots[k - 1]).value;
    return callValue(in, callee, args, name.fullName);
  }
  Variant base = in.vars.at(name.prefixSlots[k - 1]).value;
  // Walks up to the part before the last, which is the member to call. For a.b.c(1) with a bound,
  // n is 3 and k is 1: b is fetched, then c is invoked on it. Since 1 <= k < n here, parts[n - 2]
  // exists.
  for (size_t j = k; j + 1 < n; ++j)
    base = in.getMember(base, name.parts[j]);
  if (!base.isObject() || !base.object())
    raise(err::ObjectRequired, "Object required: '" + name.parts[n - 2] + "'");
  DispatchPtr obj = base.object();
  // The target object is settled before the arguments are evaluated, so an argument that rebinds
  // the variable does not redirect the call.
  ArgList list(in, args, true);
  Variant r = in.invoke(obj, name.parts[n - 1], CallKind::Method, list.span());
  list.writeBack();
  return r;
}

Variant MemberExpr::eval(Interpreter& in) const {
  Variant b = base->eval(in);
  if (member.empty())
    return callValue(in, b, args, "()");
  if (!b.isObject() || !b.object())
    raise(err::ObjectRequired, "Object required: '" + member + "'");
  DispatchPtr obj = b.object();
  // The call flag separates x.m from x.m(): the first is a property get, the second a method call
  // with an empty argument list.
  if (!call)
    return in.invoke(obj, member, CallKind::Get, {});
  ArgList list(in, args, true);
  Variant r = in.invoke(obj, member, CallKind::Method, list.span());
  list.writeBack();
  return r;
}

Variant BuiltinExpr::eval(Interpreter& in) const {
  // All arguments are evaluated before their number is checked, so their side effects happen even
  // when the count is wrong. They are passed by value, so a built-in never changes a script
  // variable.
  ArgList list(in, args, false);
  std::span<Variant> a = list.span();
  auto count = [&](size_t min, size_t max, const char* fname) {
    // The error's source is the built-in's own name here, not kEngineSource.
    if (a.size() < min || a.size() > max)
      throw KsError(err::WrongArgCount, fname,
                    "Wrong number of arguments or invalid property assignment");
  };
  auto length = [&](const Variant& v) {
    int64_t n = v.toInt64();
    if (n < 0)
      raise(err::InvalidCall, "Invalid procedure call or argument");
    return static_cast<size_t>(n);
  };
  switch (fn) {
  case Builtin::CreateObject: {
    count(1, 1, "CreateObject");
    std::string progId = a[0].toText();
    // Only the creation is inside the try block: a failure to turn the argument into text remains
    // the engine's error.
    try {
      return Variant(ComponentRegistry::instance().create(progId));
    } catch (...) {
      in.foreignError = true;
      throw;
    }
  }
  case Builtin::Len:
    count(1, 1, "Len");
    // Counts bytes of the text, so a character encoded in several bytes counts several times.
    // Left, Right and Mid cut by the same measure.
    return Variant(static_cast<int32_t>(a[0].toText().size()));
  case Builtin::Left: {
    count(2, 2, "Left");
    std::string s = a[0].toText();
    return Variant(s.substr(0, std::min(length(a[1]), s.size())));
  }
  case Builtin::Right: {
    count(2, 2, "Right");
    std::string s = a[0].toText();
    size_t n = std::min(length(a[1]), s.size());
    // For Right("hello", 2) the cut starts at 5 - 2 = 3 and gives "lo". A count beyond the length
    // was clamped above, so the subtraction cannot wrap.
    return Variant(s.substr(s.size() - n));
  }
  case Builtin::Mid: {
    count(2, 3, "Mid");
    std::string s = a[0].toText();
    int64_t start = a[1].toInt64();
    if (start < 1)
      raise(err::InvalidCall, "Invalid procedure call or argument");
    // Script positions start at 1: Mid("hello", 2, 3) takes 3 characters from offset 1, "ell".
    size_t from = static_cast<size_t>(start - 1);
    // A start past the end gives empty text; without this test substr would throw for an offset
    // beyond the size.
    if (from >= s.size())
      return Variant(std::string());
    // A third argument that is absent or left empty, as in Mid(s, 2, ), means the rest of the
    // text.
    size_t n = a.size() == 3 && !a[2].isMissing() ? length(a[2]) : std::string::npos;
    return Variant(s.substr(from, n));
  }
  case Builtin::UCase:
  case Builtin::LCase: {
    count(1, 1, fn == Builtin::UCase ? "UCase" : "LCase");
    std::string s = a[0].toText();
    // Only the ASCII letters change; other bytes, including those of multi-byte characters, are
    // kept.
    for (char& c : s) {
      if (fn == Builtin::UCase && c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
      if (fn == Builtin::LCase && c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
    }
    return Variant(std::move(s));
  }
  case Builtin::Trim:
    count(1, 1, "Trim");
    return Variant(trimText(a[0].toText()));
  case Builtin::CStr:
    count(1, 1, "CStr");
    return Variant(a[0].toText());
  case Builtin::CLng:
    count(1, 1, "CLng");
    return Variant(a[0].toInt32());
  case Builtin::IsEmpty:
    count(1, 1, "IsEmpty");
    return Variant(a[0].isEmpty());
  case Builtin::IsMissing:
    count(1, 1, "IsMissing");
    return Variant(a[0].isMissing());
  case Builtin::Env: {
    count(1, 1, "Env");
    const char* v = std::getenv(a[0].toText().c_str());
    // getenv returns null for an unset variable, so scripts cannot tell it from one that is set to
    // nothing.
    return Variant(std::string(v ? v : ""));
  }
  }
  return {};
}

Variant ListExpr::eval(Interpreter& in) const {
  std::vector<Variant> values;
  values.reserve(elements.size());
  for (const ExprPtr& e : elements)
    values.push_back(e->eval(in));
  // The result is a list object and not an array variant, which is why a for-each loop has a
  // separate branch for it. Copies of the value share the one list.
  return Variant(std::make_shared<ListValue>(std::move(values)));
}

Variant ServiceExpr::eval(Interpreter& in) const {
  Variant target = object->eval(in);
  if (!target.isObject() || !target.object())
    raise(err::ObjectRequired, "Object required: 'service' needs an object");
  std::string name = member->eval(in).toText();
  return Variant(std::make_shared<OutputStream>(target.object(), std::move(name)));
}

Variant UnaryExpr::eval(Interpreter& in) const {
  Variant v = operand->eval(in);
  if (op == Op::Not)
    return Variant(!Interpreter::truth(v));
  if (integerLike(v)) {
    int64_t x = v.toInt64();
    // Negating INT64_MIN would overflow, so that single value takes the double path below.
    if (x != INT64_MIN)
      return integerResult(-x);
  }
  return Variant(-v.toDouble());
}

Variant BinaryExpr::eval(Interpreter& in) const {
  switch (op) {
  case Op::Or:
    // Both logical operators stop as soon as the left side decides, so the right side's calls may
    // never run. The result is a Bool, not one of the operands.
    return Variant(Interpreter::truth(left->eval(in)) || Interpreter::truth(right->eval(in)));
  case Op::And:
    return Variant(Interpreter::truth(left->eval(in)) && Interpreter::truth(right->eval(in)));
  case Op::Concat: {
    std::string s;
    left->appendText(in, s);
    right->appendText(in, s);
    return Variant(std::move(s));
  }
  default:
    break;
  }
  // Separate statements fix the order, left before right, which matters when both operands call
  // members.
  Variant a = left->eval(in);
  Variant b = right->eval(in);
  switch (op) {
  case Op::Eq:
    return Variant(Variant::compare(a, b, true) == 0);
  case Op::Ne:
    return Variant(Variant::compare(a, b, true) != 0);
  case Op::Lt:
    return Variant(Variant::compare(a, b, true) < 0);
  case Op::Gt:
    return Variant(Variant::compare(a, b, true) > 0);
  case Op::Le:
    return Variant(Variant::compare(a, b, true) <= 0);
  case Op::Ge:
    return Variant(Variant::compare(a, b, true) >= 0);
  default:
    return arithmetic(op, a, b);
  }
}

void BinaryExpr::appendText(Interpreter& in, std::string& out) const {
  if (op != Op::Concat)
    return appendValueText(out, eval(in), in.stringLimit);
  // A chain such as a & b & c writes each piece into the same buffer, with no intermediate string
  // for every joined pair.
  left->appendText(in, out);
  right->appendText(in, out);
}

// ---- statements ----

Flow OutputLineStmt::exec(Interpreter& in) const {
  // The line is built completely before it is written, so an expression that fails halfway leaves
  // no partial output.
  std::string line;
  text.appendText(in, line);
  in.writeLine(std::move(line));
  return Flow::Normal;
}

namespace {
// Assigns to a dotted name: a variable, or a property when a prefix holds an object.
void assignTo(Interpreter& in, const NameExpr& target, Variant value) {
  const size_t n = target.parts.size();
  const size_t k = n == 1 ? 1 : target.boundPrefix(in);
  // No bound prefix, or the full name bound: either way the target is the plain variable with the
  // whole dotted name. A single name skips the lookup.
  if (k == 0 || k == n) {
    Slot& s = in.vars.at(target.prefixSlots.back());
    s.value = std::move(value);
    s.bound = true;
    return;
  }
  Variant base = in.vars.at(target.prefixSlots[k - 1]).value;
  for (size_t j = k; j + 1 < n; ++j)
    base = in.getMember(base, target.parts[j]);
  if (!base.isObject() || !base.object()) {
    // No object on the way: the whole dotted name is a variable (Project.Name = "x").
    Slot& s = in.vars.at(target.prefixSlots.back());
    // From now on the longer name wins in lookups: after a = 1 and a.b = 2, reading a.b finds this
    // slot and no longer goes through a.
    s.value = std::move(value);
    s.bound = true;
    return;
  }
  CallKind kind = value.isObject() ? CallKind::Set : CallKind::Let;
  Variant arg[1] = {std::move(value)};
  in.invoke(base.object(), target.parts.back(), kind, arg);
}

void writeFallback(Interpreter& in, const TemplateExpr* fallback, const std::string& error) {
  // A line that can be neither a call nor output raises its syntax error only when it is reached,
  // so the statements before it still run.
  if (!fallback)
    raise(err::SyntaxError, "Syntax error: " + error);
  std::string line;
  fallback->appendText(in, line);
  in.writeLine(std::move(line));
}
} // namespace

Flow AssignStmt::exec(Interpreter& in) const {
  if (!indexed) {
    // The value is evaluated before the target is resolved, so a variable bound while computing it
    // already counts when the prefix is looked up.
    assignTo(in, target, value->eval(in));
    return Flow::Normal;
  }
  const size_t n = target.parts.size();
  const size_t k = target.boundPrefix(in);
  // An indexed target needs an object in front of its last part; unlike a plain assignment, it
  // never creates a variable.
  if (k == 0 || k == n)
    raise(err::ObjectRequired, "Object required: '" + target.parts[0] + "'");
  Variant base = in.vars.at(target.prefixSlots[k - 1]).value;
  for (size_t j = k; j + 1 < n; ++j)
    base = in.getMember(base, target.parts[j]);
  if (!base.isObject() || !base.object())
    raise(err::ObjectRequired, "Object required: '" + target.parts[n - 2] + "'");
  DispatchPtr obj = base.object();
  std::vector<Variant> list;
  list.reserve(args.size() + 1);
  for (const ExprPtr& a : args)
    list.push_back(a->eval(in));
  // Added last, because the member expects the new value after its indices and the call kind is
  // chosen from list.back(). These arguments are values only and are not written back.
  list.push_back(value->eval(in));
  CallKind kind = list.back().isObject() ? CallKind::Set : CallKind::Let;
  in.invoke(obj, target.parts.back(), kind, list);
  return Flow::Normal;
}

Flow CallStmt::exec(Interpreter& in) const {
  if (call) {
    call->eval(in);
    return Flow::Normal;
  }
  const size_t n = name.parts.size();
  const size_t k = name.boundPrefix(in);
  // The choice depends only on the type held by the prefix. Once it is an object the line is a
  // call, and a later failure raises instead of turning the line into output.
  if (k == 0 || k == n || !in.vars.at(name.prefixSlots[k - 1]).value.isObject()) {
    writeFallback(in, fallback.get(), fallbackError);
    return Flow::Normal;
  }
  Variant base = in.vars.at(name.prefixSlots[k - 1]).value;
  for (size_t j = k; j + 1 < n; ++j)
    base = in.getMember(base, name.parts[j]);
  if (!base.isObject() || !base.object())
    raise(err::ObjectRequired, "Object required: '" + name.parts[n - 2] + "'");
  DispatchPtr obj = base.object();
  ArgList list(in, args, true);
  in.invoke(obj, name.parts.back(), CallKind::Method, list.span());
  list.writeBack();
  return Flow::Normal;
}

Flow StreamStmt::exec(Interpreter& in) const {
  Variant v = stream->eval(in);
  // An object that is not an OutputStream gives null in the cast and is treated like any other
  // non-stream value: the line becomes output text.
  auto s = v.isObject() ? std::dynamic_pointer_cast<OutputStream>(v.object()) : nullptr;
  if (!s) {
    writeFallback(in, fallback.get(), fallbackError);
    return Flow::Normal;
  }
  // Selecting a stream replaces the current one. Closing detaches the output only if the given
  // stream is the current one; for another stream nothing changes here.
  if (!close)
    in.output = std::move(s);
  else if (in.output == s)
    in.output.reset();
  return Flow::Normal;
}

Flow IfStmt::exec(Interpreter& in) const {
  // Conditions are evaluated in order up to the first true one. The body's flow is returned as it
  // is, so an exit inside an if reaches the loop around it.
  for (const Branch& b : branches)
    if (Interpreter::truth(b.condition->eval(in)))
      return in.execBlock(b.body);
  if (hasElse)
    return in.execBlock(elseBody);
  return Flow::Normal;
}

namespace {
// What a loop does with the flow its body ended with: true to leave the loop.
bool leaveLoop(Flow& flow, Flow mine) {
  if (flow == Flow::Normal)
    return false;
  // An exit meant for this kind of loop is used up here. Another flow stays as it is: ExitWhile
  // inside a for loop ends that loop and goes on to the enclosing while.
  if (flow == mine)
    flow = Flow::Normal;
  return true;
}
} // namespace

Flow ForStmt::exec(Interpreter& in) const {
  // Start, end and step are evaluated once, so changes the body makes to the variables behind them
  // do not alter the bounds.
  Variant a = from->eval(in), b = to->eval(in);
  Variant c = step ? step->eval(in) : Variant(int32_t(1));
  Slot* slot = &in.vars.at(this->slot);
  Flow flow = Flow::Normal;
  if (integerLike(a) && integerLike(b) && integerLike(c)) {
    int64_t i = a.toInt64(), end = b.toInt64(), st = c.toInt64();
    for (;;) {
      // Tested before the body, so a range that is already past its end runs zero times. From 1 to
      // 10 with step 4 the body sees 1, 5 and 9; 13 fails the test before it is stored, so the
      // variable keeps 9. A step of 0 counts as upward.
      if (st >= 0 ? i > end : i < end)
        break;
      slot = &in.vars.at(this->slot);
      slot->value = integerResult(i);
      slot->bound = true;
      flow = in.execBlock(body);
      if (leaveLoop(flow, Flow::ExitFor))
        break;
      // The body left the line at its last statement. Setting it back places errors from counting
      // the step or reading the counter on the loop itself.
      in.setLine(line);
      // The body can end normally even though its last statement asked for a stop, as execBlock
      // compares generations only before a statement.
      if (in.stopRequested())
        return Flow::Stop;
      in.countStep();
      // The body may change the counter, as in every counted loop of this family.
      const Variant& cur = in.vars.at(this->slot).value;
      int64_t now = integerLike(cur) ? cur.toInt64() : static_cast<int64_t>(cur.toDouble());
      // An end near INT64_MAX would otherwise wrap the counter to a negative value and keep the
      // loop going; overflow simply finishes it.
      if (__builtin_add_overflow(now, st, &i))
        break;
    }
    return flow;
  }
  double i = a.toDouble(), end = b.toDouble(), st = c.toDouble();
  for (;;) {
    // Comparisons with NaN are false, so without this test a NaN counter would never pass the end.
    if (std::isnan(i) || (st >= 0 ? i > end : i < end))
      break;
    slot = &in.vars.at(this->slot);
    slot->value = Variant(i);
    slot->bound = true;
    flow = in.execBlock(body);
    if (leaveLoop(flow, Flow::ExitFor))
      break;
    in.setLine(line);
    if (in.stopRequested())
      return Flow::Stop;
    in.countStep();
    // Rounding errors add up: from 0 to 0.3 with step 0.1 the fourth value is slightly above 0.3,
    // so the body runs three times.
    i = in.vars.at(this->slot).value.toDouble() + st;
  }
  return flow;
}

Flow ForEachStmt::exec(Interpreter& in) const {
  Variant v = items->eval(in);
  Flow flow = Flow::Normal;
  // Runs the body for one item and returns false when the iteration must end. The reason stays in
  // flow, which each of the three branches returns.
  auto visit = [&](Variant item) {
    Slot& s = in.vars.at(slot);
    s.value = std::move(item);
    s.bound = true;
    flow = in.execBlock(body);
    if (leaveLoop(flow, Flow::ExitFor))
      return false;
    in.setLine(line);
    if (in.stopRequested()) {
      flow = Flow::Stop;
      return false;
    }
    in.countStep();
    return true;
  };
  if (v.isArray()) {
    const Variant::Array& items = v.array(); // v is our own copy
    for (const Variant& item : items)
      if (!visit(item))
        break;
    return flow;
  }
  if (!v.isObject() || !v.object())
    raise(451, "Object not a collection");
  DispatchPtr obj = v.object();
  if (auto list = std::dynamic_pointer_cast<ListValue>(obj)) {
    for (const Variant& item : list->elements())
      if (!visit(item))
        break;
    return flow;
  }
  // Count is read once, so items added during the loop are not visited. Other collections are
  // addressed from 1 to Count through Item.
  int64_t count = in.invoke(obj, "Count", CallKind::Get, {}).toInt64();
  for (int64_t i = 1; i <= count; ++i) {
    // Built anew in each round, because the arguments are handed over as a writable span and the
    // member may change them.
    Variant index[1] = {integerResult(i)};
    if (!visit(in.invoke(obj, "Item", CallKind::Method, index)))
      break;
  }
  return flow;
}

Flow WhileStmt::exec(Interpreter& in) const {
  for (;;) {
    // Set in each round, since the condition is evaluated again after the body has moved the line.
    in.setLine(line);
    if (!Interpreter::truth(condition->eval(in)))
      return Flow::Normal;
    Flow flow = in.execBlock(body);
    // By now leaveLoop has turned this loop's own exit into Normal, so only flows meant for outer
    // code still interrupt the caller.
    if (leaveLoop(flow, Flow::ExitWhile))
      return flow;
    if (in.stopRequested())
      return Flow::Stop;
    in.countStep();
  }
}

} // namespace platform::script::detail
