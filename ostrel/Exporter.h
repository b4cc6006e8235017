// The exporter program's logic: arguments, the three export modes and the fatal exit.
//
//   ostrel WorkspaceDir DestinationDir [Object | @ListFile]
//
// Object is "<entity type>#<object name>"; a list file names one such object per line. Exit codes
// are 0 on success, 1 too few arguments, 2 no such destination folder, 3 no repository in the
// workspace, 4 the repository cannot be opened, 5 any other error. A failing run writes the
// error's text as one line to standard output and hands it to the notification program.
#pragma once

#include "ostrel/ErdWriter.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace ostrel {

struct RunEnvironment {
  std::FILE* out = stdout;
  // Passes a fatal error's text on; the default starts <home>/Bin/Skelvion.
  std::function<void(const std::string& text)> notify;
  DocumentIdentity identity = currentIdentity();
};

// The arguments without the program name; returns the exit code.
int Main(const std::vector<std::string>& args, RunEnvironment& env);
// The 8-bit exit code of an error number.
int exitCodeFor(int32_t number);
// Starts the notification program with the program's name and the text; every failure is ignored.
void startNotifier(const std::string& text);

} // namespace ostrel
