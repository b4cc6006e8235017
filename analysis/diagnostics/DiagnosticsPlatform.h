// What the diagnostics object asks of the running process: the host program's path, the
// environment, the loaded modules, the symbol set-up and the clocks. The system() set reads the
// real process; tests give their own so that every rule can be checked without a particular host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace analysis::diagnostics {

// One loaded module: its file path and the address range its segments occupy.
struct LoadedModule {
  std::string path;
  std::uintptr_t base = 0;
  std::size_t size = 0;
};

struct DiagnosticsPlatform {
  // The host program's file path; nullopt when it cannot be read.
  std::function<std::optional<std::string>()> hostProgramPath;
  // An environment variable; nullopt when it is not set.
  std::function<std::optional<std::string>(const char* name)> environment;
  // The modules of the process, the main program first.
  std::function<std::vector<LoadedModule>()> loadedModules;
  // Prepares symbol look-up over the search path; false when that fails. ELF objects carry their
  // symbol tables, so the system version has nothing to prepare and succeeds.
  std::function<bool(const std::string& searchPath)> initialiseSymbols;
  // Ticks per second of the counter, 0 when there is no counter.
  std::function<std::int64_t()> counterFrequency;
  std::function<std::int64_t()> counter;
  // The system time and its local form, as file times: 100-ns units since 1601-01-01.
  std::function<std::int64_t()> systemFileTime;
  std::function<std::int64_t(std::int64_t fileTime)> localFileTime;

  static DiagnosticsPlatform system();
};

// The system's monotonic clock counts in file-time units.
inline constexpr std::int64_t kFileTimeUnitsPerSecond = 10'000'000;
// File time of the Unix epoch.
inline constexpr std::int64_t kUnixEpochFileTime = 116'444'736'000'000'000;

} // namespace analysis::diagnostics
