// The terminal as the log console.
//
// A Console writes to standard output (or to a writer given in tests). Text attributes 7 (normal),
// 10 (bright green) and 15 (bright white) become ANSI colour sequences only when the output is a
// terminal, and only when the attribute changes, so a log redirected to a file stays plain text.
//
// The control handler: interrupt (SIGINT) and quit (SIGQUIT) are swallowed, so a stray Ctrl+C does
// not end an unattended job; a hang-up (SIGHUP, the terminal was closed) only raises a flag inside
// the process that the next request poll takes as a request to drop the console.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform::console {

class Console {
public:
  using Writer = std::function<void(std::string_view)>;

  // Over standard output; colours and title when it is a terminal.
  Console();
  // Over a writer; terminal says whether colour and title sequences are written.
  Console(Writer writer, bool terminal);

  void Title(std::string_view title);
  // One line of standard input, at most 256 characters, without its line end.
  std::string ReadStream();
  // The text and a line end.
  void Stream(std::string_view text);
  // Sets the attribute when it is not 0, writes the text without line end, and back to 7.
  void Out(std::string_view text, uint16_t attribute);
  void Attr(uint16_t attribute);
  uint16_t attribute() const { return attribute_; }
  // Installs the control handler (for the process, once).
  void SetHandler();

private:
  Writer writer_;
  bool terminal_;
  uint16_t attribute_ = 7;
};

// The ANSI sequence for an attribute: "" for the attributes that have none.
std::string attributeSequence(uint16_t attribute);

// A message-box text as terminal lines: CR LF and a bare CR each end a line ("\n"), so that a
// line after a bare CR does not overwrite the one before it.
std::string terminalLines(std::string_view text);

void installControlHandler();
// True once after each hang-up since the last call.
bool takeHangup();

} // namespace platform::console
