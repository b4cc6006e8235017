// The job host's process-wide state, one instance per process, and the few things the host reaches
// through interfaces so that tests and later parts can put their own in: the clock, the console
// factory, the tray notice, message boxes, the job runner, the launcher window and the window
// event pump.
#pragma once

#include "platform/automation/Dispatch.h"
#include "platform/console/Console.h"
#include "platform/mailslot/MailSlot.h"
#include "strandel/host/TextFile.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace strandel::host {

// What the request poll needs of the current workspace. The workspace object implements it.
class HostWorkspace {
public:
  virtual ~HostWorkspace() = default;
  virtual const std::string& WorkspaceDir() const = 0;
  virtual std::string WorkspaceName() const = 0;
};

struct LocalTime {
  int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

class Clock {
public:
  virtual ~Clock() = default;
  virtual LocalTime Now() = 0;
  // Milliseconds since the system started, as a signed 32-bit number (it wraps).
  virtual int32_t Tick() = 0;
};

// The milliseconds from one tick to a later one, right across a wrap of the tick.
inline int32_t TickDifference(int32_t start, int32_t end) {
  return static_cast<int32_t>(static_cast<uint32_t>(end) - static_cast<uint32_t>(start));
}

// The one-word notice the request service shows when a stop arrives ("Stopped", "Stop.flg").
class TrayNotice {
public:
  virtual ~TrayNotice() = default;
  virtual void Show(const std::string& word) = 0;
};

struct KSWSGlobals {
  // Paths are handled with std::filesystem, so no file-system object is kept.
  std::unique_ptr<TextFile> LogFile;
  std::unique_ptr<platform::console::Console> LogConsole;
  std::unique_ptr<platform::mailslot::Messenger> LogMessenger;
  double LastLogDate = 0; // automation date of the last date line (whole days)
  bool MeteringOn = false;
  std::unique_ptr<TextFile> MeteringFile;
  std::string MeteringLetters;
  bool MeteringMemory = false;
  std::unique_ptr<TextFile> JournalFile;
  std::vector<std::string> JournalStack;
  bool StopRequested = false;
  std::unique_ptr<platform::mailslot::MailSlot> CmdSlot;
  std::shared_ptr<HostWorkspace> CurrentWorkspace;
  platform::automation::DispatchPtr ScriptEngine;
  bool ServingRequests = false; // the request service's re-entrancy guard
};

KSWSGlobals& Globals();

// Message box styles used by the host.
constexpr int MsgInformation = 64;
constexpr int MsgExclamation = 48;

struct HostHooks {
  using MessageBoxFn =
      std::function<void(const std::string& text, int style, const std::string& caption)>;
  using RunJobFn =
      std::function<void(const std::string& jobName, const std::vector<std::string>& params)>;
  using ShowLauncherFn = std::function<void()>;
  using ConsoleFactory = std::function<std::unique_ptr<platform::console::Console>()>;
  using PumpFn = std::function<void()>;

  std::shared_ptr<Clock> clock;
  ConsoleFactory makeConsole;
  std::shared_ptr<TrayNotice> tray; // none: the notice is not shown
  MessageBoxFn messageBox;
  RunJobFn runJob;
  ShowLauncherFn showLauncher;
  // Called at every log line and poll, so that open windows stay responsive while a job runs on
  // the one thread; none: nothing to pump.
  PumpFn pumpEvents;
  // Removes a Stop.flg that was seen; none: the file is deleted. It may raise (tests).
  std::function<void(const std::filesystem::path&)> removeStopFile;
};

// The process's hooks, with the defaults: the system clock, the console on standard output, no tray
// notice, message boxes as text (information on standard output, others on standard error), a job
// runner that only logs what it would run and, for the launcher, the syntax text.
HostHooks& Hooks();

// Back to the state at process start (tests).
void ResetHost();

} // namespace strandel::host
