// Times decision resolution (reading the program, then Clarune's AutoResolveDecisions: constant
// propagation, override pruning and resolution) over generated CL programs of N overrides and N
// calls (100, 1,000 and 10,000 by default) and prints each tenfold step's growth.
// The timed region is what a user's run does: reading the text and resolving it; making the text
// and destroying the program after it are outside. The sizes are timed in rounds: a round runs
// every size, a small one several times (the median counts), so that the sizes of one round meet
// the same load of a shared machine, each after an untimed run of its own size so that it does not
// pay for the heap that a larger size left; a step's growth is taken in each round and the median over
// the rounds is printed, with the best and the median run of each size and the growth of the bests.
// Usage: bench_cl_overrides [N...]
#include <algorithm>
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

namespace {

struct Timing {
  double total, read, resolve;
};

Timing RunOnce(const std::string& text, size_t& made, size_t& left) {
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
  auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
  return {ms(start, end), ms(start, read), ms(read, end)};
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes;
  for (int i = 1; i < argc; ++i)
    sizes.push_back(std::atol(argv[i]));
  if (sizes.empty())
    sizes = {100, 1000, 10000};
  constexpr int kRounds = 11;
  constexpr long kMaxRepeats = 9;
  const long largest = *std::max_element(sizes.begin(), sizes.end());
  std::vector<std::string> texts;
  for (long n : sizes)
    texts.push_back(Program(n));
  std::vector<std::vector<Timing>> timings(sizes.size());
  // roundTimes[k][r]: the median of round r's runs of size k.
  std::vector<std::vector<double>> roundTimes(sizes.size());
  std::vector<size_t> made(sizes.size()), left(sizes.size());
  for (int round = 0; round < kRounds; ++round)
    for (size_t k = 0; k < sizes.size(); ++k) {
      const long repeats = std::clamp(largest / std::max(sizes[k], 1L), 1L, kMaxRepeats);
      // A run first, untimed, so that what a larger size left in the heap is not this size's.
      RunOnce(texts[k], made[k], left[k]);
      std::vector<double> runs;
      for (long run = 0; run < repeats; ++run) {
        timings[k].push_back(RunOnce(texts[k], made[k], left[k]));
        runs.push_back(timings[k].back().total);
      }
      roundTimes[k].push_back(Median(runs));
    }
  std::printf("%8s %10s %10s %10s %10s %10s %8s %10s %13s\n", "N", "decisions", "left", "read ms",
              "resolve ms", "best ms", "growth", "median ms", "paired growth");
  double previousBest = 0;
  long previousN = 0;
  for (size_t k = 0; k < sizes.size(); ++k) {
    std::vector<double> total, read, resolve;
    for (const Timing& t : timings[k]) {
      total.push_back(t.total);
      read.push_back(t.read);
      resolve.push_back(t.resolve);
    }
    const double best = *std::min_element(total.begin(), total.end());
    std::printf("%8ld %10zu %10zu %10.1f %10.1f %10.1f", sizes[k], made[k], left[k],
                *std::min_element(read.begin(), read.end()),
                *std::min_element(resolve.begin(), resolve.end()), best);
    const bool step = previousBest > 0 && sizes[k] == previousN * 10;
    if (step)
      std::printf(" %7.1fx", best / previousBest);
    else
      std::printf(" %8s", "");
    std::printf(" %10.1f", Median(total));
    if (step) {
      std::vector<double> growth;
      for (int r = 0; r < kRounds; ++r)
        growth.push_back(roundTimes[k][static_cast<size_t>(r)] /
                         roundTimes[k - 1][static_cast<size_t>(r)]);
      std::printf(" %12.1fx", Median(growth));
    }
    std::printf("\n");
    previousBest = best;
    previousN = sizes[k];
  }
  return 0;
}
