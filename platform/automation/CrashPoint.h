// Named points at which a test can make a process die as under kill -9: a process whose
// environment sets KESTRION_CRASH_AT to a point's name kills itself when it gets there. The
// points mark the moments between the durable steps of an operation (a copy written, a commit),
// so tests can show that every such moment leaves the files and databases consistent.
#pragma once

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace platform::automation {

// The point is read from the environment once per process.
inline void CrashPoint(const char* name) {
  static const char* const at = std::getenv("KESTRION_CRASH_AT");
  if (at && std::strcmp(at, name) == 0)
    std::raise(SIGKILL);
}

} // namespace platform::automation
