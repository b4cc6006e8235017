/*
 * Holds the process's one state object and its hooks, and supplies the default hooks, among them
 * the system clock, text message boxes and a job runner that writes to the log. Both objects are
 * built on first use, inside Globals() and Hooks(), so callers do not depend on the order of
 * static initialisation across source files.
 */
#include "strandel/host/KSWSGlobals.h"

#include "strandel/host/RunLog.h"

#include "platform/console/Console.h"

#include <cstdio>
#include <ctime>

namespace strandel::host {

namespace {

class SystemClock : public Clock {
public:
  // Every line asks: the local time is worked out once a second.
  LocalTime Now() override {
    std::time_t t = std::time(nullptr);
    if (t != at_) {
      std::tm tm{};
      ::localtime_r(&t, &tm);
      // tm counts years from 1900 and months from 0, so 126 and 11 become 2026 and 12.
      now_ = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
      at_ = t;
    }
    return now_;
  }
  int32_t Tick() override {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    // Keeps the low 32 bits: 2147483648 ms comes out as -2147483648, which TickDifference allows
    // for.
    return static_cast<int32_t>(static_cast<uint32_t>(ms));
  }

private:
  std::time_t at_ = -1;
  LocalTime now_;
};

void textMessageBox(const std::string& text, int style, const std::string&) {
  std::string out = platform::console::terminalLines(text) + '\n';
  std::FILE* stream = style == MsgInformation ? stdout : stderr;
  std::fputs(out.c_str(), stream);
  std::fflush(stream);
}

// Until the job runner is built in, a job is only announced.
void announceJob(const std::string& jobName, const std::vector<std::string>& params) {
  LogRaw("Job:  " + jobName);
  for (size_t i = 0; i < params.size(); ++i)
    LogRaw("Prm" + std::to_string(i + 1) + ": " + params[i]);
  LogLine("*ERROR* This build of Strandel has no job runner; the job was not run");
}

HostHooks defaultHooks() {
  HostHooks h;
  h.clock = std::make_shared<SystemClock>();
  h.makeConsole = [] { return std::make_unique<platform::console::Console>(); };
  h.messageBox = textMessageBox;
  h.runJob = announceJob;
  h.showLauncher = [] { ShowSyntax(); };
  return h;
}

} // namespace

KSWSGlobals& Globals() {
  static KSWSGlobals globals;
  return globals;
}

HostHooks& Hooks() {
  static HostHooks hooks = defaultHooks();
  return hooks;
}

void ResetHost() {
  // Assigned in place: references from Globals() stay valid, while the files, console and slot
  // held before are released.
  Globals() = KSWSGlobals{};
  Hooks() = defaultHooks();
}

} // namespace strandel::host
