// The engine object: program text, parsing before running, run frames and the failing position.
#include "platform/script/ScriptEngine.h"

#include "platform/automation/Home.h"
#include "platform/automation/IniFile.h"
#include "platform/automation/KsError.h"
#include "platform/script/Interpreter.h"
#include "platform/script/Parser.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform::script {

using namespace platform::automation;
using detail::Interpreter;
using detail::kEngineSource;
using detail::Program;

namespace {

// Runs and evaluations nested through member calls, over every engine of the thread: each level
// takes stack, and a script can make an engine that runs a script that makes one.
constexpr int kMaxNesting = 32;
// The count belongs to the thread, so engines on another thread start from zero.
thread_local int tNesting = 0;

// Counts one level of run() or eval() for as long as it is in scope. The throw comes before the
// increment, and a constructor that throws runs no destructor, so a refused level leaves the count
// as it was.
struct NestingGuard {
  NestingGuard() {
    if (tNesting >= kMaxNesting)
      throw KsError(28, kEngineSource, "Out of stack space: scripts nested too deep");
    ++tNesting;
  }
  ~NestingGuard() { --tNesting; }
};

// Drops spaces and tabs at both ends. The second loop stops at b, so blank text gives an empty
// string.
std::string trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t'))
    ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
    --e;
  return std::string(s.substr(b, e - b));
}

} // namespace

struct ScriptEngine::State {
  Interpreter in;
  std::string programText;
  std::string scriptName;
  std::shared_ptr<Program> parsed; // of programText, when parsedGeneration is current
  uint64_t parsedGeneration = 0;
  std::shared_ptr<const Program> lastProgram; // where the last run ended or failed
  uint32_t lastLine = 0;

  // A running frame keeps the generation it started with, so raising the number marks that frame
  // as outdated. Dropping the tree makes the next run parse again.
  void textChanged() {
    ++in.generation;
    parsed.reset();
  }

  // During a run the innermost frame answers, otherwise the place where the last run ended. The
  // program pointer is borrowed: it is valid only while a frame's run or lastProgram still holds
  // the program.
  std::pair<const Program*, uint32_t> position() const {
    if (!in.frames.empty())
      return {in.frames.back()->program, in.frames.back()->line};
    return {lastProgram.get(), lastLine};
  }

  // An error that the script itself raised gets the engine as its source.
  [[noreturn]] void rethrow(const KsError& e, bool foreign) {
    // The bare throw below passes on the exception being handled, so this may be called only from
    // inside a catch block.
    if (!foreign && e.source().empty())
      throw KsError(e.number(), kEngineSource, e.description());
    throw;
  }
};

ScriptEngine::ScriptEngine() : s_(std::make_unique<State>()) {
  // The installation may set the longest text a job builds: [Script] StringLimit, in bytes.
  try {
    auto ini = IniFile::load(productHome() / "Data" / "Registry.ini");
    if (auto text = ini.get("Script", "StringLimit")) {
      size_t limit = 0;
      // The number must fill the whole value: 1000 is taken, but 12k stops at the k, and 0 or a
      // number too large for size_t also keeps the default.
      auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), limit);
      if (ec == std::errc() && end == text->data() + text->size() && limit > 0)
        s_->in.stringLimit = limit;
    }
  } catch (const std::exception&) {
    // an unreadable settings file leaves the default
  }
}
ScriptEngine::~ScriptEngine() = default;

void ScriptEngine::clearMemory() {
  s_->in.vars.clear();
  s_->in.output.reset();
}

void ScriptEngine::updateVar(std::string_view name, Variant value) {
  // The dotted name is interned whole, so Prm.Count is one variable and needs no variable Prm.
  detail::Slot& slot = s_->in.vars.at(s_->in.vars.intern(name));
  slot.value = std::move(value);
  slot.bound = true;
}

void ScriptEngine::loadProgram(const std::string& path) {
  // Only a regular file is a program: a FIFO or a device would block the job or never end.
  std::error_code ec;
  // A path that does not exist passes this check and fails at the open below, so it gives error 53
  // and not 75.
  if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec))
    throw KsError(75, kEngineSource, "Not a regular file: " + path);
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw KsError(53, kEngineSource, "File not found: " + path);
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad())
    throw KsError(57, kEngineSource, "Cannot read " + path);
  // The state changes only from here on, so a load that fails above leaves the previous text, name
  // and parsed tree in place.
  s_->programText = std::move(text).str();
  // Editors may save job files with a UTF-8 byte order mark; it is not part of the first line.
  if (s_->programText.starts_with("\xEF\xBB\xBF")) s_->programText.erase(0, 3);
  s_->scriptName = path;
  s_->textChanged();
}

const std::string& ScriptEngine::programText() const {
  return s_->programText;
}

// The script name is left alone, so a caller can load a file, wrap its text in further lines and
// set it back without losing the path.
void ScriptEngine::setProgramText(std::string text) {
  s_->programText = std::move(text);
  s_->textChanged();
}

void ScriptEngine::run() {
  NestingGuard nesting;
  State& st = *s_;
  // This local reference keeps the tree alive during the run: a member call may set the program
  // text, which drops st.parsed while its statements are still executing.
  std::shared_ptr<Program> program = st.parsed;
  if (!program || st.parsedGeneration != st.in.generation) {
    program = std::make_shared<Program>();
    // The program gets its own copy of the text, so the failing line can still be read after
    // programText has been replaced.
    program->text = st.programText;
    try {
      detail::Parser(st.in.vars).parseProgram(*program);
    } catch (const detail::SyntaxError& e) {
      // No frame exists yet at this point, so the position of a syntax error has to be stored by
      // hand.
      st.lastProgram = program;
      st.lastLine = e.line;
      throw KsError(err::SyntaxError, kEngineSource, "Syntax error: " + e.message);
    }
    st.parsed = program;
    st.parsedGeneration = st.in.generation;
  }
  // The frame lives on this stack and the interpreter holds only a pointer to it, so each way out
  // below must pop it through leave().
  Interpreter::Frame frame{program.get(), 0, st.in.generation};
  st.in.frames.push_back(&frame);
  auto leave = [&] {
    st.in.frames.pop_back();
    // After an error has been placed, outer runs of this engine that it passes through must not
    // overwrite the line of the innermost failure.
    if (!st.in.errorPlaced) {
      st.lastProgram = program;
      st.lastLine = frame.line;
    }
  };
  try {
    st.in.execBlock(program->body);
  } catch (const KsError& e) {
    // leave() has to come before the flag is set, or this frame would take its own error as
    // already placed and not store its line.
    leave();
    st.in.errorPlaced = true;
    st.rethrow(e, st.in.foreignError);
  } catch (...) {
    leave();
    st.in.errorPlaced = true;
    throw;
  }
  leave();
}

const std::string& ScriptEngine::currentScriptName() const {
  return s_->scriptName;
}

int32_t ScriptEngine::currentLineNumber() const {
  return static_cast<int32_t>(s_->position().second);
}

std::string ScriptEngine::currentLine() const {
  auto [program, line] = s_->position();
  return program ? trimmed(program->lineText(line)) : std::string();
}

Variant ScriptEngine::eval(std::string_view text) {
  NestingGuard nesting;
  State& st = *s_;
  detail::ExprPtr expr;
  try {
    expr = detail::Parser(st.in.vars).parseExpressionText(text);
  } catch (const detail::SyntaxError& e) {
    throw KsError(err::SyntaxError, kEngineSource, "Syntax error: " + e.message);
  }
  // Eval may be called by a member of a running script, so the outer run's flag is put aside and
  // evaluation starts with a clear one.
  const bool saved = st.in.foreignError;
  st.in.foreignError = false;
  try {
    Variant v = expr->eval(st.in);
    st.in.foreignError = saved;
    return v;
  } catch (const KsError& e) {
    // Read the flag before restoring the saved one: it tells rethrow whether this evaluation's
    // error came from a called object.
    const bool foreign = st.in.foreignError;
    st.in.foreignError = saved;
    st.rethrow(e, foreign);
  }
}

std::optional<Variant> ScriptEngine::fetchVar(std::string_view name) const {
  const detail::Slot* slot = s_->in.vars.find(name);
  // A slot can exist without being bound; that counts as no variable, not as an empty value.
  if (!slot || !slot->bound)
    return std::nullopt;
  return slot->value;
}

void ScriptEngine::setStringLimit(size_t bytes) {
  s_->in.stringLimit = bytes;
}

size_t ScriptEngine::stringLimit() const {
  return s_->in.stringLimit;
}

void ScriptEngine::setStepLimit(uint64_t steps) {
  s_->in.stepLimit = steps;
  // Restarting the count gives the full allowance from this call on, even when earlier runs used
  // some of it.
  s_->in.steps = 0;
}

void ScriptEngine::setPollHook(PollHook hook, uint64_t everySteps) {
  s_->in.pollHook = std::move(hook);
  // An interval of 0 is taken as 1, which polls at every step. The countdown restarts, so the
  // first poll comes one full interval from now.
  s_->in.pollEvery = everySteps == 0 ? 1 : everySteps;
  s_->in.untilPoll = s_->in.pollEvery;
}

Variant ScriptEngine::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  using Args = std::span<Variant>;
  // The table is built once, on the first call, and shared by all engines. The handlers therefore
  // capture nothing and get their engine as a parameter.
  static const MemberTable<ScriptEngine> table =
      MemberTable<ScriptEngine>()
          .method("ClearMemory", 0, 0,
                  [](ScriptEngine& e, Args) {
                    e.clearMemory();
                    return Variant();
                  })
          .method("UpdateVar", 2, 2,
                  [](ScriptEngine& e, Args a) {
                    e.updateVar(a[0].toText(), a[1]);
                    return Variant();
                  })
          .method("LoadProgram", 1, 1,
                  [](ScriptEngine& e, Args a) {
                    e.loadProgram(a[0].toText());
                    return Variant();
                  })
          .property(
              "ProgramText", [](ScriptEngine& e) { return Variant(e.programText()); },
              [](ScriptEngine& e, const Variant& v) { e.setProgramText(v.toText()); })
          .method("Run", 0, 0,
                  [](ScriptEngine& e, Args) {
                    e.run();
                    return Variant();
                  })
          .property("CurrentScriptName",
                    [](ScriptEngine& e) { return Variant(e.currentScriptName()); })
          .property("CurrentLineNumber",
                    [](ScriptEngine& e) { return Variant(e.currentLineNumber()); })
          .property("CurrentLine", [](ScriptEngine& e) { return Variant(e.currentLine()); })
          .method("Eval", 1, 1, [](ScriptEngine& e, Args a) { return e.eval(a[0].toText()); })
          .method("FetchVar", 2, 2, [](ScriptEngine& e, Args a) {
            std::string name = a[0].toText();
            std::optional<Variant> v = e.fetchVar(name);
            if (!v)
              throw KsError(500, kEngineSource, "Variable is undefined: '" + name + "'");
            // The result goes back through the caller's second argument, so the caller must read
            // its own args array after the call; the return value is empty.
            a[1] = std::move(*v);
            return Variant();
          });
  return table.invoke(*this, member, kind, args);
}

void registerScriptEngine(ComponentRegistry& registry) {
  registry.registerBuiltin(kScriptEngineProgId, [] { return std::make_shared<ScriptEngine>(); });
}

} // namespace platform::script
