// Export benchmark: runs the ostrel program on a repository of N objects and 3N relations (whole-
// repository export) and, alternating with it over several rounds, the set-wise raw reads of the
// same rows: per type one scan of the objects, one of their values and one of their relations
// joined to the partners, each in object id order and merged by object id, written as text lines.
// Prints each side's median, the ratio of the medians (target <= 2.0) and the exporter's peak
// memory.
//
//   bench_ostrel [--objects N] [--rounds R] [--folder DIR]   (DIR's Tamsel.mdb is reused)
#include "bench/repository/BenchData.h"
#include "platform/automation/Home.h"
#include "suite/repository/RepositoryCreator.h"
#include "suite/repository/RepositoryModel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// The set-wise raw reading: per type, objects, values and relations (with the partner's type and
// name) in object id order, merged by object id and written as text lines.
void bareExport(const fs::path& file, const fs::path& out) {
  platform::db::Database db(file, platform::db::Database::Mode::ReadOnly);
  auto model = suite::repository::readModel(db);
  std::FILE* f = std::fopen(out.c_str(), "wb");
  std::vector<char> buffer(1 << 20);
  std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
  db.exec("BEGIN");
  auto objects = db.prepare("SELECT id, name FROM object WHERE type_id = ?1 ORDER BY id");
  auto values = db.prepare("SELECT v.object_id, v.attribute_id, v.v FROM object o JOIN value v "
                           "ON v.object_id = o.id WHERE o.type_id = ?1 ORDER BY o.id");
  auto relations = db.prepare("SELECT r.obj0, r.def_id, p.type_id, p.name FROM object o JOIN "
                              "relation r ON r.obj0 = o.id JOIN object p ON p.id = r.obj1 WHERE "
                              "o.type_id = ?1 ORDER BY o.id, r.def_id, r.obj1");
  for (const auto& type : model.entityTypes) {
    if (type.name == "FOLDER")
      continue;
    objects.bind(1, int64_t(type.id));
    values.bind(1, int64_t(type.id));
    relations.bind(1, int64_t(type.id));
    bool v = values.step(), r = relations.step();
    while (objects.step()) {
      int64_t id = objects.getInt64(0);
      std::fprintf(f, "%s %s", type.name.c_str(), objects.getText(1).c_str());
      for (; v && values.getInt64(0) <= id; v = values.step())
        std::fprintf(f, " %lld=%s", (long long)values.getInt64(1), values.getText(2).c_str());
      for (; r && relations.getInt64(0) <= id; r = relations.step())
        std::fprintf(f, " <%lld %lld %s>", (long long)relations.getInt64(1),
                     (long long)relations.getInt64(2), relations.getText(3).c_str());
      std::fputc('\n', f);
    }
    objects.reset();
    values.reset();
    relations.reset();
  }
  db.exec("COMMIT");
  std::fclose(f);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
  // Run from the build tree, the bench uses the installation the build made beside it.
  if (const char* home = std::getenv("KESTRION_HOME"); !home || !*home) {
    fs::path built = platform::automation::executablePath().parent_path().parent_path() / "home";
    setenv("KESTRION_HOME", built.c_str(), 1);
  }
  long n = 1000000;
  int rounds = 5;
  fs::path folder;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--objects") && i + 1 < argc)
      n = std::atol(argv[++i]);
    else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--folder") && i + 1 < argc)
      folder = argv[++i];
    else {
      std::fprintf(stderr, "usage: bench_ostrel [--objects N] [--rounds R] [--folder DIR]\n");
      return 2;
    }
  }
  bool temporary = folder.empty();
  if (temporary)
    folder = fs::temp_directory_path() / ("bench-ostrel-" + std::to_string(getpid())) / "Bench";
  fs::create_directories(folder);
  fs::path file = folder / "Tamsel.mdb";
  if (!fs::exists(file)) {
    auto t0 = Clock::now();
    suite::repository::createRepository(folder, suite::repository::defaultModelFile());
    bench::build(file, n);
    std::printf("built %ld objects, %ld relations in %.1f s\n", n, 3 * n, seconds(t0));
  }
  fs::path dest = folder.parent_path() / ("bench-ostrel-out-" + std::to_string(getpid()));
  fs::create_directories(dest);
  fs::path erd = dest / (folder.filename().string() + ".erd");

  std::vector<double> ours, bare;
  long peak = 0;
  bool failed = false;
  for (int round = 0; round < rounds; ++round) {
    auto t0 = Clock::now();
    std::string program = OSTREL_PROGRAM, ws = folder.string(), out = dest.string();
    char* args[] = {program.data(), ws.data(), out.data(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, args, environ) != 0) {
      std::perror("posix_spawn");
      return 1;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    ours.push_back(seconds(t0));
    peak = std::max(peak, usage.ru_maxrss / 1024);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      failed = true;
    t0 = Clock::now();
    bareExport(file, dest / "bare.txt");
    bare.push_back(seconds(t0));
    std::printf("round %d: ostrel %.2f s, set-wise raw reads %.2f s\n", round + 1, ours.back(),
                bare.back());
    std::fflush(stdout);
  }
  std::uintmax_t erdSize = fs::exists(erd) ? fs::file_size(erd) : 0;
  double o = median(ours), b = median(bare);
  if (failed)
    std::printf("ostrel failed in at least one round\n");
  std::printf("ostrel whole export     median %8.2f s  (%.0f MB ERD)\n", o, erdSize / 1048576.0);
  std::printf("set-wise raw reads      median %8.2f s  (%.0f MB text)\n", b,
              fs::file_size(dest / "bare.txt") / 1048576.0);
  std::printf("ratio %.2f (target <= 2.0)   ostrel peak rss %ld MB\n", b > 0 ? o / b : 0.0, peak);
  fs::remove_all(dest);
  if (temporary)
    fs::remove_all(folder.parent_path());
  return failed ? 1 : 0;
}
