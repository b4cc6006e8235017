// The application object is made on demand because most runs of our programs are batch runs that
// never show a window and must not need a display. Qt ends the process when its platform cannot be
// opened, so the platform is asked for with the offscreen one behind it: landing there without
// having asked for it means the display could not be opened.
#include "platform/gui/Gui.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace platform::gui {

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The platform Qt is asked for: QT_QPA_PLATFORM as set, else what the display variables name.
std::string requestedPlatform() {
  std::string platform = env("QT_QPA_PLATFORM");
  if (!platform.empty())
    return platform;
  if (!env("WAYLAND_DISPLAY").empty())
    return env("DISPLAY").empty() ? "wayland" : "wayland;xcb";
  return "xcb";
}

// The plugin name of the first entry ("offscreen:fontengine=freetype;xcb" gives "offscreen").
std::string firstPlugin(const std::string& platform) {
  return platform.substr(0, platform.find_first_of(":;"));
}

bool headlessPlugin(const std::string& name) {
  return name == "offscreen" || name == "minimal";
}

struct AppState {
  std::unique_ptr<QApplication> app;
  bool tried = false;
  int argc = 3;
  std::string args[3];
  char* argv[4] = {};
};

AppState& state() {
  static AppState s;
  return s;
}

} // namespace

bool DisplayNamed() {
  return !env("DISPLAY").empty() || !env("WAYLAND_DISPLAY").empty() ||
         !env("QT_QPA_PLATFORM").empty();
}

std::string DisplayName() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (!env(name).empty())
      return env(name);
  return "";
}

QApplication* Application() {
  AppState& s = state();
  if (s.app || s.tried)
    return s.app.get();
  s.tried = true;
  if (!DisplayNamed())
    return nullptr;
  if (QCoreApplication::instance()) // a test made its own
    return qobject_cast<QApplication*>(QCoreApplication::instance());
  std::string wanted = requestedPlatform();
  s.args[0] = "kestrion";
  s.args[1] = "-platform";
  s.args[2] = wanted + ";offscreen";
  for (int i = 0; i < 3; ++i)
    s.argv[i] = s.args[i].data();
  // What Qt says while it tries the display is for us to report, in our own words.
  QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString&) {});
  s.app = std::make_unique<QApplication>(s.argc, s.argv);
  qInstallMessageHandler(previous);
  if (QGuiApplication::platformName() == "offscreen" && firstPlugin(wanted) != "offscreen")
    s.app.reset();
  return s.app.get();
}

bool Interactive() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  return app && !headlessPlugin(QGuiApplication::platformName().toStdString());
}

bool ShowMessageBox(const std::string& text, int style, const std::string& caption) {
  // Asked for a platform nobody sees: no application just to find that out.
  if (!QCoreApplication::instance() && headlessPlugin(firstPlugin(requestedPlatform())))
    return false;
  if (!Application() || !Interactive())
    return false;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (style & 0x70) {
  case 16: icon = QMessageBox::Critical; break;
  case 32: icon = QMessageBox::Question; break;
  case 48: icon = QMessageBox::Warning; break;
  case 64: icon = QMessageBox::Information; break;
  default: break;
  }
  QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text),
                  QMessageBox::Ok);
  box.exec();
  return true;
}

void PumpEvents() {
  using Clock = std::chrono::steady_clock;
  static bool pumping = false;
  static Clock::time_point last;
  if (pumping || !QCoreApplication::instance())
    return;
  Clock::time_point now = Clock::now();
  if (now - last < std::chrono::milliseconds(20))
    return;
  last = now;
  pumping = true;
  QCoreApplication::processEvents();
  pumping = false;
}

void RunWhileWindowsOpen() {
  if (!QCoreApplication::instance())
    return;
  // Not the application's own loop: that one ends at the last closed main window and ignores
  // tool windows such as a notice.
  auto anyOpen = [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible())
        return true;
    return false;
  };
  while (anyOpen())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void ReleaseApplication() {
  state().app.reset();
}

} // namespace platform::gui
