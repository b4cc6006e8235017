// Quarrane's process-wide state and the small services of its batch mode: option search, appending
// lines to text files, the quiet-mode log and the base-36 arithmetic of the id renumbering.
#pragma once

#include "suite/modeltable/ModelTableFile.h"

#include <pugixml.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarrane::browser {

inline constexpr const char* kProgramName = "Quarrane";

struct QuarraneGlobals {
  std::shared_ptr<suite::modeltable::ModelTableFile> gTableFile; // the open table file, or none
  std::shared_ptr<pugi::xml_document> gModelDoc;                 // its model definition, or none
  bool gQuiet = false;
  std::vector<std::string> arguments; // the command line less the program name
};

// True when an item equals the option exactly; index is then the 1-based position after it.
bool FindOption(const std::vector<std::string>& items, std::string_view option, int64_t& index);
// Appends the text and CR LF to the file, creating it; failures are ignored, as the log must never
// stop a batch run.
void AppendLine(std::string_view text, const std::string& fileName);
// Appends one line to "<first argument>.log".
void WriteLog(const QuarraneGlobals& g, std::string_view text);
std::string logFileName(const QuarraneGlobals& g);

// Base 36 with the digits 0-9 and A-Z (upper case only). A text with any other character has no
// value; so has one beyond 64 bits. The empty text is 0.
std::optional<int64_t> FromBase36(std::string_view text);
// The empty text for 0 and less.
std::string ToBase36(int64_t number);

// The usage text: six lines joined by CR alone.
std::string usageMessage();

} // namespace quarrane::browser
