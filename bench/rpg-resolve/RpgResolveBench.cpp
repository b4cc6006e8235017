// Times RPG decision resolution (what analysis-host rpg-resolve runs: reading the source, then
// Plinthar's AutoResolveDecisions) over generated free-form programs of 1,000, 10,000 and 100,000
// lines (declarations, EXTPGM prototypes, assignments, nested IF/ELSE, DOW loops, SELECT groups,
// calls of programs and of subprocedures) and reports the best of three times, the growth of each
// tenfold step and the peak of heap memory.
// Usage: bench_rpg_resolve [lines...]
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "analysis/engine/kernel/ErrorTable.h"
#include "analysis/engine/kernel/Storage.h"
#include "analysis/engine/rpg/RpgSourceReader.h"
#include "analysis/plinthar/AutoResolve.h"

#include "bench/common/HeapCounter.h"

namespace {

// A deterministic generator of free-form RPG programs.
class Generator {
public:
  // Variables and procedures grow with the size but have a floor: 1000 lines give 25 and 2,
  // 100,000 give 2500 and 200, and 100 lines still give 20 and 2.
  explicit Generator(long lines) : m_target(lines) {
    m_vars = lines / 40 > 20 ? lines / 40 : 20;
    m_procs = lines / 500 > 2 ? lines / 500 : 2;
  }

  // Text, line count and random state live in the members and are not reset, so call this once per
  // object.
  std::string Program() {
    Line("**free");
    Line("ctl-opt dftactgrp(*no);");
    Line("dcl-pi *n;");
    Line("  parm char(10);");
    Line("end-pi;");
    for (long v = 0; v < m_vars; ++v)
      Line("dcl-s v" + std::to_string(v) + " char(10) inz('V" + std::to_string(v) + "');");
    for (long c = 0; c < kCounters; ++c)
      Line("dcl-s n" + std::to_string(c) + " packed(5:0) inz(0);");
    // Only every fourth variable gets a prototype: p0, p4, p8 and so on. Each names its program
    // through the variable, so what a call reaches depends on the value held there. The text has
    // two lines, hence the 2.
    for (long v = 0; v < m_vars; v += 4)
      Line("dcl-pr p" + std::to_string(v) + " extpgm(v" + std::to_string(v) + ");\nend-pr;", 2);
    // The procedures take their share at the end; the mainline comes first.
    const long procLines = m_target / 5;
    // For 1000 lines the mainline stops once it reaches 1000 - 200 - 4 = 796. A statement is never
    // cut, and the longest has 6 lines, so it may pass the mark by 5.
    while (m_count < m_target - procLines - 4)
      Statement("   ");
    for (long p = 0; p < m_procs; ++p)
      Line("proc" + std::to_string(p) + "();");
    Line("*inlr = *on;");
    Line("return;");
    for (long p = 0; p < m_procs; ++p) {
      Line("dcl-proc proc" + std::to_string(p) + ";");
      Line("  dcl-s loc char(10);");
      Line("  dcl-pr run extpgm(loc);\n  end-pr;", 2);
      // The 6 stands for the four lines just written and the two that close the procedure. With
      // 1000 lines each procedure has a share of 200 / 2 = 100, so the body runs for 94. A tiny
      // share puts the end at or before the current count and adds no statements.
      const long end = m_count + procLines / m_procs - 6;
      // Gives loc a literal, which the run prototype uses as its program name, before the random
      // statements follow.
      Line("  loc = 'L" + Num() + "';");
      while (m_count < end)
        Statement("  ");
      Line("  run();");
      Line("end-proc;");
    }
    return m_text;
  }
  long Count() const { return m_count; }

private:
  static constexpr long kCounters = 4;
  // Writes one complete statement or group, so blocks are always balanced wherever the caller
  // stops.
  void Statement(const std::string& in) {
    switch (Next() % 6) {
    case 0:
      Line(in + Var() + " = " + Var() + ";");
      break;
    case 1:
      Line(in + "if " + Var() + " = 'X';");
      Line(in + "  " + Var() + " = 'P" + Num() + "';");
      Line(in + "else;");
      Line(in + "  " + Var() + " = 'Q" + Num() + "';");
      Line(in + "endif;");
      break;
    case 2: {
      const std::string n = "n" + std::to_string(Next() % kCounters);
      Line(in + "dow " + n + " < 3;");
      Line(in + "  " + n + " = " + n + " + 1;");
      Line(in + "  " + Var() + " = " + Var() + ";");
      Line(in + "enddo;");
      break;
    }
    case 3:
      Line(in + "select;");
      Line(in + "when " + Var() + " = 'A';");
      Line(in + "  " + Var() + " = 'S" + Num() + "';");
      Line(in + "other;");
      // The value comes from the program's parameter, so this branch assigns something the source
      // text does not state.
      Line(in + "  " + Var() + " = parm;");
      Line(in + "endsl;");
      break;
    // Takes the remainders 4 and 5, which makes a call twice as likely as any other kind.
    default:
      // Dividing and multiplying by 4 rounds down to a number that has a prototype: 23 becomes 20.
      Line(in + "callp p" + std::to_string((Next() % static_cast<unsigned long>(m_vars)) / 4 * 4) +
           "();");
      break;
    }
  }
  // A linear congruential generator that relies on unsigned wrap-around at 64 bits. The shift
  // drops the low bits, which repeat after short periods in such a generator, and leaves 31 bits.
  unsigned long Next() {
    m_seed = m_seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<unsigned long>(m_seed >> 33);
  }
  std::string Var() { return "v" + std::to_string(Next() % static_cast<unsigned long>(m_vars)); }
  std::string Num() { return std::to_string(Next() % 1000); }
  // The caller must pass the number of lines when the text itself holds a line break, or the size
  // targets drift.
  void Line(const std::string& text, long lines = 1) {
    m_text += text + "\n";
    m_count += lines;
  }

  long m_target;
  long m_vars;
  long m_procs;
  long m_count = 0;
  // A fixed start, so the same size gives the same program on every run and times can be compared.
  unsigned long long m_seed = 0x5eed;
  std::string m_text;
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes;
  for (int i = 1; i < argc; ++i)
    sizes.push_back(std::atol(argv[i]));
  if (sizes.empty())
    sizes = {1000, 10000, 100000};
  std::printf("%10s %10s %10s %10s %10s %8s %10s\n", "lines", "decisions", "read s", "resolve s",
              "total s", "growth", "peak MiB");
  double previous = 0;
  for (long size : sizes) {
    Generator generator(size);
    std::string text = generator.Program();
    // The best of three runs, each over a tree of its own; the peak is that of one run.
    double read = 1e9, resolve = 1e9, total = 1e9, peak = 0;
    long decisions = 0;
    for (int round = 0; round < 3; ++round) {
      // The table is shared by all rounds, so it is emptied before the memory base is taken.
      krnl::ErrorTable.Clear();
      g_peak = g_inUse.load();
      const long long base = g_inUse.load();
      auto start = std::chrono::steady_clock::now();
      auto tree = krnl::RpgSourceReader::Read(text, "BENCH.rpgle");
      read = std::min(read, Seconds(start));
      auto resolving = std::chrono::steady_clock::now();
      {
        krnl::PoolScope scope(tree->GetPool());
        AutoResolveDecisions(tree->GetProgram());
      }
      resolve = std::min(resolve, Seconds(resolving));
      // Each minimum is taken on its own, so the total printed need not be the sum of the other
      // two.
      total = std::min(total, Seconds(start));
      decisions = static_cast<long>(tree->GetCommunications()->GetDecisions().size());
      // The largest rise above the base in any round, covering reading and resolving together but
      // not the source text.
      peak = std::max(peak, static_cast<double>(g_peak - base) / (1024.0 * 1024.0));
    }
    // Prints the lines really generated, not the size asked for. The first row has nothing to
    // compare with and shows a growth of 0.0x.
    std::printf("%10ld %10ld %10.3f %10.3f %10.3f %7.1fx %10.1f\n", generator.Count(), decisions,
                read, resolve, total, previous > 0 ? total / previous : 0.0, peak);
    std::fflush(stdout);
    previous = total;
  }
  return 0;
}
