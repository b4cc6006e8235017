// Variant: the value that crosses every late-bound call, script variable and component argument.
//
// The kinds are those of the automation model the suite was written against: Empty, Missing (the
// omitted optional argument), Null, Bool, the integer widths, Double, Date (days since 1899-12-30),
// String (UTF-8), Object and Array. Conversions follow the rules the callers rely on: numbers, dates
// and booleans convert and compare numerically, Empty is 0 or "", and a text is a number only when
// it reads as one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::automation {

class Dispatch;
using DispatchPtr = std::shared_ptr<Dispatch>;

enum class VarType { Empty, Missing, Null, Bool, Int16, Int32, Int64, Double, Date, String, Object, Array };

class Variant {
public:
  struct MissingTag {
    bool operator==(const MissingTag&) const = default;
  };
  struct NullTag {
    bool operator==(const NullTag&) const = default;
  };
  struct DateValue {
    double days;
    bool operator==(const DateValue&) const = default;
  };
  using Array = std::vector<Variant>;

  Variant() = default;
  Variant(bool v) : v_(v) {}
  Variant(int16_t v) : v_(v) {}
  Variant(int32_t v) : v_(v) {}
  Variant(int64_t v) : v_(v) {}
  Variant(long long v) : v_(static_cast<int64_t>(v)) {}
  Variant(uint32_t v) : v_(static_cast<int64_t>(v)) {}
  Variant(uint64_t v) : v_(static_cast<int64_t>(v)) {}
  Variant(double v) : v_(v) {}
  Variant(const char* v) : v_(std::string(v)) {}
  Variant(std::string v) : v_(std::move(v)) {}
  Variant(std::string_view v) : v_(std::string(v)) {}
  Variant(DispatchPtr v) : v_(std::move(v)) {}
  template <class T, class = std::enable_if_t<std::is_base_of_v<Dispatch, T>>>
  Variant(std::shared_ptr<T> v) : v_(DispatchPtr(std::move(v))) {}
  Variant(Array v) : v_(std::move(v)) {}

  static Variant missing() { return Variant(MissingTag{}); }
  static Variant null() { return Variant(NullTag{}); }
  static Variant date(double days) { return Variant(DateValue{days}); }

  VarType type() const { return static_cast<VarType>(v_.index()); }
  bool isEmpty() const { return type() == VarType::Empty; }
  bool isMissing() const { return type() == VarType::Missing; }
  bool isNull() const { return type() == VarType::Null; }
  bool isBool() const { return type() == VarType::Bool; }
  bool isString() const { return type() == VarType::String; }
  bool isObject() const { return type() == VarType::Object; }
  bool isArray() const { return type() == VarType::Array; }
  bool isDate() const { return type() == VarType::Date; }
  bool isInteger() const;
  // A number, a date or a boolean (Empty is not).
  bool isNumeric() const;
  // Missing, or Empty: what an optional argument that was left out looks like.
  bool isOmitted() const { return isMissing() || isEmpty(); }

  // The plain text form: True/False, decimal numbers, dates as "YYYY-MM-DD[ HH:MM:SS]", "" for
  // Empty, Missing and Null. Objects and arrays raise error 13.
  std::string toText() const;
  double toDouble() const;      // error 13 when not convertible
  int64_t toInt64() const;      // rounds half to even, as the automation model does
  int32_t toInt32() const;      // error 6 when out of range
  bool toBool() const;          // numbers: not 0; texts "True"/"False" or numeric; error 13 else
  DispatchPtr toObject() const; // error 424 when not an object
  double toDate() const;        // days since 1899-12-30

  const std::string& str() const { return std::get<std::string>(v_); }
  const Array& array() const { return std::get<Array>(v_); }
  Array& array() { return std::get<Array>(v_); }
  const DispatchPtr& object() const { return std::get<DispatchPtr>(v_); }

  // Whether a text reads as a number (blanks around it allowed), and its value.
  static bool parseNumber(std::string_view text, double& out);

  bool operator==(const Variant& other) const { return compare(*this, other) == 0; }

  // Three-way comparison: numeric when both sides are numeric (or one is a numeric text), else
  // by text; ignoreCase folds ASCII letters. Null sorts first.
  static int compare(const Variant& a, const Variant& b, bool ignoreCase = false);

private:
  explicit Variant(MissingTag t) : v_(t) {}
  explicit Variant(NullTag t) : v_(t) {}
  explicit Variant(DateValue d) : v_(d) {}

  std::variant<std::monostate, MissingTag, NullTag, bool, int16_t, int32_t, int64_t, double,
               DateValue, std::string, DispatchPtr, Array>
      v_;
};

// Date helpers over the automation date (days since 1899-12-30, fraction = time of day).
double makeDate(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
void splitDate(double days, int& year, int& month, int& day, int& hour, int& minute, int& second);
// "YYYY-MM-DD HH:MM:SS", or "YYYY-MM-DD" when the time is midnight.
std::string dateText(double days);
// Reads "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or "YYYY-MM-DDTHH:MM:SS"; false when it does not.
bool parseDateText(std::string_view text, double& days);
// The current local time as an automation date.
double nowDate();

} // namespace platform::automation
