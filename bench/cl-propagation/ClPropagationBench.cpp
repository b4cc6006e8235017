// Times constant propagation (CommonDFA::ExecCP) over generated CL programs of 1,000, 10,000 and
// 100,000 commands (declarations, assignments, nested IF/ELSE and DO groups, DOWHILE loops,
// forward GOTOs and calls) and reports the time and the peak of heap memory that the analysis
// itself takes, with the growth of the time per tenfold of commands.
// Usage: bench_cl_propagation [commands...]
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "analysis/clarune/tests/ClDataFlowFixture.h"
#include "analysis/engine/dfa/CPConfig.h"

#include "bench/common/HeapCounter.h"

namespace {

double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A deterministic generator of CL programs.
class Generator {
public:
  explicit Generator(long commands) : m_target(commands) {
    m_vars = commands / 25 > 20 ? commands / 25 : 20;
  }

  std::string Program() {
    Line("PGM");
    for (long v = 0; v < m_vars; ++v)
      Line("DCL VAR(&V" + std::to_string(v) + ") TYPE(*CHAR) LEN(10) VALUE('V" + std::to_string(v) +
           "')");
    for (long c = 0; c < kCounters; ++c)
      Line("DCL VAR(&N" + std::to_string(c) + ") TYPE(*DEC) LEN(5 0) VALUE(0)");
    long label = 0;
    while (m_count < m_target - 8) {
      switch (Next() % 6) {
      case 0:
        Line("CHGVAR VAR(" + Var() + ") VALUE(" + Var() + ")");
        break;
      case 1:
        Line("IF COND(" + Var() + " = 'X') THEN(CHGVAR " + Var() + " 'P" + Num() + "')");
        Line("ELSE CMD(CHGVAR " + Var() + " 'Q" + Num() + "')", false);
        break;
      case 2:
        Line("IF COND(" + Var() + " *NE " + Var() + ") THEN(DO)");
        Line("CHGVAR " + Var() + " 'D" + Num() + "'");
        Line("IF COND(" + Var() + " = 'Y') THEN(CALL PGM(" + Var() + "))");
        Line("CALL PGM(" + Var() + ") PARM(" + Var() + ")");
        Line("ENDDO");
        break;
      case 3: {
        const std::string n = "&N" + std::to_string(Next() % kCounters);
        Line("DOWHILE COND(" + n + " < 3)");
        Line("CHGVAR " + n + " (" + n + " + 1)");
        Line("CHGVAR " + Var() + " " + Var());
        Line("ENDDO");
        break;
      }
      case 4: {
        const std::string l = "L" + std::to_string(label++);
        Line("GOTO CMDLBL(" + l + ")");
        Line("CHGVAR " + Var() + " 'G" + Num() + "'");
        Line(l + ": CALL PGM(" + Var() + ")");
        break;
      }
      default:
        Line("CALL PGM(" + Var() + ") PARM(" + Var() + " " + Var() + ")");
        break;
      }
    }
    Line("RETURN");
    Line("ENDPGM");
    return m_text;
  }
  long Count() const { return m_count; }

private:
  static constexpr long kCounters = 4;
  unsigned long Next() {
    m_seed = m_seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<unsigned long>(m_seed >> 33);
  }
  std::string Var() { return "&V" + std::to_string(Next() % static_cast<unsigned long>(m_vars)); }
  std::string Num() { return std::to_string(Next() % 1000); }
  // One source line; most lines are one command, an IF with THEN two.
  void Line(const std::string& text, bool command = true) {
    m_text += "             " + text + "\n";
    if (command)
      m_count += text.find("THEN(") != std::string::npos ? 2 : 1;
  }

  long m_target;
  long m_vars;
  long m_count = 0;
  unsigned long long m_seed = 0x5eed;
  std::string m_text;
};

} // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes;
  for (int i = 1; i < argc; ++i)
    sizes.push_back(std::atol(argv[i]));
  if (sizes.empty())
    sizes = {1000, 10000, 100000};
  krnl::CPCfg.CPSwitch2 = krnl::CPCfg.CPSwitch3 = krnl::CPCfg.CPSwitch4 = 1;
  krnl::CPCfg.CPSwitch5 = 1;
  // Each size runs five times (the machine may be shared): the run of median wall time is
  // reported with its own CPU time and its own peak, and the growth is that of the median time
  // per tenfold of commands from the size before.
  std::printf("%10s %12s %12s %12s %14s %18s\n", "size", "commands", "wall ms", "cpu ms",
              "peak heap MB", "growth per 10x");
  double previousMs = 0;
  long previousCommands = 0;
  for (long n : sizes) {
    Generator gen(n);
    const std::string text = gen.Program();
    auto program = krnl::ClSourceReader::Read(text, "BENCH.clp");
    const long commands = static_cast<long>(program->GetCommands().size());
    struct Run {
      double ms, cpu, peakMb;
    };
    std::vector<Run> runs;
    for (int run = 0; run < 5; ++run) {
      auto dfa = std::make_unique<cltest::ClDFA>();
      const long long base = g_inUse.load();
      g_peak = base;
      const double cpuStart = CpuMs();
      const auto start = std::chrono::steady_clock::now();
      krnl::ProgCPInfo* cp = dfa->ExecCP(program->GetPGM());
      const auto end = std::chrono::steady_clock::now();
      const double cpu = CpuMs() - cpuStart;
      const double ms = std::chrono::duration<double, std::milli>(end - start).count();
      runs.push_back({ms, cpu, static_cast<double>(g_peak.load() - base) / (1024.0 * 1024.0)});
      // Touch the result so the run cannot be taken for dead code.
      if (!cp || cp->IsUnreachable(program->GetPGM()))
        std::printf("no result\n");
      dfa.reset();
      delete cl::CLRuntime::instance;
    }
    std::sort(runs.begin(), runs.end(), [](const Run& x, const Run& y) { return x.ms < y.ms; });
    const Run& median = runs[runs.size() / 2];
    char growth[32] = "";
    if (previousMs > 0 && previousCommands > 0 && commands > previousCommands)
      std::snprintf(growth, sizeof growth, "%.2fx",
                    std::pow(median.ms / previousMs,
                             1.0 / std::log10(double(commands) / double(previousCommands))));
    std::printf("%10ld %12ld %12.1f %12.1f %14.1f %18s\n", n, commands, median.ms, median.cpu,
                median.peakMb, growth);
    previousMs = median.ms;
    previousCommands = commands;
  }
  return 0;
}
