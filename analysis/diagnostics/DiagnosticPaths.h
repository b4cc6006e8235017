// Path helpers of the diagnostics object. They accept both "\" and "/" as separators because the
// paths they see come from the host, the environment and the loader, not from one convention.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace analysis::diagnostics {

// The fixed path buffer of the report path; a path in it is at most kPathCapacity - 1 characters.
inline constexpr std::size_t kPathCapacity = 260;
using PathBuffer = std::array<char, kPathCapacity>;

// The text up to and including the last separator; empty when there is none.
std::string_view folderOf(std::string_view path);
// The text after the last separator; the whole path when there is none.
std::string_view fileNameOf(std::string_view path);
// Replaces the file-name part of the path in `buffer` by `name` (one leading separator of `name` is
// skipped). The result is cut to what the buffer holds and always ends in a terminating zero.
void replaceFileName(PathBuffer& buffer, std::string_view name);
// The text in `buffer` up to its terminating zero.
std::string_view pathText(const PathBuffer& buffer);

} // namespace analysis::diagnostics
