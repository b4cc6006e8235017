// Opening and closing a repository file.
#include "suite/repository/RepositoryDatabase.h"

#include "suite/repository/RepositoryErrors.h"
#include "suite/repository/Schema.h"

namespace suite::repository {

using pa::CallKind;
using pa::Variant;

// Holds at most one open repository and hands it out, both to C++ callers and by member name. open
// closes what was open, checks the file and its schema, reads the model, and builds a Store with
// an ObjectRepository on top of it; failures come back as the result 1 with a text in lastError_.
// close marks the shared Store closed before letting go of it, because objects handed out earlier
// may still hold it.
RepositoryDatabase::~RepositoryDatabase() {
  close();
}

int RepositoryDatabase::open(const std::filesystem::path& path, std::string_view applicationLabel) {
  // Closing comes first, so after a failed open nothing is open, not even the earlier repository.
  close();
  lastError_.clear();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    lastError_ = path.string() + " is not a repository file";
    return 1;
  }
  try {
    platform::db::Database db(path, platform::db::Database::Mode::ReadWrite);
    std::string reason;
    if (!isRepositorySchema(db, reason)) {
      lastError_ = path.string() + ": " + reason;
      return 1;
    }
    try {
      db.exec("PRAGMA journal_mode=WAL");
      db.exec("PRAGMA synchronous=NORMAL");
    } catch (const platform::db::DbError&) {
      // A write-protected repository still opens for reading, in the journal mode it has.
    }
    // The model is read while db is still held here, since the next line moves the connection into
    // the Store.
    auto model = std::make_shared<RepositoryModel>(readModel(db));
    store_ = std::make_shared<Store>(std::move(db), std::move(model));
    repository_ = std::make_shared<ObjectRepository>(store_);
    label_ = std::string(applicationLabel);
    return 0;
  } catch (const std::exception& e) {
    lastError_ = e.what();
    // The text is given the path in front only when it does not name the file already, so the path
    // does not appear twice.
    if (lastError_.find(path.string()) == std::string::npos)
      lastError_ = path.string() + ": " + lastError_;
    store_.reset();
    repository_.reset();
    return 1;
  }
}

void RepositoryDatabase::close() {
  if (store_)
    store_->close();
  store_.reset();
  repository_.reset();
}

Variant RepositoryDatabase::invoke(std::string_view member, CallKind kind,
                                   std::span<Variant> args) {
  using Self = RepositoryDatabase;
  using A = std::span<Variant>;
  static const pa::MemberTable<Self> table =
      pa::MemberTable<Self>()
          // Open(path, label, "", 0, result): the result is written back into the fifth argument
          // and also returned.
          .method("Open", 1, 5,
                  [](Self& d, A a) {
                    int result = d.open(a[0].toText(), pa::argOr(a, 1, "").toText());
                    // The result is written back only when the caller passed all five arguments;
                    // with fewer it is just the return value.
                    if (a.size() >= 5)
                      a[4] = Variant(int32_t(result));
                    return Variant(int32_t(result));
                  })
          .method("Close", 0, 0,
                  [](Self& d, A) {
                    d.close();
                    return Variant();
                  })
          .property("LastError", [](Self& d) { return Variant(d.lastError()); })
          .property("Repository",
                    [](Self& d) {
                      return d.repository_ ? Variant(d.repository_) : Variant(pa::DispatchPtr());
                    })
          .raw("Workspace",
               [](Self& d, CallKind k, A a) {
                 if (k == CallKind::Let || k == CallKind::Set) {
                   if (a.size() != 1)
                     pa::raiseWrongArgCount("Workspace");
                   // Both holders are cleared before one is filled, so an object set earlier
                   // cannot hide a plain value set later.
                   d.workspace_.reset();
                   d.workspaceValue_ = Variant();
                   if (a[0].isObject())
                     d.workspace_ = a[0].object();
                   else
                     d.workspaceValue_ = a[0];
                   return Variant();
                 }
                 if (!a.empty())
                   pa::raiseWrongArgCount("Workspace");
                 // A workspace object that has been destroyed fails to lock. Its plain value is
                 // empty then, so the caller gets a null object.
                 if (auto w = d.workspace_.lock())
                   return Variant(w);
                 return d.workspaceValue_.isEmpty() ? Variant(pa::DispatchPtr())
                                                    : d.workspaceValue_;
               })
          .method("MakeObjectId", 2, 2,
                  [](Self&, A a) { return Variant(MakeObjectId(a[0].toText(), a[1].toInt64())); });
  return table.invoke(*this, member, kind, args);
}

} // namespace suite::repository
