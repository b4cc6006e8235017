// A thin layer over SQLite used by every database of the system (repositories, model-table files,
// side databases). Statements are prepared once and bound by position, so outside text never
// becomes SQL; errors raise DbError with SQLite's message.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::db {

class DbError : public std::runtime_error {
public:
  DbError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

private:
  int code_;
};

class Statement;

class Database {
public:
  // Immutable: read-only without locks and without looking for a journal or a WAL beside the
  // file, so nothing is created beside it; only for a file that nothing else changes meanwhile.
  enum class Mode { ReadOnly, ReadWrite, Create, Immutable };
  // How long a statement waits for another connection's lock before it fails with "database is
  // locked".
  static constexpr int kBusyTimeoutMs = 5000;

  Database() = default;
  // Opens a file. ReadOnly and ReadWrite never create it; a file that is not an SQLite database
  // is found at once (the schema is read) and raises DbError.
  Database(const std::filesystem::path& path, Mode mode);
  ~Database();
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  bool isOpen() const { return db_ != nullptr; }
  void close();
  sqlite3* handle() const { return db_; }
  const std::filesystem::path& path() const { return path_; }

  // Runs one or more statements without parameters (schema, pragmas, fixed SQL only).
  void exec(std::string_view sql);
  // Runs one fixed statement (a string literal) that the connection prepares once and keeps:
  // for statements run very often, such as the savepoints of many small changes.
  void execKept(const char* sql);
  Statement prepare(std::string_view sql);
  // Starts a write transaction, waiting up to the busy timeout for another writer to finish.
  void beginImmediate();
  // True outside an explicit transaction.
  bool autocommit() const { return db_ && sqlite3_get_autocommit(db_) != 0; }
  int64_t lastInsertId() const;
  int changes() const;
  bool tableExists(std::string_view name);
  // Quotes a name as an SQL identifier ("a""b").
  static std::string quoteIdentifier(std::string_view name);

private:
  sqlite3* db_ = nullptr;
  std::filesystem::path path_;
  std::vector<std::pair<const char*, sqlite3_stmt*>> kept_; // of execKept, by the literal
};

class Statement {
public:
  Statement() = default;
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binding is 1-based, as in SQLite.
  Statement& bind(int index, std::nullptr_t);
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Statement& bindBlob(int index, const void* data, size_t size);
  template <class... T> Statement& bindAll(const T&... values) {
    int i = 1;
    (bind(i++, values), ...);
    return *this;
  }

  // Steps once; true while a row is there. On an error the statement is reset before DbError is
  // raised, so it holds no snapshot or lock and can be bound and run again.
  bool step();
  // Steps to the end (for statements that return no rows).
  void run();
  void reset();

  int columnCount() const;
  std::string columnName(int i) const;
  bool isNull(int i) const;
  int columnType(int i) const; // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL
  int64_t getInt64(int i) const;
  int getInt(int i) const { return static_cast<int>(getInt64(i)); }
  double getDouble(int i) const;
  std::string getText(int i) const;
  std::string_view getTextView(int i) const; // valid until the next step
  std::optional<std::string> getOptionalText(int i) const;

  sqlite3_stmt* handle() const { return stmt_; }

private:
  void check(int rc) const;
  sqlite3_stmt* stmt_ = nullptr;
};

// A transaction that rolls back unless committed.
class Transaction {
public:
  explicit Transaction(Database& db, bool immediate = true);
  ~Transaction();
  void commit();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

private:
  Database& db_;
  bool done_ = false;
};

} // namespace platform::db
