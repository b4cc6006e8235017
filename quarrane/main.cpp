// The quarrane executable: the command line goes to start-up; the verifier's report is what -log
// writes. Without a display the browser's messages go to the terminal.
#include "quarrane/browser/Main.h"
#include "quarrane/verifier/Verifier.h"

#include <cstdio>

namespace {

using namespace quarrane;

// Loading a model definition or closing the file unloads the verifier, as its window would be.
struct TerminalUi : browser::Ui {
  verifier::Verifier* verifier = nullptr;
  void modelDefinitionLoaded() override {
    if (verifier)
      verifier->unload();
  }
  void tableFileClosed() override {
    if (verifier)
      verifier->unload();
  }
};

struct Hooks : browser::StartupHooks {
  verifier::Verifier& v;
  explicit Hooks(verifier::Verifier& verifier) : v(verifier) {}
  bool doVerify(const std::string& name) override { return v.DoVerify(name); }
  std::vector<std::string> reportLines() override { return v.report(); }
  // Without a window the report goes to standard output.
  void showVerifyWindow() override {
    for (const std::string& line : v.report())
      std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
  void showBrowserWindow() override {
    std::fputs("quarrane: the browser window is not available in this build; give a .zjf file "
               "and options (quarrane F.zjf /? for help)\n",
               stderr);
  }
};

} // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  browser::QuarraneGlobals globals;
  TerminalUi ui;
  browser::Browser b(globals, ui);
  verifier::Verifier v(b);
  ui.verifier = &v;
  Hooks hooks(v);
  int code = browser::Main(arguments, b, hooks);
  if (arguments.empty())
    return 2;
  return code;
}
