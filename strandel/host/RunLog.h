// The run log: every line goes to up to three sinks at once, the log file (CR LF), the console
// (LF, coloured on a terminal) and the log broadcast slot "Strandel\Log\<computer>" on every
// computer. Time-stamped lines give the request service its chance to run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace strandel::host {

// "" or "con" (any case) opens the console; anything else is a log file, with the console as the
// fallback when it cannot be created. A target holding "=" warns through the notification program
// and raises &H80040002 "Create Log" when that cannot be started.
void OpenLog(const std::string& target);
void CloseLog();
// Raises the messenger's creation error; no broadcast is left half open after it.
void OpenLogBroadcast();
void CloseConsole();

void LogRaw(std::string_view text);
void LogNote(std::string_view text);
void LogLine(std::string_view text);
void LogCommand(std::string_view text);
std::string LogPrefix(bool withTime);

// Starts <home>/Bin/Skelvion with "Strandel" and the message; the process id, 0 when it could not
// be started. Never raises.
int32_t StartNotifier(const std::string& message);

// "Strandel  [JobFilename  [{CON | LogFilename}  [ParameterList]]]"
extern const char* const SyntaxText;
void ShowSyntax();

// Today's date as the log writes it (YYYY-MM-DD) and as an automation date.
std::string ShortDateText();
double Today();

} // namespace strandel::host
