// Conversions and comparisons of Variant, and the automation date arithmetic.
#include "platform/automation/Variant.h"

#include "platform/automation/Dispatch.h"
#include "platform/automation/KsError.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace platform::automation {

namespace {

[[noreturn]] void typeMismatch() { throw KsError(err::TypeMismatch, "", "Type mismatch"); }

std::string doubleText(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  // Whole values below 1e15 print as plain digits, so 3.0 gives "3"; larger ones go to to_chars,
  // which may choose an exponent.
  if (d == std::floor(d) && std::fabs(d) < 1e15) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", d);
    return buf;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d); // shortest text that reads back exactly
  return std::string(buf, res.ptr);
}

// Days from 1899-12-30 to a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day falls at its end, where it shifts no later month.
  y -= m <= 2;
  // Eras are blocks of 400 years. Subtracting 399 makes the division round down for negative
  // years: -1 lands in era -1, not 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March: the month term gives 0 for March, 31 for April and 61 for May without a
  // table.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468; // days since 1970-01-01
}
constexpr int64_t kEpochOffset = 25569; // 1970-01-01 is day 25569 of the automation calendar

// Inverse of daysFromCivil. Day 0 becomes 719468, which is day 135080 of era 4, then year 369 and
// day 306 of the March-based year; that is month index 10, day 1, so 1970-01-01.
void civilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days passed so far before dividing by 365, so that the last day of a leap
  // year is not counted into the next one.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

} // namespace

bool Variant::isInteger() const {
  switch (type()) {
  case VarType::Int16:
  case VarType::Int32:
  case VarType::Int64:
  case VarType::Bool:
    return true;
  default:
    return false;
  }
}

bool Variant::isNumeric() const {
  switch (type()) {
  case VarType::Bool:
  case VarType::Int16:
  case VarType::Int32:
  case VarType::Int64:
  case VarType::Double:
  case VarType::Date:
    return true;
  default:
    return false;
  }
}

// out is written only on success. The whole text between the outer blanks must be consumed, so "12
// kg" is no number.
bool Variant::parseNumber(std::string_view text, double& out) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  if (b == e) return false;
  std::string_view t = text.substr(b, e - b);
  if (t.size() > 2 && t[0] == '&' && (t[1] == 'H' || t[1] == 'h')) {
    uint64_t v = 0;
    auto r = std::from_chars(t.data() + 2, t.data() + t.size(), v, 16);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size() || v > 0xFFFFFFFFull) return false;
    // The count of digits sets the width: up to four hex digits are a signed 16-bit value, so
    // &HFFFF is -1, while &H0FFFF has five and is 65535. &H80040007 comes out negative.
    out = t.size() <= 6 ? static_cast<double>(static_cast<int16_t>(v))
                        : static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(v)));
    return true;
  }
  const char* first = t.data();
  if (*first == '+') ++first;
  // Only plain decimal notation: digits, one point, an optional exponent.
  for (const char* p = first; p < t.data() + t.size(); ++p) {
    char c = *p;
    // Keeps out "inf" and "nan", which from_chars would read as doubles.
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
      return false;
  }
  double v = 0;
  auto r = std::from_chars(first, t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
  out = v;
  return true;
}

std::string Variant::toText() const {
  switch (type()) {
  case VarType::Empty:
  case VarType::Missing:
  case VarType::Null:
    return {};
  case VarType::Bool:
    return std::get<bool>(v_) ? "True" : "False";
  case VarType::Int16:
    return std::to_string(std::get<int16_t>(v_));
  case VarType::Int32:
    return std::to_string(std::get<int32_t>(v_));
  case VarType::Int64:
    return std::to_string(std::get<int64_t>(v_));
  case VarType::Double:
    return doubleText(std::get<double>(v_));
  case VarType::Date:
    return dateText(std::get<DateValue>(v_).days);
  case VarType::String:
    return std::get<std::string>(v_);
  case VarType::Object:
  case VarType::Array:
    break;
  }
  typeMismatch();
}

double Variant::toDouble() const {
  switch (type()) {
  case VarType::Empty:
    return 0;
  // True is -1, so compare finds it equal to the number -1 and not to 1.
  case VarType::Bool:
    return std::get<bool>(v_) ? -1 : 0;
  case VarType::Int16:
    return std::get<int16_t>(v_);
  case VarType::Int32:
    return std::get<int32_t>(v_);
  case VarType::Int64:
    return static_cast<double>(std::get<int64_t>(v_));
  case VarType::Double:
    return std::get<double>(v_);
  case VarType::Date:
    return std::get<DateValue>(v_).days;
  case VarType::String: {
    double d;
    if (parseNumber(std::get<std::string>(v_), d)) return d;
    if (std::get<std::string>(v_).empty()) typeMismatch();
    // A date text such as "2026-12-18" fails as a number, since reading stops after 2026, and is
    // tried as a date next.
    double days;
    if (parseDateText(std::get<std::string>(v_), days)) return days;
    typeMismatch();
  }
  default:
    typeMismatch();
  }
}

int64_t Variant::toInt64() const {
  switch (type()) {
  // Integers skip the route through double, which could lose digits above 2^53.
  case VarType::Int16:
    return std::get<int16_t>(v_);
  case VarType::Int32:
    return std::get<int32_t>(v_);
  case VarType::Int64:
    return std::get<int64_t>(v_);
  default:
    break;
  }
  double d = toDouble();
  // The limit is 2^63, which a double can hold but int64_t cannot, so the upper end is excluded
  // and the lower one allowed. Casting a value outside the range would be undefined.
  if (!std::isfinite(d) || d >= 9.2233720368547758e18 || d < -9.2233720368547758e18)
    throw KsError(err::Overflow, "", "Overflow");
  return static_cast<int64_t>(std::nearbyint(d));
}

int32_t Variant::toInt32() const {
  int64_t v = toInt64();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    throw KsError(err::Overflow, "", "Overflow");
  return static_cast<int32_t>(v);
}

bool Variant::toBool() const {
  switch (type()) {
  case VarType::Empty:
    return false;
  case VarType::Bool:
    return std::get<bool>(v_);
  case VarType::String: {
    const std::string& s = std::get<std::string>(v_);
    if (equalsIgnoreCase(s, "true")) return true;
    if (equalsIgnoreCase(s, "false") || s.empty()) return false;
    double d;
    if (parseNumber(s, d)) return d != 0;
    typeMismatch();
  }
  default:
    return toDouble() != 0;
  }
}

DispatchPtr Variant::toObject() const {
  if (type() != VarType::Object || !std::get<DispatchPtr>(v_))
    throw KsError(err::ObjectRequired, "", "Object required");
  return std::get<DispatchPtr>(v_);
}

double Variant::toDate() const { return toDouble(); }

int Variant::compare(const Variant& a, const Variant& b, bool ignoreCase) {
  // Null is settled first: two Nulls are equal, and a single Null sorts below whatever the other
  // side holds, objects included.
  if (a.isNull() || b.isNull()) return a.isNull() ? (b.isNull() ? 0 : -1) : 1;
  auto numeric = [](const Variant& v, double& out) {
    if (v.isNumeric()) {
      out = v.toDouble();
      return true;
    }
    if (v.isString()) return parseNumber(v.str(), out);
    return false;
  };
  double x = 0, y = 0;
  bool nx = numeric(a, x), ny = numeric(b, y);
  bool bothText = a.isString() && b.isString();
  // Two texts do not compare as numbers, so "10" sorts before "9", but the number 10 is greater
  // than the text "9". A boolean beside a text goes by text too: true becomes "True".
  if (nx && ny && !bothText && !(a.isBool() && b.isString()) && !(b.isBool() && a.isString()))
    return x < y ? -1 : (x > y ? 1 : 0);
  // isNumeric is false for Empty, so it is taken as 0 here against a number. Against a text it
  // falls through and counts as "".
  if (a.isEmpty() && b.isNumeric()) return 0.0 < b.toDouble() ? -1 : (0.0 > b.toDouble() ? 1 : 0);
  if (b.isEmpty() && a.isNumeric()) return a.toDouble() < 0.0 ? -1 : (a.toDouble() > 0.0 ? 1 : 0);
  if (a.isObject() || b.isObject()) {
    // Objects have identity but no order: two different ones give 1 whichever side they stand on.
    if (a.isObject() && b.isObject()) return a.object() == b.object() ? 0 : 1;
    typeMismatch();
  }
  std::string s = a.toText(), t = b.toText();
  if (ignoreCase) {
    s = foldCase(s);
    t = foldCase(t);
  }
  int c = s.compare(t);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

double makeDate(int year, int month, int day, int hour, int minute, int second) {
  double days = static_cast<double>(daysFromCivil(year, static_cast<unsigned>(month),
                                                  static_cast<unsigned>(day)) +
                                    kEpochOffset);
  // 06:00:00 is 21600 / 86400 = 0.25, so that time on 1899-12-29, day -1, is stored as -1.25.
  double frac = (hour * 3600 + minute * 60 + second) / 86400.0;
  // Before the zero date the fraction still counts forward in time, as the automation model does.
  return days >= 0 ? days + frac : days - frac;
}

void splitDate(double days, int& year, int& month, int& day, int& hour, int& minute, int& second) {
  // trunc mirrors makeDate: -1.25 splits into day -1 and 0.25. Rounding down instead would give
  // day -2 and 0.75.
  double whole = std::trunc(days);
  double frac = std::fabs(days - whole);
  int64_t secs = static_cast<int64_t>(std::llround(frac * 86400.0));
  // Rounding can reach a full day: 2.999999 gives 86400 seconds and becomes day 3 at 00:00:00
  // rather than 24:00:00.
  if (secs >= 86400) {
    secs -= 86400;
    whole += days >= 0 ? 1 : -1;
  }
  civilFromDays(static_cast<int64_t>(whole) - kEpochOffset, year, month, day);
  hour = static_cast<int>(secs / 3600);
  minute = static_cast<int>(secs / 60 % 60);
  second = static_cast<int>(secs % 60);
}

std::string dateText(double days) {
  int y, mo, d, h, mi, s;
  splitDate(days, y, mo, d, h, mi, s);
  char buf[48];
  if (h == 0 && mi == 0 && s == 0)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, mo, d);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
  return buf;
}

bool parseDateText(std::string_view text, double& days) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  auto num = [&](size_t pos, size_t len, int& out) {
    if (pos + len > text.size()) return false;
    auto r = std::from_chars(text.data() + pos, text.data() + pos + len, out);
    return r.ec == std::errc() && r.ptr == text.data() + pos + len;
  };
  if (text.size() != 10 && text.size() != 19) return false;
  if (!num(0, 4, y) || text[4] != '-' || !num(5, 2, mo) || text[7] != '-' || !num(8, 2, d))
    return false;
  if (text.size() == 19) {
    if ((text[10] != ' ' && text[10] != 'T') || !num(11, 2, h) || text[13] != ':' ||
        !num(14, 2, mi) || text[16] != ':' || !num(17, 2, s))
      return false;
  }
  // makeDate does not check its arguments, so the ranges are tested first.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return false;
  days = makeDate(y, mo, d, h, mi, s);
  // 2026-02-30 turns into 2026-03-02, and splitting it back shows the difference. days has already
  // been overwritten when this returns false.
  int y2, mo2, d2, h2, mi2, s2;
  splitDate(days, y2, mo2, d2, h2, mi2, s2);
  return y2 == y && mo2 == mo && d2 == d; // rejects 2026-02-30
}

double nowDate() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return makeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

} // namespace platform::automation
