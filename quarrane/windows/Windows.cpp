/*
 * Runs the command line through browser::Main, with WindowHooks passing its requests to the main
 * window. Help and quiet runs return straight afterwards; otherwise the event loop runs until the
 * windows are closed.
 */
#include "quarrane/windows/Windows.h"

#include "platform/gui/Gui.h"
#include "quarrane/browser/Main.h"
#include "quarrane/windows/frmMain.h"
#include "quarrane/windows/frmVerify.h"

#include <QApplication>

#include <memory>

namespace quarrane::windows {

namespace {

struct WindowHooks : browser::StartupHooks {
  frmMain& main;
  explicit WindowHooks(frmMain& m) : main(m) {}
  // The report shows as it grows when the window is there from the start of the run.
  bool doVerify(const std::string& name) override {
    // A quiet run verifies without creating the report window.
    if (main.browser().globals().gQuiet)
      return main.verifier().DoVerify(name);
    frmVerify& v = main.verifyWindow(nullptr);
    v.show();
    return v.run(name);
  }
  std::vector<std::string> reportLines() override { return main.verifier().report(); }
  void showVerifyWindow() override {
    frmVerify& v = main.verifyWindow(nullptr);
    v.show();
    v.sync();
  }
  void showBrowserWindow() override { main.show(); }
};

} // namespace

int RunWithWindows(const std::vector<std::string>& arguments) {
  browser::QuarraneGlobals globals;
  // The window is built on globals, which is declared first and so outlives it.
  auto main = std::make_unique<frmMain>(globals);
  WindowHooks hooks(*main);
  int64_t index = 0;
  const bool help = browser::FindOption(arguments, "/?", index) ||
                    browser::FindOption(arguments, "-h", index) ||
                    browser::FindOption(arguments, "--help", index);
  const int code = browser::Main(arguments, main->browser(), hooks);
  if (help || globals.gQuiet)
    return code;
  if (!arguments.empty()) {
    // The batch steps saw every entity; the window shows the rows within its grid's limit.
    browser::Browser& b = main->browser();
    b.rowLimit = browser::kWindowGridRows;
    // A grid above the limit is loaded again with rowLimit in force, and bLoading is set for just
    // that time. A grid at or below the limit stays as it is.
    if (b.fgTGS.rows() > browser::kWindowGridRows) {
      b.bLoading = true;
      b.tgsLoaded = b.LoadTGS();
      b.bLoading = false;
    }
    main->ShowEntityGrids(globals.gTableFile != nullptr);
    main->syncGrids();
    main->show();
  }
  platform::gui::RunWhileWindowsOpen();
  main.reset();
  // A start without arguments returns 0, whatever code browser::Main gave.
  return arguments.empty() ? 0 : code;
}

} // namespace quarrane::windows
