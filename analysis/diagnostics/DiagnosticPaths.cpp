/*
 * Works on path text by finding the last separator once, in a single helper, so folder and file
 * name add up to the whole path. The buffer functions keep one byte for the terminating zero.
 */
#include "analysis/diagnostics/DiagnosticPaths.h"

#include <algorithm>
#include <cstring>

namespace analysis::diagnostics {

namespace {
std::size_t fileNameStart(std::string_view path) {
  std::size_t last = path.find_last_of("\\/");
  return last == std::string_view::npos ? 0 : last + 1;
}
} // namespace

std::string_view folderOf(std::string_view path) {
  return path.substr(0, fileNameStart(path));
}

std::string_view fileNameOf(std::string_view path) {
  return path.substr(fileNameStart(path));
}

std::string_view pathText(const PathBuffer& buffer) {
  const char* end = static_cast<const char*>(std::memchr(buffer.data(), '\0', buffer.size()));
  return {buffer.data(), end ? static_cast<std::size_t>(end - buffer.data()) : buffer.size()};
}

void replaceFileName(PathBuffer& buffer, std::string_view name) {
  if (!name.empty() && (name.front() == '\\' || name.front() == '/'))
    name.remove_prefix(1);
  // A full buffer of separators would start the name at 260; the limit pulls it back to 259, which
  // leaves a count of 0 and room for the zero.
  std::size_t start = std::min(fileNameStart(pathText(buffer)), buffer.size() - 1);
  std::size_t count = std::min(name.size(), buffer.size() - 1 - start);
  std::memcpy(buffer.data() + start, name.data(), count);
  buffer[start + count] = '\0';
}

} // namespace analysis::diagnostics
