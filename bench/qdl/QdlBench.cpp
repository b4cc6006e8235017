// QDL benchmark: a job runs one QDL query of every object of a repository of N PROGRAM objects,
// each with two attribute values, into a CSV file; in the same run the sqlite3 command line writes
// the same rows as CSV from the same file. Prints both times, their ratio and both peak memories.
//
//   bench_qdl [--objects N] [--folder DIR]   (DIR is the workspace; it is reused when it exists)
#include "platform/db/Sqlite.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Run {
  double seconds = 0;
  long peakKb = 0;
  bool ok = false;
};

// Runs the program with its standard output in a file (or where it is), and measures it.
Run spawn(std::vector<std::string> args, const fs::path& stdoutFile = {}) {
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!stdoutFile.empty())
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Run run;
  auto t0 = Clock::now();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::perror(argv[0]);
    return run;
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  run.peakKb = usage.ru_maxrss;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

int64_t scalar(platform::db::Database& db, const std::string& sql) {
  auto st = db.prepare(sql);
  st.step();
  return st.getInt64(0);
}

int64_t attributeId(platform::db::Database& db, const char* name) {
  return scalar(db, "SELECT id FROM attribute WHERE name = '" + std::string(name) + "'");
}

// N PROGRAM objects after those the new workspace holds, with ParseStatus and Source; every tenth
// Source holds a comma and quotes, so the quoting is measured too.
void fill(const fs::path& file, long n) {
  platform::db::Database db(file, platform::db::Database::Mode::ReadWrite);
  db.exec("PRAGMA synchronous=OFF");
  int64_t type = scalar(db, "SELECT id FROM entity_type WHERE name = 'PROGRAM'");
  int64_t status = attributeId(db, "ParseStatus"), source = attributeId(db, "Source");
  int64_t first = scalar(db, "SELECT coalesce(max(id), 0) FROM object") + 1;
  platform::db::Transaction tx(db);
  auto obj = db.prepare("INSERT INTO object(id, type_id, name) VALUES (?1, ?2, ?3)");
  auto val = db.prepare("INSERT INTO value(object_id, attribute_id, v) VALUES (?1, ?2, ?3)");
  for (long i = 0; i < n; ++i) {
    int64_t id = first + i;
    obj.bindAll(id, type, "PGM" + std::to_string(i));
    obj.run();
    obj.reset();
    val.bindAll(id, status, int64_t(i % 4));
    val.run();
    val.reset();
    std::string s = "Sources/PROGRAM/PGM" + std::to_string(i);
    if (i % 10 == 0)
      s += ",\"copy\"";
    val.bindAll(id, source, s);
    val.run();
    val.reset();
  }
  tx.commit();
  db.exec("ANALYZE");
}

long lines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  long n = 0;
  std::string line;
  while (std::getline(in, line))
    ++n;
  return n;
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
      std::fprintf(stderr, "usage: bench_qdl [--objects N] [--folder DIR]\n");
      return 2;
    }
  }
  fs::path base = fs::temp_directory_path() / ("bench-qdl-" + std::to_string(getpid()));
  if (folder.empty())
    folder = base / "Bench";
  fs::create_directories(base);
  fs::path job = base / "job.sj", log = base / "run.log", qdl = base / "all.qdl";
  fs::path ours = base / "ours.csv", theirs = base / "sqlite3.csv";
  std::string program = STRANDEL_PROGRAM;
  if (!fs::exists(folder / "Tamsel.mdb")) {
    auto t0 = Clock::now();
    std::ofstream(job, std::ios::binary) << "Create [Prm.ws]\r\nClose\r\n";
    if (!spawn({program, job.string(), log.string(), "ws=" + folder.string()}).ok ||
        !fs::exists(folder / "Tamsel.mdb")) {
      std::fprintf(stderr, "the workspace could not be created; see %s\n", log.c_str());
      return 1;
    }
    fill(folder / "Tamsel.mdb", n);
    std::printf("built %ld objects in %.1f s\n", n,
                std::chrono::duration<double>(Clock::now() - t0).count());
  }
  std::ofstream(qdl, std::ios::binary)
      << "<queries><query name=\"all\"><object type=\"PROGRAM\" "
         "fields=\"Name,ParseStatus,Source\"/></query></queries>\r\n";
  std::ofstream(job, std::ios::binary)
      << "Open [Prm.ws]\r\nCuter.ExecuteQDL \"[Prm.qdl]\", \"\", \"[Prm.out]\", \"\", False\r\n"
         "Close\r\n";

  // The same rows: the names and the two values in id order.
  std::string sql;
  {
    platform::db::Database db(folder / "Tamsel.mdb", platform::db::Database::Mode::ReadOnly);
    auto value = [&db](const char* name) {
      return "(SELECT v FROM value WHERE object_id = o.id AND attribute_id = " +
             std::to_string(attributeId(db, name)) + ") AS " + name;
    };
    sql = "SELECT o.name AS Name, " + value("ParseStatus") + ", " + value("Source") +
          " FROM object o WHERE o.type_id = " +
          std::to_string(scalar(db, "SELECT id FROM entity_type WHERE name = 'PROGRAM'")) +
          " ORDER BY o.id";
  }
  // One unmeasured read first, so that neither run meets a colder file cache than the other.
  spawn({"/usr/bin/sqlite3", "-readonly", (folder / "Tamsel.mdb").string(),
         "SELECT count(*), sum(length(v)) FROM value"},
        base / "warm.txt");
  Run q = spawn({program, job.string(), log.string(), "ws=" + folder.string(),
                 "qdl=" + qdl.string(), "out=" + ours.string()});
  Run s = spawn(
      {"/usr/bin/sqlite3", "-readonly", "-csv", "-header", (folder / "Tamsel.mdb").string(), sql},
      theirs);
  if (!q.ok || !s.ok || !fs::exists(ours)) {
    std::fprintf(stderr, "a run failed; see %s\n", log.c_str());
    return 1;
  }
  long ourLines = lines(ours), theirLines = lines(theirs);
  std::printf("QDL query into CSV   %8.2f s  %ld lines  %.0f MB  peak rss %ld MB\n", q.seconds,
              ourLines, fs::file_size(ours) / 1048576.0, q.peakKb / 1024);
  std::printf("sqlite3 -csv         %8.2f s  %ld lines  %.0f MB  peak rss %ld MB\n", s.seconds,
              theirLines, fs::file_size(theirs) / 1048576.0, s.peakKb / 1024);
  std::printf("ratio %.2f\n", s.seconds > 0 ? q.seconds / s.seconds : 0.0);
  if (ourLines != theirLines)
    std::printf("the line counts differ\n");
  fs::remove(ours);
  fs::remove(theirs);
  return ourLines == theirLines ? 0 : 1;
}
