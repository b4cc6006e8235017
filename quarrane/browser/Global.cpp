// Batch-mode services.
#include "quarrane/browser/Global.h"

#include <cstdio>
#include <limits>

namespace quarrane::browser {

namespace {
constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
}

// Because index is 1-based and already past the match, items[index - 1] is the option's value: in
// {"a.zjf", "-TGID", "S2"} it becomes 3. It is size + 1 when the option comes last, so callers
// must check it before reading.
bool FindOption(const std::vector<std::string>& items, std::string_view option, int64_t& index) {
  index = 1;
  while (index <= static_cast<int64_t>(items.size())) {
    if (items[static_cast<size_t>(index - 1)] == option) {
      ++index;
      return true;
    }
    ++index;
  }
  return false;
}

void AppendLine(std::string_view text, const std::string& fileName) {
  if (fileName.empty())
    return;
  // Binary mode keeps the CR LF written below from being translated.
  FILE* f = std::fopen(fileName.c_str(), "ab");
  if (!f)
    return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fwrite("\r\n", 1, 2, f);
  std::fclose(f);
}

std::string logFileName(const QuarraneGlobals& g) {
  // Without arguments the name is empty, which AppendLine takes as nothing to write.
  return g.arguments.empty() ? std::string() : g.arguments.front() + ".log";
}

void WriteLog(const QuarraneGlobals& g, std::string_view text) {
  AppendLine(text, logFileName(g));
}

std::optional<int64_t> FromBase36(std::string_view text) {
  int64_t value = 0;
  for (char c : text) {
    size_t digit = kDigits.find(c);
    if (digit == std::string_view::npos)
      return std::nullopt;
    // The bound is tested before multiplying, since signed overflow is undefined. The division
    // rounds down, so a value that passes still fits after value * 36 + digit.
    if (value > (std::numeric_limits<int64_t>::max() - static_cast<int64_t>(digit)) / 36)
      return std::nullopt;
    value = value * 36 + static_cast<int64_t>(digit);
  }
  return value;
}

std::string ToBase36(int64_t number) {
  std::string out;
  while (number > 0) {
    // Digits come out lowest first, hence the insertion at the front: 54 gives "I" (18), then "1",
    // so "1I".
    out.insert(out.begin(), kDigits[static_cast<size_t>(number % 36)]);
    number /= 36;
  }
  return out;
}

std::string usageMessage() {
  return "Format of comand line: <quarrane> <zjf filename> <options> \r"
         "   <options>: \r"
         "           -dump to generate xml files;\r"
         "           -verify to verify file;\r"
         "           -log  to create log file;\r"
         "           -quiet to hide all windows;";
}

} // namespace quarrane::browser
