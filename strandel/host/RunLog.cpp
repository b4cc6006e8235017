// The run log and its sinks. See RunLog.h.
#include "strandel/host/RunLog.h"

#include "strandel/host/Journal.h"
#include "strandel/host/KSWSGlobals.h"
#include "strandel/host/RequestService.h"
#include "strandel/host/ServiceHelpers.h"

#include "platform/automation/KsError.h"
#include "platform/automation/Variant.h"
#include "platform/console/Console.h"
#include "suite/services/ProductEnvironment.h"
#include "suite/services/StringUtility.h"

#include <algorithm>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace strandel::host {

using platform::automation::KsError;

const char* const SyntaxText = "Strandel  [JobFilename  [{CON | LogFilename}  [ParameterList]]]";

namespace {

constexpr uint16_t AttrNormal = 7;
constexpr uint16_t AttrNote = 10;
constexpr uint16_t AttrCommand = 15;

std::string two(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

void setAttr(uint16_t attribute) {
  if (auto& console = Globals().LogConsole)
    console->Attr(attribute);
}

// Every line break of a text as CR LF: a bare CR (message texts have them) would make the text
// after it overwrite the line on a terminal.
std::string logLineEnds(const std::string& text) {
  if (text.find_first_of("\r\n") == std::string::npos)
    return text;
  std::string lines = platform::console::terminalLines(text), out;
  for (char c : lines) {
    if (c == '\n')
      out += '\r';
    out += c;
  }
  return out;
}

// The line is its prefix and its text. A text without line breaks goes to the file in one write
// with its prefix, without joining them; the console and the broadcast take the joined line.
void writeSinks(std::string_view prefix, std::string_view text) {
  // A plain loop: find_first_of would call memchr once for every character of the line.
  const bool plain =
      std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; });
  if (auto& pump = Hooks().pumpEvents)
    pump();
  auto& g = Globals();
  std::string line;
  if (!plain || g.LogConsole || g.LogMessenger) {
    line.reserve(prefix.size() + text.size());
    line.append(prefix).append(text);
    if (!plain)
      line = logLineEnds(line);
  }
  if (g.LogFile) {
    if (plain)
      g.LogFile->WriteLine(prefix, text);
    else
      g.LogFile->WriteLine(line);
  }
  if (g.LogConsole)
    g.LogConsole->Stream(line);
  if (g.LogMessenger) {
    try {
      g.LogMessenger->Post(line);
    } catch (const KsError&) {
      // The log broadcast is best effort: a listener's trouble never fails the line that logged.
    }
  }
}

bool isConsoleTarget(const std::string& target) {
  return target.empty() || platform::automation::equalsIgnoreCase(target, "con");
}

} // namespace

double Today() {
  LocalTime now = Hooks().clock->Now();
  return platform::automation::makeDate(now.year, now.month, now.day);
}

std::string ShortDateText() {
  LocalTime now = Hooks().clock->Now();
  return std::to_string(now.year) + "-" + two(now.month) + "-" + two(now.day);
}

std::string LogPrefix(bool withTime) {
  const bool metering = Globals().MeteringOn;
  if (!withTime)
    return metering ? std::string(10, ' ') + "\t" + std::string(9, ' ') : std::string(9, ' ');
  LocalTime now = Hooks().clock->Now();
  // The text of the time is made once for each second that lines are logged in.
  static thread_local int stampedAt = -1;
  static thread_local std::string stamp;
  const int second = (now.hour * 60 + now.minute) * 60 + now.second;
  if (second != stampedAt) {
    stamp = two(now.hour) + ":" + two(now.minute) + ":" + two(now.second) + " ";
    stampedAt = second;
  }
  if (!metering)
    return stamp;
  const std::string& time = stamp;
  std::string tick =
      suite::services::StringUtility::PadText(std::to_string(Hooks().clock->Tick()), 1, 13);
  return tick + "\t" + time;
}

void LogRaw(std::string_view text) {
  writeSinks({}, text);
}

void LogNote(std::string_view text) {
  setAttr(AttrNote);
  writeSinks(LogPrefix(false), text);
  JournalText(text);
  setAttr(AttrNormal);
}

void LogLine(std::string_view text) {
  auto& g = Globals();
  double today = Today();
  if (today != g.LastLogDate) {
    g.LastLogDate = today;
    LogNote("Date: " + ShortDateText());
  }
  writeSinks(LogPrefix(true), text);
  PollRequests("");
}

void LogCommand(std::string_view text) {
  setAttr(AttrCommand);
  try {
    LogLine(text);
  } catch (...) {
    // A stop raised by the line's poll still leaves the colour and the journal right.
    setAttr(AttrNormal);
    JournalCommand(text);
    throw;
  }
  setAttr(AttrNormal);
  JournalCommand(text);
}

void OpenLog(const std::string& target) {
  auto& g = Globals();
  g.LastLogDate = Today();
  if (!isConsoleTarget(target)) {
    std::string warning = "Log filename is missing or invalid: '" + target + "'";
    if (target.find('=') != std::string::npos) {
      if (StartNotifier(warning) == 0)
        throw KsError(platform::automation::err::MailSlot, "Create Log", warning);
    }
    try {
      EnsureFileFolder(target);
      g.LogFile = TextFile::open(target, TextFile::Mode::Create, "Create Log");
      return;
    } catch (const std::exception&) {
      g.LogFile.reset();
      std::string message = "Wrong log filename '" + target + "'";
      if (StartNotifier(message) == 0)
        Hooks().messageBox(message, MsgExclamation, "Strandel");
      OpenLog("con");
      LogLine(message);
      return;
    }
  }
  if (!g.LogConsole) {
    g.LogConsole = Hooks().makeConsole();
    g.LogConsole->Title("Strandel");
    g.LogConsole->SetHandler();
  }
}

void CloseConsole() {
  Globals().LogConsole.reset();
}

void CloseLog() {
  auto& g = Globals();
  g.LogConsole.reset();
  g.LogFile.reset();
  g.LogMessenger.reset();
  CloseJournal();
}

void OpenLogBroadcast() {
  auto& g = Globals();
  if (g.LogMessenger)
    return;
  auto messenger = std::make_unique<platform::mailslot::Messenger>();
  // Stored only once it is open, so later lines never post through a messenger that failed.
  messenger->AssignTo("*", "Strandel\\Log\\" + ComputerName());
  g.LogMessenger = std::move(messenger);
}

int32_t StartNotifier(const std::string& message) {
  std::string program =
      (suite::services::ProductEnvironment::ProductHome() / "Bin" / "Skelvion").string();
  if (::access(program.c_str(), X_OK) != 0)
    return 0;
  std::string name = "Strandel";
  std::string msg = message;
  char* argv[] = {program.data(), name.data(), msg.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
    return 0;
  // The notifier runs on its own; a small waiter reaps it so it leaves no zombie.
  try {
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  } catch (const std::system_error&) {
  }
  return static_cast<int32_t>(pid);
}

void ShowSyntax() {
  Hooks().messageBox(std::string("Command line syntax:\r\n\r\n") + SyntaxText, MsgInformation,
                     "Strandel");
}

} // namespace strandel::host
