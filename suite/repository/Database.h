// Database: the repository file as a database, for maintenance. It lists the user tables and
// their indexes (each as a descriptor text "name[/Primary][/Unique],field[/d],..."), rebuilds
// indexes, and compacts a repository file into a fresh copy that replaces the original by an
// atomic rename, so the repository is never missing, whatever fails.
//
// Rebuilding a table's indexes drops and creates each from the SQL SQLite stored for it, all inside
// one savepoint: a failure rolls back to the indexes as they were, so no index is ever lost. Indexes that SQLite makes for PRIMARY KEY and UNIQUE
// constraints cannot be dropped; they are rebuilt with REINDEX.
#pragma once

#include "platform/automation/Dispatch.h"
#include "suite/repository/ObjectRepository.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace suite::repository {

struct IndexField {
  std::string name;
  bool descending = false;
};

struct IndexInfo {
  std::string name;
  bool primary = false; // the table's primary key (made by SQLite; rebuilt with REINDEX)
  bool unique = false;
  bool automatic = false; // made by SQLite for a constraint
  std::vector<IndexField> fields;
  std::string descriptor() const;
};

class Database : public pa::Dispatch {
public:
  explicit Database(std::shared_ptr<Store> store) : store_(std::move(store)) {}

  // User tables, in name order (SQLite's own tables are left out).
  std::vector<std::string> tables();
  std::vector<IndexInfo> indexes(std::string_view table);
  // Rebuilds every index of one table, or of every user table; returns the number rebuilt.
  int rebuildIndexes(std::string_view table);
  int rebuildAllIndexes();
  // Writes a compacted copy of the open database to a new file (which must not exist).
  void compactInto(const std::filesystem::path& target);
  // One transaction around several changes (BeginTrans, CommitTrans, Rollback): the changes made
  // in between are kept together or not at all. BeginTrans takes the write lock, waiting for
  // another writer within the busy timeout; transactions do not nest. Inside a group of changes
  // (Store::beginGroup) the transaction is a savepoint of the group.
  void beginTrans();
  void commitTrans();
  void rollback();

  pa::Variant invoke(std::string_view member, pa::CallKind kind,
                     std::span<pa::Variant> args) override;
  std::string typeName() const override { return "Database"; }

private:
  void checkTable(std::string_view table);
  std::shared_ptr<Store> store_;
};

// Compacts the repository file at path (no connection, of this process or another, may hold it
// open): the file is locked exclusively, its WAL is checkpointed and closed, a copy is written to
// "TamselNew.mdb" beside it, synced and renamed over the original while the lock is held, and the
// folder is synced, so the repository is never missing and no old -wal or -shm stays. On failure
// the original stays as it was and the copy is removed; the error is raised. A "TamselNew.mdb"
// that is there already is refused.
void compactRepositoryFile(const std::filesystem::path& path);
// For tests: called between the copy and the rename (a test stops the process there).
void setCompactionStopHook(std::function<void()> hook);

} // namespace suite::repository
