// The Qt side shared by the windows of every program: whether a display is there, the one
// application object (created when a window first needs it, never on a machine without a display),
// message boxes that fall back to text when nobody can see them, and the event pump that keeps
// windows alive while the program's one thread does other work.
#pragma once

#include <string>

class QApplication;

namespace platform::gui {

// Whether the environment names a display: DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM, not empty.
bool DisplayNamed();

// The display a message should name: DISPLAY, else WAYLAND_DISPLAY, else the Qt platform.
std::string DisplayName();

// The application object, created on the first call. Null when no display is named or the named
// one cannot be opened; a failure is not retried. Never aborts the process.
QApplication* Application();

// Whether windows are seen by a person: an application exists on a platform other than the
// offscreen and minimal ones. Does not create the application.
bool Interactive();

// A message box with the icon of the style (16 critical, 32 question, 48 exclamation,
// 64 information) on an interactive display. Returns false, showing nothing, where there is none.
bool ShowMessageBox(const std::string& text, int style, const std::string& caption);

// Handles the window events that are waiting, at most once in 20 ms and never inside itself.
// Does nothing before the application exists.
void PumpEvents();

// Runs the event loop while a top-level window is visible.
void RunWhileWindowsOpen();

// Deletes the application object; the windows must be gone first.
void ReleaseApplication();

} // namespace platform::gui
