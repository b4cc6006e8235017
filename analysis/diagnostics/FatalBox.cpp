/*
 * Formats the fatal message into a fixed stack buffer, then either returns it as a string or
 * writes it to standard error and ends the process. Both ways share one formatter, so their text
 * is cut alike.
 */
#include "analysis/diagnostics/FatalBox.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace analysis::diagnostics {

namespace {
// A null pointer for %s is undefined in the printf family, so null becomes an empty text.
const char* orEmpty(const char* text) {
  return text ? text : "";
}

// Plain write(2): this runs when the process may be in no state for buffered streams.
void writeAll(int fd, const char* text, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, text, size);
    // A partial write goes on with the rest; a zero or error result ends the loop, so a closed
    // descriptor cannot hold up the exit.
    if (written <= 0)
      return;
    text += written;
    size -= static_cast<std::size_t>(written);
  }
}

std::size_t formatInto(char (&buffer)[kFatalTextCapacity], int kind, const char* programName,
                       const char* reportPath) {
  int length = std::snprintf(
      buffer, sizeof buffer,
      "%s detected in the program \"%s\".\r\n\r\nSee the report file \"%s\" for more info.",
      kind != 0 ? "Unexpected problem" : "Deadlock", orEmpty(programName), orEmpty(reportPath));
  if (length < 0)
    return 0;
  // snprintf returns the length of the uncut text, which can exceed the buffer, so the stored text
  // is measured instead.
  return std::strlen(buffer);
}
} // namespace

std::string formatFatalText(int kind, const char* programName, const char* reportPath) {
  char buffer[kFatalTextCapacity];
  std::size_t length = formatInto(buffer, kind, programName, reportPath);
  return std::string(buffer, length);
}

void fatalBox(int kind, int handle, const char* reportPath, const void* /*unused*/,
              const char* caption, const char* programName) {
  char buffer[kFatalTextCapacity];
  std::size_t length = formatInto(buffer, kind, programName, reportPath);
  if (caption && *caption) {
    writeAll(STDERR_FILENO, caption, std::strlen(caption));
    writeAll(STDERR_FILENO, "\n", 1);
  }
  writeAll(STDERR_FILENO, buffer, length);
  writeAll(STDERR_FILENO, "\n", 1);
  if (handle >= 0)
    ::close(handle);
  ::_exit(1);
}

} // namespace analysis::diagnostics
