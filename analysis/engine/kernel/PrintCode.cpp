/*
 * Scans all bytes first, so one control byte turns the whole text hexadecimal: A and a tab give
 * X'4109', while it's gives 'it''s'.
 */
#include "analysis/engine/kernel/PrintCode.h"

#include <cstdio>

namespace krnl {

String PrintCode(const String& value) {
  const std::string& s = value.str();
  bool control = false;
  for (unsigned char c : s)
    control = control || c < 0x20 || c == 0x7F;
  std::string out;
  if (control) {
    out = "X'";
    // Two digits plus the null that snprintf appends.
    char buf[3];
    for (unsigned char c : s) {
      std::snprintf(buf, sizeof buf, "%02X", c);
      out += buf;
    }
    return String(out + "'");
  }
  out = "'";
  for (char c : s)
    out += c == '\'' ? std::string("''") : std::string(1, c);
  return String(out + "'");
}

} // namespace krnl
