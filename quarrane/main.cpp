// The quarrane executable: with a display the browser window is the batch steps' user interface
// and is shown afterwards; without one the steps run with their reports on the terminal.
#include "platform/gui/Gui.h"
#include "quarrane/browser/Main.h"
#include "quarrane/verifier/Verifier.h"
#include "quarrane/windows/Windows.h"

#include <cstdio>

namespace {

using namespace quarrane;

// The exit code of docs/quarrane.md for a run that has no window to show.
constexpr int kUsage = 2;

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
};

bool has(const std::vector<std::string>& arguments, const char* option) {
  int64_t index = 0;
  return browser::FindOption(arguments, option, index);
}

// Whether the command line asks for a step beyond opening the file.
bool hasSteps(const std::vector<std::string>& arguments) {
  for (const char* option : {"/?", "-h", "--help", "-verify", "-log", "-dump", "-dumpzjf", "-TGID"})
    if (has(arguments, option))
      return true;
  return false;
}

int noDisplay() {
  if (platform::gui::Application())
    std::fprintf(stderr, "quarrane: the browser window needs a display; the Qt platform '%s' "
                         "shows none\n",
                 platform::gui::DisplayName().c_str());
  else if (platform::gui::DisplayNamed())
    std::fprintf(stderr, "quarrane: the browser window cannot open the display '%s'\n",
                 platform::gui::DisplayName().c_str());
  else
    std::fputs("quarrane: the browser window needs a display (DISPLAY is not set); without one "
               "give a .zjf file and steps (quarrane F.zjf /? for help)\n",
               stderr);
  return kUsage;
}

// The steps without a window: messages and the verification report go to the terminal.
int runHeadless(const std::vector<std::string>& arguments) {
  browser::QuarraneGlobals globals;
  TerminalUi ui;
  browser::Browser b(globals, ui);
  verifier::Verifier v(b);
  ui.verifier = &v;
  Hooks hooks(v);
  return browser::Main(arguments, b, hooks);
}

int run(const std::vector<std::string>& arguments) {
  // Quiet runs show no window, so they never ask for a display.
  if (has(arguments, "-quiet"))
    return runHeadless(arguments);
  // A platform that nobody sees (offscreen) has no browser to show either.
  if (platform::gui::Application() && platform::gui::Interactive())
    return windows::RunWithWindows(arguments);
  if (arguments.empty() || !hasSteps(arguments))
    return noDisplay();
  return runHeadless(arguments);
}

} // namespace

int main(int argc, char** argv) {
  int code = run(std::vector<std::string>(argv + 1, argv + argc));
  platform::gui::ReleaseApplication();
  return code;
}
