// Interpreter: the run-time state of one engine (variables, current output, position) and the
// walk over the statement tree. Objects are reached only through Dispatch, so the executor, the
// workspace and components are plain variables here.
#pragma once

#include <cstdint>

#include "platform/script/Ast.h"
#include "platform/script/ScriptValues.h"

#include <functional>
#include <span>

namespace platform::script::detail {

inline constexpr const char* kEngineSource = "ZelvaQorn";

class Interpreter {
public:
  // One running program. The engine's position is the line of the innermost frame.
  struct Frame {
    const Program* program = nullptr;
    uint32_t line = 0;
    uint64_t generation = 0; // the program text's generation when the run began
  };

  Flow execBlock(const Block& block);
  bool stopRequested() const { return frames.back()->generation != generation; }
  void countStep() {
    if (stepLimit != 0 && ++steps > stepLimit)
      raiseStepLimit();
    if (pollHook && --untilPoll == 0)
      poll();
  }
  void setLine(uint32_t line) { frames.back()->line = line; }

  // Every call of an object member goes through here, so that its errors pass unchanged.
  Variant invoke(const DispatchPtr& obj, std::string_view member, CallKind kind,
                 std::span<Variant> args);
  Variant getMember(const Variant& base, const std::string& member);
  void writeLine(std::string line);
  static bool truth(const Variant& v) { return v.toBool(); }

  Variables vars;
  std::shared_ptr<OutputStream> output;
  uint64_t generation = 0;
  uint64_t steps = 0;
  uint64_t stepLimit = 0;    // 0: none
  std::function<void()> pollHook; // called every pollEvery statements and loop turns
  uint64_t pollEvery = 1;
  uint64_t untilPoll = 1;
  // The longest text an expression may build; a longer one is the error "Out of string space".
  size_t stringLimit = kDefaultStringLimit;
  static constexpr size_t kDefaultStringLimit = size_t(256) << 20;
  bool errorPlaced = false;  // the failing position has been recorded for the running error
  bool foreignError = false; // the running error came from an object, not from the script
  std::vector<Frame*> frames;

private:
  [[noreturn]] void raiseStepLimit();
  void poll();
};

// Appends the plain text of a value (numbers without a temporary string); a text that would grow
// past limit raises "Out of string space" before anything is allocated.
void appendValueText(std::string& out, const Variant& v, size_t limit = SIZE_MAX);
[[noreturn]] void raiseOutOfStringSpace();

} // namespace platform::script::detail
