// Times the RPG source reader over generated members of 1,000, 10,000 and 100,000 lines that mix
// fixed-form D and C lines (IFxx/ELSE/END, DOWxx, arithmetic, MOVE, CALL with PARM,
// EXSR, subroutines) with /FREE blocks (assignments, IF/ELSEIF, SELECT, DOW, prototyped calls),
// and reports the time, the peak of heap memory the reading takes and the growth per tenfold.
// Usage: bench_rpg_reader [lines...]
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "analysis/engine/rpg/RpgSourceReader.h"

#include "bench/common/HeapCounter.h"

namespace {

// A fixed-form line: the fields at their columns.
std::string C(const std::string& f1, const std::string& op, const std::string& f2,
              const std::string& result = "", const std::string& len = "") {
  // Positions are counted from 0, so index 5 is column 6 of the source line. Each replace
  // overwrites as many blanks as its text is long, which keeps later fields in their columns.
  std::string l(80, ' ');
  l.replace(5, 1, "C");
  l.replace(11, f1.size(), f1);
  l.replace(25, op.size(), op);
  l.replace(35, f2.size(), f2);
  // An empty result replaces nothing, so a long second factor may run on past this position. The
  // EVAL text F10 = %TRIM(F73) + 'Z' fills 35 to 56 and stays whole.
  l.replace(49, result.size(), result);
  if (!len.empty())
    l.replace(67 - len.size() + 1, len.size(), len);
  while (!l.empty() && l.back() == ' ')
    l.pop_back();
  return l + "\n";
}

// A D line: name, declaration type, length, data type, decimals, keywords.
std::string D(const std::string& name, const std::string& kind, const std::string& len,
              const std::string& type, const std::string& dec, const std::string& kw) {
  std::string l(80, ' ');
  l.replace(5, 1, "D");
  l.replace(6, name.size(), name);
  l.replace(23, kind.size(), kind);
  // Right-aligned to end at index 38: a length of 10 starts at 37 and a length of 9 sits at 38.
  l.replace(39 - len.size(), len.size(), len);
  l.replace(39, type.size(), type);
  // Also right-aligned, ending at index 41, just before the keywords.
  l.replace(42 - dec.size(), dec.size(), dec);
  l.replace(43, kw.size(), kw);
  while (!l.empty() && l.back() == ' ')
    l.pop_back();
  return l + "\n";
}

// Builds one member: declarations, then blocks that switch between the two forms, then the
// subroutines they call. The line count asked for is a guide, as the closing part may run past it:
// 1000 gives 1123 lines.
std::string Generate(int lines) {
  std::string s;
  int n = 0;
  // Counts one line per call, so every text passed in must hold exactly one line break.
  auto add = [&](const std::string& line) {
    s += line;
    ++n;
  };
  add("     H OPTION(*SRCSTMT)\n");
  // The number of names grows with the source, so name lookup is put under load as well: 1000
  // lines give 20 pairs of fields, 100,000 give 2000.
  const int fields = std::max(10, lines / 50);
  for (int i = 0; i < fields; ++i) {
    add(D("F" + std::to_string(i), "S", "10", "A", "", "INZ('V" + std::to_string(i) + "')"));
    add(D("N" + std::to_string(i), "S", "9", "P", "2", ""));
  }
  add(D("Prt", "PR", "", "", "", "EXTPGM('PRTPGM')"));
  add(D(" Arg", "", "10", "A", "", "CONST"));
  int block = 0;
  int subrs = 0;
  // Both kinds of block are 16 lines long, so the text is split evenly between the two forms. The
  // last block may pass the limit by up to 15 lines.
  while (n < lines - 40) {
    // Two different walks over the declared fields. Block 5 with 20 fields uses number 5 and
    // number (35 + 3) % 20 = 18.
    const int a = block % fields, b = (block * 7 + 3) % fields;
    const std::string fa = "F" + std::to_string(a), fb = "F" + std::to_string(b);
    const std::string na = "N" + std::to_string(a), nb = "N" + std::to_string(b);
    if (block % 2 == 0) {
      // Fixed form.
      add("      * block " + std::to_string(block) + "\n");
      add(C(fa, "IFEQ", "'X'"));
      add(C("", "MOVEL", "'PGMA'", fb));
      add(C("", "ADD", "1", na));
      add(C("", "ELSE", ""));
      add(C("", "MOVE", fa, fb));
      add(C(na, "MULT", "2", nb));
      add(C("", "END", ""));
      add(C(na, "DOWLT", "100"));
      add(C("", "ADD", "7", na));
      add(C("", "ENDDO", ""));
      // Calls through a field and not a literal; the MOVEL above puts a program name into the same
      // field.
      add(C("", "CALL", fb));
      add(C("", "PARM", "", na));
      // The remainder keeps the names within SR0 to SR49, the most that are written at the end.
      add(C("", "EXSR", "SR" + std::to_string(subrs % 50)));
      add(C("", "Z-ADD", "0", nb));
      add(C("", "EVAL", fa + " = %TRIM(" + fb + ") + 'Z'"));
    } else {
      add("      /FREE\n");
      add("        // block " + std::to_string(block) + "\n");
      add("        if " + na + " > 10 and " + fa + " <> 'Q';\n");
      add("          " + nb + " = " + na + " * 3 + (" + nb + " - 1) / 2;\n");
      add("        elseif " + na + " = 0;\n");
      add("          " + fb + " = 'ZERO';\n");
      add("        else;\n");
      add("          " + nb + " += 1;\n");
      add("        endif;\n");
      add("        select;\n");
      add("          when " + fa + " = 'A';\n");
      add("            Prt(" + fa + ");\n");
      add("          other;\n");
      add("            " + fa + " = " + fb + ";\n");
      add("        endsl;\n");
      add("      /END-FREE\n");
    }
    ++block;
    ++subrs;
  }
  add(C("", "SETON", "", "", ""));
  add(C("", "RETURN", ""));
  // Defines every subroutine an EXSR above can name. A short member stops at subrs, since no
  // higher number was used.
  for (int i = 0; i < 50 && i <= subrs; ++i) {
    add(C("SR" + std::to_string(i), "BEGSR", ""));
    add(C("", "ADD", "1", "N" + std::to_string(i % fields)));
    add(C("", "ENDSR", ""));
  }
  return s;
}

} // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  // A word that is not a number becomes 0, which still yields a small member of 28 lines.
  for (int i = 1; i < argc; ++i)
    sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty())
    sizes = {1000, 10000, 100000};
  double previous = 0;
  long long previousMem = 0;
  std::printf("%10s %10s %12s %12s %8s %8s\n", "lines", "statements", "time (ms)", "peak (MB)",
              "x time", "x mem");
  for (int lines : sizes) {
    const std::string text = Generate(lines);
    int actualLines = 0;
    for (char c : text)
      actualLines += c == '\n';
    double best = 1e30;
    long long mem = 0;
    size_t statements = 0;
    // The shortest of three times is kept, as other work on the machine can only lengthen a run.
    // The tree dies at the end of each round, so the next one starts without it.
    for (int round = 0; round < 3; ++round) {
      const long long base = g_inUse.load();
      // Restarting the peak at the current use leaves out the source text and everything else
      // already allocated.
      g_peak = base;
      auto t0 = std::chrono::steady_clock::now();
      auto tree = krnl::RpgSourceReader::Read(text, "BENCH.rpgle");
      auto t1 = std::chrono::steady_clock::now();
      // Read after the second clock reading, so that counting is not part of the time.
      statements = tree->GetStatements().size();
      best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
      // Overwritten in each round, so the figure printed is that of the last one.
      mem = g_peak.load() - base;
    }
    std::printf("%10d %10zu %12.1f %12.1f", actualLines, statements, best,
                static_cast<double>(mem) / (1 << 20));
    // Compares with the size before it in the list, so the first row has no factors. For tenfold
    // steps a factor near 10 means linear growth.
    if (previous > 0)
      std::printf(" %8.1f %8.1f", best / previous,
                  static_cast<double>(mem) / static_cast<double>(previousMem));
    std::printf("\n");
    previous = best;
    previousMem = mem;
  }
  return 0;
}
