/*
 * Puts the windows behind the host's hooks and holds the single instance of each. Install sets the
 * hooks and decides from the arguments whether a display is needed. The accessors make a window
 * when it is first asked for and keep it in one shared Instances. Finish waits for the open
 * windows, then takes them down.
 */
#include "strandel/windows/Windows.h"

#include "platform/gui/Gui.h"
#include "strandel/host/KSWSGlobals.h"
#include "strandel/host/RunLog.h"
#include "strandel/runner/JobRunner.h"
#include "strandel/windows/frmImmediate.h"
#include "strandel/windows/frmMain.h"
#include "strandel/windows/frmTray.h"

#include <cstdio>
#include <memory>

namespace strandel::windows {

namespace host = strandel::host;

namespace {

struct Instances {
  std::unique_ptr<frmMain> launcher;
  std::unique_ptr<frmImmediate> immediate;
  std::unique_ptr<frmTray> tray;
};

Instances& instances() {
  static Instances i;
  return i;
}

// The notice shows wherever a display can be had; without one it does nothing.
struct TrayWindowNotice : host::TrayNotice {
  void Show(const std::string& word) override {
    if (platform::gui::Application())
      Tray().Notice(QString::fromStdString(word));
  }
};

void showImmediate(const std::shared_ptr<strandel::commands::Executor>& executor) {
  // Checked before Immediate() makes its window, since Qt ends the process when a widget is built
  // without an application object.
  if (!platform::gui::Application()) {
    host::LogLine("*ERROR* The immediate window needs a display");
    return;
  }
  Immediate().ShowFor(executor);
}

} // namespace

frmMain& Launcher() {
  auto& i = instances();
  if (!i.launcher)
    i.launcher = std::make_unique<frmMain>();
  return *i.launcher;
}

frmImmediate& Immediate() {
  auto& i = instances();
  if (!i.immediate)
    i.immediate = std::make_unique<frmImmediate>();
  // Set on each call, because the launcher may have been made since the last one; without a
  // launcher it is null.
  i.immediate->Follower = i.launcher.get();
  return *i.immediate;
}

frmTray& Tray() {
  auto& i = instances();
  if (!i.tray)
    i.tray = std::make_unique<frmTray>();
  return *i.tray;
}

bool Install(const std::vector<std::string>& args) {
  auto& hooks = host::Hooks();
  hooks.tray = std::make_shared<TrayWindowNotice>();
  hooks.pumpEvents = platform::gui::PumpEvents;
  // Copied before the hook is replaced: read inside the lambda, the hook would be the lambda
  // itself, calling itself without end when no box can be shown.
  auto asText = hooks.messageBox;
  hooks.messageBox = [asText](const std::string& text, int style, const std::string& caption) {
    if (!platform::gui::ShowMessageBox(text, style, caption))
      asText(text, style, caption);
  };
  hooks.showLauncher = [] { Launcher().show(); };
  strandel::runner::SetImmediateWindow(showImmediate);

  const char* window = nullptr;
  if (args.empty())
    window = "launcher window";
  else if (args.front().empty())
    window = "immediate window (an empty job name)";
  // For a named job window stays null and the display is not asked for here.
  if (!window || platform::gui::Application())
    return true;
  std::string why = platform::gui::DisplayNamed()
                        ? " cannot open the display '" + platform::gui::DisplayName() + "'"
                        : " needs a display and neither DISPLAY nor WAYLAND_DISPLAY is set";
  std::fprintf(stderr,
               "Strandel: the %s%s; to run a job without one: strandel JobFilename "
               "[{CON | LogFilename} [ParameterList]]\n",
               window, why.c_str());
  return false;
}

void Finish() {
  platform::gui::RunWhileWindowsOpen();
  auto& i = instances();
  // The immediate window goes before the launcher it points to, and the windows before the
  // application object they need.
  i.immediate.reset();
  i.launcher.reset();
  i.tray.reset();
  host::Hooks().pumpEvents = nullptr;
  platform::gui::ReleaseApplication();
}

} // namespace strandel::windows
