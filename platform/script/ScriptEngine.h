// ScriptEngine: the job script engine, created by the ProgID "ZelvaQornOCX.ZelvaQorn".
//
// Late-bound members: ClearMemory, UpdateVar(name, value), LoadProgram(path), ProgramText (get,
// let), Run, CurrentScriptName, CurrentLineNumber, CurrentLine, Eval(text), FetchVar(name, value).
// The typed methods below are the same operations for C++ callers.
//
// Run parses the whole program before running any of it; a syntax error is error 1002. Errors of
// called objects pass through unchanged; the failing line stays readable afterwards. Setting the
// program text while Run runs ends the run after the current statement. Members called from a
// running script may call back into the same engine (UpdateVar, Eval, ProgramText) or run
// another engine.
#pragma once

#include "platform/automation/ComponentRegistry.h"
#include "platform/automation/Dispatch.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::script {

using automation::CallKind;
using automation::Variant;

inline constexpr const char* kScriptEngineProgId = "ZelvaQornOCX.ZelvaQorn";

class ScriptEngine : public automation::Dispatch {
public:
  ScriptEngine();
  ~ScriptEngine() override;

  // Forgets every variable and the current output stream.
  void clearMemory();
  // Defines or replaces a variable; the name may contain dots.
  void updateVar(std::string_view name, Variant value);
  // Reads the file into the program text and remembers its path as the script name.
  void loadProgram(const std::string& path);
  const std::string& programText() const;
  void setProgramText(std::string text);
  void run();
  const std::string& currentScriptName() const;
  // The running statement's line, or after a run the line where it ended (0 when none).
  int32_t currentLineNumber() const;
  std::string currentLine() const;
  // Evaluates one expression, e.g. a quoted text with bracketed parts.
  Variant eval(std::string_view text);
  // The variable's value; std::nullopt when there is no such variable.
  std::optional<Variant> fetchVar(std::string_view name) const;

  // Ends a run with an error after this many statements and loop turns (0: no bound). For the
  // fuzzer, so that endless loops end.
  void setStepLimit(uint64_t steps);
  // The longest text an expression may build (bytes); longer is the error 14 "Out of string
  // space". 256 MiB unless Registry.ini sets [Script] StringLimit.
  void setStringLimit(size_t bytes);
  size_t stringLimit() const;

  // The periodic poll of a running script: the hook is called after every everySteps statements
  // and loop turns, so that a host can serve its requests while a script runs for long without
  // calling it. The hook may end the run by emptying the program text, or raise an error that
  // ends it. An empty hook: none.
  static constexpr uint64_t kPollSteps = 4096;
  using PollHook = std::function<void()>;
  void setPollHook(PollHook hook, uint64_t everySteps = kPollSteps);

  Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) override;
  std::string typeName() const override { return "ZelvaQorn"; }

private:
  struct State;
  std::unique_ptr<State> s_;
};

// Registers the engine as the built-in component "ZelvaQornOCX.ZelvaQorn".
void registerScriptEngine(automation::ComponentRegistry& registry);

} // namespace platform::script
