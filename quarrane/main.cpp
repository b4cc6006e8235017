// The quarrane executable: the command line goes to start-up; without a display the browser's
// messages go to the terminal.
#include "quarrane/browser/Main.h"

#include <cstdio>

int main(int argc, char** argv) {
  using namespace quarrane::browser;
  std::vector<std::string> arguments(argv + 1, argv + argc);
  QuarraneGlobals globals;
  Ui ui;
  Browser browser(globals, ui);
  struct Hooks : StartupHooks {
    void showBrowserWindow() override {
      std::fputs("quarrane: the browser window is not available in this build; give a .zjf file "
                 "and options (quarrane F.zjf /? for help)\n",
                 stderr);
    }
  } hooks;
  int code = Main(arguments, browser, hooks);
  if (arguments.empty()) return 2;
  return code;
}
