// A job host with a real workspace object, repository and workspace stand-ins, an executor over
// them, and a script engine stand-in that records the variables the commands keep current.
#pragma once

#include "../../host/tests/HostFixture.h"
#include "platform/automation/ComponentRegistry.h"
#include "platform/script/ScriptEngine.h"
#include "strandel/commands/Executor.h"
#include "strandel/host/KSWSGlobals.h"
#include "strandel/host/RunLog.h"
#include "strandel/workspace/KSWorkSpace.h"
#include "suite/components/executor/ExecutorComponents.h"
#include "suite/components/registrar/SourceRegistrar.h"
#include "suite/components/workspace/ObjectStates.h"
#include "suite/components/workspace/WorkspaceComponents.h"
#include "suite/repository/RepositoryCreator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

namespace strandel::commands::testing {

namespace fs = std::filesystem;
using namespace platform::automation;

// Binary mode keeps line ends exactly as given, which the byte-for-byte report comparisons rely
// on. An existing file is overwritten, and the stream is closed by the end of the statement, so
// the text can be read back at once.
inline void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Member names match in any letter case, but variables are kept under the exact spelling the
// command used, such as Project.Name, and a later UpdateVar of the same name replaces the value.
struct RecordingEngine : Dispatch {
  std::map<std::string, Variant> vars;
  std::string programText = "running";
  std::string currentLine; // what the script members echo
  Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) override {
    if (equalsIgnoreCase(member, "CurrentLine"))
      return Variant(currentLine);
    // Only an assignment is accepted; reading ProgramText falls through to the not-supported
    // error.
    if (equalsIgnoreCase(member, "ProgramText") && kind == CallKind::Let) {
      programText = args[0].toText();
      return {};
    }
    if (equalsIgnoreCase(member, "UpdateVar")) {
      vars[args[0].toText()] = args[1];
      return {};
    }
    // An engine member that is not handled above raises an error instead of giving an empty value,
    // so a command that starts to use a new one shows up in the tests.
    raiseNotSupported("RecordingEngine", member);
  }
  std::string typeName() const override { return "ZelvaQorn"; }
};

class CommandTest : public strandel::host::testing::HostTest {
protected:
  // The base class goes first because the paths below are built on its root_. The workspace must
  // exist before newExecutor, which takes ws_ as it is at that moment.
  void SetUp() override {
    HostTest::SetUp();
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    auto& registry = ComponentRegistry::instance();
    platform::script::registerScriptEngine(registry);
    suite::repository::registerRepositoryComponents(registry);
    suite::components::RegisterWorkspaceComponents();
    suite::components::registerExecutorComponents(registry);
    strandel::host::OpenLog(logPath_.string());
    ws_ = strandel::workspace::KSWorkSpace::Create();
    strandel::host::Globals().CurrentWorkspace = ws_;
    engine_ = std::make_shared<RecordingEngine>();
    // SetProjectVariables finds the engine through the globals and quietly does nothing without
    // one, so the recorder has to be in place before any command runs.
    strandel::host::Globals().ScriptEngine = engine_;
    executor_ = newExecutor();
    // These are only names: the tests create the folders themselves, mostly by running Create.
    folder_ = (root_ / "ws").string();
    src_ = (root_ / "src").string();
  }
  // Runs against the order of SetUp: the executor and the global references go first, then the
  // workspace is ended while ws_ still holds it, and the log closes after that.
  void TearDown() override {
    executor_.reset();
    strandel::host::Globals().ScriptEngine.reset();
    strandel::host::Globals().CurrentWorkspace.reset();
    ws_->End();
    ws_.reset();
    strandel::host::CloseLog();
    HostTest::TearDown();
  }

  std::shared_ptr<Executor> newExecutor() {
    // The callback holds the workspace weakly, so an executor does not keep it alive through it.
    // Once the workspace is gone the callback gives null instead of a utility.
    std::weak_ptr<strandel::workspace::KSWorkSpace> weak = ws_;
    return std::make_shared<Executor>(
        ws_, [weak]() -> std::shared_ptr<suite::services::ObjectStateUtility> {
          auto w = weak.lock();
          return w ? suite::components::MakeObjectStateUtility(w->Handle()) : nullptr;
        });
  }

  // The log written since the last call.
  std::string newLog() {
    std::string log = logText();
    // The limit keeps substr from throwing if the log became shorter than the mark: with a mark of
    // 120 and a log of 40 characters the result is empty.
    std::string tail = log.substr(std::min(mark_, log.size()));
    mark_ = log.size();
    return tail;
  }
  // Runs one job line and gives the log lines it wrote after its echo.
  std::string run(const std::string& line) {
    // Drops what was logged before, so that the first line found afterwards is this command's
    // echo.
    newLog();
    executor_->Exec(line);
    std::string log = newLog();
    // Cuts through the first line end. An empty result therefore means that the command wrote
    // nothing beyond its echo.
    size_t end = log.find("\r\n");
    return end == std::string::npos ? "" : log.substr(end + 2);
  }

  // Asked of the workspace on every call, since closing and opening a workspace changes which
  // repository is current.
  DispatchPtr repository() { return ws_->Repository(); }
  DispatchPtr object(const std::string& type, const std::string& name) {
    return callMethod(repository(), "FindObject", {Variant(type), Variant(name)}).toObject();
  }
  bool exists(const std::string& type, const std::string& name) {
    return callMethod(repository(), "ObjectExists", {Variant(type), Variant(name)}).toBool();
  }
  std::string value(const DispatchPtr& o, const char* attribute) {
    return callMethod(o, "Value", {Variant(attribute)}).toText();
  }
  void setValue(const DispatchPtr& o, const char* attribute, const Variant& v) {
    callMethod(o, "BeginUpdate");
    callMethod(o, "SetValue", {Variant(attribute), v});
    callMethod(o, "Update");
  }

  std::shared_ptr<strandel::workspace::KSWorkSpace> ws_;
  std::shared_ptr<RecordingEngine> engine_;
  std::shared_ptr<Executor> executor_;
  std::string folder_, src_;
  // Length of the log already handed out by newLog.
  size_t mark_ = 0;
};

// A time-stamped line and a note line as the run log writes them under the test clock.
inline std::string L(const std::string& text) {
  return "14:03:07 " + text + "\r\n";
}
// Nine blanks, as wide as the stamp and the space after it, so that note text lines up with
// stamped text.
inline std::string N(const std::string& text) {
  return "         " + text + "\r\n";
}

} // namespace strandel::commands::testing
