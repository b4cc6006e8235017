/*
 * Polls the command slot, the console hang-up and the stop file, and turns what it finds into log
 * lines, broadcasts and the shared StopRequested flag. PollRequests pumps events and calls
 * ServeRequests, which parses each waiting message and acts on it. LogLine polls as well, so
 * serving can be entered from within itself; the ServingRequests flag makes the inner call return
 * at once. A stop sets StopRequested first and raises its error only when serving is over.
 */
#include "strandel/host/RequestService.h"

#include "strandel/host/KSWSGlobals.h"
#include "strandel/host/RunLog.h"
#include "strandel/host/ServiceHelpers.h"

#include "platform/automation/KsError.h"
#include "platform/console/Console.h"
#include "platform/mailslot/FolderWatch.h"
#include "suite/services/FileServices.h"

#include <cstdio>
#include <filesystem>
#include <vector>

namespace strandel::host {

using platform::automation::KsError;

namespace {

// Clears the guard on every way out of the poll, so a failing read does not end request service.
struct ServingGuard {
  bool& flag;
  explicit ServingGuard(bool& f) : flag(f) { flag = true; }
  ~ServingGuard() { flag = false; }
};

std::string workspaceName() {
  auto& ws = Globals().CurrentWorkspace;
  return ws ? ws->WorkspaceName() : std::string();
}

void showTray(const std::string& word) {
  if (auto& tray = Hooks().tray)
    tray->Show(word);
}

void serveMessage(const std::string& message) {
  auto& g = Globals();
  Request r = ParseRequest(message);
  // Both names come out of the message, so only their escaped copies go into log lines and
  // broadcasts.
  const std::string user = EscapeControl(r.user);
  const std::string computer = EscapeControl(r.computer);
  switch (r.kind) {
  case Request::Kind::Wrong:
    LogLine("*ERROR* Wrong request: " + EscapeControl(message));
    break;
  case Request::Kind::Unknown:
    LogLine("Unknown request has been received: " + EscapeControl(message));
    break;
  case Request::Kind::Stop:
    // The flag first: whatever fails below, the stop holds.
    g.StopRequested = true;
    // LogLine polls again, but that poll finds StopRequested set and returns without raising, so
    // the broadcast and the tray still get their turn.
    LogLine("STOP request has been received from " + computer + ", sent by " + user);
    Broadcast("Strandel on computer " + ComputerName() + " has been stopped by " + user + " from " +
              computer);
    showTray("Stopped");
    break;
  case Request::Kind::Con:
    OpenLog("con");
    LogRaw("ZVP Strandel. " + VersionCaption() + "  (build " + CurrentBuildText() + ")");
    LogLine("Console has been requested by " + user + " from " + computer);
    LogRaw("Workspace '" + workspaceName() + "'");
    break;
  case Request::Kind::ConOff:
    CloseConsole();
    break;
  case Request::Kind::Poll:
    Broadcast("Strandel is running on computer " + ComputerName() +
              ". Workspace: " + workspaceName());
    break;
  case Request::Kind::Log:
    try {
      OpenLogBroadcast();
    } catch (const KsError& e) {
      // The requester asked for copies of the log; the job goes on without them.
      LogLine("*ERROR* " + e.description());
    }
    break;
  }
}

std::function<void()>& heldLines() {
  // One slot for the whole process: HoldLines fills it and finishHeldLines empties it.
  static std::function<void()> finish;
  return finish;
}

// Finishes the work whose lines wait, before the poll writes lines of its own.
void finishHeldLines() {
  std::function<void()> finish = std::move(heldLines());
  // A moved-from std::function is left in an unspecified state, so the slot is emptied explicitly
  // before the finish can log, poll or hold something new.
  heldLines() = nullptr;
  if (finish)
    finish();
}

void lookForStopFile() {
  auto& g = Globals();
  if (!g.CurrentWorkspace || g.StopRequested)
    return;
  const std::string& dir = g.CurrentWorkspace->WorkspaceDir();
  if (dir.empty())
    return; // no workspace folder is open: there is nothing to look in
  // Looked for on disk only when the folder has changed since it was last found absent.
  static platform::mailslot::FolderWatch watch;
  if (!watch.Exists(dir, "Stop.flg"))
    return;
  std::filesystem::path flag = std::filesystem::path(dir) / "Stop.flg";
  finishHeldLines();
  g.StopRequested = true;
  LogLine("'Stop.flg' has been detected.");
  try {
    if (auto& remove = Hooks().removeStopFile)
      remove(flag);
    else
      suite::services::FileServices::DeleteFile(flag);
  } catch (const std::exception&) {
    // A flag that cannot be removed still stops this run.
  }
  showTray("Stop.flg");
}

} // namespace

Request ParseRequest(std::string_view message) {
  std::vector<std::string> parts;
  // The added slashes guarantee that parts[0] to parts[3] exist: an empty message becomes "///",
  // which splits into four empty parts. "QZ/stop/ann/pc7" gives its four parts and some empty ones
  // that are ignored.
  std::string text = std::string(message) + "///";
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '/') {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  Request r;
  // Returns with the kind still Wrong and both names empty; any other kind therefore has a user
  // and a computer.
  if (parts[0] != "QZ" || parts[2].empty() || parts[3].empty())
    return r;
  r.user = parts[2];
  r.computer = parts[3];
  std::string command = parts[1];
  for (char& c : command)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  if (command == "STOP")
    r.kind = Request::Kind::Stop;
  else if (command == "CON")
    r.kind = Request::Kind::Con;
  else if (command == "CON-")
    r.kind = Request::Kind::ConOff;
  else if (command == "POLL")
    r.kind = Request::Kind::Poll;
  else if (command == "LOG")
    r.kind = Request::Kind::Log;
  else
    r.kind = Request::Kind::Unknown;
  return r;
}

std::string EscapeControl(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test below 0x20; as
    // unsigned they are copied unchanged. A line feed becomes the four characters \x0A.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

void HoldLines(std::function<void()> finish) {
  heldLines() = std::move(finish);
}

bool PollRequests(std::string_view stepLabel) {
  if (auto& pump = Hooks().pumpEvents)
    pump();
  // Raises in the poll that finds the stop, so true is returned only when the flag was already set
  // before serving began.
  ServeRequests(stepLabel);
  return Globals().StopRequested;
}

void ServeRequests(std::string_view stepLabel) {
  auto& g = Globals();
  if (g.StopRequested)
    return;
  if (g.ServingRequests)
    return;
  {
    ServingGuard guard(g.ServingRequests);
    // A closed terminal asks for what closing the console window asked for.
    if (platform::console::takeHangup()) {
      finishHeldLines();
      CloseConsole();
    }
    if (g.CmdSlot) {
      // Reads until the slot is empty. A stop does not break the loop, so requests waiting behind
      // it are served before the error is raised.
      for (;;) {
        std::string message;
        bool found = false;
        g.CmdSlot->ReadSlot(message, found);
        if (!found)
          break;
        finishHeldLines();
        serveMessage(message);
      }
    }
    lookForStopFile();
    // Reached only in the poll that finds the stop, since later ones return at the top; the step
    // is therefore logged as aborted once.
    if (!stepLabel.empty() && g.StopRequested)
      LogLine(std::string(stepLabel) + " was aborted");
  }
  if (g.StopRequested)
    throw KsError(platform::automation::err::StopRequest, "StopRequest", "StopRequest");
}

ScriptPoll::ScriptPoll(Clock clock, std::chrono::milliseconds period)
    : clock_(clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now)), period_(period) {}

void ScriptPoll::operator()() {
  const auto now = clock_();
  // The first call has no last_ and serves at once. With a period of 100 ms, a call 40 ms later
  // returns here and one 100 ms later serves.
  if (last_ && now - *last_ < period_)
    return;
  // Taken before serving, so the time spent on requests counts towards the next period.
  last_ = now;
  bool stop = false;
  try {
    stop = PollRequests("");
  } catch (const KsError& e) {
    // A stop can arrive as this error or as the returned flag, and both end the script; other
    // errors go on to the caller.
    if (e.number() != platform::automation::err::StopRequest)
      throw;
    stop = true;
  }
  if (!stop)
    return;
  if (platform::automation::DispatchPtr engine = Globals().ScriptEngine)
    platform::automation::letProperty(engine, "ProgramText", platform::automation::Variant(""));
}

bool Broadcast(const std::string& text) {
  try {
    platform::mailslot::Messenger messenger;
    messenger.AssignTo("*", "Strandel\\Client");
    messenger.Post(text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

} // namespace strandel::host
