// ostrel: exports a workspace repository, or objects of it with what their relations reach, to
// ERD XML files.
#include "ostrel/Exporter.h"

#include <csignal>

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  ostrel::RunEnvironment env;
  return ostrel::Main(args, env);
}
