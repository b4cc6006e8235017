// Times decision resolution (reading the program, then Clarune's AutoResolveDecisions: constant
// propagation, override pruning and resolution) over generated CL programs of N overrides and N
// calls (100, 1,000 and 10,000 by default) and prints each tenfold step's growth.
// Usage: bench_cl_overrides [N...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/clarune/AutoResolve.h"
#include "analysis/engine/cl/ClSourceReader.h"
#include "analysis/engine/kernel/Config.h"
#include "analysis/engine/kernel/ErrorTable.h"

namespace {

// N overrides of a few files, each naming its file from a variable set just before it, each
// followed by a call; every tenth pair stands in a group that a constant condition skips, so
// that some calls are never reached.
std::string Program(long n) {
  std::string text = "             PGM\n";
  for (int f = 0; f < 4; ++f)
    text += "             DCL        VAR(&F" + std::to_string(f) + ") TYPE(*CHAR) LEN(10)\n";
  text += "             DCL        VAR(&SKIP) TYPE(*CHAR) LEN(1) VALUE('N')\n";
  for (long i = 0; i < n; ++i) {
    const std::string f = std::to_string(i % 4);
    const bool skipped = i % 10 == 9;
    if (skipped)
      text += "             IF         COND(&SKIP *EQ 'Y') THEN(DO)\n";
    text += "             CHGVAR     VAR(&F" + f + ") VALUE('FILE" + std::to_string(i) + "')\n";
    text += "             OVRDBF     FILE(INPUT" + f + ") TOFILE(MYLIB/&F" + f + ")\n";
    text += "             CALL       PGM(READER" + std::to_string(i) + ")\n";
    if (skipped)
      text += "             ENDDO\n";
  }
  text += "             ENDPGM\n";
  return text;
}

} // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes;
  for (int i = 1; i < argc; ++i)
    sizes.push_back(std::atol(argv[i]));
  if (sizes.empty())
    sizes = {100, 1000, 10000};
  std::printf("%8s %10s %10s %10s %10s %10s %8s\n", "N", "decisions", "left", "read ms",
              "resolve ms", "best ms", "growth");
  double previous = 0;
  long previousN = 0;
  for (long n : sizes) {
    const std::string text = Program(n);
    double best = 0, bestRead = 0, bestResolve = 0;
    size_t made = 0, left = 0;
    // Each size runs five times; the best time counts (the machine may be shared).
    for (int run = 0; run < 5; ++run) {
      krnl::cfg.SetProgramId("BENCH");
      krnl::ErrorTable.Clear();
      const auto start = std::chrono::steady_clock::now();
      auto program = krnl::ClSourceReader::Read(text, "BENCH.clp");
      made = program->GetDecisions()->size();
      const auto read = std::chrono::steady_clock::now();
      {
        krnl::PoolScope scope(program->GetPool());
        AutoResolveDecisions(program->GetRoot());
      }
      const auto end = std::chrono::steady_clock::now();
      left = program->GetDecisions()->size();
      const double ms = std::chrono::duration<double, std::milli>(end - start).count();
      const double readMs = std::chrono::duration<double, std::milli>(read - start).count();
      const double resolveMs = std::chrono::duration<double, std::milli>(end - read).count();
      best = run == 0 || ms < best ? ms : best;
      bestRead = run == 0 || readMs < bestRead ? readMs : bestRead;
      bestResolve = run == 0 || resolveMs < bestResolve ? resolveMs : bestResolve;
    }
    std::printf("%8ld %10zu %10zu %10.1f %10.1f %10.1f", n, made, left, bestRead, bestResolve,
                best);
    if (previous > 0 && n == previousN * 10)
      std::printf(" %7.1fx", best / previous);
    std::printf("\n");
    previous = best;
    previousN = n;
  }
  return 0;
}
