// Timed driver for the browser window on a large model-table file (offscreen platform): the time
// from the start to the first painted rows of the entity grid, the longest stretch the window
// goes without handling its events while the scroll bar is dragged to the end and while it jumps
// there at once, and the resident memory after each, beside a file a tenth the size.
//
// Usage: quarrane_windows_bench [folder] [entities]
//        (default: $TMPDIR/kestrion-bench-quarrane-windows, 1000000)
// The files are generated once per size and kept in the folder for later runs.
#include "quarrane/windows/frmMain.h"
#include "suite/modeltable/ZjfFormat.h"

#include <QApplication>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The process's own resident memory (RssAnon), apart from the pages of the files it maps
// (RssFile: SQLite maps the table file, so its pages count there as they are read).
struct Rss {
  double anon = 0, file = 0;
};

Rss rss() {
  std::ifstream status("/proc/self/status");
  Rss r;
  std::string key;
  double kib = 0;
  std::string unit;
  while (status >> key) {
    if (key == "RssAnon:" && status >> kib >> unit)
      r.anon = kib / 1024.0;
    else if (key == "RssFile:" && status >> kib >> unit)
      r.file = kib / 1024.0;
  }
  return r;
}

std::string makeFile(const fs::path& folder, int64_t n) {
  const fs::path path = folder / ("windows-" + std::to_string(n) + ".zjf");
  if (fs::exists(path))
    return path.string();
  std::printf("generating %lld entities ...\n", static_cast<long long>(n));
  std::fflush(stdout);
  {
    suite::modeltable::ZjfWriter w(path.string() + ".part");
    w.setting("ModelName", "Cobol");
    w.file("1", "BIG.cbl", "BIG");
    for (int64_t i = 1; i <= n; ++i) {
      suite::modeltable::EntityRow e;
      e.entityId = "S" + std::to_string(i);
      e.entityType = i % 2 ? "STATEMENT" : "VARIABLE";
      e.nestLevel = 1;
      e.fromRow = e.toRow = i;
      e.fromSel = i * 10;
      e.toSel = i * 10 + 9;
      e.seqNo = i;
      e.caption = "ENTITY " + std::to_string(i);
      w.entity(e);
    }
    w.commit();
  }
  fs::rename(path.string() + ".part", path);
  return path.string();
}

// Records the longest gap between two turns of the event loop, by a timer that asks for every turn.
struct GapMeter {
  QTimer timer;
  Clock::time_point last = Clock::now();
  Clock::duration longest{};
  GapMeter() {
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      const Clock::time_point now = Clock::now();
      longest = std::max(longest, now - last);
      last = now;
    });
  }
  void start() {
    longest = {};
    last = Clock::now();
    timer.start();
  }
  double stop() {
    timer.stop();
    return ms(longest);
  }
};

struct Figures {
  double firstPaint, dragGap, dragTotal, jumpGap, jumpTotal;
  Rss rssOpen, rssDragged;
};

Figures measure(const std::string& file) {
  Figures f{};
  const Clock::time_point start = Clock::now();
  quarrane::browser::QuarraneGlobals globals;
  auto main = std::make_unique<quarrane::windows::frmMain>(globals);
  main->resize(1000, 700);
  main->browser().Open_File(file, false);
  main->ShowEntityGrids(true);
  main->syncGrids();
  main->show();
  bool painted = false;
  struct PaintSpy : QObject {
    bool& painted;
    explicit PaintSpy(bool& p) : painted(p) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint)
        painted = true;
      return false;
    }
  } spy(painted);
  main->fgTGS->viewport()->installEventFilter(&spy);
  while (!painted)
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  f.firstPaint = ms(Clock::now() - start);
  f.rssOpen = rss();

  // Dragging: the scroll bar moves down a page of rows per turn until the end.
  QScrollBar* bar = main->fgTGS->verticalScrollBar();
  GapMeter gaps;
  gaps.start();
  Clock::time_point t = Clock::now();
  for (int v = bar->value(); v < bar->maximum(); v += 300) {
    bar->setValue(std::min(v + 300, bar->maximum()));
    QApplication::processEvents();
  }
  QApplication::processEvents();
  f.dragTotal = ms(Clock::now() - t);
  f.dragGap = gaps.stop();
  f.rssDragged = rss();

  // A jump from the top to the end at once, on a freshly opened file.
  main->browser().Open_File(file, false);
  main->syncGrids();
  QApplication::processEvents();
  gaps.start();
  t = Clock::now();
  bar->setValue(bar->maximum());
  QApplication::processEvents();
  f.jumpTotal = ms(Clock::now() - t);
  f.jumpGap = gaps.stop();
  main.reset();
  return f;
}

void print(const char* what, int64_t n, const Figures& f) {
  std::printf("%-6s %8lld entities: first rows painted %7.1f ms; own memory %6.1f MiB, mapped "
              "file pages %6.1f MiB\n",
              what, static_cast<long long>(n), f.firstPaint, f.rssOpen.anon, f.rssOpen.file);
  std::printf("       drag to the end: %7.1f ms in all, longest stall %5.1f ms; own memory %6.1f "
              "MiB, mapped file pages %6.1f MiB\n",
              f.dragTotal, f.dragGap, f.rssDragged.anon, f.rssDragged.file);
  std::printf("       jump to the end: %7.1f ms in all, longest stall %5.1f ms\n", f.jumpTotal,
              f.jumpGap);
}

} // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const fs::path folder = argc > 1 ? fs::path(argv[1])
                                   : fs::temp_directory_path() / "kestrion-bench-quarrane-windows";
  const int64_t n = argc > 2 ? std::atoll(argv[2]) : 1000000;
  fs::create_directories(folder);
  ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  const std::string big = makeFile(folder, n);
  const std::string small = makeFile(folder, std::max<int64_t>(n / 10, 1));
  int qargc = 1;
  char name[] = "quarrane_windows_bench";
  char* qargv[] = {name, nullptr};
  const Clock::time_point appStart = Clock::now();
  QApplication app(qargc, qargv);
  std::printf("the application object: %.1f ms (before the first figure below)\n",
              ms(Clock::now() - appStart));
  // The small file first, so that the big one's memory is measured after the same warm-up.
  Figures s = measure(small);
  Figures b = measure(big);
  print("small", std::max<int64_t>(n / 10, 1), s);
  print("large", n, b);
  return 0;
}
