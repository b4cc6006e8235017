// The suite's text helpers.
#include "suite/services/StringUtility.h"

#include "platform/automation/Variant.h"

#include <cstdio>
#include <stdexcept>

namespace suite::services {

using platform::automation::parseDateText;
using platform::automation::splitDate;

// Each delimiter is searched for from just behind the one before it, and its first occurrence
// there is taken. Two delimiters in a row give an empty piece: "a,,b" with the pattern ",," gives
// "a" and "". Text after the last delimiter is not returned, and an empty pattern gives no pieces.
std::vector<std::string> StringUtility::ParseByPattern(std::string_view text,
                                                       std::string_view pattern) {
  std::vector<std::string> pieces;
  size_t pos = 0;
  for (char delimiter : pattern) {
    size_t at = text.find(delimiter, pos);
    if (at == std::string_view::npos)
      throw std::invalid_argument("'" + std::string(text) + "' does not fit the pattern '" +
                                  std::string(pattern) + "'");
    pieces.emplace_back(text.substr(pos, at - pos));
    pos = at + 1;
  }
  return pieces;
}

namespace {
// Splits at the occurrence found at `at` (npos: the separator does not occur).
bool splitAt(std::string_view text, size_t at, size_t separatorSize, std::string& head,
             std::string& tail) {
  if (at == std::string_view::npos) {
    head = std::string(text);
    tail.clear();
    return false;
  }
  head = std::string(text.substr(0, at));
  tail = std::string(text.substr(at + separatorSize));
  return true;
}
} // namespace

bool StringUtility::SplitFirst(std::string_view text, std::string_view separator, std::string& head,
                               std::string& tail) {
  // An empty separator counts as not occurring; find would otherwise report it at position 0.
  size_t at = separator.empty() ? std::string_view::npos : text.find(separator);
  return splitAt(text, at, separator.size(), head, tail);
}

bool StringUtility::SplitLast(std::string_view text, std::string_view separator, std::string& head,
                              std::string& tail) {
  // The search runs from the end: "a.b.c" split at "." gives head "a.b" and tail "c".
  size_t at = separator.empty() ? std::string_view::npos : text.rfind(separator);
  return splitAt(text, at, separator.size(), head, tail);
}

std::string StringUtility::DateStamp(double date) {
  int y, mo, d, h, mi, s;
  splitDate(date, y, mo, d, h, mi, s);
  char buf[32];
  // Fixed widths with leading zeros make the stamps of four-digit years sort by time when they are
  // compared as text.
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", y, mo, d, h, mi, s);
  return buf;
}

// Each round of the outer loop skips blanks and then collects one argument. Quotes may open and
// close in the middle of an argument, so a"b c"d is the single argument ab cd.
std::vector<std::string> StringUtility::CommandLineArgs(std::string_view line) {
  std::vector<std::string> args;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // Trailing blanks end here and add no empty argument.
    if (i >= line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size()) {
      char c = line[i];
      if (c == '"') {
        // A doubled quote stands for a quote character only while a quoted part is open. Outside
        // one, the first quote opens and the second closes, so "" alone gives an empty argument.
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      // Blanks end the argument only outside quotes; a quote that is never closed runs to the end
      // of the line.
      if (!quoted && (c == ' ' || c == '\t')) break;
      arg += c;
      ++i;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

std::string StringUtility::JoinCommandLine(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) {
    // Testing out is enough to tell the first argument from later ones, because even an empty
    // argument writes two quotes.
    if (!out.empty()) out += ' ';
    // Arguments holding a quote are quoted too, with the quote doubled, so that CommandLineArgs
    // returns the same list. The argument say "hi" is written as "say ""hi""".
    if (a.empty() || a.find_first_of(" \t\"") != std::string::npos) {
      out += '"';
      for (char c : a) out += c == '"' ? std::string("\"\"") : std::string(1, c);
      out += '"';
    } else {
      out += a;
    }
  }
  return out;
}

std::string StringUtility::PadText(std::string_view text, int, size_t width) {
  // This test also protects the subtraction below, which is unsigned and would wrap for a text
  // longer than the width. The width counts bytes.
  if (text.size() >= width) return std::string(text);
  return std::string(width - text.size(), ' ') + std::string(text);
}

std::string StringUtility::CutFirst(std::string& text, std::string_view separator) {
  // The results go to separate strings because SplitFirst still reads from text while it writes
  // them.
  std::string head, tail;
  SplitFirst(text, separator, head, tail);
  text = tail;
  return head;
}

// Line breaks and tabs are written as references because an XML parser turns the plain characters
// in an attribute value into blanks.
std::string StringUtility::EscapeXmlAttribute(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\r':
      out += "&#13;";
      break;
    case '\n':
      out += "&#10;";
      break;
    case '\t':
      out += "&#9;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

// Unlike EscapeXmlAttribute, this one escapes the apostrophe, so the result also fits a
// single-quoted attribute, and passes CR, LF and TAB through unchanged.
std::string StringUtility::XmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\'': out += "&apos;"; break;
    default: out += c;
    }
  }
  return out;
}

// The template is read once and the values are appended without being scanned, so a %1 inside a
// value is not replaced in turn.
std::string StringUtility::FormatMessage(std::string_view templ,
                                         const std::vector<std::string>& values) {
  std::string out;
  for (size_t i = 0; i < templ.size(); ++i) {
    if (templ[i] != '%' || i + 1 >= templ.size() || templ[i + 1] < '0' || templ[i + 1] > '9') {
      out += templ[i];
      continue;
    }
    size_t j = i + 1;
    size_t n = 0;
    // All the digits belong to the number: %12 means the twelfth value, not the first followed by
    // a 2. The bound on n stops the reading before the number could overflow.
    while (j < templ.size() && templ[j] >= '0' && templ[j] <= '9' && n < 100000)
      n = n * 10 + static_cast<size_t>(templ[j++] - '0');
    // %0 and numbers beyond the last value are copied as they stand.
    if (n >= 1 && n <= values.size())
      out += values[n - 1];
    else
      out.append(templ.substr(i, j - i));
    // The loop's own increment then moves to the first character after the digits.
    i = j - 1;
  }
  return out;
}

std::string StringUtility::DateToText(double date) {
  int y, mo, d, h, mi, s;
  splitDate(date, y, mo, d, h, mi, s);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
  return buf;
}

double StringUtility::TextToDate(std::string_view text) {
  double days;
  if (!parseDateText(text, days)) throw std::invalid_argument("Not a date: " + std::string(text));
  return days;
}

} // namespace suite::services
