// Tables, indexes, rebuild and compaction of repository files.
#include "RepositoryFixture.h"

#include "suite/repository/Database.h"

#include <fstream>

namespace suite::repository::testing {
namespace {

namespace pa = platform::automation;
using pa::Variant;

using RepositoryMaintenance = RepositoryTest;

// Checks that maintenance keeps what a repository holds: indexes come back from a rebuild with the
// same descriptors, and compaction keeps the remaining objects, whether it replaces the file or
// writes a copy. The index test works on an extra table made through the raw connection. The file
// tests close the repository before calling compactRepositoryFile, and open it again to look at
// the result.
TEST_F(RepositoryMaintenance, IndexesAreDescribedAndRebuiltWithoutLoss) {
  auto& raw = db.repository()->store()->db();
  raw.exec("CREATE TABLE extra(a TEXT, b INTEGER, c)");
  raw.exec("CREATE UNIQUE INDEX extra_ab ON extra(a, b DESC)");
  raw.exec("CREATE INDEX extra_c ON extra(c)");
  raw.exec("INSERT INTO extra VALUES ('x', 1, 2)");
  auto database = db.repository()->database();
  auto tables = database->tables();
  EXPECT_NE(std::find(tables.begin(), tables.end(), "object"), tables.end());
  EXPECT_NE(std::find(tables.begin(), tables.end(), "extra"), tables.end());

  auto before = database->indexes("extra");
  std::vector<std::string> descriptors;
  for (const auto& i : before)
    descriptors.push_back(i.descriptor());
  std::sort(descriptors.begin(), descriptors.end());
  // A descriptor is the index name, "/Unique" where that holds, then the columns in key order with
  // "/d" for descending. Both lists are sorted, so the order in which indexes are reported does
  // not matter.
  EXPECT_EQ(descriptors, (std::vector<std::string>{"extra_ab/Unique,a,b/d", "extra_c,c"}));
  EXPECT_EQ(database->rebuildIndexes("extra"), 2);
  std::vector<std::string> after;
  for (const auto& i : database->indexes("extra"))
    after.push_back(i.descriptor());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, descriptors);
  // The unique index still holds.
  EXPECT_THROW(raw.exec("INSERT INTO extra VALUES ('x', 1, 3)"), platform::db::DbError);

  // Constraint indexes are rebuilt in place.
  bool pk = false;
  for (const auto& i : database->indexes("meta"))
    pk = pk || i.primary;
  EXPECT_TRUE(pk);
  // The two indexes of extra alone give the lower bound, so the test does not depend on how many
  // the schema has.
  EXPECT_GE(database->rebuildAllIndexes(), 2);
  EXPECT_THROW(database->indexes("no_such_table"), pa::KsError);
  // The repository still works.
  make("COBOL", "A.cbl");
  EXPECT_TRUE(repo().objectExists("COBOL", "A.cbl"));
}

TEST_F(RepositoryMaintenance, CompactionReplacesTheFileAtomically) {
  for (int i = 0; i < 50; ++i)
    make("PROGRAM", numbered("P", i).c_str());
  for (int i = 0; i < 40; ++i)
    repo().deleteObject(repo().findObject("PROGRAM", numbered("P", i).c_str())->idText());
  db.close();
  compactRepositoryFile(file);
  // TamselNew.mdb is the working copy beside the repository; a successful run must not leave it
  // behind, since its presence blocks the next one.
  EXPECT_FALSE(std::filesystem::exists(folder / "TamselNew.mdb"));
  ASSERT_EQ(db.open(file, "x"), 0) << db.lastError();
  int n = 0;
  for (auto c = repo().objects("PROGRAM", ""); !c->eof(); c->moveNext())
    ++n;
  EXPECT_EQ(n, 10);
  db.close();

  // A leftover copy makes the compaction refuse; the repository stays as it was.
  std::ofstream(folder / "TamselNew.mdb") << "left over";
  auto size = std::filesystem::file_size(file);
  EXPECT_THROW(compactRepositoryFile(file), pa::KsError);
  EXPECT_EQ(std::filesystem::file_size(file), size);
  std::filesystem::remove(folder / "TamselNew.mdb");

  // A file in use by another connection is not renamed under it.
  {
    platform::db::Database holder(file, platform::db::Database::Mode::ReadWrite);
    // In WAL mode SQLite keeps recent writes in a log beside the database until a checkpoint, so
    // replacing the file under an open connection could part the two.
    holder.exec("PRAGMA journal_mode=WAL; INSERT INTO meta(key, value) VALUES ('x', 'y')");
    EXPECT_THROW(compactRepositoryFile(file), pa::KsError);
    EXPECT_FALSE(std::filesystem::exists(folder / "TamselNew.mdb"));
  }
  EXPECT_THROW(compactRepositoryFile(folder / "missing.mdb"), pa::KsError);
  ASSERT_EQ(db.open(file, "x"), 0) << db.lastError();
}

TEST_F(RepositoryMaintenance, CompactIntoANewFileOnly) {
  make("FOLDER", "Main");
  auto database = db.repository()->database();
  database->compactInto(folder / "copy.mdb");
  RepositoryDatabase copy;
  ASSERT_EQ(copy.open(folder / "copy.mdb", "x"), 0);
  EXPECT_TRUE(copy.repository()->objectExists("FOLDER", "Main"));
  // The copy exists by now, and an existing target is refused.
  EXPECT_THROW(database->compactInto(folder / "copy.mdb"), pa::KsError);
}

} // namespace
} // namespace suite::repository::testing
