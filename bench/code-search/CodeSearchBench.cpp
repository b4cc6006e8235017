// Code search benchmark: writes about 100 MB of COBOL-like sources in files of 1 MB, then finds
// the lines of one regular expression in them as the search daemon does (read each file, match
// its lines) and with grep -E -n over the same files (its output to a file), best of three each.
//
//   bench_code_search [--megabytes N] [--pattern RE]
#include "suite/components/reports/CodeSearch.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

// Writes its own input from a fixed random seed, one file for each megabyte asked, into a
// temporary folder named after the process. main then passes the same list of paths to searchOnce,
// which matches inside this process, and to grepOnce, which runs a grep process and waits for it.
// The two alternate for three runs, and the smallest time of each goes into the printed ratio. The
// hit count printed comes from searchOnce.
extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// main picks from these with random() % 7, so that modulus must change with the number of entries.
// The GO TO line and the THE CALL BELOW line match the default pattern, as do the generated CALL
// lines, so about 30% of lines are hits: 1/50 + 49/50 * 2/7.
const char* kLines[] = {
    "       IDENTIFICATION DIVISION.",
    "           MOVE WS-TOTAL TO OUT-TOTAL.",
    "           PERFORM 2000-READ-NEXT THRU 2000-EXIT.",
    "           IF WS-STATUS NOT = '00' GO TO 9000-ERROR.",
    "      *    THE CALL BELOW GOES TO THE TAX ROUTINE",
    "           ADD 1 TO WS-COUNT GIVING WS-NEXT.",
    "           DISPLAY 'RECORDS READ: ' WS-COUNT.",
};

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Compiling the pattern and reading each file whole are part of the time that main takes around
// this call. A pattern that does not compile ends the program with status 2.
int64_t searchOnce(const std::vector<fs::path>& files, const std::string& pattern) {
  std::string error;
  auto expression = suite::components::CompileSearch(pattern, error);
  if (!expression) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(2);
  }
  int64_t hits = 0;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    suite::components::ForEachMatchingLine(*expression, text.str(),
                                           [&](int64_t, std::string_view) { ++hits; });
  }
  return hits;
}

void grepOnce(const std::vector<fs::path>& files, const std::string& pattern,
              const fs::path& output) {
  // One grep process gets all paths. -e and -- keep a pattern or path that starts with a dash from
  // being read as an option.
  std::vector<std::string> words = {"grep", "-E", "-n", "-e", pattern, "--"};
  for (const fs::path& f : files)
    words.push_back(f.string());
  // These pointers lead into the strings of words, so words must not change until the spawn is
  // done.
  std::vector<char*> argv;
  for (std::string& w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A file, not /dev/null: grep stops at the first match when its output is /dev/null.
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid;
  if (posix_spawnp(&pid, "grep", &actions, nullptr, argv.data(), environ) != 0) {
    std::perror("grep");
    std::exit(2);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // Waiting here makes the measured time cover grep's start and its whole run.
  waitpid(pid, &status, 0);
}

} // namespace

int main(int argc, char** argv) {
  size_t megabytes = 100;
  std::string pattern = "CALL +'?[A-Z0-9-]+'?|GO TO [0-9]+-ERROR";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--megabytes") == 0 && i + 1 < argc)
      megabytes = std::strtoull(argv[++i], nullptr, 10);
    else if (std::strcmp(argv[i], "--pattern") == 0 && i + 1 < argc)
      pattern = argv[++i];
    else {
      std::fprintf(stderr, "usage: bench_code_search [--megabytes N] [--pattern RE]\n");
      return 2;
    }
  }
  fs::path folder = fs::temp_directory_path() / ("bench_code_search." + std::to_string(getpid()));
  fs::create_directories(folder);
  // The fixed seed gives the same files in every run with the same size.
  std::mt19937 random(7);
  std::vector<fs::path> files;
  for (size_t f = 0; f < megabytes; ++f) {
    files.push_back(folder / ("PROG" + std::to_string(f) + ".cbl"));
    std::ofstream out(files.back(), std::ios::binary);
    size_t written = 0;
    // The last line may carry a file slightly past 1 MiB, as lines are never cut.
    while (written < (1u << 20)) {
      std::string line = (random() % 50 == 0)
                             ? "           CALL 'TAX" + std::to_string(random() % 90) + "'."
                             : kLines[random() % 7];
      out << line << "\n";
      written += line.size() + 1;
    }
  }
  double ours = 1e9, grep = 1e9;
  int64_t hits = 0;
  searchOnce(files, pattern); // warm the file cache
  for (int run = 0; run < 3; ++run) {
    auto start = Clock::now();
    hits = searchOnce(files, pattern);
    ours = std::min(ours, seconds(start));
    start = Clock::now();
    // The output lies in the same folder but is not in files, so grep does not search it.
    grepOnce(files, pattern, folder / "grep.out");
    grep = std::min(grep, seconds(start));
  }
  std::printf("%zu MB, %lld matching lines: search %.3f s, grep -E %.3f s, ratio %.2f\n", megabytes,
              static_cast<long long>(hits), ours, grep, ours / grep);
  fs::remove_all(folder);
  return 0;
}
