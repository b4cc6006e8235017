/*
 * Fills a table of callables with functions that read the running process through Linux and POSIX
 * calls. The module walk hands its result vector through the loader's callback pointer and reuses
 * the program-path reader for the unnamed main program. Both clocks pass through the same
 * conversion to 100-ns units, but only the real-time clock is shifted to the file-time epoch, so
 * counter values serve for differences and not as dates.
 */
#include "analysis/diagnostics/DiagnosticsPlatform.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <link.h>
#include <unistd.h>

namespace analysis::diagnostics {

namespace {

std::optional<std::string> readHostProgramPath() {
  std::string path(4096, '\0');
  ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  // readlink adds no terminating zero and cuts silently, so a length equal to the buffer size may
  // be a cut path and counts as a failure.
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size())
    return std::nullopt;
  path.resize(static_cast<std::size_t>(length));
  return path;
}

std::optional<std::string> readEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (!value)
    return std::nullopt;
  return std::string(value);
}

int addModule(dl_phdr_info* info, std::size_t, void* data) {
  auto& modules = *static_cast<std::vector<LoadedModule>*>(data);
  std::uintptr_t low = UINTPTR_MAX;
  std::uintptr_t high = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD)
      continue;
    low = std::min<std::uintptr_t>(low, segment.p_vaddr);
    high = std::max<std::uintptr_t>(high, segment.p_vaddr + segment.p_memsz);
  }
  // Without a loadable segment low is still UINTPTR_MAX and high 0, so the entry is dropped;
  // returning 0 lets the walk go on.
  if (low >= high)
    return 0;
  LoadedModule module;
  module.path = info->dlpi_name ? info->dlpi_name : "";
  // Segment addresses are relative to dlpi_addr: with 0x7000 there, segments 0x1000-0x1800 and
  // 0x3000-0x3400 give base 0x8000 and size 0x2400, the gap included.
  module.base = info->dlpi_addr + low;
  module.size = high - low;
  modules.push_back(std::move(module));
  return 0;
}

std::vector<LoadedModule> enumerateLoadedModules() {
  std::vector<LoadedModule> modules;
  ::dl_iterate_phdr(&addModule, &modules);
  // The loader names the main program with an empty text.
  if (!modules.empty() && modules.front().path.empty())
    modules.front().path = readHostProgramPath().value_or("");
  return modules;
}

std::int64_t fileTimeUnits(const timespec& ts) {
  // For example, 2 s and 350 ns give 20,000,003 units; what is left below 100 ns is dropped.
  return static_cast<std::int64_t>(ts.tv_sec) * kFileTimeUnitsPerSecond + ts.tv_nsec / 100;
}

} // namespace

DiagnosticsPlatform DiagnosticsPlatform::system() {
  DiagnosticsPlatform p;
  p.hostProgramPath = &readHostProgramPath;
  p.environment = &readEnvironment;
  p.loadedModules = &enumerateLoadedModules;
  p.initialiseSymbols = [](const std::string&) { return true; };
  p.counterFrequency = [] {
    timespec resolution{};
    return ::clock_getres(CLOCK_MONOTONIC, &resolution) == 0 ? kFileTimeUnitsPerSecond : 0;
  };
  p.counter = [] {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return fileTimeUnits(now);
  };
  p.systemFileTime = [] {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return fileTimeUnits(now) + kUnixEpochFileTime;
  };
  p.localFileTime = [](std::int64_t fileTime) {
    std::time_t seconds =
        static_cast<std::time_t>((fileTime - kUnixEpochFileTime) / kFileTimeUnitsPerSecond);
    std::tm local{};
    if (!::localtime_r(&seconds, &local))
      return fileTime;
    // tm_gmtoff counts seconds east of UTC, so one hour east adds 36,000,000,000 units. Adding to
    // fileTime itself keeps its part below a second.
    return fileTime + static_cast<std::int64_t>(local.tm_gmtoff) * kFileTimeUnitsPerSecond;
  };
  return p;
}

} // namespace analysis::diagnostics
