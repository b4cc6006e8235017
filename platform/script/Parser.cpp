// Line classification, block structure and the expression grammar of the job script language.
#include "platform/script/Parser.h"

#include <charconv>
#include <cstdlib>

namespace platform::script::detail {

namespace {

// Builds the statement tree of a program line by line, and expression trees by recursive descent.
// parseProgram hands each trimmed line to parseLine, which appends to the current block and keeps
// a stack of open blocks; a line not taken as a statement becomes output text with bracketed
// expressions. The expression functions pass one Lexer along, from the loosest operator down to
// parsePrimary. line_ and depth_ are shared state that both entry points set before parsing.
// Errors leave as SyntaxError, which parseLine catches only where it reads tentatively.
std::string_view trimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r'))
    ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
    --e;
  return s.substr(b, e - b);
}

// Words that end an expression, so they are never read as variable names there.
bool isReserved(std::string_view word) {
  static constexpr std::string_view words[] = {"and",    "or",   "not", "mod",     "then",
                                               "to",     "step", "in",  "service", "else",
                                               "elseif", "end",  "each"};
  for (auto w : words)
    if (keywordEquals(word, w))
      return true;
  return false;
}

struct BuiltinName {
  std::string_view name;
  Builtin fn;
};
// Names are in lower case because keywordEquals folds only its first argument. The table is
// consulted only when a bracket follows a one-part name, so len without brackets is a plain
// variable.
constexpr BuiltinName kBuiltins[] = {
    {"createobject", Builtin::CreateObject},
    {"len", Builtin::Len},
    {"left", Builtin::Left},
    {"right", Builtin::Right},
    {"mid", Builtin::Mid},
    {"ucase", Builtin::UCase},
    {"lcase", Builtin::LCase},
    {"trim", Builtin::Trim},
    {"cstr", Builtin::CStr},
    {"clng", Builtin::CLng},
    {"isempty", Builtin::IsEmpty},
    {"ismissing", Builtin::IsMissing},
    {"env", Builtin::Env},
};

const char* tokenDescription(const Token& t) {
  switch (t.kind) {
  case Tok::End:
    return "end of line";
  case Tok::Bad:
    return t.unterminated ? "unterminated text" : "unexpected character";
  default:
    return "unexpected token";
  }
}

} // namespace

// Counts nesting while a parse function runs; unwinds with the SyntaxError it throws.
struct DepthGuard {
  // No destructor runs for a constructor that throws, so the levels are taken back here before
  // fail. The operator loops start with n = 0 and count each operator through add().
  DepthGuard(Parser& p, int n = 1) : parser(p), count(n) {
    parser.depth_ += n;
    if (parser.depth_ > Parser::kMaxDepth) {
      parser.depth_ -= n;
      parser.fail("nesting too deep");
    }
  }
  // An operator loop makes the tree one level deeper per turn without recursing: a + b + c becomes
  // (a + b) + c, two levels. Counting the turns bounds the depth of the tree as well as that of
  // the calls. count rises before the test, so the destructor takes back the right number even
  // when fail throws.
  void add() {
    ++count;
    if (++parser.depth_ > Parser::kMaxDepth)
      parser.fail("nesting too deep");
  }
  ~DepthGuard() { parser.depth_ -= count; }
  Parser& parser;
  int count;
};

// A block whose closing line has not been read yet. The last entry is the innermost block, the
// only one that a closing line, 'elseif' or 'else' can refer to.
struct Parser::Open {
  enum Kind { If, For, While } kind;
  uint32_t line;
  IfStmt* ifStmt = nullptr;
  bool inElse = false;
  std::string var; // for: the counter, checked against `next name`
  Block* outer;    // the block that holds the statement
};

// Always throws, so a switch arm that ends in this call does not run into the next one. line_ must
// already hold the line to be reported.
void Parser::fail(std::string message) const {
  throw SyntaxError{line_, std::move(message)};
}

void Parser::parseProgram(Program& program) {
  const std::string& text = program.text;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string::npos ? text.size() : nl;
    size_t len = end - start;
    if (len > 0 && text[end - 1] == '\r')
      --len;
    // A final newline opens no further line: for "a\n" start reaches 2, the size of the text, and
    // one line is kept. An empty program still gets one empty line, because start is 0 there.
    if (nl == std::string::npos && len == 0 && start == text.size() && start != 0)
      break;
    program.lines.emplace_back(start, len);
    if (nl == std::string::npos)
      break;
    start = nl + 1;
  }
  std::vector<Open> open;
  Block* cur = &program.body;
  for (size_t i = 0; i < program.lines.size(); ++i) {
    line_ = static_cast<uint32_t>(i + 1);
    depth_ = 0;
    parseLine(trimBlanks(program.lineText(line_)), open, cur, false);
  }
  if (!open.empty()) {
    // The innermost open block is reported at the line that opened it, not at the end of the text.
    line_ = open.back().line;
    switch (open.back().kind) {
    case Open::If:
      fail("'if' without 'end if'");
    case Open::For:
      fail("'for' without 'next'");
    case Open::While:
      fail("'while' without 'wend'");
    }
  }
}

// The text must be one whole expression: empty text fails in parsePrimary, and leftover tokens
// fail in expectEnd.
ExprPtr Parser::parseExpressionText(std::string_view text) {
  line_ = 1;
  depth_ = 0;
  Lexer lx(text);
  ExprPtr e = parseExpr(lx);
  expectEnd(lx, "expression");
  return e;
}

void Parser::expectEnd(Lexer& lx, std::string_view what) {
  if (lx.peek().kind != Tok::End)
    fail(std::string(tokenDescription(lx.peek())) + " after " + std::string(what));
}

void Parser::expectKeyword(Lexer& lx, std::string_view word) {
  if (!lx.atKeyword(word))
    fail("'" + std::string(word) + "' expected");
  lx.take();
}

bool Parser::parseName(Lexer& lx, NameExpr& name) {
  if (lx.peek().kind != Tok::Ident)
    return false;
  name.parts.emplace_back(lx.take().text);
  while (lx.peek().kind == Tok::Dot) {
    size_t back = lx.pos();
    lx.take();
    if (lx.peek().kind != Tok::Ident) {
      // A dot without a name behind it is handed back for the caller to judge: parsePostfix
      // reports it as an error, while parseLine keeps a line such as "Done." as output text.
      lx.reset(back);
      break;
    }
    name.parts.emplace_back(lx.take().text);
    // Every prefix becomes a variable name, so the parts are bounded like nesting.
    if (name.parts.size() > static_cast<size_t>(kMaxDepth))
      fail("dotted name with too many parts");
  }
  for (size_t i = 0; i < name.parts.size(); ++i) {
    if (i)
      name.fullName += '.';
    name.fullName += name.parts[i];
    name.prefixSlots.push_back(vars_.intern(name.fullName));
  }
  return true;
}

// Splits text into literal and expression parts in their order. Copy [a] to [[x] gives the literal
// "Copy ", the expression a and the literal " to [x]", since [[ stands for one [ and a ] outside
// an expression is an ordinary character. Empty text still yields one empty literal part.
std::unique_ptr<TemplateExpr> Parser::parseTemplate(std::string_view text) {
  DepthGuard guard(*this);
  auto t = std::make_unique<TemplateExpr>();
  const size_t lastClose = text.rfind(']');
  std::string lit;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c != '[') {
      lit += c;
      ++i;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '[') {
      lit += '[';
      i += 2;
      continue;
    }
    // When no ] follows at all, this gives a clear message instead of whatever error the
    // expression parser would meet first.
    if (lastClose == std::string_view::npos || lastClose < i)
      fail("unterminated bracket '['");
    // The lexer runs over the full text, so its pos() can be used as an index below, and a ]
    // inside a quoted text does not end the expression. It reads on demand and stops at the
    // closing ], so the plain text behind that need not form valid tokens.
    Lexer lx(text, i + 1);
    ExprPtr e = parseExpr(lx);
    if (lx.peek().kind != Tok::RBracket)
      fail(std::string(tokenDescription(lx.peek())) + " in brackets, ']' expected");
    if (!lit.empty())
      t->parts.push_back({std::move(lit), nullptr});
    lit.clear();
    t->parts.push_back({{}, std::move(e)});
    i = lx.pos() + 1;
  }
  if (!lit.empty() || t->parts.empty())
    t->parts.push_back({std::move(lit), nullptr});
  return t;
}

// Quotes are undone before brackets are looked for, so a quoted text within brackets has its
// quotes doubled in the source. The raw inside Say ""[n]"" first becomes Say "[n]" and then splits
// into a literal, the expression n and a closing quote.
ExprPtr Parser::parseText(const Token& token) {
  std::string text;
  text.reserve(token.text.size());
  for (size_t i = 0; i < token.text.size(); ++i) {
    text += token.text[i];
    if (token.text[i] == '"')
      ++i; // "" stands for one quote
  }
  if (text.find('[') == std::string::npos)
    return std::make_unique<LiteralExpr>(Variant(std::move(text)));
  auto t = parseTemplate(text);
  // With only [[ in it the text has no expression part and is a constant: [[a] becomes the literal
  // [a].
  if (t->parts.size() == 1 && !t->parts[0].expr)
    return std::make_unique<LiteralExpr>(Variant(std::move(t->parts[0].literal)));
  return t;
}

// 'service' binds loosest and is read at most once: its right side comes from parseOr, so a second
// 'service' is left to the caller. The level counted here bounds the recursion through brackets,
// lists and arguments.
ExprPtr Parser::parseExpr(Lexer& lx) {
  DepthGuard guard(*this);
  ExprPtr e = parseOr(lx);
  if (lx.atKeyword("service")) {
    lx.take();
    auto s = std::make_unique<ServiceExpr>();
    s->object = std::move(e);
    s->member = parseOr(lx);
    return s;
  }
  return e;
}

namespace {
ExprPtr makeBinary(Op op, ExprPtr l, ExprPtr r) {
  auto b = std::make_unique<BinaryExpr>();
  b->op = op;
  b->left = std::move(l);
  b->right = std::move(r);
  return b;
}
} // namespace

// From loose to tight the levels are or, and, not, comparison, &, + and -, then * / mod, then the
// minus sign. Each function reads its operands from the next tighter one, and binary operators of
// one level group to the left.
ExprPtr Parser::parseOr(Lexer& lx) {
  DepthGuard guard(*this, 0);
  ExprPtr e = parseAnd(lx);
  while (lx.atKeyword("or")) {
    lx.take();
    guard.add();
    e = makeBinary(Op::Or, std::move(e), parseAnd(lx));
  }
  return e;
}

ExprPtr Parser::parseAnd(Lexer& lx) {
  DepthGuard guard(*this, 0);
  ExprPtr e = parseNot(lx);
  while (lx.atKeyword("and")) {
    lx.take();
    guard.add();
    e = makeBinary(Op::And, std::move(e), parseNot(lx));
  }
  return e;
}

// The operand is a whole comparison, so not a = b means not (a = b). Directly to the right of a
// comparison operator 'not' needs brackets, because parsePrimary refuses it as a reserved word.
ExprPtr Parser::parseNot(Lexer& lx) {
  if (lx.atKeyword("not")) {
    DepthGuard guard(*this);
    lx.take();
    auto u = std::make_unique<UnaryExpr>();
    u->op = Op::Not;
    u->operand = parseNot(lx);
    return u;
  }
  return parseCompare(lx);
}

// Comparisons chain to the left: a < b < c compares the result of a < b with c.
ExprPtr Parser::parseCompare(Lexer& lx) {
  DepthGuard guard(*this, 0);
  ExprPtr e = parseConcat(lx);
  for (;;) {
    Op op;
    switch (lx.peek().kind) {
    case Tok::Eq:
      op = Op::Eq;
      break;
    case Tok::Ne:
      op = Op::Ne;
      break;
    case Tok::Lt:
      op = Op::Lt;
      break;
    case Tok::Gt:
      op = Op::Gt;
      break;
    case Tok::Le:
      op = Op::Le;
      break;
    case Tok::Ge:
      op = Op::Ge;
      break;
    default:
      return e;
    }
    lx.take();
    guard.add();
    e = makeBinary(op, std::move(e), parseConcat(lx));
  }
}

ExprPtr Parser::parseConcat(Lexer& lx) {
  DepthGuard guard(*this, 0);
  ExprPtr e = parseAdd(lx);
  while (lx.peek().kind == Tok::Amp) {
    lx.take();
    guard.add();
    e = makeBinary(Op::Concat, std::move(e), parseAdd(lx));
  }
  return e;
}

// The right operand comes from parseMul, not from parseAdd itself; that makes 10 - 4 - 3 read as
// (10 - 4) - 3, which is 3, and not as 10 - (4 - 3), which is 9.
ExprPtr Parser::parseAdd(Lexer& lx) {
  DepthGuard guard(*this, 0);
  ExprPtr e = parseMul(lx);
  while (lx.peek().kind == Tok::Plus || lx.peek().kind == Tok::Minus) {
    Op op = lx.take().kind == Tok::Plus ? Op::Add : Op::Sub;
    guard.add();
    e = makeBinary(op, std::move(e), parseMul(lx));
  }
  return e;
}

ExprPtr Parser::parseMul(Lexer& lx) {
  DepthGuard guard(*this, 0);
  ExprPtr e = parseUnary(lx);
  for (;;) {
    Op op;
    if (lx.peek().kind == Tok::Star)
      op = Op::Mul;
    else if (lx.peek().kind == Tok::Slash)
      op = Op::Div;
    else if (lx.atKeyword("mod"))
      op = Op::Mod;
    else
      return e;
    lx.take();
    guard.add();
    e = makeBinary(op, std::move(e), parseUnary(lx));
  }
}

// The sign binds tighter than multiplication, so -a * b is (-a) * b. Each sign is a recursive call
// and counts one level, which stops a long run of signs at kMaxDepth.
ExprPtr Parser::parseUnary(Lexer& lx) {
  if (lx.peek().kind == Tok::Minus) {
    DepthGuard guard(*this);
    lx.take();
    auto u = std::make_unique<UnaryExpr>();
    u->op = Op::Neg;
    u->operand = parseUnary(lx);
    return u;
  }
  return parsePostfix(lx);
}

// The caller has already taken the opening bracket and must take the closing one itself. (a,,b)
// gives a, missing, b and (a,) gives a, missing, while an immediate close gives no arguments.
std::vector<ExprPtr> Parser::parseArgs(Lexer& lx, Tok close) {
  // Arguments up to `close` (RParen, or End for a call without brackets); empty positions are
  // omitted arguments.
  std::vector<ExprPtr> args;
  if (lx.peek().kind == close)
    return args;
  for (;;) {
    if (lx.peek().kind == Tok::Comma || lx.peek().kind == close)
      args.push_back(std::make_unique<MissingExpr>());
    else
      args.push_back(parseExpr(lx));
    if (lx.peek().kind == Tok::Comma) {
      lx.take();
      continue;
    }
    if (lx.peek().kind != close)
      fail(std::string(tokenDescription(lx.peek())) + " in argument list");
    return args;
  }
}

// Each turn wraps the value read so far as the base of a new MemberExpr, so f(1).x(2) nests from
// left to right. Plain dotted names were already consumed by parseName.
ExprPtr Parser::parsePostfix(Lexer& lx) {
  DepthGuard guard(*this, 0);
  ExprPtr e = parsePrimary(lx);
  for (;;) {
    if (lx.peek().kind == Tok::Dot) {
      lx.take();
      if (lx.peek().kind != Tok::Ident)
        fail("member name expected after '.'");
      auto m = std::make_unique<MemberExpr>();
      m->base = std::move(e);
      m->member = std::string(lx.take().text);
      if (lx.peek().kind == Tok::LParen) {
        lx.take();
        m->args = parseArgs(lx, Tok::RParen);
        lx.take();
        m->call = true;
      }
      guard.add();
      e = std::move(m);
    } else if (lx.peek().kind == Tok::LParen) {
      lx.take();
      // A bracket straight after a value, as in f(1)(2), is a call with the member name left
      // unset.
      auto m = std::make_unique<MemberExpr>();
      m->base = std::move(e);
      m->args = parseArgs(lx, Tok::RParen);
      lx.take();
      m->call = true;
      guard.add();
      e = std::move(m);
    } else {
      return e;
    }
  }
}

ExprPtr Parser::parsePrimary(Lexer& lx) {
  // A copy is needed, because take() overwrites the token that peek() refers to.
  const Token t = lx.peek();
  switch (t.kind) {
  case Tok::Number: {
    lx.take();
    if (t.text.find('.') == std::string_view::npos) {
      int64_t v = 0;
      auto r = std::from_chars(t.text.data(), t.text.data() + t.text.size(), v);
      if (r.ec == std::errc()) {
        // 2147483647 stays an int32_t, 2147483648 becomes an int64_t, and a number beyond int64_t
        // makes from_chars fail and drops through to double.
        if (v >= INT32_MIN && v <= INT32_MAX)
          return std::make_unique<LiteralExpr>(Variant(static_cast<int32_t>(v)));
        return std::make_unique<LiteralExpr>(Variant(v));
      }
    }
    return std::make_unique<LiteralExpr>(
        Variant(std::strtod(std::string(t.text).c_str(), nullptr)));
  }
  case Tok::Text:
    lx.take();
    return parseText(t);
  case Tok::LParen: {
    DepthGuard guard(*this);
    lx.take();
    // () is an empty list and (a) is just a; only a comma makes a list of values. Unlike
    // arguments, list positions cannot be left empty, so (a,) is an error.
    if (lx.peek().kind == Tok::RParen) {
      lx.take();
      return std::make_unique<ListExpr>();
    }
    ExprPtr first = parseExpr(lx);
    if (lx.peek().kind == Tok::RParen) {
      lx.take();
      return first;
    }
    auto list = std::make_unique<ListExpr>();
    list->elements.push_back(std::move(first));
    while (lx.peek().kind == Tok::Comma) {
      lx.take();
      list->elements.push_back(parseExpr(lx));
    }
    if (lx.peek().kind != Tok::RParen)
      fail(std::string(tokenDescription(lx.peek())) + " in list, ')' expected");
    lx.take();
    return list;
  }
  case Tok::Ident: {
    // Only the first part is tested, so a member may bear a reserved word, as in doc.end.
    if (isReserved(t.text))
      fail("'" + std::string(t.text) + "' cannot start an expression");
    NameExpr name;
    parseName(lx, name);
    if (lx.peek().kind != Tok::LParen)
      return std::make_unique<NameExpr>(std::move(name));
    lx.take();
    std::vector<ExprPtr> args = parseArgs(lx, Tok::RParen);
    lx.take();
    // A dotted name is never a builtin: x.len(1) stays an ordinary call. The number of arguments
    // is not checked here.
    if (name.parts.size() == 1) {
      for (const auto& b : kBuiltins) {
        if (keywordEquals(name.parts[0], b.name)) {
          auto call = std::make_unique<BuiltinExpr>();
          call->fn = b.fn;
          call->args = std::move(args);
          return call;
        }
      }
    }
    auto call = std::make_unique<CallExpr>();
    call->name = std::move(name);
    call->args = std::move(args);
    return call;
  }
  case Tok::Bad:
    fail(tokenDescription(t));
  case Tok::End:
    fail("expression expected at end of line");
  default:
    fail("expression expected");
  }
}

namespace {
// The statement object stays where it is when its unique_ptr moves into the block, so the returned
// pointer and pointers to its body remain usable while the tree grows.
template <class T> T* addStmt(Block* cur, std::unique_ptr<T> s, uint32_t line) {
  s->line = line;
  T* raw = s.get();
  cur->push_back(std::move(s));
  return raw;
}
} // namespace

// Expects trimmed text and picks the statement form by its first word. cur moves into a block when
// one opens and back to the enclosing block when it closes. single marks the rest of a line after
// 'then', where statements that open or close blocks are refused.
void Parser::parseLine(std::string_view text, std::vector<Open>& open, Block*& cur, bool single) {
  if (text.empty() || text[0] == '\'')
    return;
  Lexer lx(text);
  // Works from the whole text, not from the lexer, so a branch that has already taken tokens can
  // still give up and output the complete line.
  auto outputLine = [&] {
    auto s = std::make_unique<OutputLineStmt>();
    s->text = std::move(*parseTemplate(text));
    addStmt(cur, std::move(s), line_);
  };
  auto blockOnly = [&](std::string_view what) {
    if (single)
      fail("'" + std::string(what) + "' cannot follow 'then' on the same line");
  };
  // Some lines read both as a statement and as plain text: tool.exe -q parses as a call with the
  // argument minus q. The text reading is kept beside the statement. Its syntax error is stored
  // rather than thrown, since the statement reading has succeeded.
  auto fallbackFor = [&](auto& stmt) {
    try {
      stmt->fallback = parseTemplate(text);
    } catch (const SyntaxError& e) {
      stmt->fallbackError = e.message;
    }
  };
  if (lx.peek().kind != Tok::Ident)
    return outputLine();
  const std::string_view word = lx.peek().text;

  if (keywordEquals(word, "rem"))
    return;

  if (keywordEquals(word, "if")) {
    // One-line ifs recurse through parseLine, so if a then if b then x = 1 needs a level for each
    // 'if'.
    DepthGuard guard(*this);
    lx.take();
    auto s = std::make_unique<IfStmt>();
    s->branches.push_back({parseExpr(lx), {}});
    expectKeyword(lx, "then");
    if (lx.peek().kind != Tok::End) {
      // The rest of the line is parsed into the branch through a separate pointer, so cur stays on
      // the enclosing block and no 'end if' is expected. The rest is one statement; there is no
      // one-line 'else'.
      Block* inner = &s->branches[0].body;
      parseLine(trimBlanks(text.substr(lx.pos())), open, inner, true);
      addStmt(cur, std::move(s), line_);
      return;
    }
    blockOnly("if");
    // depth_ starts again at 0 on each line, so blocks that span lines are bounded by the size of
    // the stack instead.
    if (open.size() >= static_cast<size_t>(kMaxDepth))
      fail("blocks nested too deep");
    IfStmt* raw = addStmt(cur, std::move(s), line_);
    // The entry records cur as the block to return to, so it has to be pushed before cur moves
    // into the branch.
    open.push_back({Open::If, line_, raw, false, {}, cur});
    cur = &raw->branches[0].body;
    return;
  }
  if (keywordEquals(word, "elseif")) {
    blockOnly("elseif");
    lx.take();
    if (open.empty() || open.back().kind != Open::If || open.back().inElse)
      fail("'elseif' without 'if'");
    ExprPtr cond = parseExpr(lx);
    expectKeyword(lx, "then");
    expectEnd(lx, "'then'");
    IfStmt* s = open.back().ifStmt;
    s->branches.push_back({std::move(cond), {}});
    // cur is set from the new last branch after the push_back, which may move the earlier ones. No
    // nested block can still point into those, because the 'if' has to be innermost here.
    cur = &s->branches.back().body;
    return;
  }
  if (keywordEquals(word, "else")) {
    lx.take();
    // 'else' counts as a keyword only when it stands alone; with more words behind it the line is
    // output text.
    if (lx.peek().kind != Tok::End)
      return outputLine();
    blockOnly("else");
    if (open.empty() || open.back().kind != Open::If || open.back().inElse)
      fail("'else' without 'if'");
    open.back().inElse = true;
    open.back().ifStmt->hasElse = true;
    cur = &open.back().ifStmt->elseBody;
    return;
  }
  const bool endIf = keywordEquals(word, "endif");
  if (endIf || keywordEquals(word, "end")) {
    lx.take();
    bool isIf = endIf;
    // Accepts endif, end if and end while. Other lines that begin with "end", such as "End of
    // job", are output text.
    if (!endIf) {
      if (lx.atKeyword("if"))
        isIf = true;
      else if (!lx.atKeyword("while"))
        return outputLine();
      lx.take();
    }
    if (lx.peek().kind != Tok::End)
      return outputLine();
    blockOnly(isIf ? "end if" : "end while");
    Open::Kind kind = isIf ? Open::If : Open::While;
    if (open.empty() || open.back().kind != kind)
      fail(isIf ? "'end if' without 'if'" : "'end while' without 'while'");
    cur = open.back().outer;
    open.pop_back();
    return;
  }
  if (keywordEquals(word, "for")) {
    blockOnly("for");
    lx.take();
    if (open.size() >= static_cast<size_t>(kMaxDepth))
      fail("blocks nested too deep");
    Stmt* raw;
    Block* body;
    std::string var;
    if (lx.atKeyword("each")) {
      lx.take();
      auto s = std::make_unique<ForEachStmt>();
      NameExpr name;
      if (!parseName(lx, name) || isReserved(name.parts[0]))
        fail("variable name expected after 'for each'");
      expectKeyword(lx, "in");
      s->items = parseExpr(lx);
      expectEnd(lx, "'for each'");
      // The last prefix slot is that of the full name, so a dotted loop variable uses its own slot
      // and not that of its first part.
      s->slot = name.prefixSlots.back();
      s->varName = var = name.fullName;
      // Taken before addStmt, because s is empty once it has been moved from.
      body = &s->body;
      raw = addStmt(cur, std::move(s), line_);
    } else {
      auto s = std::make_unique<ForStmt>();
      NameExpr name;
      if (!parseName(lx, name) || isReserved(name.parts[0]))
        fail("variable name expected after 'for'");
      if (lx.peek().kind != Tok::Eq)
        fail("'=' expected after the 'for' variable");
      lx.take();
      s->from = parseExpr(lx);
      expectKeyword(lx, "to");
      s->to = parseExpr(lx);
      // Without 'step' the field is left unset.
      if (lx.atKeyword("step")) {
        lx.take();
        s->step = parseExpr(lx);
      }
      expectEnd(lx, "'for'");
      s->slot = name.prefixSlots.back();
      s->varName = var = name.fullName;
      body = &s->body;
      raw = addStmt(cur, std::move(s), line_);
    }
    (void)raw;
    open.push_back({Open::For, line_, nullptr, false, std::move(var), cur});
    cur = body;
    return;
  }
  if (keywordEquals(word, "next")) {
    blockOnly("next");
    lx.take();
    if (open.empty() || open.back().kind != Open::For)
      fail("'next' without 'for'");
    if (lx.peek().kind != Tok::End) {
      NameExpr name;
      if (!parseName(lx, name))
        fail("variable name expected after 'next'");
      expectEnd(lx, "'next'");
      // The name after 'next' is optional, but if given it must match the innermost 'for' in full,
      // letter case aside.
      if (!automation::equalsIgnoreCase(name.fullName, open.back().var))
        fail("'next " + name.fullName + "' does not match 'for " + open.back().var + "'");
    }
    cur = open.back().outer;
    open.pop_back();
    return;
  }
  if (keywordEquals(word, "while")) {
    blockOnly("while");
    lx.take();
    if (open.size() >= static_cast<size_t>(kMaxDepth))
      fail("blocks nested too deep");
    auto s = std::make_unique<WhileStmt>();
    s->condition = parseExpr(lx);
    expectEnd(lx, "'while'");
    Block* body = &s->body;
    addStmt(cur, std::move(s), line_);
    open.push_back({Open::While, line_, nullptr, false, {}, cur});
    cur = body;
    return;
  }
  if (keywordEquals(word, "wend")) {
    lx.take();
    if (lx.peek().kind != Tok::End)
      return outputLine();
    blockOnly("wend");
    if (open.empty() || open.back().kind != Open::While)
      fail("'wend' without 'while'");
    cur = open.back().outer;
    open.pop_back();
    return;
  }
  if (keywordEquals(word, "exit")) {
    lx.take();
    bool isFor = lx.atKeyword("for");
    if (!isFor && !lx.atKeyword("while"))
      return outputLine();
    lx.take();
    if (lx.peek().kind != Tok::End)
      return outputLine();
    Open::Kind kind = isFor ? Open::For : Open::While;
    bool inside = false;
    // The whole stack is searched, so 'exit for' is accepted within a 'while' that itself stands
    // in a 'for'.
    for (const Open& o : open)
      inside = inside || o.kind == kind;
    if (!inside)
      fail(isFor ? "'exit for' outside a 'for' loop" : "'exit while' outside a 'while' loop");
    auto s = std::make_unique<ExitStmt>();
    s->loopFor = isFor;
    addStmt(cur, std::move(s), line_);
    return;
  }
  if (keywordEquals(word, "call")) {
    lx.take();
    auto s = std::make_unique<CallStmt>();
    s->call = parseExpr(lx);
    expectEnd(lx, "'call'");
    addStmt(cur, std::move(s), line_);
    return;
  }
  if (keywordEquals(word, "output") || keywordEquals(word, "close")) {
    const bool isClose = keywordEquals(word, "close");
    lx.take();
    if (lx.peek().kind == Tok::End)
      return outputLine();
    auto s = std::make_unique<StreamStmt>();
    s->close = isClose;
    const int depth = depth_;
    try {
      // The line is a stream statement only if one expression fills the rest. In "Close the door"
      // the expression ends after "the", a token remains, and the line becomes output text.
      s->stream = parseExpr(lx);
      if (lx.peek().kind != Tok::End)
        return outputLine();
    } catch (const SyntaxError&) {
      depth_ = depth;
      return outputLine(); // not an expression: a batch line such as "Close" with words after it
    }
    fallbackFor(s);
    addStmt(cur, std::move(s), line_);
    return;
  }

  // name = expr, obj.Member(args) = expr, or obj.Member args.
  NameExpr name;
  parseName(lx, name);
  std::vector<ExprPtr> letArgs;
  bool indexedLet = false;
  // Tries the bracket as the arguments of an assignment target, as in obj.Item(1) = x. Without a
  // '=' behind it the lexer goes back to the bracket, which is then read as part of a call. Names
  // without a dot skip this, so x(1) = 2 ends as output text.
  if (name.parts.size() >= 2 && lx.peek().kind == Tok::LParen) {
    const size_t at = lx.pos();
    const int depth = depth_;
    try {
      lx.take();
      letArgs = parseArgs(lx, Tok::RParen);
      lx.take();
      indexedLet = lx.peek().kind == Tok::Eq;
    } catch (const SyntaxError&) {
      depth_ = depth;
    }
    if (!indexedLet) {
      letArgs.clear();
      lx.reset(at);
    }
  }
  // From here on the line is an assignment, and errors in its value are reported instead of
  // turning it into output. Only the first '=' assigns: x = a = b stores the result of comparing a
  // with b.
  if (lx.peek().kind == Tok::Eq) {
    lx.take();
    auto s = std::make_unique<AssignStmt>();
    s->target = std::move(name);
    s->args = std::move(letArgs);
    s->indexed = indexedLet;
    s->value = parseExpr(lx);
    expectEnd(lx, "assignment");
    addStmt(cur, std::move(s), line_);
    return;
  }
  // A lone word without a dot is no call, so lines such as "copy a b" end here.
  if (name.parts.size() < 2)
    return outputLine();
  auto s = std::make_unique<CallStmt>();
  const size_t argStart = lx.pos();
  const int depth = depth_;
  bool parsed = false;
  if (lx.peek().kind == Tok::LParen) {
    // obj.M(a, b) as a whole, unless more follows the bracket: then the bracket starts the
    // first argument, as in obj.M (a) & b, c.
    try {
      lx.take();
      s->args = parseArgs(lx, Tok::RParen);
      lx.take();
      parsed = lx.peek().kind == Tok::End;
    } catch (const SyntaxError&) {
      depth_ = depth;
    }
    if (!parsed) {
      s->args.clear();
      lx.reset(argStart);
    }
  }
  if (!parsed) {
    try {
      // obj.M with nothing behind it is a call without arguments. In setup.exe /q no expression
      // can start at the slash, so the attempt fails and the line becomes output text.
      s->args = parseArgs(lx, Tok::End);
      parsed = true;
    } catch (const SyntaxError&) {
      depth_ = depth;
    }
  }
  if (!parsed)
    return outputLine(); // a batch line whose first word has a dot
  s->name = std::move(name);
  fallbackFor(s);
  addStmt(cur, std::move(s), line_);
}

} // namespace platform::script::detail
