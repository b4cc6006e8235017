// Times a job loop of one million turns (assign, concatenate, output one line to a stream whose
// member does nothing) in the script engine, then the same loop in tclsh, and prints both times
// and their ratio. Usage: bench_script [iterations]
#include "platform/script/ScriptEngine.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace platform::automation;

namespace {

class NullSink : public Dispatch {
public:
  long calls = 0;
  Variant invoke(std::string_view, CallKind, std::span<Variant>) override {
    ++calls;
    return {};
  }
  std::string typeName() const override { return "NullSink"; }
};

double runEngine(long n, long& calls) {
  platform::script::ScriptEngine engine;
  auto sink = std::make_shared<NullSink>();
  engine.updateVar("Cuter", Variant(sink));
  engine.setProgramText("Stream = Cuter service \"Exec\"\r\n"
                        "output Stream\r\n"
                        "for i = 1 to " +
                        std::to_string(n) +
                        "\r\n"
                        "  s = \"item \" & i\r\n"
                        "  t = s & \" of the job\"\r\n"
                        "  Verify [t]\r\n"
                        "next\r\n"
                        "close Stream");
  auto start = std::chrono::steady_clock::now();
  engine.run();
  auto end = std::chrono::steady_clock::now();
  calls = sink->calls;
  return std::chrono::duration<double>(end - start).count();
}

// The same loop as a Tcl procedure (Tcl compiles procedure bodies, its fastest form). Returns
// seconds, or a negative number when tclsh cannot be run.
double runTcl(long n) {
  auto path = std::filesystem::temp_directory_path() /
              ("bench_script_" + std::to_string(getpid()) + ".tcl");
  std::ofstream(path) << "proc exec_line {line} {}\n"
                         "proc job {n} {\n"
                         "  for {set i 1} {$i <= $n} {incr i} {\n"
                         "    set s \"item $i\"\n"
                         "    set t \"$s of the job\"\n"
                         "    exec_line \"Verify $t\"\n"
                         "  }\n"
                         "}\n"
                         "set start [clock microseconds]\n"
                      << "job " << n << "\n"
                      << "puts [expr {[clock microseconds] - $start}]\n";
  std::string command = "tclsh '" + path.string() + "'";
  FILE* p = popen(command.c_str(), "r");
  double seconds = -1;
  if (p) {
    long micros = 0;
    if (std::fscanf(p, "%ld", &micros) == 1)
      seconds = micros / 1e6;
    pclose(p);
  }
  std::filesystem::remove(path);
  return seconds;
}

} // namespace

int main(int argc, char** argv) {
  long n = argc > 1 ? std::atol(argv[1]) : 1000000;
  long calls = 0;
  double engine = runEngine(n, calls);
  if (calls != n) {
    std::fprintf(stderr, "expected %ld output lines, got %ld\n", n, calls);
    return 1;
  }
  double tcl = runTcl(n);
  std::printf("iterations: %ld\n", n);
  std::printf("script engine: %.3f s\n", engine);
  if (tcl < 0) {
    std::printf("tclsh: not available\n");
    return 0;
  }
  std::printf("tclsh:         %.3f s\n", tcl);
  std::printf("ratio (engine / tclsh): %.2f\n", engine / tcl);
  return 0;
}
