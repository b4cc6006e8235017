/*
 * Runs the SQLite layer against real files, in a folder that each test gets before it starts and
 * loses when it ends. The tests open a Database, work through its statements and transactions, and
 * read the result back with a fresh or reset Statement. Between them they cover binding, refused
 * opens, rollback, recovery after a failed step, two connections competing to write, and read-only
 * opens that take no locks.
 */
#include "platform/db/Sqlite.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <fstream>
#include <thread>

using namespace platform::db;
namespace fs = std::filesystem;

class SqliteTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and the test's name keep runs side by side, and tests within one run, out of
    // each other's files.
    dir = fs::temp_directory_path() / ("kestrion-db-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(SqliteTest, BoundTextNeverBecomesSql) {
  Database db(dir / "a.db", Database::Mode::Create);
  db.exec("CREATE TABLE t(name TEXT)");
  auto ins = db.prepare("INSERT INTO t VALUES(?1)");
  ins.bind(1, "x'); DROP TABLE t; --").run();
  auto sel = db.prepare("SELECT name FROM t");
  ASSERT_TRUE(sel.step());
  EXPECT_EQ(sel.getText(0), "x'); DROP TABLE t; --");
  // The table is still there after the hostile text, and T finds t because the lookup ignores
  // case.
  EXPECT_TRUE(db.tableExists("T"));
  EXPECT_EQ(Database::quoteIdentifier("a\"b"), "\"a\"\"b\"");
  // An empty view without data is still the empty text, not NULL.
  ins.reset();
  ins.bind(1, std::string_view()).run();
  auto empty = db.prepare("SELECT count(*) FROM t WHERE name = ''");
  ASSERT_TRUE(empty.step());
  EXPECT_EQ(empty.getInt(0), 1);
}

TEST_F(SqliteTest, OpenNeverCreatesAndRejectsOtherFiles) {
  EXPECT_THROW(Database(dir / "missing.db", Database::Mode::ReadWrite), DbError);
  EXPECT_FALSE(fs::exists(dir / "missing.db"));
  // SQLite can open such a file without complaint; it is the constructor's read of the schema that
  // raises the error.
  std::ofstream(dir / "text.db") << "this is not a database at all, just some text to be read";
  EXPECT_THROW(Database(dir / "text.db", Database::Mode::ReadOnly), DbError);
  EXPECT_THROW(Database(dir, Database::Mode::ReadWrite), DbError);
}

TEST_F(SqliteTest, TransactionRollsBackUnlessCommitted) {
  Database db(dir / "b.db", Database::Mode::Create);
  db.exec("CREATE TABLE t(v INTEGER)");
  {
    Transaction tx(db);
    // No commit follows, so leaving the scope rolls this row back and only the 2 of the next block
    // remains.
    db.prepare("INSERT INTO t VALUES(1)").run();
  }
  {
    Transaction tx(db);
    db.prepare("INSERT INTO t VALUES(2)").run();
    tx.commit();
  }
  auto sel = db.prepare("SELECT group_concat(v) FROM t");
  ASSERT_TRUE(sel.step());
  EXPECT_EQ(sel.getText(0), "2");
}

TEST_F(SqliteTest, AFailedStepLeavesTheConnectionUsable) {
  Database db(dir / "c.db", Database::Mode::Create);
  db.exec("PRAGMA journal_mode=WAL; CREATE TABLE t(v INTEGER UNIQUE)");
  auto ins = db.prepare("INSERT INTO t VALUES(?1)");
  ins.bind(1, 1).run();
  // SQLite refuses to bind a statement that has been stepped and not reset.
  ins.reset();
  ins.bind(1, 1);
  EXPECT_THROW(ins.run(), DbError);
  // The failed statement holds nothing open: transactions and savepoints start, and it runs again.
  EXPECT_NO_THROW(db.exec("SAVEPOINT s; RELEASE s"));
  {
    Transaction tx(db);
    // No reset is needed here, because the failed step has already done it; binding 2 replaces the
    // 1 that broke the UNIQUE rule.
    ins.bind(1, 2).run();
    tx.commit();
  }
  auto sel = db.prepare("SELECT count(*) FROM t");
  ASSERT_TRUE(sel.step());
  EXPECT_EQ(sel.getInt(0), 2);
}

TEST_F(SqliteTest, AWriteWaitsForAnotherWriterWithinTheBusyTimeout) {
  Database a(dir / "d.db", Database::Mode::Create);
  a.exec("PRAGMA journal_mode=WAL; CREATE TABLE t(v INTEGER)");
  Database b(dir / "d.db", Database::Mode::ReadWrite);
  // b reads first, a commits, then b writes: without waiting and trying again this fails at once.
  auto read = b.prepare("SELECT count(*) FROM t");
  ASSERT_TRUE(read.step());
  // Ends b's read. Kept open, it would hold b to the snapshot from before a's commit, and SQLite
  // does not let an outdated snapshot become a write.
  read.reset();
  a.beginImmediate();
  a.exec("INSERT INTO t VALUES(1)");
  // The commit comes after 200 ms, well inside the 5000 ms timeout. Until the join only this
  // thread uses a, as connections are opened without SQLite's own mutex.
  std::thread finish([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    a.exec("COMMIT");
  });
  EXPECT_NO_THROW({
    Transaction tx(b);
    b.exec("INSERT INTO t VALUES(2)");
    tx.commit();
  });
  finish.join();
  ASSERT_TRUE(read.step());
  EXPECT_EQ(read.getInt(0), 2);
}

TEST_F(SqliteTest, AFolderFifoOrDeviceIsNeverOpened) {
  ASSERT_EQ(::mkfifo((dir / "pipe.db").c_str(), 0600), 0);
  fs::create_directories(dir / "folder.db");
  for (const fs::path& path : {dir / "pipe.db", dir / "folder.db", fs::path("/dev/zero")})
    for (auto mode : {Database::Mode::ReadOnly, Database::Mode::ReadWrite}) {
      try {
        Database db(path, mode);
        ADD_FAILURE() << path;
      } catch (const DbError& e) {
        // The exact text shows that the constructor's file check refused the path, not SQLite,
        // whose message would differ.
        EXPECT_EQ(std::string(e.what()), path.string() + ": not a regular file");
      }
    }
}

TEST_F(SqliteTest, ImmutableOpenReadsAnyFileNameAndNeverWrites) {
  // Characters that a URI gives a meaning stand for themselves in the name.
  for (const char* name : {"plain.db", "we?ird#%20name.db", "blank name.db"}) {
    {
      // The inner scope closes the writer before the immutable open, which relies on the file
      // staying unchanged.
      Database db(dir / name, Database::Mode::Create);
      db.exec("CREATE TABLE t(x); INSERT INTO t VALUES(7)");
    }
    // The second name reaches SQLite as we%3Fird%23%2520name.db. Unescaped, its question mark
    // would start the query part and %20 would turn into a blank.
    Database db(dir / name, Database::Mode::Immutable);
    auto st = db.prepare("SELECT x FROM t");
    ASSERT_TRUE(st.step()) << name;
    EXPECT_EQ(st.getInt(0), 7) << name;
    EXPECT_THROW(db.exec("INSERT INTO t VALUES(8)"), DbError) << name;
  }
  EXPECT_THROW(Database(dir / "missing.db", Database::Mode::Immutable), DbError);
  EXPECT_FALSE(fs::exists(dir / "missing.db"));
}
