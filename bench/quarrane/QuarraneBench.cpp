// Timed driver for Quarrane on a large model-table file: opening to the first chunk of the entity
// grid, a full load, the entity dump and the verification, each beside a bare SQLite scan of the
// same rows, alternating over the rounds; each figure is the median of its rounds. The dump and
// the verification also report their peak anonymous memory (resident memory that is not a map
// of a file, above what the process held before the step), sampled while they run.
//
// Usage: quarrane_bench [folder] [entities] [rounds]
//        (default: $TMPDIR/kestrion-bench-quarrane, 1000000, 5)
// The file is generated once per size and kept in the folder for later runs.
#include "quarrane/browser/Browser.h"
#include "quarrane/browser/Dumps.h"
#include "quarrane/verifier/Verifier.h"
#include "suite/modeltable/ZjfFormat.h"

#include "platform/automation/Home.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace quarrane::browser;
using suite::modeltable::EntityRow;
using suite::modeltable::ZjfWriter;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// A clean program model: programs of 100 entities, paragraphs of 10, statements and variables
// between them; every entity has a next one and a line, statements use a variable, and
// variables, paragraphs and programs have a name: 1.5 relations and 1.5 attributes per entity.
void generate(const std::string& path, int64_t n) {
  std::remove(path.c_str());
  ZjfWriter w(path + ".part");
  w.setting("ModelName", "Cobol").setting("CreatedTime", "2026-12-18 10:00:00");
  w.file("1", "BIG.cbl", "BIG");
  auto id = [](int64_t i) {
    std::string s = "S";
    s += ToBase36(i);
    return s;
  };
  for (int64_t i = 1; i <= n; ++i) {
    const bool program = i % 100 == 1, paragraph = !program && i % 10 == 1;
    const int64_t span = program ? 99 : paragraph ? 9 : 0;
    EntityRow e;
    e.entityId = id(i);
    e.entityType = program ? "PROGRAM" : paragraph ? "PARAGRAPH" : i % 2 ? "VARIABLE" : "STATEMENT";
    e.nestLevel = program ? 0 : paragraph ? 1 : 2;
    e.fromRow = i;
    e.toRow = i + span;
    e.fromCol = 8;
    e.toCol = 72;
    e.fromSel = i * 10;
    e.toSel = (i + span) * 10 + 9;
    e.outToSel = *e.toSel;
    e.seqNo = i;
    e.caption = "MOVE WS-FIELD-" + std::to_string(i) + " TO OUT-REC";
    if (!program)
      e.parentId = id(paragraph ? (i - 1) / 100 * 100 + 1 : (i - 1) / 10 * 10 + 1);
    w.entity(e);
    if (i < n)
      w.relation("NEXT", id(i), id(i + 1));
    if (i % 2 == 0)
      w.relation("USES", id(i), id((i - 1) % 10 != 1 ? i - 1 : i + 1));
    w.attribute(id(i), "Line", std::to_string(i));
    if (i % 2)
      w.attribute(id(i), "Name", "FIELD-" + std::to_string(i));
  }
  w.commit();
  std::rename((path + ".part").c_str(), path.c_str());
}

// The bare scan: every column of every row of the tables, each read as the type it is stored
// as (converting numbers to text would add work that the baseline does not need to do).
double bareScan(const std::string& path, const char* sql) {
  auto t = Clock::now();
  platform::db::Database db(path, platform::db::Database::Mode::ReadOnly);
  uint64_t sum = 0;
  for (const char* q = sql; *q; q += std::char_traits<char>::length(q) + 1) {
    platform::db::Statement st = db.prepare(q);
    const int n = st.columnCount();
    while (st.step())
      for (int i = 0; i < n; ++i)
        switch (st.columnType(i)) {
        case SQLITE_INTEGER:
          sum += static_cast<uint64_t>(st.getInt64(i));
          break;
        case SQLITE_FLOAT:
          sum += static_cast<uint64_t>(st.getDouble(i));
          break;
        case SQLITE_NULL:
          break;
        default:
          sum += st.getTextView(i).size();
        }
  }
  if (sum == 0)
    std::puts("(empty scan)");
  return since(t);
}

// The resident memory that is not a map of a file, in KiB: resident minus shared pages of
// /proc/self/statm, the kernel's own counters (the same figure as the Anonymous line of
// smaps_rollup, whose reading walks every page table of the process under the lock of its address
// space and slowed the step it sampled by a fifth).
long anonymousKiB() {
  std::ifstream in("/proc/self/statm");
  long size = 0, resident = 0, shared = 0;
  if (!(in >> size >> resident >> shared))
    return 0;
  return (resident - shared) * (sysconf(_SC_PAGESIZE) / 1024);
}

// Samples the anonymous memory every few milliseconds while it lives; peak() is the highest
// figure above the one at its start, in MiB.
class AnonymousPeak {
public:
  AnonymousPeak() : base_(anonymousKiB()), peak_(base_) {
    thread_ = std::thread([this] {
      while (!stop_) {
        peak_ = std::max(peak_.load(), anonymousKiB());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~AnonymousPeak() { stopNow(); }
  double peak() {
    stopNow();
    peak_ = std::max(peak_.load(), anonymousKiB());
    return (peak_ - base_) / 1024.0;
  }

private:
  void stopNow() {
    stop_ = true;
    if (thread_.joinable())
      thread_.join();
  }
  long base_;
  std::atomic<long> peak_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

double median(std::vector<double> v) {
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void line(const char* what, double seconds, double bare) {
  std::printf("%-34s %9.3f s   bare scan %8.3f s   ratio %6.2f\n", what, seconds, bare,
              seconds / bare);
}

} // namespace

int main(int argc, char** argv) {
  // The verifier reads the model definition from the installation; run from the build tree, the
  // bench uses the one the build copied beside it.
  if (const char* home = std::getenv("KESTRION_HOME"); !home || !*home) {
    std::filesystem::path built =
        platform::automation::executablePath().parent_path().parent_path() / "home";
    setenv("KESTRION_HOME", built.c_str(), 1);
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string folder =
      argc > 1 ? argv[1] : std::string(tmp ? tmp : "/tmp") + "/kestrion-bench-quarrane";
  int64_t n = argc > 2 ? std::atoll(argv[2]) : 1000000;
  std::string cmd = "mkdir -p '" + folder + "'";
  if (std::system(cmd.c_str()) != 0)
    return 1;
  std::string path = folder + "/Model" + std::to_string(n) + ".zjf";
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
  } else {
    auto t = Clock::now();
    generate(path, n);
    std::printf("generated %s in %.1f s\n", path.c_str(), since(t));
  }
  std::printf("%lld entities, %lld relations and attributes\n", static_cast<long long>(n),
              static_cast<long long>(3 * n - 1));

  // On a shared machine one run says little: every step and its bare scan alternate over the
  // rounds, and each figure is the median of its rounds.
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const char* names[] = {"open and first chunk", "full load of the entity grid", "entity dump",
                         "verification"};
  std::vector<double> times[4][2], anonymous[4];
  auto keep = [&](int k, double seconds, double bare) {
    times[k][0].push_back(seconds);
    times[k][1].push_back(bare);
  };
  std::string findings;
  for (int round = 0; round < rounds; ++round) {
    {
      QuarraneGlobals g;
      Ui ui;
      Browser b(g, ui);
      auto t = Clock::now();
      b.Open_File(path, true);
      double open = since(t);
      double bare =
          bareScan(path, "SELECT count(*) FROM TGS\0SELECT * FROM TGS ORDER BY Ord LIMIT 1001\0");
      keep(0, open, bare);
    }
    {
      QuarraneGlobals g;
      Ui ui;
      Browser b(g, ui);
      b.rowLimit = 0; // as in batch mode: every entity
      b.fullLoadChecked = true;
      auto t = Clock::now();
      b.Open_File(path, true);
      double full = since(t);
      double bare = bareScan(path, "SELECT * FROM TGS ORDER BY Ord\0");
      keep(1, full, bare);
    }
    {
      QuarraneGlobals g;
      Ui ui;
      Browser b(g, ui);
      b.Open_File(path, true);
      // The scan goes first: after the dump it would share the disk with the write-back of the
      // dump file.
      double bare =
          bareScan(path, "SELECT * FROM TGS ORDER BY Ord\0SELECT * FROM TGA\0SELECT * FROM TGR\0");
      auto t = Clock::now();
      AnonymousPeak peak;
      DumpEntities(b, path);
      double dump = since(t);
      anonymous[2].push_back(peak.peak());
      std::remove((path + ".xml").c_str()); // its pages are dropped, not written
      keep(2, dump, bare);
    }
    {
      QuarraneGlobals g;
      Ui ui;
      Browser b(g, ui);
      b.Open_File(path, true);
      quarrane::verifier::Verifier v(b);
      auto t = Clock::now();
      AnonymousPeak peak;
      bool ran = v.DoVerify(path);
      double verify = since(t);
      anonymous[3].push_back(peak.peak());
      if (!ran) {
        std::printf("verification did not run: %s\n",
                    v.report().empty() ? "" : v.report().back().c_str());
        return 1;
      }
      double bare = bareScan(path, "SELECT * FROM TGS ORDER BY Ord\0SELECT * FROM TGA\0"
                                   "SELECT * FROM TGR\0SELECT * FROM TGP\0");
      keep(3, verify, bare);
      findings = std::to_string(v.errorCount()) + " finding(s); last line \"" +
                 (v.report().empty() ? "" : v.report().back()) + "\"";
    }
  }
  for (int k = 0; k < 4; ++k) {
    line(names[k], median(times[k][0]), median(times[k][1]));
    if (!anonymous[k].empty())
      std::printf("%-34s peak anonymous memory %.0f MiB\n", "", median(anonymous[k]));
  }
  std::printf("  (verification: %s)\n", findings.c_str());
  std::printf(
      "  (medians of %d rounds; targets: verification ratio <= 2.0, anonymous <= 100 MiB)\n",
      rounds);
  return 0;
}
