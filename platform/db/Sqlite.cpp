// SQLite access.
#include "platform/db/Sqlite.h"

#include <chrono>
#include <thread>

namespace platform::db {

namespace {
[[noreturn]] void raise(sqlite3* db, int rc, std::string_view context = {}) {
  std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  if (!context.empty()) msg = std::string(context) + ": " + msg;
  throw DbError(rc, msg);
}
} // namespace

Database::Database(const std::filesystem::path& path, Mode mode) : path_(path) {
  // A folder, FIFO or device is refused before SQLite opens it: reading a FIFO would block.
  std::error_code ec;
  if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec))
    throw DbError(SQLITE_CANTOPEN, path.string() + ": not a regular file");
  int flags = SQLITE_OPEN_NOMUTEX;
  switch (mode) {
  case Mode::ReadOnly:
    flags |= SQLITE_OPEN_READONLY;
    break;
  case Mode::ReadWrite:
    flags |= SQLITE_OPEN_READWRITE;
    break;
  case Mode::Create:
    flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    break;
  case Mode::Immutable:
    flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
    break;
  }
  // Set once per process, before SQLite starts (where it has started already, the defaults
  // stay): the journal of a savepoint stays in memory up to 4 MiB (SQLite's default spills it to
  // a temporary file past 64 KiB, so a transaction that keeps each of many changes in a
  // savepoint of its own would write every page it changes to that file), and SQLite keeps no
  // memory statistics, which cost a global lock on every allocation.
  static const bool configured [[maybe_unused]] =
      sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, 4 << 20) == SQLITE_OK &&
      sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  std::string name = path.string();
  if (mode == Mode::Immutable) {
    // A URI names the file: the characters that a URI gives a meaning are escaped.
    std::string uri = "file:";
    for (unsigned char c : name) {
      if (c == '%' || c == '?' || c == '#' || c < 0x21 || c >= 0x7F) {
        static const char* kHex = "0123456789ABCDEF";
        uri += '%';
        uri += kHex[c >> 4];
        uri += kHex[c & 15];
      } else {
        uri += static_cast<char>(c);
      }
    }
    name = uri + "?mode=ro&immutable=1";
  }
  int rc = sqlite3_open_v2(name.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw DbError(rc, path.string() + ": " + msg);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  try {
    // Reading the schema finds a file that is not a database now rather than at first use.
    exec("SELECT count(*) FROM sqlite_master");
  } catch (const DbError& e) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw DbError(e.code(), path.string() + ": " + e.what());
  }
}

Database::~Database() { close(); }

Database::Database(Database&& other) noexcept
    : db_(other.db_), path_(std::move(other.path_)), kept_(std::move(other.kept_)) {
  other.db_ = nullptr;
  other.kept_.clear();
}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    close();
    db_ = other.db_;
    path_ = std::move(other.path_);
    kept_ = std::move(other.kept_);
    other.db_ = nullptr;
    other.kept_.clear();
  }
  return *this;
}

void Database::close() {
  for (auto& [sql, stmt] : kept_)
    sqlite3_finalize(stmt);
  kept_.clear();
  if (db_) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

void Database::exec(std::string_view sql) {
  if (!db_) throw DbError(SQLITE_MISUSE, "database is not open");
  std::string text(sql);
  char* err = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    throw DbError(rc, msg);
  }
}

void Database::execKept(const char* sql) {
  if (!db_) throw DbError(SQLITE_MISUSE, "database is not open");
  sqlite3_stmt* stmt = nullptr;
  for (auto& [text, kept] : kept_)
    if (text == sql) {
      stmt = kept;
      break;
    }
  if (!stmt) {
    int rc = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
    if (rc != SQLITE_OK)
      raise(db_, rc);
    kept_.emplace_back(sql, stmt);
  }
  int rc = sqlite3_step(stmt);
  if (rc == SQLITE_DONE || rc == SQLITE_ROW) {
    sqlite3_reset(stmt);
    return;
  }
  std::string msg = sqlite3_errmsg(db_);
  sqlite3_reset(stmt);
  throw DbError(rc, msg);
}

Statement Database::prepare(std::string_view sql) {
  if (!db_) throw DbError(SQLITE_MISUSE, "database is not open");
  return Statement(db_, sql);
}

int64_t Database::lastInsertId() const { return sqlite3_last_insert_rowid(db_); }
int Database::changes() const { return sqlite3_changes(db_); }

bool Database::tableExists(std::string_view name) {
  Statement st = prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1 COLLATE NOCASE");
  st.bind(1, name);
  return st.step();
}

std::string Database::quoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

Statement::Statement(sqlite3* db, std::string_view sql) {
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, &tail);
  if (rc != SQLITE_OK) raise(db, rc, "prepare");
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement::Statement(Statement&& other) noexcept : stmt_(other.stmt_) { other.stmt_ = nullptr; }

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = other.stmt_;
    other.stmt_ = nullptr;
  }
  return *this;
}

void Statement::check(int rc) const {
  if (rc != SQLITE_OK) raise(sqlite3_db_handle(stmt_), rc);
}

Statement& Statement::bind(int index, std::nullptr_t) {
  check(sqlite3_bind_null(stmt_, index));
  return *this;
}
Statement& Statement::bind(int index, int64_t value) {
  check(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}
Statement& Statement::bind(int index, double value) {
  check(sqlite3_bind_double(stmt_, index, value));
  return *this;
}
Statement& Statement::bind(int index, std::string_view value) {
  // An empty view may have no data pointer; SQLite would store that as NULL, not as ''.
  const char* data = value.data() ? value.data() : "";
  check(sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}
Statement& Statement::bindBlob(int index, const void* data, size_t size) {
  check(sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_TRANSIENT));
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // A failed statement is reset at once: left as it is, it would keep its read snapshot and make
  // every later transaction of the connection fail ("SQL statements in progress").
  sqlite3* db = sqlite3_db_handle(stmt_);
  DbError error(rc, sqlite3_errmsg(db));
  sqlite3_reset(stmt_);
  throw error;
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::columnCount() const { return sqlite3_column_count(stmt_); }
std::string Statement::columnName(int i) const { return sqlite3_column_name(stmt_, i); }
bool Statement::isNull(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
int Statement::columnType(int i) const { return sqlite3_column_type(stmt_, i); }
int64_t Statement::getInt64(int i) const { return sqlite3_column_int64(stmt_, i); }
double Statement::getDouble(int i) const { return sqlite3_column_double(stmt_, i); }

std::string_view Statement::getTextView(int i) const {
  const unsigned char* p = sqlite3_column_text(stmt_, i);
  if (!p) return {};
  return std::string_view(reinterpret_cast<const char*>(p),
                          static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
}

std::string Statement::getText(int i) const { return std::string(getTextView(i)); }

std::optional<std::string> Statement::getOptionalText(int i) const {
  if (isNull(i)) return std::nullopt;
  return getText(i);
}

void Database::beginImmediate() {
  if (!db_) throw DbError(SQLITE_MISUSE, "database is not open");
  // The busy handler waits for another writer; a lock that SQLite reports busy without waiting
  // (another connection's snapshot or recovery in the way) is tried again until the busy timeout.
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    try {
      exec("BEGIN IMMEDIATE");
      return;
    } catch (const DbError& e) {
      if ((e.code() & 0xFF) != SQLITE_BUSY ||
          std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(kBusyTimeoutMs))
        throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

Transaction::Transaction(Database& db, bool immediate) : db_(db) {
  if (immediate)
    db_.beginImmediate();
  else
    db_.exec("BEGIN");
}

Transaction::~Transaction() {
  if (!done_) {
    try {
      db_.exec("ROLLBACK");
    } catch (...) {
      // A failed rollback leaves SQLite to roll back when the connection closes.
    }
  }
}

void Transaction::commit() {
  db_.exec("COMMIT");
  done_ = true;
}

} // namespace platform::db
