// The request service: at each poll, the waiting requests of the command slot "Strandel\Cmd"
// ("QZ/<command>/<user>/<computer>": STOP, CON, CON-, POLL, LOG), a hang-up of the console
// terminal (served as CON-) and Stop.flg in the workspace folder. The poll in which a stop arrives
// raises &H80040007 "StopRequest"; later polls only return the flag.
#pragma once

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

// Posts a notice to "Strandel\Client" on every computer. Best effort: false when it could not be
// sent, never an error of the caller.
bool Broadcast(const std::string& text);

} // namespace strandel::host
