// Blank trimming as job lines are trimmed: spaces and tabs at both ends.
#pragma once

#include <string>
#include <string_view>

namespace strandel::commands::detail {

inline std::string trimBlanks(std::string_view text) {
  size_t b = text.find_first_not_of(" \t");
  if (b == std::string_view::npos)
    return {};
  size_t e = text.find_last_not_of(" \t");
  return std::string(text.substr(b, e - b + 1));
}

} // namespace strandel::commands::detail
