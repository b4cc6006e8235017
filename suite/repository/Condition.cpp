// Condition parser and SQL generator.
#include "suite/repository/Condition.h"

#include "platform/db/Sqlite.h"
#include "suite/repository/RepositoryErrors.h"

#include <cmath>

namespace suite::repository {

namespace {

const char* kSource = "TsnApi.Condition";

enum class Tok { Ident, Number, Text, LParen, RParen, Op, End };

struct Token {
  Tok kind;
  std::string text; // identifier or keyword as written, literal value, operator
  // Zero-based offset into the condition; Lexer::fail adds 1 when it reports it.
  size_t pos;
};

// Splits the condition in one pass from left to right. Keywords are not recognised here: "and" or
// "null" comes out as Ident and is told apart later by isKeyword. The text is held as a view, so
// it must outlive the lexer.
class Lexer {
public:
  explicit Lexer(std::string_view s) : s_(s) {}

  std::vector<Token> run() {
    std::vector<Token> out;
    while (true) {
      while (i_ < s_.size() &&
             (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n'))
        ++i_;
      if (i_ >= s_.size())
        break;
      size_t start = i_;
      char c = s_[i_];
      if (isLetter(c)) {
        while (i_ < s_.size() && (isLetter(s_[i_]) || isDigit(s_[i_])))
          ++i_;
        out.push_back({Tok::Ident, std::string(s_.substr(start, i_ - start)), start});
      } else if (isDigit(c) || ((c == '-' || c == '.') && i_ + 1 < s_.size() &&
                                (isDigit(s_[i_ + 1]) || s_[i_ + 1] == '.'))) {
        // The first character is already accepted, so a sign counts only here or straight after an
        // e: "1e-5" is one number, while "1-2" gives the two numbers 1 and -2. The scan is loose
        // and may take in something like "1.2.3"; parseNumber decides whether the whole piece is
        // valid.
        ++i_;
        while (i_ < s_.size() &&
               (isDigit(s_[i_]) || s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E' ||
                ((s_[i_] == '-' || s_[i_] == '+') && (s_[i_ - 1] == 'e' || s_[i_ - 1] == 'E'))))
          ++i_;
        std::string text(s_.substr(start, i_ - start));
        double d;
        if (!platform::automation::Variant::parseNumber(text, d))
          fail("invalid number", start);
        out.push_back({Tok::Number, text, start});
      } else if (c == '\'') {
        std::string text;
        ++i_;
        while (true) {
          if (i_ >= s_.size())
            fail("text without its closing quote", start);
          // A doubled quote adds one quote and goes on, a single one ends the text: 'it''s' gives
          // it's. The token holds the text without its outer quotes.
          if (s_[i_] == '\'') {
            if (i_ + 1 < s_.size() && s_[i_ + 1] == '\'') {
              text += '\'';
              i_ += 2;
              continue;
            }
            ++i_;
            break;
          }
          text += s_[i_++];
        }
        out.push_back({Tok::Text, text, start});
      } else if (c == '(') {
        ++i_;
        out.push_back({Tok::LParen, "(", start});
      } else if (c == ')') {
        ++i_;
        out.push_back({Tok::RParen, ")", start});
      } else if (c == '=') {
        ++i_;
        out.push_back({Tok::Op, "=", start});
      } else if (c == '<' || c == '>') {
        ++i_;
        std::string op(1, c);
        // Takes the longer operator when there is one, so "<=", "<>" and ">=" are single tokens.
        // "==" becomes two "=" tokens, and the second is then refused as an operand.
        if (i_ < s_.size() && (s_[i_] == '=' || (c == '<' && s_[i_] == '>')))
          op += s_[i_++];
        out.push_back({Tok::Op, op, start});
      } else {
        fail(std::string("unexpected character '") + c + "'", start);
      }
    }
    // The closing End token lets Compiler peek without a bounds check: the parsing steps that
    // consume it raise at once, so nothing is read after it.
    out.push_back({Tok::End, "", s_.size()});
    return out;
  }

  [[noreturn]] void fail(const std::string& what, size_t pos) const {
    raise(rerr::BadCondition, kSource,
          "Invalid condition \"" + std::string(s_) + "\": " + what + " at position " +
              std::to_string(pos + 1));
  }

private:
  static bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  }
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  std::string_view s_;
  size_t i_ = 0;
};

// The kind is checked too, so the quoted text 'and' is never taken for the keyword.
bool isKeyword(const Token& t, const char* word) {
  return t.kind == Tok::Ident && platform::automation::equalsIgnoreCase(t.text, word);
}

// What an identifier stands for.
struct Operand {
  enum Kind { Id, Name, Type, Attribute, Literal } kind;
  AttributeType type = AttributeType::Text; // of an attribute
  int64_t attributeId = 0;
  Token token{Tok::End, "", 0}; // of a literal
  // Set only for the bare word null; the quoted text 'null' is an ordinary literal.
  bool isNull = false;
};

// Recursive descent over the tokens: orExpr calls andExpr, which calls term, so "and" binds
// tighter than "or". Each method returns finished SQL for the part it consumed, and the values go
// into b_ on the way. The scope is held by reference and must outlive the compiler.
class Compiler {
public:
  Compiler(std::string_view text, const ConditionScope& scope, SqlBuilder& b)
      : text_(text), lexer_(text), scope_(scope), b_(b) {
    toks_ = lexer_.run();
  }

  std::string run() {
    // Only the End token is there, so the text was empty or blank and the condition holds for any
    // object.
    if (toks_.size() == 1)
      return "1";
    std::string sql = orExpr();
    // orExpr stops at the first token it cannot use, so leftovers must be refused here: "ID = 1 2"
    // would otherwise compile as "ID = 1".
    if (peek().kind != Tok::End)
      fail("unexpected '" + peek().text + "'", peek().pos);
    return sql;
  }

private:
  const Token& peek() const { return toks_[i_]; }
  const Token& next() { return toks_[i_++]; }
  [[noreturn]] void fail(const std::string& what, size_t pos) const { lexer_.fail(what, pos); }

  // Chains group from the left: "a or b or c", with each letter a comparison, becomes "((a OR b)
  // OR c)".
  std::string orExpr() {
    std::string sql = andExpr();
    while (isKeyword(peek(), "or")) {
      next();
      sql = "(" + sql + " OR " + andExpr() + ")";
    }
    return sql;
  }

  std::string andExpr() {
    std::string sql = term();
    while (isKeyword(peek(), "and")) {
      next();
      sql = "(" + sql + " AND " + term() + ")";
    }
    return sql;
  }

  // "not" applies to the next term only: "not ID = 1 and ID = 2" negates just the first
  // comparison.
  std::string term() {
    if (isKeyword(peek(), "not")) {
      next();
      return "(NOT " + term() + ")";
    }
    if (peek().kind == Tok::LParen) {
      size_t pos = next().pos;
      std::string sql = orExpr();
      if (peek().kind != Tok::RParen)
        fail("missing ')' for the '(' at position " + std::to_string(pos + 1), peek().pos);
      next();
      // No parentheses need adding, because the inner SQL already carries its own wherever it
      // joins parts.
      return sql;
    }
    Operand left = operand();
    const Token& op = next();
    std::string opText;
    if (op.kind == Tok::Op)
      opText = op.text;
    else if (isKeyword(op, "like"))
      opText = "like";
    else
      fail(op.kind == Tok::End ? "comparison operator missing at the end"
                               : "expected a comparison operator, found '" + op.text + "'",
           op.pos);
    Operand right = operand();
    // After these two checks exactly one side is a literal, which the swap below and comparison
    // rely on.
    if (left.kind == Operand::Literal && right.kind == Operand::Literal)
      fail("a comparison needs an attribute", op.pos);
    if (left.kind != Operand::Literal && right.kind != Operand::Literal)
      fail("an attribute can only be compared with a value", op.pos);
    if (left.kind == Operand::Literal) {
      // The column goes to the left and the operator is mirrored to keep the meaning: "5 < ID"
      // becomes "ID > 5". "=" and "<>" read the same both ways and stay as they are.
      std::swap(left, right);
      if (opText == "<")
        opText = ">";
      else if (opText == ">")
        opText = "<";
      else if (opText == "<=")
        opText = ">=";
      else if (opText == ">=")
        opText = "<=";
      else if (opText == "like")
        fail("'like' needs the attribute on its left", op.pos);
    }
    return comparison(left, opText, right, op.pos);
  }

  Operand operand() {
    const Token& t = next();
    Operand o{Operand::Literal};
    switch (t.kind) {
    case Tok::Number:
    case Tok::Text:
      o.token = t;
      return o;
    case Tok::Ident:
      if (isKeyword(t, "null")) {
        o.token = t;
        o.isNull = true;
        return o;
      }
      if (isKeyword(t, "true") || isKeyword(t, "false")) {
        o.token = t;
        return o;
      }
      // These words are reserved, so an attribute with such a name cannot be used in a condition.
      if (isKeyword(t, "and") || isKeyword(t, "or") || isKeyword(t, "not") || isKeyword(t, "like"))
        fail("unexpected '" + t.text + "'", t.pos);
      return identifier(t);
    case Tok::End:
      fail("the condition ends too early", t.pos);
    default:
      fail("unexpected '" + t.text + "'", t.pos);
    }
  }

  Operand identifier(const Token& t) {
    using platform::automation::equalsIgnoreCase;
    // The three built-in names are tried first and hide an attribute of the same name.
    if (equalsIgnoreCase(t.text, "ID"))
      return Operand{Operand::Id};
    if (equalsIgnoreCase(t.text, "Name"))
      return Operand{Operand::Name};
    if (equalsIgnoreCase(t.text, "Type"))
      return Operand{Operand::Type};
    const AttributeData* found = nullptr;
    // Without types in scope the whole model is searched. In both branches the search ends at the
    // first type with a matching attribute, and that attribute supplies the id and value type.
    if (scope_.types.empty()) {
      for (const auto& e : scope_.model.data().entityTypes) {
        for (const auto& a : e.attributes)
          if (equalsIgnoreCase(a.name, t.text))
            found = &a;
        if (found)
          break;
      }
    } else {
      for (const auto* e : scope_.types) {
        for (const auto& a : e->attributes)
          if (equalsIgnoreCase(a.name, t.text))
            found = &a;
        if (found)
          break;
      }
    }
    if (!found) {
      std::string where = scope_.types.size() == 1 ? "entity type " + scope_.types[0]->name
                                                   : std::string("the entity types in scope");
      raise(rerr::UnknownName, kSource,
            "Invalid condition \"" + std::string(text_) + "\": '" + t.text +
                "' is not an attribute of " + where);
    }
    Operand o{Operand::Attribute};
    o.type = found->type;
    o.attributeId = found->attributeId;
    return o;
  }

  // The literal as the value that the column holds for this kind of operand.
  SqlValue literalValue(const Operand& col, const Operand& lit, bool forLike) {
    const Token& t = lit.token;
    bool numericColumn = col.kind == Operand::Id ||
                         (col.kind == Operand::Attribute && col.type != AttributeType::Text);
    // Text columns and patterns take the literal as written, so Name = 007 compares with "007",
    // not 7.
    if (forLike || !numericColumn) {
      if (isKeyword(t, "true"))
        return std::string("True");
      if (isKeyword(t, "false"))
        return std::string("False");
      return t.text;
    }
    if (isKeyword(t, "true"))
      return int64_t(1);
    if (isKeyword(t, "false"))
      return int64_t(0);
    double d;
    if (platform::automation::Variant::parseNumber(t.text, d)) {
      // Whole numbers are bound as integers: 5.0 becomes 5, while 2.5 stays a double. The limit of
      // 9e15 lies below 2^53, up to which a double holds every integer exactly, and keeps the cast
      // within int64_t.
      if (d == std::trunc(d) && std::fabs(d) < 9e15)
        return static_cast<int64_t>(d);
      return d;
    }
    // Only a timestamp attribute accepts a date text, and only after the literal has failed to
    // parse as a number.
    if (col.kind == Operand::Attribute && col.type == AttributeType::Timestamp &&
        platform::automation::parseDateText(t.text, d))
      return d;
    fail("'" + t.text + "' is not a number", t.pos);
  }

  std::string comparison(const Operand& col, const std::string& op, const Operand& lit,
                         size_t pos) {
    std::string expr;
    // Only an attribute can be unset; its subquery then yields NULL, which the branches below must
    // turn into true or false.
    bool nullable = col.kind == Operand::Attribute;
    bool text = col.kind == Operand::Name || col.kind == Operand::Type ||
                (col.kind == Operand::Attribute && col.type == AttributeType::Text);
    switch (col.kind) {
    case Operand::Id:
      expr = scope_.alias + ".id";
      break;
    case Operand::Name:
      expr = scope_.alias + ".name";
      break;
    case Operand::Type:
      // The subquery names its own table t, so scope_.alias must not be "t" or the inner name
      // would hide the outer one.
      expr = "(SELECT t.name FROM entity_type t WHERE t.id = " + scope_.alias + ".type_id)";
      break;
    case Operand::Attribute:
      expr = attributeValueSql(b_, scope_.alias, col.attributeId);
      break;
    case Operand::Literal:
      break;
    }
    // ID, Name and Type count as never null, so comparing them with null gives the constant 0 or
    // 1. No value is bound for null itself.
    if (lit.isNull) {
      if (op == "=")
        return nullable ? "(" + expr + " IS NULL)" : "0";
      if (op == "<>")
        return nullable ? "(" + expr + " IS NOT NULL)" : "1";
      fail("null can only be compared with = or <>", pos);
    }
    if (op == "like") {
      // With forLike set, literalValue returns a string on each path, so std::get cannot throw
      // here.
      std::string pattern = std::get<std::string>(literalValue(col, lit, true));
      for (char& c : pattern) {
        if (c == '*')
          c = '%';
        else if (c == '?')
          c = '_';
      }
      // LIKE on an unset value gives NULL; coalesce makes it 0, so that a surrounding NOT yields 1
      // rather than NULL.
      return "coalesce(" + expr + " LIKE " + b_.param(pattern) + ", 0)";
    }
    SqlValue value = literalValue(col, lit, false);
    std::string collate = text ? " COLLATE NOCASE" : "";
    bool emptyText =
        text && std::holds_alternative<std::string>(value) && std::get<std::string>(value).empty();
    if (!nullable)
      return "(" + expr + " " + op + " " + b_.param(value) + collate + ")";
    // An unset value is NULL and would not equal '', so both cases are tested. Using expr twice is
    // fine: its numbered parameter refers to the same bound value in both places.
    if (emptyText && op == "=")
      return "(" + expr + " IS NULL OR " + expr + " = '')";
    if (emptyText && op == "<>")
      return "(" + expr + " IS NOT NULL AND " + expr + " <> '')";
    std::string p = b_.param(value);
    // IS and IS NOT never give NULL: for an unset attribute "= 5" is 0 and "<> 5" is 1.
    if (op == "=")
      return "(" + expr + " IS " + p + collate + ")";
    if (op == "<>")
      return "(" + expr + " IS NOT " + p + collate + ")";
    // With alias o and an empty builder, a numeric attribute in "x <= 5" gives "coalesce((SELECT v
    // FROM value WHERE object_id = o.id AND attribute_id = ?1) <= ?2, 0)".
    return "coalesce(" + expr + " " + op + " " + p + collate + ", 0)";
  }

  std::string_view text_;
  Lexer lexer_;
  const ConditionScope& scope_;
  SqlBuilder& b_;
  std::vector<Token> toks_;
  size_t i_ = 0;
};

} // namespace

// SQLite numbers parameters from 1, so binds[0] goes to ?1; the list must therefore start with the
// statement's first parameter.
void bindAll(platform::db::Statement& st, const std::vector<SqlValue>& binds) {
  for (size_t i = 0; i < binds.size(); ++i) {
    int index = static_cast<int>(i + 1);
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::nullptr_t>)
            st.bind(index, nullptr);
          else
            st.bind(index, v);
        },
        binds[i]);
  }
}

// Adds the attribute id to b on each call. When the object has no row for the attribute, the
// subquery yields NULL.
std::string attributeValueSql(SqlBuilder& b, const std::string& alias, int64_t attributeId) {
  return "(SELECT v FROM value WHERE object_id = " + alias +
         ".id AND attribute_id = " + b.param(attributeId) + ")";
}

// Values are added to b while parsing, so an error in a later part can leave parameters of the
// earlier parts in it.
std::string compileCondition(std::string_view text, const ConditionScope& scope, SqlBuilder& b) {
  return Compiler(text, scope, b).run();
}

// "Name = 'a' and ID > 5" gives "Name = ' and ID > # ". Words are kept as written, null among
// them, since it changes the SQL and not just a value.
std::string conditionShape(std::string_view text) {
  std::vector<Token> toks;
  try {
    toks = Lexer(text).run();
  } catch (const platform::automation::KsError&) {
    // No token can start with "!", so this never equals the shape of a condition that lexes.
    return "!" + std::string(text);
  }
  std::string shape;
  for (const auto& t : toks) {
    switch (t.kind) {
    case Tok::Number:
      shape += '#';
      break;
    case Tok::Text:
      // Empty text is marked apart because comparison writes different SQL for it on a text
      // attribute.
      shape += t.text.empty() ? "''" : "'";
      break;
    case Tok::End:
      break;
    default:
      shape += t.text;
      break;
    }
    shape += ' ';
  }
  return shape;
}

} // namespace suite::repository
