// The suite's form services: every window hands itself over when it loads. Registered windows get
// the program's icon and the suite's window font, and can be listed (tests and the screenshots
// find a program's windows this way).
#pragma once

#include <QWidget>

#include <vector>

namespace platform::gui {

class FormServices {
public:
  static void RegisterForm(QWidget* form);
  // The registered windows that still exist, in the order they registered.
  static std::vector<QWidget*> Forms();
};

} // namespace platform::gui
