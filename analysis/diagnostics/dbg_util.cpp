#include "analysis/diagnostics/dbg_util.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <unistd.h>

namespace analysis::diagnostics {

namespace {

constexpr const char* kReportFileName = "CrashReport.txt";
constexpr const char* kSymbolServerMark = "symsrv*";
constexpr const char* kSymbolPathVariables[] = {"_NT_SYMBOL_PATH", "_NT_ALTERNATE_SYMBOL_PATH",
                                                "SYSTEMROOT"};
// Symbol status values after a successful set-up, and after a failed one.
constexpr std::int32_t kStatusReadyA = 1;
constexpr std::int32_t kStatusReadyB = 2;
constexpr std::int32_t kStatusFailed = -1;
// A real clock moves on within microseconds; the bound only keeps a stopped clock from hanging
// the library load.
constexpr int kClockTickReads = 1'000'000;

std::string makeLinePattern() {
  return "%02u " + std::string(86, '-');
}

// ticks * 10,000,000 / frequency without overflowing for large tick counts.
std::int64_t toFileTimeUnits(std::int64_t ticks, std::int64_t frequency) {
  return ticks / frequency * kFileTimeUnitsPerSecond +
         ticks % frequency * kFileTimeUnitsPerSecond / frequency;
}

} // namespace

ModuleValues& ModuleValues::thisModule() {
  static ModuleValues values;
  return values;
}

std::string processMutexName(unsigned processId) {
  char name[48];
  std::snprintf(name, sizeof name, "z__dbg_util__mutex_%05u", processId);
  return name;
}

dbg_util::dbg_util()
    : dbg_util(DiagnosticsPlatform::system(), ModuleValues::thisModule(),
               ProcessMutexes::instance(), static_cast<unsigned>(::getpid())) {}

dbg_util::dbg_util(const DiagnosticsPlatform& platform, ModuleValues& module,
                   ProcessMutexes& mutexes, unsigned processId)
    : mutexName_(processMutexName(processId)), value9_(&module.value9), entries_(&module.entries),
      presetValues_(&module.presetValues), clearedValues_(&module.clearedValues),
      lists_(&module.lists), zeroA_(&module.zeros[0]), value3_(&module.value3),
      reportPath_(&module.reportPath), zeroB_(&module.zeros[1]), zeroC_(&module.zeros[2]),
      fatalBoxEntry_(&module.fatalBoxEntry),
      userCount_(&module.userCount), zerosD_{&module.zeros[3], &module.zeros[4], &module.zeros[5],
                                             &module.zeros[6], &module.zeros[7]},
      symbolStatusA_(&module.symbolStatusA), symbolStatusB_(&module.symbolStatusB),
      value3C02_(&module.value3C02), zeroE_(&module.zeros[8]) {
  if ((*userCount_)++ == 0) {
    // Without a host path the buffer keeps what it held.
    if (std::optional<std::string> host = platform.hostProgramPath()) {
      PathBuffer& buffer = *reportPath_;
      std::size_t count = std::min(host->size(), buffer.size() - 1);
      host->copy(buffer.data(), count);
      buffer[count] = '\0';
      replaceFileName(buffer, kReportFileName);
    }
    initialiseSymbols(platform, mutexes);
    presetValues_->fill(kPresetValue);
    if (module.clearFlag) {
      clearedValues_->fill(0);
      module.clearFlag = 0;
    }
  }
  linePattern_ = makeLinePattern();
  setTimeBase(platform);
}

dbg_util::~dbg_util() {
  linePattern_.clear();
  linePattern_.shrink_to_fit();
  // The process keeps no symbol state of ours on ELF, so the last user has nothing to clean up
  // beyond giving the mutex back, which lets a library loaded later become the first again.
  --*userCount_;
  if (mutexRegistry_)
    mutexRegistry_->close(mutexName_);
}

void dbg_util::initialiseSymbols(const DiagnosticsPlatform& platform, ProcessMutexes& mutexes) {
  searchPath_ = ".";
  bool first = buildSearchPath(platform, mutexes);
  if (first) {
    bool ready = platform.initialiseSymbols(searchPath_);
    initialisedSymbols_ = ready;
    *symbolStatusA_ = ready ? kStatusReadyA : kStatusFailed;
    *symbolStatusB_ = ready ? kStatusReadyB : kStatusFailed;
  } else {
    *symbolStatusA_ = kStatusReadyA;
    *symbolStatusB_ = kStatusReadyB;
  }
}

bool dbg_util::buildSearchPath(const DiagnosticsPlatform& platform, ProcessMutexes& mutexes) {
  std::optional<std::string> host = platform.hostProgramPath();
  std::string_view hostFolder = host ? folderOf(*host) : std::string_view{};
  searchPath_ = hostFolder.empty() ? std::string(".") : std::string(hostFolder);

  if (!mutexes.create(mutexName_)) {
    loadOwnModuleSymbols(platform);
    return false;
  }
  mutexRegistry_ = &mutexes;

  for (const char* variable : kSymbolPathVariables) {
    std::optional<std::string> value = platform.environment(variable);
    // An empty or overlong value counts as unset; symbol-server entries are left to the server.
    if (!value || value->empty() || value->size() > kEnvironmentValueCapacity ||
        value->find(kSymbolServerMark) != std::string::npos)
      continue;
    searchPath_ += ';';
    searchPath_ += *value;
  }

  std::set<std::string> folders;
  for (const LoadedModule& module : platform.loadedModules()) {
    std::string_view folder = folderOf(module.path);
    // Loader entries without a file (the kernel's shared page) have no folder.
    if (!folder.empty())
      folders.emplace(folder);
  }
  for (const std::string& folder : folders) {
    searchPath_ += ';';
    searchPath_ += folder;
  }
  return true;
}

void dbg_util::loadOwnModuleSymbols(const DiagnosticsPlatform& platform) {
  auto address = reinterpret_cast<std::uintptr_t>(this);
  for (LoadedModule& module : platform.loadedModules()) {
    if (address < module.base || address - module.base > module.size)
      continue;
    ownModuleName_ = std::string(fileNameOf(module.path));
    ownModule_ = std::move(module);
    return;
  }
}

void dbg_util::setTimeBase(const DiagnosticsPlatform& platform) {
  std::int64_t frequency = platform.counterFrequency();
  if (frequency <= 0) {
    counterFrequency_ = localTimeOffset_ = utcTimeOffset_ = 0;
    return;
  }
  // Start at a fresh tick of the system clock so that the two clocks are read together.
  std::int64_t start = platform.systemFileTime();
  std::int64_t now = start;
  for (int read = 0; static_cast<std::uint32_t>(now) == static_cast<std::uint32_t>(start) &&
                     read < kClockTickReads;
       ++read)
    now = platform.systemFileTime();
  std::int64_t ticks = toFileTimeUnits(platform.counter(), frequency);
  std::int64_t local = platform.localFileTime(now);
  counterFrequency_ = frequency;
  localTimeOffset_ = local - ticks;
  utcTimeOffset_ = now - ticks;
}

} // namespace analysis::diagnostics
