// Strandel's windows put into its entry: the launcher for a run without a job, the immediate
// window for an empty job name, the stop notice, message boxes as windows and the event pump of
// the log. Each window exists once per process and is made on first use.
#pragma once

#include <string>
#include <vector>

namespace strandel::windows {

class frmMain;
class frmImmediate;
class frmTray;

// Installs the windows for the process arguments. When the arguments ask for a window (none, or
// an empty job name) and no display can be had, writes one line on standard error saying so and
// how to run a job without one, and returns false. A batch run never needs a display.
bool Install(const std::vector<std::string>& args);

// After the entry has returned: the program lives while one of its windows is open (the launcher,
// a stop notice for its second), then the windows and the application object are released.
void Finish();

frmMain& Launcher();
frmImmediate& Immediate();
frmTray& Tray();

} // namespace strandel::windows
