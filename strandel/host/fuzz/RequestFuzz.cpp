// Feeds arbitrary bytes, as a datagram of the command slot would bring them, to the reader of
// requests: every message parses to a request (or a wrong one), and what the log is given of it
// holds no control character that could forge a log line.
#include "strandel/host/RequestService.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {
void checkEscaped(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F)
      std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view message(reinterpret_cast<const char*>(data), size);
  strandel::host::Request r = strandel::host::ParseRequest(message);
  if (r.kind != strandel::host::Request::Kind::Wrong && (r.user.empty() || r.computer.empty()))
    std::abort();
  checkEscaped(strandel::host::EscapeControl(message));
  checkEscaped(strandel::host::EscapeControl(r.user));
  checkEscaped(strandel::host::EscapeControl(r.computer));
  return 0;
}
