// Repository maintenance: tables, indexes, rebuild and compaction.
#include "suite/repository/Database.h"

#include "suite/repository/RepositoryErrors.h"
#include "suite/repository/Schema.h"

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <unistd.h>

namespace suite::repository {

using pa::CallKind;
using pa::Variant;

namespace {
const char* kSource = "TsnApi.Database";

void syncFile(const std::filesystem::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}
} // namespace

std::string IndexInfo::descriptor() const {
  std::string d = name;
  if (primary)
    d += "/Primary";
  if (unique)
    d += "/Unique";
  for (const auto& f : fields) {
    d += "," + f.name;
    if (f.descending)
      d += "/d";
  }
  return d;
}

std::vector<std::string> Database::tables() {
  store_->check();
  std::vector<std::string> out;
  auto st = store_->db().prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                                 "LIKE 'sqlite\\_%' ESCAPE '\\' "
                                 "ORDER BY name");
  while (st.step())
    out.push_back(st.getText(0));
  return out;
}

void Database::checkTable(std::string_view table) {
  for (const auto& t : tables())
    if (t == table)
      return;
  raise(rerr::UnknownName, kSource, "The database has no table '" + std::string(table) + "'");
}

std::vector<IndexInfo> Database::indexes(std::string_view table) {
  checkTable(table);
  std::vector<IndexInfo> out;
  auto list = store_->db().prepare(
      "SELECT name, \"unique\", origin FROM pragma_index_list(?1) ORDER BY seq DESC");
  list.bind(1, table);
  auto cols = store_->db().prepare(
      "SELECT name, \"desc\" FROM pragma_index_xinfo(?1) WHERE key = 1 ORDER BY seqno");
  while (list.step()) {
    IndexInfo info;
    info.name = list.getText(0);
    info.unique = list.getInt(1) != 0;
    std::string origin = list.getText(2);
    info.primary = origin == "pk";
    info.automatic = origin != "c";
    cols.bind(1, info.name);
    while (cols.step())
      info.fields.push_back({cols.getText(0), cols.getInt(1) != 0});
    cols.reset();
    out.push_back(std::move(info));
  }
  return out;
}

int Database::rebuildIndexes(std::string_view table) {
  auto& db = store_->db();
  int count = 0;
  // The table's indexes are rebuilt together: a failure rolls every one of them back to what it
  // was, so no index is ever lost.
  std::optional<Savepoint> sp;
  try {
    sp.emplace(db);
  } catch (const std::exception& e) {
    raise(rerr::Storage, kSource,
          "Cannot rebuild the indexes of table " + std::string(table) + ": " + e.what());
  }
  for (const auto& info : indexes(table)) {
    try {
      if (info.automatic) {
        // Made by SQLite for a constraint: it cannot be dropped, only built afresh.
        db.exec("REINDEX " + platform::db::Database::quoteIdentifier(info.name));
        ++count;
        continue;
      }
      auto st = db.prepare("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?1");
      st.bind(1, info.name);
      if (!st.step() || st.isNull(0))
        continue;
      std::string sql = st.getText(0);
      st.reset();
      db.exec("DROP INDEX " + platform::db::Database::quoteIdentifier(info.name));
      // The creating statement is the one SQLite stored for this index (partial and expression
      // indexes keep their WHERE and their expressions), never outside text.
      db.exec(sql);
      ++count;
    } catch (const std::exception& e) {
      raise(rerr::Storage, kSource,
            "Cannot rebuild index " + info.descriptor() + " of table " + std::string(table) + ": " +
                e.what());
    }
  }
  sp->release();
  return count;
}

int Database::rebuildAllIndexes() {
  int count = 0;
  for (const auto& t : tables())
    count += rebuildIndexes(t);
  return count;
}

void Database::compactInto(const std::filesystem::path& target) {
  store_->check();
  std::error_code ec;
  if (std::filesystem::exists(target, ec))
    raise(rerr::Storage, kSource, "Cannot compact into " + target.string() + ": the file exists");
  auto st = store_->db().prepare("VACUUM INTO ?1");
  st.bind(1, target.string());
  try {
    st.run();
  } catch (const platform::db::DbError& e) {
    std::filesystem::remove(target, ec);
    raise(rerr::Storage, kSource, "Cannot compact into " + target.string() + ": " + e.what());
  }
  syncFile(target);
}

namespace {
std::function<void()> stopBeforeRename;
}

void setCompactionStopHook(std::function<void()> hook) {
  stopBeforeRename = std::move(hook);
}

void compactRepositoryFile(const std::filesystem::path& path) {
  std::filesystem::path target = path.parent_path() / "TamselNew.mdb";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    raise(rerr::Storage, kSource, path.string() + " does not exist");
  if (std::filesystem::exists(target, ec))
    raise(rerr::Storage, kSource,
          "Cannot compact " + path.string() + ": " + target.string() + " exists");
  auto fail = [&](const std::string& why) {
    std::filesystem::remove(target, ec);
    raise(rerr::Storage, kSource, "Cannot compact " + path.string() + ": " + why);
  };
  auto beside = [&](const char* suffix) {
    auto p = path;
    p += suffix;
    return p;
  };
  try {
    platform::db::Database db(path, platform::db::Database::Mode::ReadWrite);
    std::string reason;
    if (!isRepositorySchema(db, reason))
      fail(reason);
    // Exclusive locking fails at once when another connection has the file open (a connection in
    // WAL mode keeps a shared lock for as long as it is open); once taken it is kept until this
    // connection closes, so nobody reads or writes the file until the copy has replaced it.
    sqlite3_busy_timeout(db.handle(), 200);
    db.exec("PRAGMA locking_mode=EXCLUSIVE");
    try {
      db.exec("BEGIN EXCLUSIVE; COMMIT");
    } catch (const platform::db::DbError&) {
      fail("the repository is in use");
    }
    // Everything of the WAL goes into the file, and the WAL goes: the old file must leave no
    // -wal or -shm behind that a later connection would take for the new file's.
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    {
      auto mode = db.prepare("PRAGMA journal_mode=DELETE");
      if (!mode.step() || mode.getText(0) != "delete")
        fail("the repository's journal cannot be closed");
    }
    std::filesystem::remove(beside("-wal"), ec);
    std::filesystem::remove(beside("-shm"), ec);
    {
      auto st = db.prepare("VACUUM INTO ?1");
      st.bind(1, target.string());
      st.run();
    }
    syncFile(target);
    if (stopBeforeRename)
      stopBeforeRename();
    // Renamed while the lock is held: the name goes from the old file to the complete new one in
    // one step, and the old file is never deleted before.
    std::filesystem::rename(target, path, ec);
    if (ec)
      fail(ec.message());
    syncFile(path.parent_path());
    db.close();
  } catch (const pa::KsError&) {
    throw;
  } catch (const std::exception& e) {
    fail(e.what());
  }
}

// Inside a group of its caller's (Store::beginGroup) the transaction is a savepoint of the group:
// its commit keeps its changes for the group's commit, its rollback undoes its own changes only.
void Database::beginTrans() {
  store_->check();
  auto& db = store_->db();
  if (store_->inGroup()) {
    if (store_->groupTransactionOpen())
      raise(rerr::Refused, kSource, "A transaction is already open");
    db.execKept("SAVEPOINT database_trans");
    store_->setGroupTransactionOpen(true);
    return;
  }
  if (!db.autocommit())
    raise(rerr::Refused, kSource, "A transaction is already open");
  db.beginImmediate();
}

void Database::commitTrans() {
  store_->check();
  auto& db = store_->db();
  if (store_->inGroup()) {
    if (!store_->groupTransactionOpen())
      raise(rerr::Refused, kSource, "No transaction is open");
    db.execKept("RELEASE database_trans");
    store_->setGroupTransactionOpen(false);
    return;
  }
  if (db.autocommit())
    raise(rerr::Refused, kSource, "No transaction is open");
  db.exec("COMMIT");
}

void Database::rollback() {
  if (!store_->isOpen())
    return; // closing the connection rolled back what was open
  auto& db = store_->db();
  if (store_->inGroup()) {
    if (store_->groupTransactionOpen()) {
      store_->setGroupTransactionOpen(false);
      db.execKept("ROLLBACK TO database_trans");
      db.execKept("RELEASE database_trans");
    }
    return;
  }
  if (!db.autocommit())
    db.exec("ROLLBACK");
}

Variant Database::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  using Self = Database;
  using A = std::span<Variant>;
  auto list = [](const std::vector<std::string>& items) {
    auto c = pa::Collection::make();
    for (const auto& s : items)
      c->addUnique(Variant(s), s);
    return c;
  };
  static const pa::MemberTable<Self> table =
      pa::MemberTable<Self>()
          .property("TableNames", [list](Self& d) { return Variant(list(d.tables())); })
          .method("IndexDescriptors", 1, 1,
                  [list](Self& d, A a) {
                    std::vector<std::string> out;
                    for (const auto& i : d.indexes(a[0].toText()))
                      out.push_back(i.descriptor());
                    return Variant(list(out));
                  })
          .method("RebuildIndexes", 0, 1,
                  [](Self& d, A a) {
                    if (a.empty() || a[0].isOmitted())
                      return Variant(int32_t(d.rebuildAllIndexes()));
                    return Variant(int32_t(d.rebuildIndexes(a[0].toText())));
                  })
          .method("CompactInto", 1, 1,
                  [](Self& d, A a) {
                    d.compactInto(a[0].toText());
                    return Variant();
                  })
          .method("BeginTrans", 0, 0,
                  [](Self& d, A) {
                    d.beginTrans();
                    return Variant();
                  })
          .method("CommitTrans", 0, 0,
                  [](Self& d, A) {
                    d.commitTrans();
                    return Variant();
                  })
          .method("Rollback", 0, 0, [](Self& d, A) {
            d.rollback();
            return Variant();
          });
  return table.invoke(*this, member, kind, args);
}

} // namespace suite::repository
