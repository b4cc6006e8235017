// Strandel, the batch job executor: the entry reads the process arguments and hands them over.
#include "strandel/host/Host.h"
#include "strandel/runner/JobRunner.h"
#include "strandel/windows/Windows.h"

#include "platform/automation/KsError.h"

#include <csignal>
#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
  // A listener that goes away must not end a job through a write.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    strandel::runner::Install();
    if (!strandel::windows::Install(args))
      return 1; // a window was asked for and there is no display: the reason is on stderr
    int rc = strandel::host::Main(args);
    strandel::windows::Finish();
    return rc;
  } catch (const platform::automation::KsError& e) {
    std::fprintf(stderr, "Strandel: %s\n", e.description().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Strandel: %s\n", e.what());
  }
  return 1;
}
