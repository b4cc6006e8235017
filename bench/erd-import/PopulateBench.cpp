// Populate benchmark: a repository of N objects and 3N relations that the model allows (COBOL
// Produces PROGRAM, PROGRAM Calls PROGRAM and RefersTo TABLE, TABLE IsDefinedInDdl DDL, DDL
// RefersTo TABLE) is exported by the ostrel program, and the export is imported into an empty
// repository by the ERD importer, in a child process of its own. Prints both times, their ratio
// and each one's peak memory.
//
//   bench_populate [--objects N] [--folder DIR]   (DIR is the workspace; its Tamsel.mdb is reused)
#include "suite/components/erd/ErdImporter.h"
#include "suite/repository/RepositoryCreator.h"
#include "suite/repository/RepositoryDatabase.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Measures an export and an import of the same generated repository. main builds the source
// repository unless the folder already has one, lets spawnOstrel write an .erd file from it, and
// has importInChild load that file into a newly created repository. The export must succeed first,
// because the import reads its file. Both steps run in child processes, so that wait4 reports time
// and peak memory for each one separately, and both hand back a Run.
extern char** environ;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Inserts objects of four types in turn, with their attribute values and three relations each,
// using ids computed in advance rather than read back.
void build(const fs::path& file, long n) {
  platform::db::Database db(file, platform::db::Database::Mode::ReadWrite);
  db.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF");
  // Looks up the id of a named row. The names used below must exist in the repository's model.
  auto id = [&](const char* sql, const char* name) {
    auto st = db.prepare(sql);
    st.bind(1, name);
    st.step();
    return st.getInt64(0);
  };
  // The order matters: the index here is the type number t in the loop below, in type[] and in
  // target.
  const char* types[] = {"COBOL", "PROGRAM", "TABLE", "DDL"};
  int64_t type[4];
  for (int i = 0; i < 4; ++i)
    type[i] = id("SELECT id FROM entity_type WHERE name = ?1", types[i]);
  auto def = [&](const char* name) {
    return id("SELECT id FROM relation_def WHERE name = ?1", name);
  };
  int64_t produces = def("Produces"), calls = def("Calls"), refers = def("RefersTo"),
          defined = def("IsDefinedInDdl");
  int64_t status = id("SELECT id FROM attribute WHERE name = ?1", "ParseStatus"),
          source = id("SELECT id FROM attribute WHERE name = ?1", "Source");
  // Integer division drops a remainder: n = 10 gives 2 per type, so 8 objects. With n below 4 the
  // loop below does not run, and target never divides by zero.
  long quarter = n / 4;
  // The k-th object (0-based) of type t has the id 4k + t + 1.
  auto target = [&](long i, int j, int t) {
    // For n = 1,000,000, i = 1, j = 1 and t = 1 this is 4 * ((8 + 104729) % 250000) + 2 = 418950,
    // which is a PROGRAM id, since (418950 - 1) % 4 is 1.
    return int64_t(4 * ((i * (j + 7) + j * 104729) % quarter) + t + 1);
  };
  // One transaction holds all the inserts; without it SQLite would commit each one separately.
  platform::db::Transaction tx(db);
  auto obj = db.prepare("INSERT INTO object(id, type_id, name) VALUES (?1, ?2, ?3)");
  auto val = db.prepare("INSERT INTO value(object_id, attribute_id, v) VALUES (?1, ?2, ?3)");
  // In small repositories targets repeat: with n = 4 all three relations of object 1 lead to
  // object 2. OR IGNORE skips a row that would break a uniqueness constraint instead of failing.
  auto rel = db.prepare("INSERT OR IGNORE INTO relation(obj0, def_id, obj1) VALUES (?1, ?2, ?3)");
  auto relate = [&](int64_t a, int64_t d, int64_t b) {
    rel.bindAll(a, d, b);
    rel.run();
    rel.reset();
  };
  // The id k + 1 and the type k % 4 must stay in step with the formula in target. A relation can
  // name an object that is inserted later: with n = 1,000,000 the first relation of object 1 leads
  // to object 30.
  for (long k = 0; k < 4 * quarter; ++k) {
    int t = static_cast<int>(k % 4);
    int64_t self = k + 1;
    obj.bindAll(self, type[t], std::string(types[t]) + "_" + std::to_string(self));
    obj.run();
    obj.reset();
    if (t != 2) {
      val.bindAll(self, status, int64_t(k % 3));
      val.run();
      val.reset();
    }
    if (t == 0 || t == 3) {
      val.bindAll(self, source, "Sources/" + std::string(types[t]) + "/" + std::to_string(self));
      val.run();
      val.reset();
    }
    for (int j = 0; j < 3; ++j) {
      long i = k / 4 + 1;
      switch (t) {
      case 0:
        relate(self, produces, target(i, j, 1));
        break;
      case 1:
        // A PROGRAM gets two Calls to programs and one RefersTo to a table.
        relate(self, j < 2 ? calls : refers, target(i, j, j < 2 ? 1 : 2));
        break;
      case 2:
        relate(self, defined, target(i, j, 3));
        break;
      case 3:
        relate(self, refers, target(i, j, 2));
        break;
      }
    }
  }
  tx.commit();
  // Gathers the table statistics that SQLite's query planner uses, once the rows are in.
  db.exec("ANALYZE");
}

// status is the raw wait status, 0 for a normal exit with code 0, or -1 when the step could not be
// started.
struct Run {
  double seconds;
  long peakMb;
  int status;
};

Run spawnOstrel(const fs::path& ws, const fs::path& out) {
  std::string program = OSTREL_PROGRAM, a = ws.string(), b = out.string();
  char* args[] = {program.data(), a.data(), b.data(), nullptr};
  auto t0 = Clock::now();
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, args, environ) != 0)
    return {0, 0, -1};
  int status = 0;
  rusage usage{};
  // wait4 gives the usage of this one child, so the peaks of export and import do not mix.
  wait4(pid, &status, 0, &usage);
  // Linux reports ru_maxrss in kilobytes, hence the division to get megabytes.
  return {seconds(t0), usage.ru_maxrss / 1024, status};
}

// The child's memory is separate after the fork, so the number of objects created comes back
// through a pipe, and success through the exit code.
Run importInChild(const fs::path& ws, const fs::path& erd, int64_t& objects) {
  int pipefd[2];
  if (pipe(pipefd) != 0)
    return {0, 0, -1};
  auto t0 = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    close(pipefd[0]);
    suite::repository::RepositoryDatabase db;
    // Stays negative when the repository cannot be opened, so the child then exits with 1 and
    // reports 0 objects.
    int rc = -9;
    int64_t made = 0;
    if (db.open(ws / "Tamsel.mdb", "bench") == 0) {
      suite::components::ErdImporter importer;
      importer.SetRepository(db.repository());
      importer.Overwrite = true;
      rc = importer.ImportFile(erd.string(), nullptr);
      made = importer.ObjectsCreated();
      if (rc < 0)
        std::fprintf(stderr, "import failed: %s\n", importer.Message().c_str());
      db.close();
    }
    if (write(pipefd[1], &made, sizeof made) != sizeof made)
      _exit(3);
    // _exit leaves out the flush of stdio buffers copied from the parent, which could otherwise
    // print main's earlier output twice.
    _exit(rc == 0 ? 0 : 1);
  }
  // The parent must close its write end, or the read below would block forever if the child died
  // without writing.
  close(pipefd[1]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  // Reading after the wait works because the few bytes fit in the pipe's buffer, so the child can
  // exit before they are read.
  if (read(pipefd[0], &objects, sizeof objects) != sizeof objects)
    objects = -1;
  close(pipefd[0]);
  return {seconds(t0), usage.ru_maxrss / 1024, status};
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
      std::fprintf(stderr, "usage: bench_populate [--objects N] [--folder DIR]\n");
      return 2;
    }
  }
  bool temporary = folder.empty();
  if (temporary)
    folder = fs::temp_directory_path() / ("bench-populate-" + std::to_string(getpid())) / "Bench";
  fs::create_directories(folder);
  // An existing repository is used as it is, and --objects then has no effect.
  if (!fs::exists(folder / "Tamsel.mdb")) {
    auto t0 = Clock::now();
    suite::repository::createRepository(folder, suite::repository::defaultModelFile());
    build(folder / "Tamsel.mdb", n);
    std::printf("built %ld objects, %ld relations in %.1f s\n", n, 3 * n, seconds(t0));
  }
  fs::path out = folder.parent_path() / ("populate-out-" + std::to_string(getpid()));
  fs::path empty = folder.parent_path() / ("Empty-" + std::to_string(getpid()));
  fs::create_directories(out);
  fs::create_directories(empty);
  suite::repository::createRepository(empty, suite::repository::defaultModelFile());

  Run exported = spawnOstrel(folder, out);
  // The export is expected under the workspace folder's name, such as Bench.erd for the temporary
  // one.
  fs::path erd = out / (folder.filename().string() + ".erd");
  if (exported.status != 0 || !fs::exists(erd)) {
    std::printf("ostrel failed: status %d\n", exported.status);
    return 1;
  }
  int64_t objects = 0;
  Run imported = importInChild(empty, erd, objects);
  std::printf("ERD file %.0f MB, %lld objects imported\n", fs::file_size(erd) / 1048576.0,
              static_cast<long long>(objects));
  std::printf("ostrel export   %8.2f s  peak rss %5ld MB\n", exported.seconds, exported.peakMb);
  std::printf("Populate import %8.2f s  peak rss %5ld MB%s\n", imported.seconds, imported.peakMb,
              imported.status == 0 ? "" : "  (FAILED)");
  std::printf("ratio import/export %.2f\n",
              exported.seconds > 0 ? imported.seconds / exported.seconds : 0.0);
  fs::remove_all(out);
  fs::remove_all(empty);
  if (temporary)
    fs::remove_all(folder.parent_path());
  return imported.status == 0 ? 0 : 1;
}
