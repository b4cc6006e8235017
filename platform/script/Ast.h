// The parsed form of a job script: expression and statement nodes that the interpreter walks.
// Names are resolved to variable slots when the text is parsed, so running a statement looks up
// nothing by text; only the member names of objects travel as text to Dispatch::invoke.
#pragma once

#include "platform/automation/Dispatch.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::script::detail {

using automation::CallKind;
using automation::DispatchPtr;
using automation::Variant;

class Interpreter;

// One script variable. Unbound slots read as Empty and count as "no such variable" when the
// longest bound prefix of a dotted name is looked for.
struct Slot {
  Variant value;
  bool bound = false;
};

// Names to slots. Slots live in a deque, so a slot stays put while members called from a running
// statement bind new variables.
class Variables {
public:
  uint32_t intern(std::string_view name);
  Slot& at(uint32_t index) { return slots_[index]; }
  Slot* find(std::string_view name);
  void clear();

private:
  std::deque<Slot> slots_;
  std::unordered_map<std::string, uint32_t> index_;
};

enum class Flow { Normal, ExitFor, ExitWhile, Stop };

struct NameExpr;

struct Expr {
  virtual ~Expr() = default;
  virtual Variant eval(Interpreter& in) const = 0;
  // Appends the text of the value; nodes that can do so without a temporary value override it.
  virtual void appendText(Interpreter& in, std::string& out) const;
  virtual const NameExpr* asName() const { return nullptr; }
};
using ExprPtr = std::unique_ptr<Expr>;

struct LiteralExpr : Expr {
  explicit LiteralExpr(Variant v) : value(std::move(v)) {}
  Variant eval(Interpreter&) const override { return value; }
  void appendText(Interpreter& in, std::string& out) const override;
  Variant value;
};

// An argument position left empty: f(a, , c).
struct MissingExpr : Expr {
  Variant eval(Interpreter&) const override { return Variant::missing(); }
};

// Literal pieces and bracketed expressions: output lines and texts with [expr] in them.
struct TemplateExpr : Expr {
  struct Part {
    std::string literal;
    ExprPtr expr; // null for a literal piece
  };
  Variant eval(Interpreter& in) const override;
  void appendText(Interpreter& in, std::string& out) const override;
  std::vector<Part> parts;
};

// A dotted name: the longest dotted prefix that is a bound variable, then member gets.
struct NameExpr : Expr {
  Variant eval(Interpreter& in) const override;
  void appendText(Interpreter& in, std::string& out) const override;
  const NameExpr* asName() const override { return this; }
  // Number of leading parts that form the longest bound variable name (0: none).
  size_t boundPrefix(Interpreter& in) const;
  // The slot a by-reference argument writes back to, or -1 when the name goes through an object.
  int64_t referenceSlot(Interpreter& in) const;

  std::vector<std::string> parts;
  std::vector<uint32_t> prefixSlots; // slot of parts[0..i] joined by "."
  std::string fullName;
};

// name(args) where name is dotted: the last part is the member called.
struct CallExpr : Expr {
  Variant eval(Interpreter& in) const override;
  NameExpr name;
  std::vector<ExprPtr> args;
};

enum class Builtin {
  CreateObject,
  Len,
  Left,
  Right,
  Mid,
  UCase,
  LCase,
  Trim,
  CStr,
  CLng,
  IsEmpty,
  IsMissing,
  Env
};

struct BuiltinExpr : Expr {
  Variant eval(Interpreter& in) const override;
  Builtin fn;
  std::vector<ExprPtr> args;
};

// expr.member [ (args) ] and expr(args) after a call or a bracketed value.
struct MemberExpr : Expr {
  Variant eval(Interpreter& in) const override;
  ExprPtr base;
  std::string member; // "" for the default member
  std::vector<ExprPtr> args;
  bool call = false;
};

struct ListExpr : Expr {
  Variant eval(Interpreter& in) const override;
  std::vector<ExprPtr> elements;
};

struct ServiceExpr : Expr {
  Variant eval(Interpreter& in) const override;
  ExprPtr object;
  ExprPtr member;
};

enum class Op { Or, And, Not, Eq, Ne, Lt, Gt, Le, Ge, Concat, Add, Sub, Mul, Div, Mod, Neg };

struct UnaryExpr : Expr {
  Variant eval(Interpreter& in) const override;
  Op op;
  ExprPtr operand;
};

struct BinaryExpr : Expr {
  Variant eval(Interpreter& in) const override;
  void appendText(Interpreter& in, std::string& out) const override;
  Op op;
  ExprPtr left, right;
};

// ---- statements ----

struct Stmt {
  virtual ~Stmt() = default;
  virtual Flow exec(Interpreter& in) const = 0;
  uint32_t line = 0; // 1-based line of the program text
};
using StmtPtr = std::unique_ptr<Stmt>;
using Block = std::vector<StmtPtr>;

struct OutputLineStmt : Stmt {
  Flow exec(Interpreter& in) const override;
  TemplateExpr text;
};

// name = value, or obj.Member(args) = value: the member's let called with the arguments and
// the value last.
struct AssignStmt : Stmt {
  Flow exec(Interpreter& in) const override;
  NameExpr target;
  std::vector<ExprPtr> args;
  bool indexed = false;
  ExprPtr value;
};

// `call expr`, or a line that begins with obj.Member: a call when the name starts with a variable
// holding an object, else (fallback set) an output line.
struct CallStmt : Stmt {
  Flow exec(Interpreter& in) const override;
  ExprPtr call;  // for `call expr`
  NameExpr name; // for obj.Member args
  std::vector<ExprPtr> args;
  std::unique_ptr<TemplateExpr> fallback;
  std::string fallbackError; // when the line cannot be an output line
};

// `output expr` and `close expr`; an argument that is no stream makes the line an output line.
struct StreamStmt : Stmt {
  Flow exec(Interpreter& in) const override;
  bool close = false;
  ExprPtr stream;
  std::unique_ptr<TemplateExpr> fallback;
  std::string fallbackError;
};

struct IfStmt : Stmt {
  Flow exec(Interpreter& in) const override;
  struct Branch {
    ExprPtr condition;
    Block body;
  };
  std::vector<Branch> branches;
  Block elseBody;
  bool hasElse = false;
};

struct ForStmt : Stmt {
  Flow exec(Interpreter& in) const override;
  uint32_t slot = 0;
  std::string varName;
  ExprPtr from, to, step;
  Block body;
};

struct ForEachStmt : Stmt {
  Flow exec(Interpreter& in) const override;
  uint32_t slot = 0;
  std::string varName;
  ExprPtr items;
  Block body;
};

struct WhileStmt : Stmt {
  Flow exec(Interpreter& in) const override;
  ExprPtr condition;
  Block body;
};

struct ExitStmt : Stmt {
  Flow exec(Interpreter&) const override { return loopFor ? Flow::ExitFor : Flow::ExitWhile; }
  bool loopFor = true;
};

// A parsed program and the text it came from (for the line of a failure).
struct Program {
  std::string text;
  std::vector<std::pair<size_t, size_t>> lines; // offset and length, terminators left out
  Block body;
  std::string_view lineText(uint32_t number) const;
};

} // namespace platform::script::detail
