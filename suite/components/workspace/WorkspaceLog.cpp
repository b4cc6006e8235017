// The workspace log.
#include "suite/components/workspace/WorkspaceLog.h"

namespace suite::components {

using namespace platform::automation;

namespace {
// Keeps the log of method runs in two SQLite tables inside the workspace's database. OpenDB has to
// succeed before anything is written. SeriesStart then remembers its row's id, Add attaches that
// id to each entry, and SeriesFinish stamps the row and forgets the id. Automation callers reach
// the same methods by name through invoke.
constexpr int32_t kLogError = static_cast<int32_t>(0x80040011);
}

bool WorkspaceLog::OpenDB(const std::string& workspaceFolder) {
  // The earlier log goes first, so a failed open leaves the log closed and not still writing to
  // the former workspace.
  CloseDB();
  try {
    platform::db::Database db(workspaceFolder + "/Tamsel.mdb",
                              platform::db::Database::Mode::ReadWrite);
    // The timeout comes first, so that creating the tables already waits up to five seconds for
    // another connection's lock. IF NOT EXISTS keeps the rows of earlier sessions.
    db.exec("PRAGMA busy_timeout = 5000;"
            "CREATE TABLE IF NOT EXISTS WorkspaceLogSeries (Id INTEGER PRIMARY KEY, Method TEXT,"
            " Started REAL NOT NULL, Finished REAL, ReturnCode INTEGER);"
            "CREATE TABLE IF NOT EXISTS WorkspaceLogEntry (Id INTEGER PRIMARY KEY,"
            " Series INTEGER REFERENCES WorkspaceLogSeries(Id), Logged REAL NOT NULL, Method TEXT,"
            " ReturnCode INTEGER, ObjectId TEXT, Message TEXT);");
    // Taken over only once the tables exist, so an open db_ can always be written to.
    db_ = std::move(db);
    return true;
  } catch (const std::exception&) {
    return false; // the workspace opens without its log
  }
}

void WorkspaceLog::CloseDB() {
  // The id belongs to a row of this database and would point at a foreign row in the next one.
  series_.reset();
  db_.close();
}

platform::db::Database& WorkspaceLog::open() {
  if (!db_.isOpen())
    throw KsError(kLogError, "KSLog", "The workspace log is not open");
  return db_;
}

void WorkspaceLog::SeriesStart(const std::string& method) {
  auto& db = open();
  db.prepare("INSERT INTO WorkspaceLogSeries (Method, Started) VALUES (?, ?)")
      .bindAll(method, nowDate())
      .run();
  // Starting again without finishing simply replaces the id; the earlier row keeps its empty
  // Finished.
  series_ = db.lastInsertId();
}

void WorkspaceLog::SeriesFinish(int32_t returnCode) {
  auto& db = open();
  if (!series_)
    return; // no series is running
  db.prepare("UPDATE WorkspaceLogSeries SET Finished = ?, ReturnCode = ? WHERE Id = ?")
      .bindAll(nowDate(), static_cast<int64_t>(returnCode), *series_)
      .run();
  series_.reset();
}

void WorkspaceLog::Add(const std::string& method, int32_t returnCode, const std::string& objectId,
                       const std::string& message) {
  auto& db = open();
  auto st =
      db.prepare("INSERT INTO WorkspaceLogEntry (Series, Logged, Method, ReturnCode, ObjectId,"
                 " Message) VALUES (?, ?, ?, ?, ?, ?)");
  // An entry logged outside a series is kept with a null Series.
  if (series_)
    st.bind(1, *series_);
  else
    st.bind(1, nullptr);
  st.bind(2, nowDate()).bind(3, method).bind(4, static_cast<int64_t>(returnCode));
  st.bind(5, objectId).bind(6, message).run();
}

Variant WorkspaceLog::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  using T = MemberTable<WorkspaceLog>;
  static const T table =
      T().method(
             "OpenDB", 1, 1,
             [](WorkspaceLog& log, T::Args a) {
               std::vector<Variant> kind{Variant(int32_t(4))};
               std::string folder =
                   callMethod(a[0].toObject(), "GetTamselName", std::span<Variant>(kind)).toText();
               // An empty folder answers false before OpenDB runs, so a log that is already open
               // stays open.
               return Variant(!folder.empty() && log.OpenDB(folder));
             })
          .method("CloseDB", 0, 0,
                  [](WorkspaceLog& log, T::Args) {
                    log.CloseDB();
                    return Variant();
                  })
          .method("SeriesStart", 1, 1,
                  [](WorkspaceLog& log, T::Args a) {
                    log.SeriesStart(a[0].toText());
                    return Variant();
                  })
          .method("SeriesFinish", 1, 1,
                  [](WorkspaceLog& log, T::Args a) {
                    log.SeriesFinish(a[0].toInt32());
                    return Variant();
                  })
          .method("Add", 4, 4, [](WorkspaceLog& log, T::Args a) {
            log.Add(a[0].toText(), a[1].toInt32(), a[2].toText(), a[3].toText());
            return Variant();
          });
  return table.invoke(*this, member, kind, args);
}

} // namespace suite::components
