// Quarrane with its windows: start-up runs the steps of the command line with the browser window
// as the batch steps' user interface, then shows the browser until it is closed.
#pragma once

#include <string>
#include <vector>

namespace quarrane::windows {

// Needs the application object (platform::gui::Application()). Returns the exit code of the
// table in docs/quarrane.md.
int RunWithWindows(const std::vector<std::string>& arguments);

} // namespace quarrane::windows
