// StringUtility: the suite's text helpers. Stateless, so every operation is a static member.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace suite::services {

class StringUtility {
public:
  // Splits text at the delimiter characters of the pattern, in order: piece i is the text before
  // the pattern's i-th delimiter ("(|,,)" cuts "P(a|1,2,b)" into "P", "a", "1", "2", "b"). Raises
  // std::invalid_argument when a delimiter is missing, since the text does not fit the pattern.
  static std::vector<std::string> ParseByPattern(std::string_view text, std::string_view pattern);
  // True when the separator occurs: head before its first occurrence, tail after it. False: head
  // is the whole text and tail "".
  static bool SplitFirst(std::string_view text, std::string_view separator, std::string& head,
                         std::string& tail);
  static bool SplitLast(std::string_view text, std::string_view separator, std::string& head,
                        std::string& tail);
  // A compact stamp of a date (YYYYMMDDHHMMSS), valid inside object and file names.
  static std::string DateStamp(double date);
  // Blanks separate arguments; double quotes group (and are removed); "" inside quotes is a quote.
  static std::vector<std::string> CommandLineArgs(std::string_view commandLine);
  // Joins arguments back into a command line, quoting those that hold blanks or are empty.
  static std::string JoinCommandLine(const std::vector<std::string>& args);
  // Pads on the left with blanks to the width (right-aligned); longer texts are kept whole.
  static std::string PadText(std::string_view text, int mode, size_t width);
  // Returns the part before the first separator and leaves the rest after it in text; without a
  // separator returns the whole text and leaves "".
  static std::string CutFirst(std::string& text, std::string_view separator);
  // Escapes & < > " and ' for an XML attribute value.
  static std::string XmlEscape(std::string_view text);
  // Makes a text safe inside a double-quoted attribute: & < > " and CR, LF, TAB become references;
  // the apostrophe stays.
  static std::string EscapeXmlAttribute(std::string_view text);
  // Replaces %1, %2 ... %10 ... by the values; a number without a value is left as it stands.
  static std::string FormatMessage(std::string_view templ, const std::vector<std::string>& values);
  // "YYYY-MM-DD HH:MM:SS" (the time is always written); TextToDate reads it back exactly, and also
  // takes a date without a time. TextToDate raises std::invalid_argument for other texts.
  static std::string DateToText(double date);
  static double TextToDate(std::string_view text);
};

} // namespace suite::services
