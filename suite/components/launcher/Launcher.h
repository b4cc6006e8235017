// Dravoth.Launcher, the stand-in of the suite's method launcher: Run(workspace, method, objectId)
// leaves the outcome in the workspace's ReturnCode, ErrMsg the text of the last failure.
//
// The method "ResolveDecision" resolves the decisions of a CL program: the object is a PROGRAM
// (its Sid names its source) or a CL source itself; the analysis host's cl-resolve runs on the
// source in the workspace and its lines go to Output/Decisions/<PROGRAM>.txt. Return code 0 when
// every decision is complete, 1 when some are partial or dead, 2 when the host reported that it
// could not read or analyse the program, -5 when the object has no CL or RPG source. RPG sources
// are refused (-1) until an RPG analysis is installed. Any other method: -1 and
// "Method '<m>' is not available".
#pragma once

#include "platform/automation/ComponentRegistry.h"
#include "platform/automation/Dispatch.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace suite::components {

class Launcher : public platform::automation::Dispatch {
public:
  static constexpr const char* ProgId = "Dravoth.Launcher";
  int32_t Run(const platform::automation::DispatchPtr& workspace, std::string_view method,
              std::string_view objectId);
  const std::string& ErrMsg() const { return errMsg_; }

  platform::automation::Variant invoke(std::string_view member, platform::automation::CallKind kind,
                                       std::span<platform::automation::Variant> args) override;
  std::string typeName() const override { return "Launcher"; }

private:
  int32_t ResolveDecision(const platform::automation::DispatchPtr& workspace,
                          std::string_view objectId);
  std::string errMsg_;
};

// The return code of the host's decision lines and exit code: 2 for an exit code that is not 0,
// else 1 when a line ends in "partial" or "dead", else 0.
int32_t DecisionReturnCode(const std::vector<std::string>& lines, int exitCode);

// What a program run with an argument vector wrote on its standard output and error, and how it
// ended: its exit code, or -1 when it could not be started or ended by a signal.
struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};
ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args);

void registerLauncher(platform::automation::ComponentRegistry& registry);

} // namespace suite::components
