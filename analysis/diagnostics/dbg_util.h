// The diagnostics object of an analysis library.
//
// Each analysis plug-in declares one static dbg_util, built when the library is loaded and
// destroyed when it is unloaded. It prepares what a crash report needs: the report path beside the
// host program, the symbol search path (host folder, the symbol-path variables, every loaded
// module's folder), the time base that turns counter ticks into file times, and the fatal box. The
// first library of a process claims the per-process mutex and sets up symbol look-up; libraries
// loaded later only record their own module. The module-level values gathered for the report
// writer live once per library (this code is linked statically into each one, with hidden symbols).
#pragma once

#include "analysis/diagnostics/DiagnosticPaths.h"
#include "analysis/diagnostics/DiagnosticsPlatform.h"
#include "analysis/diagnostics/FatalBox.h"
#include "analysis/diagnostics/ProcessMutexes.h"

#include <array>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <vector>

namespace analysis::diagnostics {

// The values one library keeps for the report writer, with their start values.
struct ModuleValues {
  PathBuffer reportPath{};
  std::uint32_t userCount = 0;
  std::uint8_t clearFlag = 1;
  std::vector<std::uint32_t> entries;
  std::array<std::list<std::uint32_t>, 10> lists;
  std::array<std::uint32_t, 10> presetValues{};
  std::array<std::uint32_t, 10> clearedValues{};
  std::int32_t symbolStatusA = -1;
  std::int32_t symbolStatusB = -1;
  FatalBoxEntry fatalBoxEntry = &fatalBox;
  std::uint32_t value9 = 9;
  std::uint32_t value3 = 3;
  std::uint32_t value3C02 = 0x3C02;
  std::array<std::uint32_t, 9> zeros{};

  // This library's set, made at the first use (the first dbg_util of the library) and released
  // when the library is unloaded.
  static ModuleValues& thisModule();
};

// The value that the first object of a library writes into each of the preset values.
inline constexpr std::uint32_t kPresetValue = 0x00410009;
// Environment values longer than this are not read (they do not fit the path buffer).
inline constexpr std::size_t kEnvironmentValueCapacity = 260;

// "z__dbg_util__mutex_<pid>", the pid with at least five digits.
std::string processMutexName(unsigned processId);

class dbg_util {
public:
  // The library's own values, the real process and its registry of process mutexes.
  dbg_util();
  dbg_util(const DiagnosticsPlatform& platform, ModuleValues& module, ProcessMutexes& mutexes,
           unsigned processId);
  ~dbg_util();
  dbg_util(const dbg_util&) = delete;
  dbg_util& operator=(const dbg_util&) = delete;

  // True when this object created the per-process mutex (the first library of the process).
  bool holdsProcessMutex() const { return mutexRegistry_ != nullptr; }
  // True when this object set up symbol look-up for the process.
  bool initialisedSymbols() const { return initialisedSymbols_; }
  // The search path this object built; a later library of the process stops after the host
  // folder, because the first one has set up look-up already.
  const std::string& searchPath() const { return searchPath_; }
  // The module whose symbols a later library recorded: the one holding this object.
  const std::optional<LoadedModule>& ownModule() const { return ownModule_; }
  const std::string& ownModuleName() const { return ownModuleName_; }

  std::string_view reportPath() const { return pathText(*reportPath_); }
  std::int32_t symbolStatusA() const { return *symbolStatusA_; }
  std::int32_t symbolStatusB() const { return *symbolStatusB_; }
  std::int64_t counterFrequency() const { return counterFrequency_; }
  std::int64_t localTimeOffset() const { return localTimeOffset_; }
  std::int64_t utcTimeOffset() const { return utcTimeOffset_; }
  const std::string& linePattern() const { return linePattern_; }
  FatalBoxEntry fatalBoxEntry() const { return *fatalBoxEntry_; }

private:
  void initialiseSymbols(const DiagnosticsPlatform& platform, ProcessMutexes& mutexes);
  // True when this object is the first of the process (it created the mutex).
  bool buildSearchPath(const DiagnosticsPlatform& platform, ProcessMutexes& mutexes);
  void loadOwnModuleSymbols(const DiagnosticsPlatform& platform);
  void setTimeBase(const DiagnosticsPlatform& platform);

  // The per-process mutex: set only in the object that created it.
  ProcessMutexes* mutexRegistry_ = nullptr;
  std::string mutexName_;
  // Pointers to the library's values, in the order the report writer reads them.
  std::uint32_t* value9_;
  std::vector<std::uint32_t>* entries_;
  std::array<std::uint32_t, 10>* presetValues_;
  std::array<std::uint32_t, 10>* clearedValues_;
  std::array<std::list<std::uint32_t>, 10>* lists_;
  std::uint32_t* zeroA_;
  std::uint32_t* value3_;
  PathBuffer* reportPath_;
  std::uint32_t* zeroB_;
  std::uint32_t* zeroC_;
  FatalBoxEntry* fatalBoxEntry_;
  std::int64_t counterFrequency_ = 0;
  std::int64_t localTimeOffset_ = 0;
  std::int64_t utcTimeOffset_ = 0;
  std::uint32_t* userCount_;
  std::array<std::uint32_t*, 5> zerosD_;
  std::int32_t* symbolStatusA_;
  std::int32_t* symbolStatusB_;
  std::uint32_t* value3C02_;
  std::uint32_t* zeroE_;
  std::string linePattern_;

  std::string searchPath_;
  bool initialisedSymbols_ = false;
  std::optional<LoadedModule> ownModule_;
  std::string ownModuleName_;
};

} // namespace analysis::diagnostics
