// Repository benchmark: builds a repository of N objects and 3N relations, then times object
// iteration, a relation walk from every object and condition queries through the repository
// classes, each against the same rows read by a bare SQLite statement in the same run.
//
//   bench_repository [--objects N] [--folder DIR]
//
// Without --folder the repository is built in a temporary folder and removed at the end. With
// --folder it is built there once and kept: later runs with that folder time the same file
// (its size is that of the run that built it) without building it again.
#include "bench/repository/BenchData.h"
#include "suite/repository/RepositoryCreator.h"
#include "suite/repository/RepositoryDatabase.h"
#include "suite/repository/TsnQuery.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

using namespace suite::repository;
using bench::build;
using bench::kTypes;
namespace pa = platform::automation;
using Clock = std::chrono::steady_clock;

namespace {

// Measures the repository classes against plain SQL. After finding or building the database, main
// opens it and runs five comparisons one after another, each timing the class route first and the
// bare statement second. Both sides go through the same database object and must count the same
// rows, else a MISMATCH line is printed before the result. Each comparison keeps its cursors and
// statements in a scope of its own, so that nothing is still reading when the database is closed.
double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Linux gives ru_maxrss in kilobytes. It is a high-water mark for the whole process and never
// falls, so a run that also builds the data includes the build.
long peakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// The second number in statm is the resident size in pages. With pages of 4096 bytes each counts
// as 4 kB. If the file cannot be opened or parsed the result is 0.
long currentRssKb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
      resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The ratio is the class time over the bare time: 1.5 s against 0.5 s prints 3.00. A bare time of
// zero prints 0.00 instead of dividing by it.
void report(const char* what, double ours, double bare, long rows) {
  std::printf("%-44s %9.3f s  bare %9.3f s  ratio %5.2f  rows %ld  rss %ld MB\n", what, ours, bare,
              bare > 0 ? ours / bare : 0.0, rows, currentRssKb() / 1024);
  // Shows each result as soon as it is ready, even when the output goes to a pipe or a file.
  std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
  long n = 1000000;
  std::filesystem::path folder;
  // An option given last without its value fails the i + 1 < argc test and ends in the usage
  // message, as an unknown word does.
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--objects") && i + 1 < argc)
      n = std::atol(argv[++i]);
    else if (!std::strcmp(argv[i], "--folder") && i + 1 < argc)
      folder = argv[++i];
    else {
      std::fprintf(stderr, "usage: bench_repository [--objects N] [--folder DIR]\n");
      return 2;
    }
  }
  // Remembered before folder gets a name, because only a folder chosen here may be deleted at the
  // end.
  bool temporary = folder.empty();
  if (temporary)
    folder =
        std::filesystem::temp_directory_path() / ("bench-repository-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::filesystem::path file = folder / "Tamsel.mdb";
  if (!std::filesystem::exists(file)) {
    // Built aside and moved in when complete, so an interrupted build is never reused.
    auto t0 = Clock::now();
    std::filesystem::path partial = folder / "partial";
    // Clears what an interrupted build may have left, so the new one starts in an empty folder.
    std::filesystem::remove_all(partial);
    std::filesystem::create_directories(partial);
    std::filesystem::path built = createRepository(partial, defaultModelFile());
    build(built, n);
    // Source and target lie under the same folder, so this is a plain rename and not a copy. Only
    // the main database file moves. The connection that build opened must be closed by then,
    // because SQLite folds the write-ahead log into the main file when the last connection closes.
    std::filesystem::rename(built, file);
    std::filesystem::remove_all(partial);
    std::printf("built %ld objects, %ld relations in %.1f s (%.0f MB file)\n", n, 3 * n,
                seconds(t0), std::filesystem::file_size(file) / 1048576.0);
  }

  RepositoryDatabase rdb;
  if (rdb.open(file, "Kestrion 7.4") != 0) {
    std::fprintf(stderr, "open failed: %s\n", rdb.lastError().c_str());
    return 1;
  }
  auto& repo = *rdb.repository();
  // The bare statements are prepared on the database the repository classes use, so neither side
  // gets a connection of its own.
  auto& db = repo.store()->db();
  auto model = repo.model();
  std::printf("rss after open %ld MB\n", currentRssKb() / 1024);

  // 1. Objects(type) iteration, reading each object's name through Current.
  {
    long rows = 0, bareRows = 0;
    // Adding up the name lengths makes both sides really read each name and gives a second check
    // besides the row count.
    size_t sum = 0, bareSum = 0;
    auto t0 = Clock::now();
    for (const char* type : kTypes)
      for (auto c = repo.objects(type, ""); !c->eof(); c->moveNext()) {
        sum += c->current()->name().size();
        ++rows;
      }
    double ours = seconds(t0);
    t0 = Clock::now();
    // Preparing the statement falls inside the bare time here and in the other comparisons.
    auto st = db.prepare("SELECT id, type_id, name FROM object WHERE type_id = ?1 ORDER BY id");
    for (const char* type : kTypes) {
      st.bind(1, int64_t(model->entityType(type)->id()));
      while (st.step()) {
        bareSum += st.getTextView(2).size();
        ++bareRows;
      }
      // The statement must be reset before the next type id can be bound to it.
      st.reset();
    }
    double bare = seconds(t0);
    if (sum != bareSum || rows != bareRows)
      std::printf("MISMATCH %ld %ld\n", rows, bareRows);
    report("Objects(type) iteration, Current.Name", ours, bare, rows);
  }

  // 2a. Relation walk from every object through RelatedObjects of one relation.
  int64_t calls = model->relationDefinition("Calls")->data().id;
  {
    long rows = 0, bareRows = 0;
    auto t0 = Clock::now();
    for (const char* type : kTypes)
      for (auto c = repo.objects(type, ""); !c->eof(); c->moveNext())
        for (auto r = c->current()->relatedObjects("Calls", ""); !r->eof(); r->moveNext()) {
          // Counts partners with a non-empty name, which forces the name to be read. The names
          // that build writes are never empty, so for its data this is the number of relations
          // walked.
          rows += r->current()->name().empty() ? 0 : 1;
        }
    double ours = seconds(t0);
    t0 = Clock::now();
    auto outer = db.prepare("SELECT id, type_id, name FROM object WHERE type_id = ?1 ORDER BY id");
    // Prepared once and bound again for each outer row, so the bare side pays for one parse and
    // many lookups.
    auto inner =
        db.prepare("SELECT o.id, o.type_id, o.name FROM relation r JOIN object o ON o.id = r.obj1 "
                   "WHERE r.obj0 = ?1 AND r.def_id = ?2 ORDER BY r.obj1");
    for (const char* type : kTypes) {
      outer.bind(1, int64_t(model->entityType(type)->id()));
      while (outer.step()) {
        inner.bindAll(outer.getInt64(0), calls);
        while (inner.step())
          bareRows += inner.getTextView(2).empty() ? 0 : 1;
        // Leaves the statement ready for the next object while the outer one stays in the middle
        // of its rows.
        inner.reset();
      }
      outer.reset();
    }
    double bare = seconds(t0);
    if (rows != bareRows)
      std::printf("MISMATCH %ld %ld\n", rows, bareRows);
    report("relation walk, RelatedObjects per object", ours, bare, rows);
  }

  // 2b. The same walk over every relation as the ERD writer queries it: one tsnQuery per object.
  {
    long rows = 0, bareRows = 0;
    auto t0 = Clock::now();
    for (const char* type : kTypes)
      for (auto c = repo.objects(type, ""); !c->eof(); c->moveNext()) {
        // Creating, filling and executing the query are all inside the timed loop, since this
        // route needs a new query for every object.
        auto q = repo.newQuery();
        auto partner = q->object(false, "", "ID,Type,Name", pa::Variant(""), {});
        pa::Variant rel[] = {pa::Variant(q->related("", "*>", "Type:Rel", pa::Variant(partner)))};
        // The condition pins the query to one object, for example ID=7. This side asks for no
        // fields of its own, and the partner supplies ID, Type and Name.
        q->addObject(
            q->object(false, type, "", pa::Variant("ID=" + std::to_string(c->currentId())), rel));
        q->execute("");
        // Fields count from 0, so 2 is the partner's Name, the same column the bare side reads.
        for (; !q->eof(); q->moveNext())
          rows += q->fieldValue(2).toText().empty() ? 0 : 1;
      }
    double ours = seconds(t0);
    t0 = Clock::now();
    auto outer = db.prepare("SELECT id FROM object WHERE type_id = ?1 ORDER BY id");
    // Selects the same four facts as the query: partner id, type name, name and relation name.
    // There is no filter on the definition, so all three relations of each object come back.
    auto inner =
        db.prepare("SELECT o.id, (SELECT name FROM entity_type WHERE id = o.type_id), o.name, "
                   "(SELECT name FROM relation_def WHERE id = r.def_id) FROM relation r JOIN "
                   "object o ON o.id = r.obj1 "
                   "WHERE r.obj0 = ?1 ORDER BY r.def_id, r.obj1");
    for (const char* type : kTypes) {
      outer.bind(1, int64_t(model->entityType(type)->id()));
      while (outer.step()) {
        inner.bind(1, outer.getInt64(0));
        while (inner.step())
          bareRows += inner.getTextView(2).empty() ? 0 : 1;
        inner.reset();
      }
      outer.reset();
    }
    double bare = seconds(t0);
    if (rows != bareRows)
      std::printf("MISMATCH %ld %ld\n", rows, bareRows);
    report("relation walk, tsnQuery *> per object", ours, bare, rows);
  }

  // 3. Condition queries: ObjectsWhere and a tsnQuery with the same condition.
  int64_t status = model->attributeId("ParseStatus");
  // Every PROGRAM that build writes has ParseStatus 1, so all of them match: with 10 objects these
  // are 1, 5 and 9. The null half still has to be part of the condition on both sides.
  const char* cond = "ParseStatus = 1 or ParseStatus = null";
  // Shared by the two comparisons below. It adds to the caller's counter, which must start at 0,
  // and returns the time. A subquery that finds no row yields NULL, so a missing value counts as
  // null.
  auto bareCondition = [&](long& rows) {
    auto t0 = Clock::now();
    auto st =
        db.prepare("SELECT o.id, o.type_id, o.name FROM object o WHERE o.type_id = ?1 AND "
                   "((SELECT v FROM value WHERE object_id = o.id AND attribute_id = ?2) IS 1 OR "
                   "(SELECT v FROM value WHERE object_id = o.id AND attribute_id = ?2) IS NULL) "
                   "ORDER BY o.id");
    st.bindAll(int64_t(model->entityType("PROGRAM")->id()), status);
    while (st.step())
      rows += st.getTextView(2).empty() ? 0 : 1;
    return seconds(t0);
  };
  {
    long rows = 0, bareRows = 0;
    auto t0 = Clock::now();
    for (auto c = repo.objectsWhere("PROGRAM", cond, ""); !c->eof(); c->moveNext())
      rows += c->current()->name().empty() ? 0 : 1;
    double ours = seconds(t0);
    double bare = bareCondition(bareRows);
    if (rows != bareRows)
      std::printf("MISMATCH %ld %ld\n", rows, bareRows);
    report("condition, ObjectsWhere", ours, bare, rows);
  }
  {
    long rows = 0, bareRows = 0;
    auto t0 = Clock::now();
    auto q = repo.newQuery();
    q->addObject(q->object(false, "PROGRAM", "ID,Name", pa::Variant(cond), {}));
    // The count returned by execute is checked against the rows actually walked, besides the
    // comparison with the bare side.
    long count = static_cast<long>(q->execute(""));
    for (; !q->eof(); q->moveNext())
      rows += q->fieldValue(1).toText().empty() ? 0 : 1;
    double ours = seconds(t0);
    double bare = bareCondition(bareRows);
    if (rows != bareRows || count != rows)
      std::printf("MISMATCH %ld %ld %ld\n", rows, bareRows, count);
    report("condition, tsnQuery Execute (with count)", ours, bare, rows);
  }
  std::printf("peak rss %ld MB\n", peakRssKb() / 1024);
  // The statements prepared above lived in inner blocks or in the lambda and are gone by now.
  // Closing comes before the folder is removed so that the file is no longer in use.
  rdb.close();
  if (temporary)
    std::filesystem::remove_all(folder);
  return 0;
}
