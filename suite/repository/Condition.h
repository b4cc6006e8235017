// The condition language of object selections and queries, compiled to SQL with bound values.
//
//   condition  := or-term { "or" or-term }
//   or-term    := and-term { "and" and-term }
//   and-term   := "not" and-term | "(" condition ")" | operand op operand
//   op         := "=" | "<>" | "<" | "<=" | ">" | ">=" | "like"
//   operand    := identifier | number | 'text' ('' inside is one quote) | true | false | null
//
// Identifiers are ID, Name, Type or attributes of the entity types in scope; anything else is an
// error, and so is anything that does not parse. Comparisons never yield SQL's unknown value:
// "x = null" is "x is null", "x <> 5" holds for an unset x, an unset x is never < or > anything,
// and a text attribute compared with '' also matches an unset value. Text compares without regard
// to case; "like" takes * and ? (or % and _) as wildcards. Nothing of the condition text reaches
// the SQL: identifiers become fixed column expressions and literals become bound values.
#pragma once

#include "platform/db/Sqlite.h"
#include "suite/repository/RepositoryModel.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace suite::repository {

using SqlValue = std::variant<std::nullptr_t, int64_t, double, std::string>;

// SQL text with numbered parameters ?1, ?2, ... and their values, built in any order.
// A builder may start after the parameters of an enclosing statement: with first = n its first
// parameter is ?(n+1).
class SqlBuilder {
public:
  explicit SqlBuilder(size_t first = 0) : first_(first) {}
  std::string param(SqlValue v) {
    binds_.push_back(std::move(v));
    std::string p = "?";
    p += std::to_string(first_ + binds_.size());
    return p;
  }
  const std::vector<SqlValue>& binds() const { return binds_; }
  // The number of parameters so far, counting those before the first.
  size_t size() const { return first_ + binds_.size(); }

private:
  size_t first_;
  std::vector<SqlValue> binds_;
};

void bindAll(platform::db::Statement& st, const std::vector<SqlValue>& binds);

// The object a condition is evaluated on: its SQL alias in the object table and the entity types
// it may have (empty: any type).
struct ConditionScope {
  const RepositoryModel& model;
  std::vector<const EntityTypeData*> types;
  std::string alias;
};

// The SQL expression of an attribute value of the object under alias.
std::string attributeValueSql(SqlBuilder& b, const std::string& alias, int64_t attributeId);

// Compiles a condition into a boolean SQL expression; "" gives "1". Raises KsError BadCondition
// (parse errors, with the position) or UnknownName (an identifier that is not an attribute).
std::string compileCondition(std::string_view text, const ConditionScope& scope, SqlBuilder& b);

// The structure of a condition: its tokens with the values of numbers and texts left out (a text
// keeps whether it is empty). Conditions of one shape, compiled in one scope, give the same SQL
// text and differ only in their bound values. A condition that does not lex gives a shape of its
// own that no other condition has.
std::string conditionShape(std::string_view text);

} // namespace suite::repository
