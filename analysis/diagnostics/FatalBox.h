// The fatal box of the diagnostics object: the last word of a library that found the process in a
// state it cannot go on from (a crash or a deadlock). There is no display to show a box on, so the
// text goes to standard error, and the process ends at once with exit code 1.
#pragma once

#include <cstddef>
#include <string>

namespace analysis::diagnostics {

// The text is formatted into this many characters, the terminating zero included.
inline constexpr std::size_t kFatalTextCapacity = 256;

// "<kind> detected in the program "<program>". ... report file "<report>" ...": the kind is
// "Unexpected problem" for a non-zero flag and "Deadlock" for 0. Cut to kFatalTextCapacity - 1.
std::string formatFatalText(int kind, const char* programName, const char* reportPath);

// Writes the caption and the text to standard error, closes `handle` (a descriptor, -1 for none)
// and ends the process with exit code 1 without running exit handlers. `unused` is ignored.
[[noreturn]] void fatalBox(int kind, int handle, const char* reportPath, const void* unused,
                           const char* caption, const char* programName);

// The type of the fatal-box entry that the report writer calls through.
using FatalBoxEntry = void (*)(int kind, int handle, const char* reportPath, const void* unused,
                               const char* caption, const char* programName);

} // namespace analysis::diagnostics
