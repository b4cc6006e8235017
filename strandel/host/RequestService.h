// The request service: at each poll, the waiting requests of the command slot "Strandel\Cmd"
// ("QZ/<command>/<user>/<computer>": STOP, CON, CON-, POLL, LOG), a hang-up of the console
// terminal (served as CON-) and Stop.flg in the workspace folder. The poll in which a stop arrives
// raises &H80040007 "StopRequest"; later polls only return the flag.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace strandel::host {

struct Request {
  enum class Kind { Wrong, Unknown, Stop, Con, ConOff, Poll, Log };
  Kind kind = Kind::Wrong;
  std::string user;
  std::string computer;
};

Request ParseRequest(std::string_view message);

// Control characters as \xNN, so that a request cannot forge log lines.
std::string EscapeControl(std::string_view text);

bool PollRequests(std::string_view stepLabel);
void ServeRequests(std::string_view stepLabel);

// Work whose lines wait for a commit (a group of changes that is still open) leaves here how to
// finish it: a poll that is about to serve something, and so to write lines of its own, finishes
// it first, so the log keeps the order in which things happened. Holding again replaces what was
// held; HoldLines({}) lets go. The finish runs once and is let go before it runs.
void HoldLines(std::function<void()> finish);

// The poll of a running script, called by the script engine every few thousand statements (its
// poll hook), so that a loop without batch lines can be stopped. It serves the requests when at
// least the period has passed since it last did, by its clock (injectable for tests). A stop it
// sees ends the script as a stop before a batch line does: the engine's program text is emptied
// and the run ends after the current statement.
class ScriptPoll {
public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds kPeriod{100};
  explicit ScriptPoll(Clock clock = {}, std::chrono::milliseconds period = kPeriod);
  void operator()();

private:
  Clock clock_;
  std::chrono::milliseconds period_;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

// Posts a notice to "Strandel\Client" on every computer. Best effort: false when it could not be
// sent, never an error of the caller.
bool Broadcast(const std::string& text);

} // namespace strandel::host
