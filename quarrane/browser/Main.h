// Quarrane's start-up: the batch steps that the command line selects, in their fixed order.
#pragma once

#include "quarrane/browser/Browser.h"

#include <string>
#include <vector>

namespace quarrane::browser {

// What start-up needs beyond the browser core: the verifier and the windows.
class StartupHooks {
public:
  virtual ~StartupHooks() = default;
  // Verifies the table file; the report lines are read afterwards. False when the verification
  // could not run (no file open, the model definition unreadable).
  virtual bool doVerify(const std::string& tableFileName) { return true; }
  virtual std::vector<std::string> reportLines() { return {}; }
  virtual void showVerifyWindow() {}
  virtual void showBrowserWindow() {}
};

// Runs the steps for the arguments (the command line less the program name) and returns the
// process's exit code: 0 when the steps ran (whatever the verification found), 1 when a step
// could not run (a failure was reported, or the verification could not run).
int Main(const std::vector<std::string>& arguments, Browser& browser, StartupHooks& hooks);

} // namespace quarrane::browser
