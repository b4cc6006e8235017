// A workspace for the report members and commands: the command fixture with the report
// stand-ins registered, a new workspace open, the current folder at the test's root and a script
// engine that tells the line it runs (the members echo it).
#pragma once

#include "CommandFixture.h"

#include "suite/components/reports/ReportComponents.h"

#include <iterator>

namespace strandel::commands::testing {

inline std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct LineEngine : RecordingEngine {
  Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) override {
    if (equalsIgnoreCase(member, "CurrentLine"))
      return Variant("Cuter.Member ...");
    return RecordingEngine::invoke(member, kind, args);
  }
};

class ReportTest : public CommandTest {
protected:
  void SetUp() override {
    CommandTest::SetUp();
    engine_ = std::make_shared<LineEngine>();
    strandel::host::Globals().ScriptEngine = engine_;
    suite::components::registerReportComponents(ComponentRegistry::instance());
    ASSERT_TRUE(ws_->NewWorkspace(folder_)) << ws_->Feedback;
    fs::current_path(root_);
  }
  // Calls a member as a script does and gives the log lines after its echo; the arguments as
  // the member left them stay in last_.
  std::string call(const char* member, std::vector<Variant> args) {
    newLog();
    executor_->invoke(member, CallKind::Method, args);
    std::string log = newLog();
    last_ = args;
    size_t end = log.find("\r\n");
    return end == std::string::npos ? "" : log.substr(end + 2);
  }
  std::vector<Variant> last_;
};

} // namespace strandel::commands::testing
