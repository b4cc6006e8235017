// Export benchmark: runs the ostrel program on a repository of N objects and 3N relations (whole-
// repository export), and in the same run reads the same objects, attribute values and relations
// with bare statements (one relation statement per object, as the exporter runs them) and writes
// them as text. Prints both times, their ratio and the exporter's peak memory.
//
//   bench_ostrel [--objects N] [--folder DIR]   (DIR is the workspace; its Tamsel.mdb is reused)
#include "bench/repository/BenchData.h"
#include "suite/repository/RepositoryCreator.h"
#include "suite/repository/RepositoryModel.h"

#include <chrono>
#include <cstdio>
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

// The bare reading: objects type by type, their values, their relations, written as text lines.
void bareExport(const fs::path& file, const fs::path& out) {
  platform::db::Database db(file, platform::db::Database::Mode::ReadOnly);
  auto model = suite::repository::readModel(db);
  std::FILE* f = std::fopen(out.c_str(), "wb");
  std::vector<char> buffer(1 << 20);
  std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
  db.exec("BEGIN");
  auto objects = db.prepare("SELECT id, name FROM object WHERE type_id = ?1 ORDER BY id");
  auto values = db.prepare("SELECT attribute_id, v FROM value WHERE object_id = ?1");
  auto relations = db.prepare("SELECT (SELECT name FROM relation_def WHERE id = r.def_id), (SELECT "
                              "name FROM entity_type WHERE id = o.type_id), "
                              "o.name FROM relation r JOIN object o ON o.id = r.obj1 WHERE r.obj0 "
                              "= ?1 ORDER BY r.def_id, o.id");
  for (const auto& type : model.entityTypes) {
    if (type.name == "FOLDER")
      continue;
    objects.bind(1, int64_t(type.id));
    while (objects.step()) {
      int64_t id = objects.getInt64(0);
      std::fprintf(f, "%s %s", type.name.c_str(), objects.getText(1).c_str());
      values.bind(1, id);
      while (values.step())
        std::fprintf(f, " %lld=%s", (long long)values.getInt64(0), values.getText(1).c_str());
      values.reset();
      relations.bind(1, id);
      while (relations.step())
        std::fprintf(f, " <%s %s %s>", relations.getText(0).c_str(), relations.getText(1).c_str(),
                     relations.getText(2).c_str());
      relations.reset();
      std::fputc('\n', f);
    }
    objects.reset();
  }
  db.exec("COMMIT");
  std::fclose(f);
}

} // namespace

int main(int argc, char** argv) {
  long n = 1000000;
  fs::path folder;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--objects") && i + 1 < argc)
      n = std::atol(argv[++i]);
    else if (!std::strcmp(argv[i], "--folder") && i + 1 < argc)
      folder = argv[++i];
    else {
      std::fprintf(stderr, "usage: bench_ostrel [--objects N] [--folder DIR]\n");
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
  double ours = seconds(t0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::printf("ostrel failed: status %d\n", status);
  fs::path erd = dest / (folder.filename().string() + ".erd");
  std::uintmax_t erdSize = fs::exists(erd) ? fs::file_size(erd) : 0;

  t0 = Clock::now();
  bareExport(file, dest / "bare.txt");
  double bare = seconds(t0);
  std::printf("ostrel whole export  %8.2f s  (%.0f MB ERD)\n", ours, erdSize / 1048576.0);
  std::printf("bare read and write  %8.2f s  (%.0f MB text)\n", bare,
              fs::file_size(dest / "bare.txt") / 1048576.0);
  std::printf("ratio %.2f   ostrel peak rss %ld MB\n", bare > 0 ? ours / bare : 0.0,
              usage.ru_maxrss / 1024);
  fs::remove_all(dest);
  if (temporary)
    fs::remove_all(folder.parent_path());
  return 0;
}
