/*
 * Builds diagnostics objects over a settable fake process and reads back the paths, statuses,
 * offsets and role flags they end up with; the last test does the same over the real process. Two
 * pieces of state decide an object's role: the ProcessMutexes registry says whether it is the
 * first in the process, and the ModuleValues say whether it is the first in its module. Tests that
 * share one of these between objects are therefore about order of construction and destruction.
 * The fake process, values and registry are declared before the object, so that they are still
 * alive when it is destroyed.
 */
#include "analysis/diagnostics/dbg_util.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>

using namespace analysis::diagnostics;

namespace {

// A process as the diagnostics object sees it, every part settable.
struct FakeProcess {
  std::optional<std::string> host = "/opt/app/Host";
  std::map<std::string, std::string> environment;
  std::vector<LoadedModule> modules;
  // When false, the fake symbol set-up fails, though the attempt is still counted in symbolSetUps.
  bool symbolsReady = true;
  int symbolSetUps = 0;
  // At this rate one counter tick is one file-time unit, so ticks need no scaling.
  std::int64_t frequency = kFileTimeUnitsPerSecond;
  std::int64_t counter = 0;
  std::int64_t systemTime = 0;
  std::int64_t systemStep = 1;
  std::int64_t localShift = 0;

  // The callbacks capture this and read the fields when called. The FakeProcess must stay in place
  // as long as an object may use them, and a field changed between two builds affects the second.
  DiagnosticsPlatform platform() {
    DiagnosticsPlatform p;
    p.hostProgramPath = [this] { return host; };
    p.environment = [this](const char* name) -> std::optional<std::string> {
      auto it = environment.find(name);
      if (it == environment.end())
        return std::nullopt;
      return it->second;
    };
    p.loadedModules = [this] { return modules; };
    p.initialiseSymbols = [this](const std::string&) {
      ++symbolSetUps;
      return symbolsReady;
    };
    p.counterFrequency = [this] { return frequency; };
    p.counter = [this] { return counter; };
    // The clock moves before it is read: from 0 with step 1 the first call gives 1, the second 2.
    p.systemFileTime = [this] { return systemTime += systemStep; };
    p.localFileTime = [this](std::int64_t t) { return t + localShift; };
    return p;
  }
};

// A diagnostics object built in place, so that a fake module range can be laid around it.
class PlacedObject {
public:
  // The address is known before build runs, which lets a test place module ranges around an object
  // that does not exist yet.
  std::uintptr_t address() const { return reinterpret_cast<std::uintptr_t>(storage_); }
  dbg_util& build(FakeProcess& process, ModuleValues& values, ProcessMutexes& mutexes) {
    // Placement new does not allocate, so the destructor below has to end the object by hand. Call
    // build once per PlacedObject, because a second call would overwrite a living object without
    // destroying it.
    object_ = new (storage_) dbg_util(process.platform(), values, mutexes, 77);
    return *object_;
  }
  ~PlacedObject() {
    if (object_)
      object_->~dbg_util();
  }

private:
  alignas(dbg_util) std::byte storage_[sizeof(dbg_util)];
  dbg_util* object_ = nullptr;
};

std::unique_ptr<dbg_util> build(FakeProcess& process, ModuleValues& values,
                                ProcessMutexes& mutexes) {
  // The process number is 77 here and in PlacedObject, so objects given the same registry compete
  // for one mutex name.
  return std::make_unique<dbg_util>(process.platform(), values, mutexes, 77);
}

} // namespace

TEST(DbgUtil, ReportPathAndSearchPathStartFromTheHostProgram) {
  struct Case {
    std::optional<std::string> host;
    const char* reportPath;
    const char* searchPath;
  } cases[] = {
      {"D:\\App\\Host.exe", "D:\\App\\CrashReport.txt", "D:\\App\\"},
      {"/opt/kestrion/Bin/analysis-host", "/opt/kestrion/Bin/CrashReport.txt",
       "/opt/kestrion/Bin/"},
      // Unreadable: the buffer keeps what it held, the search path starts at ".".
      {std::nullopt, "kept", "."},
  };
  for (const Case& c : cases) {
    FakeProcess process;
    process.host = c.host;
    ModuleValues values;
    // This copy writes four characters and no terminator; the text ends there only because the
    // rest of the fresh buffer is empty.
    std::string("kept").copy(values.reportPath.data(), 4);
    ProcessMutexes mutexes;
    auto object = build(process, values, mutexes);
    EXPECT_EQ(object->reportPath(), c.reportPath);
    EXPECT_EQ(object->searchPath(), c.searchPath);
  }
}

TEST(DbgUtil, SearchPathAddsSetSymbolVariablesThenEachModuleFolderOnceInOrder) {
  // One character over the longest value that is accepted; the last case below shows that 260
  // still fits.
  const std::string longValue(261, 'v');
  // The expected strings fix the order: host folder, _NT_SYMBOL_PATH, _NT_ALTERNATE_SYMBOL_PATH,
  // SYSTEMROOT, module folders. The skipped values both contain "symsrv*", while "symsrv;srv*"
  // does not and is kept whole.
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    std::string expected;
  } cases[] = {
      {"none set", {}, "/opt/app/;/opt/app/;/usr/lib/"},
      {"all three in order",
       {{"SYSTEMROOT", "/sysroot"},
        {"_NT_ALTERNATE_SYMBOL_PATH", "/alt"},
        {"_NT_SYMBOL_PATH", "/sym"}},
       "/opt/app/;/sym;/alt;/sysroot;/opt/app/;/usr/lib/"},
      {"symbol server values skipped",
       {{"_NT_SYMBOL_PATH", "srv*symsrv*c:\\cache"},
        {"_NT_ALTERNATE_SYMBOL_PATH", "symsrv*x"},
        {"SYSTEMROOT", "/sysroot"}},
       "/opt/app/;/sysroot;/opt/app/;/usr/lib/"},
      {"mark is exact",
       {{"_NT_SYMBOL_PATH", "symsrv;srv*"}},
       "/opt/app/;symsrv;srv*;/opt/app/;/usr/lib/"},
      {"empty and overlong count as unset",
       {{"_NT_SYMBOL_PATH", ""}, {"_NT_ALTERNATE_SYMBOL_PATH", longValue}},
       "/opt/app/;/opt/app/;/usr/lib/"},
      {"260 characters fit",
       {{"SYSTEMROOT", std::string(260, 'r')}},
       "/opt/app/;" + std::string(260, 'r') + ";/opt/app/;/usr/lib/"},
  };
  for (const Case& c : cases) {
    FakeProcess process;
    process.environment = c.environment;
    // Five modules give two folders: /opt/app/ from the host and /usr/lib/ from libz. The vdso
    // entry has no folder and adds nothing, and the last two repeat /opt/app/. The host folder at
    // the start of the path does not count as a repeat, so /opt/app/ appears twice.
    process.modules = {{"/opt/app/Host", 0x1000, 0x100},
                       {"/usr/lib/libz.so", 0x2000, 0x100},
                       {"linux-vdso.so.1", 0x3000, 0x100},
                       {"/opt/app/libclarune.so", 0x4000, 0x100},
                       {"/opt/app/libplinthar.so", 0x5000, 0x100}};
    ModuleValues values;
    ProcessMutexes mutexes;
    auto object = build(process, values, mutexes);
    EXPECT_EQ(object->searchPath(), c.expected) << c.name;
    EXPECT_TRUE(object->initialisedSymbols()) << c.name;
  }
}

TEST(DbgUtil, FirstLibraryOfTheProcessHoldsTheMutexAndSetsUpSymbols) {
  FakeProcess process;
  ModuleValues values;
  ProcessMutexes mutexes;
  auto first = build(process, values, mutexes);
  EXPECT_TRUE(first->holdsProcessMutex());
  EXPECT_TRUE(mutexes.exists("z__dbg_util__mutex_00077"));
  EXPECT_TRUE(first->initialisedSymbols());
  EXPECT_EQ(process.symbolSetUps, 1);
  EXPECT_EQ(first->symbolStatusA(), 1);
  EXPECT_EQ(first->symbolStatusB(), 2);
  EXPECT_FALSE(first->ownModule());
  // Destroying the holder must release the name, or no later library could become first.
  first.reset();
  EXPECT_FALSE(mutexes.exists("z__dbg_util__mutex_00077"));
}

TEST(DbgUtil, FailedSymbolSetUpGivesMinusOneStatusesAndStillHoldsTheMutex) {
  FakeProcess process;
  process.symbolsReady = false;
  ModuleValues values;
  ProcessMutexes mutexes;
  auto first = build(process, values, mutexes);
  // The process role depends on the mutex alone, so a failed symbol set-up does not pass it to the
  // next library.
  EXPECT_TRUE(first->holdsProcessMutex());
  EXPECT_FALSE(first->initialisedSymbols());
  EXPECT_EQ(first->symbolStatusA(), -1);
  EXPECT_EQ(first->symbolStatusB(), -1);
}

TEST(DbgUtil, LaterLibraryHoldsNoMutexAndRecordsOnlyTheModuleAroundIt) {
  FakeProcess process;
  ProcessMutexes mutexes;
  ModuleValues firstValues;
  // This object stays alive through the test and keeps the mutex, which makes the next one a later
  // library. Separate ModuleValues make the two count as different modules.
  auto first = build(process, firstValues, mutexes);

  PlacedObject placed;
  // before.so ends at at - 100 and misses the object. libplinthar.so ends at exactly at and
  // after.so begins there, so both ranges hold the address and the one listed earlier is taken.
  std::uintptr_t at = placed.address();
  // The range includes both of its ends: the module ending exactly at the object holds it.
  process.modules = {{"/opt/app/Host", 0x1000, 0x100},
                     {"/plugins/before.so", at - 300, 200},
                     {"/plugins/libplinthar.so", at - 64, 64},
                     {"/plugins/after.so", at, 64}};
  // Set only to show that it is ignored: the later library's search path stays at the host folder.
  process.environment = {{"SYSTEMROOT", "/sysroot"}};
  ModuleValues laterValues;
  dbg_util& later = placed.build(process, laterValues, mutexes);

  EXPECT_FALSE(later.holdsProcessMutex());
  EXPECT_FALSE(later.initialisedSymbols());
  EXPECT_EQ(process.symbolSetUps, 1);
  // The later library reports the success statuses although it made no set-up call of its own.
  EXPECT_EQ(later.symbolStatusA(), 1);
  EXPECT_EQ(later.symbolStatusB(), 2);
  EXPECT_EQ(later.searchPath(), "/opt/app/");
  ASSERT_TRUE(later.ownModule());
  EXPECT_EQ(later.ownModule()->path, "/plugins/libplinthar.so");
  EXPECT_EQ(later.ownModule()->base, at - 64);
  EXPECT_EQ(later.ownModuleName(), "libplinthar.so");
  EXPECT_EQ(later.reportPath(), "/opt/app/CrashReport.txt");
  EXPECT_TRUE(mutexes.exists("z__dbg_util__mutex_00077"));
}

TEST(DbgUtil, WhenTheFirstLibraryIsGoneTheNextOneIsFirstAgain) {
  FakeProcess process;
  ProcessMutexes mutexes;
  ModuleValues firstValues, secondValues, thirdValues;
  auto first = build(process, firstValues, mutexes);
  auto second = build(process, secondValues, mutexes);
  first.reset();
  // The role is settled at construction; releasing the mutex does not promote an object that
  // already exists.
  EXPECT_FALSE(second->holdsProcessMutex());
  auto third = build(process, thirdValues, mutexes);
  EXPECT_TRUE(third->holdsProcessMutex());
  // One set-up by the first object and one by the third, none by the second.
  EXPECT_EQ(process.symbolSetUps, 2);
}

TEST(DbgUtil, OnlyTheFirstObjectOfAModuleDoesTheOncePerModuleWork) {
  FakeProcess process;
  ProcessMutexes mutexes;
  ModuleValues values;
  // A non-zero filling makes the clearing visible.
  values.clearedValues.fill(7);
  auto first = build(process, values, mutexes);
  EXPECT_EQ(values.userCount, 1u);
  EXPECT_EQ(values.presetValues,
            (std::array<std::uint32_t, 10>{kPresetValue, kPresetValue, kPresetValue, kPresetValue,
                                           kPresetValue, kPresetValue, kPresetValue, kPresetValue,
                                           kPresetValue, kPresetValue}));
  EXPECT_EQ(values.clearedValues, (std::array<std::uint32_t, 10>{}));
  EXPECT_EQ(values.clearFlag, 0);

  // The second object shares the module values, so the new host must not reach the report path
  // yet.
  process.host = "/elsewhere/Other";
  values.clearedValues.fill(7);
  auto second = build(process, values, mutexes);
  EXPECT_EQ(values.userCount, 2u);
  EXPECT_EQ(second->reportPath(), "/opt/app/CrashReport.txt");
  EXPECT_FALSE(second->holdsProcessMutex());
  EXPECT_EQ(process.symbolSetUps, 1);
  second.reset();
  first.reset();
  EXPECT_EQ(values.userCount, 0u);

  // A new first object redoes the report path and presets; the clearing happened once per load.
  values.presetValues.fill(0);
  // The user count is back at 0, so this object counts as first and reads the changed host. The
  // clear flag is still 0, so the sevens stay.
  auto again = build(process, values, mutexes);
  EXPECT_EQ(again->reportPath(), "/elsewhere/CrashReport.txt");
  EXPECT_EQ(values.presetValues[9], kPresetValue);
  EXPECT_EQ(values.clearedValues[0], 7u);
}

TEST(DbgUtil, ModuleValuesStartAsTheReportWriterExpects) {
  ModuleValues values;
  EXPECT_EQ(values.value9, 9u);
  EXPECT_EQ(values.value3, 3u);
  EXPECT_EQ(values.value3C02, 0x3C02u);
  EXPECT_EQ(values.zeros, (std::array<std::uint32_t, 9>{}));
  EXPECT_EQ(values.symbolStatusA, -1);
  EXPECT_EQ(values.symbolStatusB, -1);
  EXPECT_EQ(values.clearFlag, 1);
  EXPECT_EQ(values.fatalBoxEntry, &fatalBox);
  // Repeated calls must give the same object, since the user count and report path are shared
  // through it.
  EXPECT_EQ(&ModuleValues::thisModule(), &ModuleValues::thisModule());
}

TEST(DbgUtil, LinePatternAndMutexName) {
  FakeProcess process;
  ModuleValues values;
  ProcessMutexes mutexes;
  auto object = build(process, values, mutexes);
  EXPECT_EQ(object->linePattern(), "%02u " + std::string(86, '-'));
  // Five digits is a minimum width: 42 is padded, while 1234567 keeps its seven digits.
  EXPECT_EQ(processMutexName(42), "z__dbg_util__mutex_00042");
  EXPECT_EQ(processMutexName(1234567), "z__dbg_util__mutex_1234567");
}

TEST(DbgUtil, TimeBaseTurnsCounterTicksIntoFileTimes) {
  constexpr std::int64_t hour = 3600 * kFileTimeUnitsPerSecond;
  // 2,592,000 seconds make 2.592e15 ticks; multiplied by 10,000,000 that is 2.592e22, beyond the
  // 9.22e18 or so of a signed 64-bit integer. The expected offset divides by 100 instead, as one
  // file-time unit is 100 ns.
  constexpr std::int64_t thirtyDaysNs = 30LL * 24 * 3600 * 1'000'000'000;
  struct Case {
    const char* name;
    std::int64_t frequency;
    std::int64_t counter;
    std::int64_t systemStep;
    std::int64_t frequencyOut, localOffset, utcOffset;
  } cases[] = {
      // The system clock is read until its low part moves: start 0, then 1 (step 1).
      {"file-time counter", kFileTimeUnitsPerSecond, 500, 1, kFileTimeUnitsPerSecond,
       2 + hour - 500, 2 - 500},
      // Thirty days of nanosecond ticks times 10,000,000 would not fit in 64 bits.
      {"nanosecond counter after thirty days", 1'000'000'000, thirtyDaysNs, 1, 1'000'000'000,
       2 + hour - thirtyDaysNs / 100, 2 - thirtyDaysNs / 100},
      {"no counter", 0, 500, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    FakeProcess process;
    process.frequency = c.frequency;
    process.counter = c.counter;
    process.systemStep = c.systemStep;
    // Local time runs one hour ahead, so the local and UTC offsets must differ by exactly that
    // hour.
    process.localShift = hour;
    ModuleValues values;
    ProcessMutexes mutexes;
    auto object = build(process, values, mutexes);
    EXPECT_EQ(object->counterFrequency(), c.frequencyOut) << c.name;
    EXPECT_EQ(object->localTimeOffset(), c.localOffset) << c.name;
    EXPECT_EQ(object->utcTimeOffset(), c.utcOffset) << c.name;
  }
}

TEST(DbgUtil, StoppedSystemClockDoesNotHangTheLoad) {
  FakeProcess process;
  // Steps of 2^32 leave the low 32 bits unchanged, so waiting for them to move would never end.
  // Construction has to give up by itself.
  process.systemStep = std::int64_t{1} << 32;
  ModuleValues values;
  ProcessMutexes mutexes;
  auto object = build(process, values, mutexes);
  EXPECT_EQ(object->counterFrequency(), kFileTimeUnitsPerSecond);
}

TEST(DbgUtil, RealProcessGivesReportPathBesideTheProgramAndACurrentTimeBase) {
  ModuleValues values;
  ProcessMutexes mutexes;
  dbg_util object(DiagnosticsPlatform::system(), values, mutexes,
                  static_cast<unsigned>(::getpid()));
  // readlink writes no terminator; the zeroed array and the size less one provide it.
  char exe[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  std::string folder(folderOf(exe));
  EXPECT_EQ(object.reportPath(), folder + "CrashReport.txt");
  // rfind with position 0 matches only at the start, so this is a prefix test. The next check
  // finds the folder again after a semicolon, as a module folder.
  EXPECT_EQ(object.searchPath().rfind(folder + ";", 0), 0u) << object.searchPath();
  EXPECT_NE(object.searchPath().find(";" + folder), std::string::npos);
  EXPECT_TRUE(object.holdsProcessMutex());

  ASSERT_EQ(object.counterFrequency(), kFileTimeUnitsPerSecond);
  timespec now{}, mono{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  ::clock_gettime(CLOCK_MONOTONIC, &mono);
  // Nanoseconds divided by 100 give file-time units, and the constant moves the start from the
  // Unix epoch to that of file times.
  std::int64_t fileTimeNow =
      now.tv_sec * kFileTimeUnitsPerSecond + now.tv_nsec / 100 + kUnixEpochFileTime;
  std::int64_t ticks = mono.tv_sec * kFileTimeUnitsPerSecond + mono.tv_nsec / 100;
  // Offset plus current ticks should give the current time. Two seconds of slack cover the delay
  // between construction and these clock readings.
  EXPECT_NEAR(static_cast<double>(object.utcTimeOffset() + ticks), static_cast<double>(fileTimeNow),
              2.0 * kFileTimeUnitsPerSecond);
}
