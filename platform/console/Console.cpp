// The terminal as the log console. See Console.h.
#include "platform/console/Console.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace platform::console {

namespace {

// Shared between the signal handler and takeHangup; volatile sig_atomic_t is the type the language
// lets a handler set.
volatile std::sig_atomic_t hangupSeen = 0;

void onHangup(int) {
  hangupSeen = 1;
}
// Interrupt and quit are handled by doing nothing; a handler (not SIG_IGN) so that programs we
// start get the default behaviour back.
void onInterrupt(int) {}

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    // write may take only part of the text, so the loop goes on with what is left.
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return; // the terminal is gone: console writes report nothing
    text.remove_prefix(static_cast<size_t>(n));
  }
}

} // namespace

std::string attributeSequence(uint16_t attribute) {
  switch (attribute) {
  case 7:
    return "\x1b[0m";
  case 10:
    return "\x1b[92m";
  case 15:
    return "\x1b[97m";
  default:
    return "";
  }
}

Console::Console()
    : writer_([](std::string_view text) { writeAll(STDOUT_FILENO, text); }),
      terminal_(::isatty(STDOUT_FILENO) == 1) {}

Console::Console(Writer writer, bool terminal) : writer_(std::move(writer)), terminal_(terminal) {}

void Console::Title(std::string_view title) {
  if (!terminal_)
    return;
  std::string clean;
  // Control characters are dropped because the title sequence ends at \x07; one inside the title
  // would cut it short.
  for (char c : title)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
      clean += c;
  writer_("\x1b]0;" + clean + "\x07");
}

std::string Console::ReadStream() {
  // Room for 256 characters, the line end and the terminating zero. The rest of a longer line
  // stays in stdin for the next call.
  char buffer[258] = {};
  if (!std::fgets(buffer, sizeof buffer, stdin))
    return {};
  std::string line(buffer);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.pop_back();
  // A long line can fill the buffer with 257 characters and no line end.
  if (line.size() > 256)
    line.resize(256);
  return line;
}

void Console::Stream(std::string_view text) {
  std::string line(text);
  line += '\n';
  writer_(line);
}

void Console::Out(std::string_view text, uint16_t attribute) {
  if (attribute != 0)
    Attr(attribute);
  writer_(text);
  // Goes back to 7, not to the attribute that was set before the call.
  if (attribute != 0)
    Attr(7);
}

void Console::Attr(uint16_t attribute) {
  if (attribute == attribute_)
    return;
  // Kept up to date without a terminal too, so attribute() answers the same either way.
  attribute_ = attribute;
  if (terminal_)
    writer_(attributeSequence(attribute));
}

void Console::SetHandler() {
  installControlHandler();
}

// A CR before LF is dropped and a lone CR becomes LF: "a\r\nb\rc" gives "a\nb\nc".
std::string terminalLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r')
      out += text[i];
    else if (i + 1 == text.size() || text[i + 1] != '\n')
      out += '\n';
  }
  return out;
}

void installControlHandler() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  // Lets an interrupted blocking read resume instead of failing with EINTR, so Ctrl+C does not
  // look like the end of input.
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = onInterrupt;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGQUIT, &sa, nullptr);
  sa.sa_handler = onHangup;
  ::sigaction(SIGHUP, &sa, nullptr);
}

bool takeHangup() {
  if (!hangupSeen)
    return false;
  // Clearing the flag makes several hang-ups between two calls count as one.
  hangupSeen = 0;
  return true;
}

} // namespace platform::console
