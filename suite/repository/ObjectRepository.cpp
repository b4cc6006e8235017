// Objects, values, relations and cursors over SQLite.
#include "suite/repository/ObjectRepository.h"
#include "suite/repository/Schema.h"

#include "suite/repository/Database.h"
#include "suite/repository/RepositoryErrors.h"
#include "suite/repository/TsnQuery.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace suite::repository {

using pa::CallKind;
using pa::Variant;

namespace {

// Rows ObjectCursor::fill reads ahead at a time. A walk over 600 rows is read as 256, 256 and 88.
constexpr int64_t kBatch = 256;

// The stored form of a value for an attribute type; nullptr for no value.
SqlValue storedValue(const AttributeData& a, const Variant& v) {
  // No value is stored as no row at all: update() deletes the row of an attribute whose stored
  // form is nullptr.
  if (v.isNull() || v.isEmpty() || v.isMissing())
    return nullptr;
  // The conversions of Variant raise on a value that does not fit. The error is caught here
  // because only this place knows which attribute the value was meant for.
  try {
    switch (a.type) {
    case AttributeType::Text:
      return v.toText();
    case AttributeType::Integer:
      // An empty string counts as no value for every type but Text, where it is kept as a real,
      // empty text.
      if (v.isString() && v.str().empty())
        return nullptr;
      return v.toInt64();
    case AttributeType::Numeric:
      if (v.isString() && v.str().empty())
        return nullptr;
      return v.toDouble();
    case AttributeType::Boolean:
      if (v.isString() && v.str().empty())
        return nullptr;
      // Stored as 0 or 1 in an int64_t, the alternative that fromStored() expects for a Boolean.
      return int64_t(v.toBool() ? 1 : 0);
    case AttributeType::Timestamp: {
      if (v.isString() && v.str().empty())
        return nullptr;
      return v.toDate();
    }
    }
  } catch (const pa::KsError& e) {
    // The error number is kept, so callers can still tell the kind of failure; only the text gains
    // the value and the attribute. Objects and arrays are named by a placeholder instead of being
    // turned into text.
    raise(e.number(), "TsnApi.RepositoryObject",
          "Value '" + (v.isObject() || v.isArray() ? std::string("(object)") : v.toText()) +
              "' does not fit the " + attributeTypeWord(a.type) + " attribute " + a.name);
  }
  return nullptr;
}

// The way back from storedValue(). The alternative held by s must be the one that storedValue()
// gives for the same type, as std::get throws std::bad_variant_access on any other. Null fits
// every type.
Variant fromStored(const SqlValue& s, AttributeType type) {
  if (std::holds_alternative<std::nullptr_t>(s))
    return Variant::null();
  switch (type) {
  case AttributeType::Text:
    return Variant(std::get<std::string>(s));
  case AttributeType::Integer: {
    int64_t v = std::get<int64_t>(s);
    // Whole numbers that fit come back as 32-bit values and only larger ones as 64-bit: 2147483647
    // is returned as int32_t, 2147483648 as int64_t.
    if (v >= INT32_MIN && v <= INT32_MAX)
      return Variant(static_cast<int32_t>(v));
    return Variant(v);
  }
  case AttributeType::Numeric:
    return Variant(std::get<double>(s));
  case AttributeType::Boolean:
    return Variant(std::get<int64_t>(s) != 0);
  case AttributeType::Timestamp:
    return Variant::date(std::get<double>(s));
  }
  return Variant::null();
}

// Picks the bind overload by the alternative that v holds at run time. The index is SQLite's
// parameter number, which starts at 1.
void bindValue(platform::db::Statement& st, int index, const SqlValue& v) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>)
          st.bind(index, nullptr);
        else
          st.bind(index, x);
      },
      v);
}

bool isUniqueViolation(const platform::db::DbError& e) {
  // The low byte of an extended SQLite code is its primary code: SQLITE_CONSTRAINT_UNIQUE is 2067,
  // and 2067 & 0xff is 19, SQLITE_CONSTRAINT. Every kind of constraint failure therefore matches,
  // with or without extended codes.
  return (e.code() & 0xff) == SQLITE_CONSTRAINT;
}

} // namespace

// "FOLDER" and 12 give "FOLDER#12"; splitObjectId() takes it apart again.
std::string MakeObjectId(std::string_view type, int64_t numericId) {
  return std::string(type) + "#" + std::to_string(numericId);
}

// Splits at the last '#', so "A#B#7" gives type "A#B" and number 7. Returns false for "#7",
// "FOLDER#", "FOLDER#7x" and a number too large for 64 bits. The type is left alone on failure but
// numericId may have been written, so use the results only after true.
bool splitObjectId(std::string_view id, std::string& type, int64_t& numericId) {
  auto hash = id.rfind('#');
  if (hash == std::string_view::npos || hash == 0 || hash + 1 >= id.size())
    return false;
  std::string_view digits = id.substr(hash + 1);
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), numericId);
  // from_chars stops quietly at the first character that is no digit, so the end must be compared
  // too; without that, "7x" would pass as 7.
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size())
    return false;
  type = std::string(id.substr(0, hash));
  return true;
}

// ---- Store ----

Store::Store(platform::db::Database db, std::shared_ptr<RepositoryModel> model)
    : db_(std::move(db)), model_(std::move(model)) {
  // The two pointers point into the lists of the model, which model_ keeps alive. They stay null
  // when the model has no such relation or type, so users test them first.
  for (const auto& d : model_->data().relations)
    if (pa::equalsIgnoreCase(d.name, "BelongsTo"))
      belongsTo_ = &d;
  for (const auto& t : model_->data().entityTypes)
    if (pa::equalsIgnoreCase(t.name, "FOLDER"))
      folderType_ = &t;
}

// Called at the start of the public operations, since objects and cursors share the Store and can
// outlive close().
void Store::check() const {
  if (!open_)
    raise(rerr::NotOpen, "TsnApi.RepositoryDatabase", "The repository is closed");
}

// Hands out a statement for the caller alone, unlike statement(), which shares one per text. Two
// cursors over the same SQL can thus be open at once, each at its own row. The caller gives it
// back with returnStatement().
platform::db::Statement Store::takeStatement(const std::string& sql) {
  check();
  auto it = pool_.find(sql);
  if (it != pool_.end() && !it->second.empty()) {
    platform::db::Statement st = std::move(it->second.back());
    it->second.pop_back();
    --pooled_;
    return st;
  }
  return db_.prepare(sql);
}

void Store::returnStatement(const std::string& sql, platform::db::Statement st) {
  // A cursor may end after close(); its statement is then destroyed with the parameter instead of
  // going into the pool of a closed connection.
  if (!open_ || !st.handle())
    return;
  // Ends the read of a walk that stopped halfway, so that a pooled statement holds no snapshot
  // open.
  st.reset();
  // The limit counts statements over all SQL texts together. At 64 the whole pool is dropped and
  // this statement becomes the first of the new one. Texts built from conditions vary without
  // bound, so the pool would otherwise keep growing.
  if (pooled_ >= 64) {
    pool_.clear();
    pooled_ = 0;
  }
  pool_[sql].push_back(std::move(st));
  ++pooled_;
}

// Returns null when nothing is kept under the key; the caller then compiles the query and hands it
// to keepCompiledQuery().
std::shared_ptr<const CompiledQuery> Store::compiledQuery(const std::string& key) const {
  auto it = compiled_.find(key);
  return it == compiled_.end() ? nullptr : it->second;
}

void Store::keepCompiledQuery(const std::string& key, std::shared_ptr<const CompiledQuery> query) {
  // Dropping all entries does not harm a query in use, as its user holds a shared_ptr of its own.
  if (compiled_.size() >= 64)
    compiled_.clear();
  compiled_[key] = std::move(query);
}

// The kept statements go before the connection: SQLite cannot fully close a connection while
// prepared statements on it exist. From here on check() raises.
void Store::close() {
  compiled_.clear();
  pool_.clear();
  pooled_ = 0;
  statements_.clear();
  db_.close();
  open_ = false;
  grouped_ = groupTrans_ = false; // closing rolled back what was open
}

// Opens the outer transaction for a group of changes. While it is open the connection is not in
// autocommit mode, so each Savepoint made meanwhile becomes a nested savepoint and nothing is
// committed before commitGroup().
void Store::beginGroup() {
  check();
  if (grouped_ || !db_.autocommit())
    raise(rerr::Refused, "TsnApi.Database", "A transaction is already open");
  db_.beginImmediate();
  grouped_ = true;
  groupTrans_ = false;
}

void Store::commitGroup() {
  if (!grouped_)
    return;
  // Cleared before the COMMIT, so the Store does not count itself as grouped whichever way the
  // commit ends.
  grouped_ = groupTrans_ = false;
  try {
    // A COMMIT can fail and leave the transaction open, for example when the database is busy. It
    // is then rolled back, or the next beginGroup() would be refused. A failure of that rollback
    // is swallowed so that the caller gets the error of the commit.
    db_.exec("COMMIT");
  } catch (...) {
    try {
      if (!db_.autocommit())
        db_.exec("ROLLBACK");
    } catch (...) {
    }
    throw;
  }
}

void Store::rollbackGroup() {
  if (!grouped_)
    return;
  grouped_ = groupTrans_ = false;
  // SQLite ends a transaction by itself after some errors, such as a full disk, and a ROLLBACK
  // without a transaction is an error. Autocommit mode shows whether there is still something to
  // roll back.
  if (open_ && !db_.autocommit())
    db_.exec("ROLLBACK");
}

// One prepared statement per text, shared by all callers and kept until close(). Asking for the
// same text again resets it and cuts off a walk still running on it, so read all rows, or copy
// what is needed, before calling code that may use the same text.
platform::db::Statement& Store::statement(const char* sql) {
  check();
  auto it = statements_.find(sql);
  if (it == statements_.end())
    it = statements_.emplace(sql, db_.prepare(sql)).first;
  // Callers that raise skip their own reset; this one makes the statement fit for use again.
  it->second.reset();
  return it->second;
}

// The environment variable USER wins when it is set and not empty, and is looked up on each call.
// The user's entry in the password file comes next, and an empty name is the last resort.
std::string Store::userName() const {
  if (const char* u = std::getenv("USER"); u && *u)
    return u;
  // The password file is read once per process: every write stamps the name.
  static const std::string fromPasswordFile = [] {
    passwd entry{}, *found = nullptr;
    std::vector<char> buffer(16384);
    // The entry points into buffer, so the name is copied into a string before the buffer goes. A
    // user without an entry gives result 0 with found null, hence both tests.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name)
      return std::string(found->pw_name);
    return std::string();
  }();
  return fromPasswordFile;
}

// Whether this is the outermost change is noted before the transaction starts, because starting it
// ends autocommit mode. The destructor and release() rely on that note to choose between the
// transaction and the savepoint.
Savepoint::Savepoint(platform::db::Database& db) : db_(db), outermost_(db.autocommit()) {
  // Outside a transaction of the caller the change takes the write lock at once, waiting for
  // another writer within the busy timeout; a deferred start would fail at its first write when
  // another connection had committed since its first read.
  if (outermost_)
    db_.beginImmediate();
  else
    db_.execKept("SAVEPOINT repository_change");
}

// Undoes the change unless release() succeeded, so an exception anywhere in between needs no
// handling of its own. Nothing may escape from here: a throw from a destructor ends the process.
Savepoint::~Savepoint() {
  if (done_)
    return;
  try {
    if (outermost_) {
      db_.exec("ROLLBACK");
    } else {
      // ROLLBACK TO undoes the changes but leaves the savepoint on SQLite's stack; RELEASE takes
      // it off. Nested changes can share the name because SQLite picks the most recent savepoint
      // that bears it.
      db_.execKept("ROLLBACK TO repository_change");
      db_.execKept("RELEASE repository_change");
    }
  } catch (...) {
    // The connection rolls back what is left when it closes.
  }
}

// done_ is set last: when the COMMIT or RELEASE throws, the destructor still rolls back.
void Savepoint::release() {
  if (outermost_)
    db_.exec("COMMIT");
  else
    db_.execKept("RELEASE repository_change");
  done_ = true;
}

// Turns an id such as "FOLDER#12" into 12 once it is sure that the type is the folder type and
// that the object exists. The source is the component named in the error.
int64_t folderIdFromText(Store& store, std::string_view id, const char* source) {
  std::string type;
  int64_t n = 0;
  if (!store.folderType() || !splitObjectId(id, type, n) ||
      !pa::equalsIgnoreCase(type, store.folderType()->name))
    raise(rerr::ObjectNotFound, source,
          std::string("'").append(id).append("' is not the id of a FOLDER object"));
  // The type is part of the lookup, so a number that belongs to an object of another type is not
  // found.
  auto& st = store.statement("SELECT 1 FROM object WHERE id = ?1 AND type_id = ?2");
  st.bindAll(n, store.folderType()->id);
  if (!st.step())
    raise(rerr::ObjectNotFound, source, "Object " + std::string(id) + " does not exist");
  // One row was read and the statement was not run to its end. Without the reset it would stay
  // active and keep its read of the database open.
  st.reset();
  return n;
}

// ---- RepositoryObject ----

std::shared_ptr<EntityType> RepositoryObject::entityType() const {
  return store_->model()->entityTypeById(type_->id);
}

// Finds the attribute without regard to case and raises for an unknown name. The reference is to
// the entry in the type's own list, so it must not be kept longer than that.
const AttributeData& RepositoryObject::attribute(std::string_view name) const {
  for (const auto& a : type_->attributes)
    if (pa::equalsIgnoreCase(a.name, name))
      return a;
  raise(rerr::UnknownName, "TsnApi.RepositoryObject",
        std::string("'")
            .append(name)
            .append("' is not an attribute of entity type ")
            .append(type_->name));
}

// Reads all stored values of the object with one query at the first need; later reads come from
// values_ until update() clears loaded_.
void RepositoryObject::load() {
  if (loaded_)
    return;
  auto& st = store_->statement("SELECT attribute_id, v FROM value WHERE object_id = ?1");
  st.bind(1, id_);
  values_.clear();
  while (st.step()) {
    int64_t attr = st.getInt64(0);
    // The attribute's type decides how the column is read. Rows for an attribute that the entity
    // type does not have are passed over.
    for (const auto& a : type_->attributes)
      if (a.attributeId == attr) {
        values_[attr] = columnValue(st, 1, a.type);
        break;
      }
  }
  st.reset();
  loaded_ = true;
}

// Looks in order at the name, the pending changes and the stored values, so the caller sees its
// own changes before update() writes them. An attribute without a stored row reads as Null.
Variant RepositoryObject::value(std::string_view name) {
  store_->check();
  const AttributeData& a = attribute(name);
  // The name is a column of the object row and not a row in the value table, so it is handled
  // apart here and in setValue().
  if (pa::equalsIgnoreCase(a.name, "Name"))
    return Variant(pendingName_ ? *pendingName_ : name_);
  if (pending_) {
    auto it = pending_->find(a.attributeId);
    if (it != pending_->end())
      return it->second;
  }
  load();
  auto it = values_.find(a.attributeId);
  return it == values_.end() ? Variant::null() : it->second;
}

bool RepositoryObject::isNull(std::string_view name) {
  return value(name).isNull();
}

// Keeps changes that are pending already. An empty set of changes differs from none: after
// beginUpdate() alone, update() still stamps Modified and ModifiedBy, while without it update()
// returns at once.
void RepositoryObject::beginUpdate() {
  store_->check();
  if (!pending_)
    pending_.emplace();
}

// Works without a beginUpdate() before it. The value is converted to its stored form and back at
// once, so one that does not fit raises here and not in update(), and value() reads what it will
// read after saving: the text "12" set on an Integer attribute is the number 12 from then on.
void RepositoryObject::setValue(std::string_view name, const Variant& v) {
  store_->check();
  const AttributeData& a = attribute(name);
  if (!pending_)
    pending_.emplace();
  if (pa::equalsIgnoreCase(a.name, "Name")) {
    std::string text = v.toText();
    if (text.empty())
      raise(rerr::Refused, "TsnApi.RepositoryObject", "An object name cannot be empty");
    pendingName_ = text;
    return;
  }
  (*pending_)[a.attributeId] = fromStored(storedValue(a, v), a.type);
}

namespace {
// One statement that writes up to kValueRows values of one object: "INSERT ... VALUES (?1, ?2,
// ?3), (?1, ?4, ?5), ..." with the object's id once. The texts stay for the process, so each is a
// kept statement of its own.
constexpr size_t kValueRows = 16;
// Rows must be 1 to 16. Row i, counted from 0, takes parameters 2 + 2i and 3 + 2i: the first ?2
// and ?3, the sixteenth ?32 and ?33. All texts are built at the first call, and the returned
// pointer stays valid because the array is static.
const char* valueRowsSql(size_t rows) {
  static const std::array<std::string, kValueRows + 1> texts = [] {
    std::array<std::string, kValueRows + 1> out;
    for (size_t n = 1; n <= kValueRows; ++n) {
      std::string sql = "INSERT INTO value(object_id, attribute_id, v) VALUES ";
      for (size_t i = 0; i < n; ++i)
        sql += (i ? ", (?1, ?" : "(?1, ?") + std::to_string(2 + 2 * i) + ", ?" +
               std::to_string(3 + 2 * i) + ")";
      // A value that exists is overwritten in place, so update() need not know which attributes
      // have a row already.
      out[n] = sql + " ON CONFLICT(object_id, attribute_id) DO UPDATE SET v = excluded.v";
    }
    return out;
  }();
  return texts[rows].c_str();
}
} // namespace

// Writes the pending changes and then forgets them. The steps are: stamp, sort the changes into
// rows to write and rows to delete, write them, rename, and only then change the object in memory.
// A failure on the way leaves the pending changes in place for another try.
void RepositoryObject::update() {
  store_->check();
  if (!pending_)
    return;
  auto& db = store_->db();
  // Adds a value only if the type has the attribute and the caller did not set it. createObject()
  // uses this to give Created and Modified the same time.
  auto stamp = [&](const char* attr, Variant v) {
    if (const AttributeData* a = [&]() -> const AttributeData* {
          for (const auto& x : type_->attributes)
            if (pa::equalsIgnoreCase(x.name, attr))
              return &x;
          return nullptr;
        }())
      if (!pending_->count(a->attributeId))
        (*pending_)[a->attributeId] = std::move(v);
  };
  stamp("Modified", Variant::date(pa::nowDate()));
  stamp("ModifiedBy", Variant(store_->userName()));
  std::vector<std::pair<int64_t, SqlValue>> puts;
  std::vector<int64_t> deletes;
  for (const auto& [attr, v] : *pending_) {
    const AttributeData* a = nullptr;
    for (const auto& x : type_->attributes)
      if (x.attributeId == attr)
        a = &x;
    // The attribute is always found: the keys of pending_ come from setValue() and stamp(), which
    // both take them from this type's list.
    SqlValue s = storedValue(*a, v);
    if (std::holds_alternative<std::nullptr_t>(s))
      deletes.push_back(attr);
    else
      puts.emplace_back(attr, std::move(s));
  }
  // Setting the name the object has already is no rename and costs no statement. The comparison is
  // exact, so a change of case alone is one.
  bool renaming = pendingName_ && *pendingName_ != name_;
  // The values go in one statement where they fit one; that statement is whole or not at all
  // by itself inside the caller's transaction. Otherwise (and outside a transaction, where the
  // change must take the write lock first) the statements share a savepoint.
  std::optional<Savepoint> sp;
  if (db.autocommit() || renaming || !deletes.empty() || puts.size() > kValueRows)
    sp.emplace(db);
  for (size_t done = 0; done < puts.size();) {
    // 40 values go as 16, 16 and 8 rows, so at most sixteen different texts are ever prepared.
    size_t rows = std::min(kValueRows, puts.size() - done);
    auto& put = store_->statement(valueRowsSql(rows));
    put.bind(1, id_);
    for (size_t i = 0; i < rows; ++i) {
      put.bind(int(2 + 2 * i), puts[done + i].first);
      bindValue(put, int(3 + 2 * i), puts[done + i].second);
    }
    put.run();
    put.reset();
    done += rows;
  }
  if (!deletes.empty()) {
    auto& del = store_->statement("DELETE FROM value WHERE object_id = ?1 AND attribute_id = ?2");
    for (int64_t attr : deletes) {
      del.bindAll(id_, attr);
      del.run();
      del.reset();
    }
  }
  if (renaming) {
    auto& ren = store_->statement("UPDATE object SET name = ?1 WHERE id = ?2");
    ren.bindAll(*pendingName_, id_);
    try {
      // When the new name is taken, the raise leaves this method and the destructor of sp takes
      // back the values written above, so no half of the update stays.
      ren.run();
    } catch (const platform::db::DbError& e) {
      if (!isUniqueViolation(e))
        throw;
      raise(rerr::Refused, "TsnApi.RepositoryObject",
            "Object " + type_->name + " '" + *pendingName_ + "' exists already");
    }
    ren.reset();
  }
  // The object in memory changes only after the release has succeeded; a failed commit leaves the
  // old name and the pending changes.
  if (sp)
    sp->release();
  if (pendingName_)
    name_ = *pendingName_;
  pendingName_.reset();
  pending_.reset();
  // The next read fetches the values from the database again.
  loaded_ = false;
}

// The path holds the relation's definition and the side on which this object stands, startSide 0
// or 1; the partner stands on side 1 - startSide.
RelationPath RepositoryObject::relationPath(std::string_view relation) const {
  auto path = store_->model()->relationByName(relation);
  if (!path)
    raise(rerr::UnknownName, "TsnApi.RepositoryObject",
          "Unknown relation '" + std::string(relation) + "'");
  return *path;
}

// Both ends are tested, each for its own side. With startSide 1, this object's type must be
// allowed on side 1 and the partner's on side 0.
void RepositoryObject::checkAllowed(const RelationPath& path, int32_t otherType,
                                    int64_t otherId) const {
  auto def = store_->model()->relationDefinitionById(path.definition->id);
  int s = path.startSide;
  if (!def->allows(s, type_->id) || !def->allows(1 - s, otherType)) {
    auto other = store_->model()->entityTypeById(otherType);
    raise(rerr::Refused, "TsnApi.RepositoryObject",
          "Relation " + path.definition->name + " does not connect " + type_->name + " '" +
              name_ + "' with " + (other ? other->name() : std::string()) + " #" +
              std::to_string(otherId));
  }
}

// Turns the partner's id text into its number and makes sure that the object exists with that
// type. The types are tested against the model only for adding, so a relation can be removed even
// where the model does not allow the pair.
RepositoryObject::Partner RepositoryObject::partner(std::string_view relation,
                                                    std::string_view otherId, bool forAdding) {
  store_->check();
  RelationPath path = relationPath(relation);
  std::string type;
  int64_t n = 0;
  auto missing = [&]() {
    raise(rerr::ObjectNotFound, "TsnApi.RepositoryObject",
          "Object " + std::string(otherId) + " does not exist");
  };
  std::shared_ptr<EntityType> otherType;
  if (!splitObjectId(otherId, type, n) || !(otherType = store_->model()->entityType(type)))
    missing();
  auto& st = store_->statement("SELECT 1 FROM object WHERE id = ?1 AND type_id = ?2");
  st.bindAll(n, otherType->id());
  if (!st.step())
    missing();
  st.reset();
  if (forAdding)
    checkAllowed(path, otherType->id(), n);
  return Partner{path, n};
}

// The SQL must take obj0, def_id and obj1 as ?1, ?2 and ?3. A row has the same direction whichever
// end asks: if object 5 stands on side 1 and its partner is 9, the row is (9, def, 5). A single
// statement is atomic by itself, so no Savepoint is needed.
void RepositoryObject::runOnRelationRow(const char* sql, const Partner& p) {
  auto& st = store_->statement(sql);
  int64_t a = p.path.startSide == 0 ? id_ : p.otherId, b = p.path.startSide == 0 ? p.otherId : id_;
  st.bindAll(a, p.path.definition->id, b);
  st.run();
  st.reset();
}

// OR IGNORE passes over a row that would break uniqueness, so adding the same relation twice is no
// error.
void RepositoryObject::addRelation(std::string_view relation, std::string_view otherId) {
  runOnRelationRow("INSERT OR IGNORE INTO relation(obj0, def_id, obj1) VALUES (?1, ?2, ?3)",
                   partner(relation, otherId, true));
}

// A relation that is not there is no error, but a partner object that does not exist is.
void RepositoryObject::removeRelation(std::string_view relation, std::string_view otherId) {
  runOnRelationRow("DELETE FROM relation WHERE obj0 = ?1 AND def_id = ?2 AND obj1 = ?3",
                   partner(relation, otherId, false));
}

// For callers that have the partner's number and type at hand. The types are tested against the
// model, but the partner is not looked up, so the caller must know that it exists and is of
// otherType.
void RepositoryObject::addRelation(std::string_view relation, int64_t otherId, int32_t otherType) {
  store_->check();
  RelationPath path = relationPath(relation);
  checkAllowed(path, otherType, otherId);
  runOnRelationRow("INSERT OR IGNORE INTO relation(obj0, def_id, obj1) VALUES (?1, ?2, ?3)",
                   Partner{path, otherId});
}

// Neither the partner nor its type is looked up; if no row matches, nothing happens.
void RepositoryObject::removeRelation(std::string_view relation, int64_t otherId) {
  store_->check();
  runOnRelationRow("DELETE FROM relation WHERE obj0 = ?1 AND def_id = ?2 AND obj1 = ?3",
                   Partner{relationPath(relation), otherId});
}

// The whole list is read and the statement reset before returning, so the caller may change
// relations while it goes through the ids. They come in ascending order.
std::vector<RepositoryObject::PartnerId> RepositoryObject::relatedIds(std::string_view relation) {
  store_->check();
  RelationPath path = relationPath(relation);
  auto& st = path.startSide == 0
                 ? store_->statement("SELECT o.id, o.type_id FROM relation r JOIN object o ON "
                                     "o.id = r.obj1 WHERE r.obj0 = ?1 AND r.def_id = ?2 "
                                     "ORDER BY r.obj1")
                 : store_->statement("SELECT o.id, o.type_id FROM relation r JOIN object o ON "
                                     "o.id = r.obj0 WHERE r.obj1 = ?1 AND r.def_id = ?2 "
                                     "ORDER BY r.obj0");
  st.bindAll(id_, path.definition->id);
  std::vector<PartnerId> out;
  while (st.step())
    out.push_back({st.getInt64(0), st.getInt(1)});
  st.reset();
  return out;
}

// An id that cannot be split or names an unknown type simply has no relation and gives false; an
// unknown relation name raises.
bool RepositoryObject::hasRelation(std::string_view otherId, std::string_view relation) {
  store_->check();
  auto path = store_->model()->relationByName(relation);
  if (!path)
    raise(rerr::UnknownName, "TsnApi.RepositoryObject",
          "Unknown relation '" + std::string(relation) + "'");
  std::string type;
  int64_t n = 0;
  if (!splitObjectId(otherId, type, n))
    return false;
  auto otherType = store_->model()->entityType(type);
  if (!otherType)
    return false;
  // The join makes the type in the id count as well: an id with the right number but another type
  // gives false. The partner's number is bound twice, as one end of the row and as ?5.
  auto& st =
      store_->statement("SELECT 1 FROM relation r JOIN object o ON o.id = ?5 AND o.type_id = ?4 "
                        "WHERE r.obj0 = ?1 AND r.def_id = ?2 AND r.obj1 = ?3");
  int64_t a = path->startSide == 0 ? id_ : n, b = path->startSide == 0 ? n : id_;
  st.bindAll(a, path->definition->id, b, otherType->id(), n);
  bool found = st.step();
  st.reset();
  return found;
}

// Lists the relations in which this object stands on the given side, with the partner from the
// opposite one. Any side other than 0 is taken as side 1.
std::vector<RepositoryObject::RelationRecord> RepositoryObject::relations(int side) {
  store_->check();
  auto& st = side == 0
                 ? store_->statement("SELECT r.def_id, o.id, o.type_id, o.name FROM relation r "
                                     "JOIN object o ON o.id = r.obj1 WHERE r.obj0 = ?1 "
                                     "ORDER BY r.def_id, o.id")
                 : store_->statement("SELECT r.def_id, o.id, o.type_id, o.name FROM relation r "
                                     "JOIN object o ON o.id = r.obj0 WHERE r.obj1 = ?1 "
                                     "ORDER BY r.def_id, o.id");
  st.bind(1, id_);
  std::vector<RelationRecord> out;
  while (st.step())
    out.push_back({st.getInt(0), st.getInt64(1), st.getInt(2), st.getText(3)});
  st.reset();
  return out;
}

std::shared_ptr<ObjectCursor> RepositoryObject::relatedObjects(std::string_view relation,
                                                               std::string_view condition) {
  store_->check();
  auto path = store_->model()->relationByName(relation);
  if (!path)
    raise(rerr::UnknownName, "TsnApi.RepositoryObject",
          "Unknown relation '" + std::string(relation) + "'");
  SqlBuilder b;
  // The first two parameters are reserved for ObjectCursor::fill(), which sets the lower bound ?1
  // and the limit ?2. They must be added before anything else so that they get these numbers.
  b.param(int64_t(0));
  b.param(int64_t(0));
  ConditionScope scope{*store_->model(), {}, "o"};
  // The condition is about the partners, so its scope holds the types that the model allows on the
  // far side.
  for (int32_t t : path->definition->sideTypes[1 - path->startSide])
    for (const auto& e : store_->model()->data().entityTypes)
      if (e.id == t)
        scope.types.push_back(&e);
  std::string cond = compileCondition(condition, scope, b);
  // With startSide 0 this object is matched on obj0 and the partners are read from obj1; with
  // startSide 1 it is the other way round.
  const char* near = path->startSide == 0 ? "obj0" : "obj1";
  const char* far = path->startSide == 0 ? "obj1" : "obj0";
  // The walk pages along the relation's own key, so each page is one range of its index. The
  // lower bound is put on o.id: the planner carries it over to the key as a range but, unlike a
  // bound on the key column itself, still sees the rows in ORDER BY order and needs no sort.
  std::string f = std::string("r.") + far;
  // A condition that compiles to "1" holds for every row and is left out.
  std::string sql = "SELECT o.id, o.type_id, o.name FROM relation r JOIN object o ON o.id = " + f +
                    " WHERE r." + near + " = " + b.param(id_) +
                    " AND r.def_id = " + b.param(int64_t(path->definition->id)) + " AND o.id > ?1" +
                    (cond == "1" ? std::string() : " AND " + cond) + " ORDER BY " + f + " LIMIT ?2";
  return std::make_shared<ObjectCursor>(store_, sql, b.binds());
}

// The table is built at the first call and shared by all objects. The Name property gives the
// saved name, whereas Value("Name") gives a pending one if there is one.
Variant RepositoryObject::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  using Self = RepositoryObject;
  using A = std::span<Variant>;
  static const pa::MemberTable<Self> table =
      pa::MemberTable<Self>()
          .property("Id", [](Self& o) { return Variant(o.idText()); })
          .property("NumericId", [](Self& o) { return Variant(static_cast<int32_t>(o.id_)); })
          .property("Name", [](Self& o) { return Variant(o.name_); })
          .property("EntityType", [](Self& o) { return Variant(o.entityType()); })
          .method("Value", 1, 1, [](Self& o, A a) { return o.value(a[0].toText()); })
          .method("IsNull", 1, 1, [](Self& o, A a) { return Variant(o.isNull(a[0].toText())); })
          .method("BeginUpdate", 0, 0,
                  [](Self& o, A) {
                    o.beginUpdate();
                    return Variant();
                  })
          .method("SetValue", 2, 2,
                  [](Self& o, A a) {
                    o.setValue(a[0].toText(), a[1]);
                    return Variant();
                  })
          .method("Update", 0, 0,
                  [](Self& o, A) {
                    o.update();
                    return Variant();
                  })
          .method("AddRelation", 2, 2,
                  [](Self& o, A a) {
                    o.addRelation(a[0].toText(), a[1].toText());
                    return Variant();
                  })
          .method("RemoveRelation", 2, 2,
                  [](Self& o, A a) {
                    o.removeRelation(a[0].toText(), a[1].toText());
                    return Variant();
                  })
          .method("HasRelation", 2, 2,
                  [](Self& o, A a) { return Variant(o.hasRelation(a[0].toText(), a[1].toText())); })
          .method("RelatedObjects", 1, 2, [](Self& o, A a) {
            return Variant(o.relatedObjects(a[0].toText(), pa::argOr(a, 1, "").toText()));
          });
  return table.invoke(*this, member, kind, args);
}

// ---- ObjectCursor ----

ObjectCursor::ObjectCursor(std::shared_ptr<Store> store, std::string sql,
                           std::vector<SqlValue> binds)
    : store_(std::move(store)), sql_(std::move(sql)), binds_(std::move(binds)) {
  // The statement must be there before fill() uses it. The first batch is read at once, so eof()
  // is right without a moveNext() before it.
  st_ = store_->takeStatement(sql_);
  fill();
}

// Also ends a walk that was left before its end, as returnStatement() resets the statement.
ObjectCursor::~ObjectCursor() {
  store_->returnStatement(sql_, std::move(st_));
}

// The statement stays open between batches, so a walk shares one read snapshot with the queries
// its loop runs. Rows come in id order from an index that changes to attribute values, relations
// and new objects (which get higher ids) do not reorder, so the loop neither skips nor repeats.
void ObjectCursor::fill() {
  rows_.clear();
  pos_ = 0;
  // The rows were cleared above, so an exhausted cursor has none and eof() holds. Stepping a
  // finished SQLite statement again would start the query anew and repeat the walk.
  if (exhausted_)
    return;
  store_->check();
  if (!started_) {
    // A lower bound of 0 lets in all ids above 0, and a negative LIMIT means no limit to SQLite.
    // The batches come from stopping the steps, not from the SQL. binds_ must therefore begin with
    // the two reserved parameters.
    binds_[0] = int64_t(0);
    binds_[1] = int64_t(-1);
    st_.reset();
    bindAll(st_, binds_);
    started_ = true;
  }
  // A full batch leaves the statement standing on its last row, and the next call goes on from
  // there. With exactly 256 rows the end shows only in the second call, which reads none.
  while (static_cast<int64_t>(rows_.size()) < kBatch) {
    if (!st_.step()) {
      exhausted_ = true;
      // Ends the read of the database as soon as the last row is taken, without waiting for the
      // cursor to go.
      st_.reset();
      break;
    }
    rows_.push_back({st_.getInt64(0), st_.getInt(1), st_.getText(2)});
  }
}

// This holds only at the real end, because moveNext() refills the batch as soon as its last row is
// passed.
bool ObjectCursor::eof() {
  return pos_ >= rows_.size();
}

void ObjectCursor::moveNext() {
  if (eof())
    return;
  // Only the cursor's own reference goes; an object that the caller still holds lives on, with its
  // pending changes.
  current_.reset();
  if (++pos_ >= rows_.size())
    fill();
}

int64_t ObjectCursor::currentId() {
  if (eof())
    raise(rerr::ObjectNotFound, "TsnApi.ObjectCursor", "The cursor is at its end");
  return rows_[pos_].id;
}

// The reference points into the current batch, so copy the name if it is needed after moveNext().
const std::string& ObjectCursor::currentName() {
  if (eof())
    raise(rerr::ObjectNotFound, "TsnApi.ObjectCursor", "The cursor is at its end");
  return rows_[pos_].name;
}

// The object is made at the first request and kept for the row. Repeated calls give the same
// object, so changes begun through one call are written by update() through the next. Walks that
// need only currentId() or currentName() make no objects.
std::shared_ptr<RepositoryObject> ObjectCursor::current() {
  if (eof())
    raise(rerr::ObjectNotFound, "TsnApi.ObjectCursor", "The cursor is at its end");
  if (!current_) {
    const Row& r = rows_[pos_];
    const EntityTypeData* type = nullptr;
    if (auto t = store_->model()->entityTypeById(r.type))
      type = &t->data();
    if (!type)
      raise(rerr::Storage, "TsnApi.ObjectCursor",
            "Object #" + std::to_string(r.id) + " has an unknown type");
    current_ = std::make_shared<RepositoryObject>(store_, r.id, type, r.name);
  }
  return current_;
}

Variant ObjectCursor::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  static const pa::MemberTable<ObjectCursor> table =
      pa::MemberTable<ObjectCursor>()
          .property("EOF", [](ObjectCursor& c) { return Variant(c.eof()); })
          .property("Current", [](ObjectCursor& c) { return Variant(c.current()); })
          .method("MoveNext", 0, 0, [](ObjectCursor& c, std::span<Variant>) {
            c.moveNext();
            return Variant();
          });
  return table.invoke(*this, member, kind, args);
}

// ---- ObjectRepository ----

ObjectRepository::ObjectRepository(std::shared_ptr<Store> store) : store_(std::move(store)) {}

// Made at the first request and then kept, so all callers share one Database object on the same
// Store.
std::shared_ptr<Database> ObjectRepository::database() {
  store_->check();
  if (!database_)
    database_ = std::make_shared<Database>(store_);
  return database_;
}

const EntityTypeData& ObjectRepository::typeOrRaise(std::string_view type) const {
  auto t = store_->model()->entityType(type);
  if (!t)
    raise(rerr::UnknownName, "TsnApi.ObjectRepository",
          "Unknown entity type '" + std::string(type) + "'");
  return t->data();
}

// A malformed id, an unknown type and a missing row all raise the same error, since for the caller
// the object does not exist in each case.
std::shared_ptr<RepositoryObject> ObjectRepository::objectFromId(std::string_view id) {
  store_->check();
  std::string type;
  int64_t n = 0;
  auto missing = [&]() {
    raise(rerr::ObjectNotFound, "TsnApi.ObjectRepository",
          "Object " + std::string(id) + " does not exist");
  };
  if (!splitObjectId(id, type, n))
    missing();
  auto t = store_->model()->entityType(type);
  if (!t)
    missing();
  auto& st = store_->statement("SELECT name FROM object WHERE id = ?1 AND type_id = ?2");
  st.bindAll(n, t->id());
  if (!st.step())
    missing();
  auto obj = std::make_shared<RepositoryObject>(store_, n, &t->data(), st.getText(0));
  st.reset();
  return obj;
}

// An unknown type has raised in findObjectOrNull() already; typeOrRaise() serves here to give the
// type's name as the model spells it.
std::shared_ptr<RepositoryObject> ObjectRepository::findObject(std::string_view type,
                                                               std::string_view name) {
  auto obj = findObjectOrNull(type, name);
  if (!obj)
    raise(rerr::ObjectNotFound, "TsnApi.ObjectRepository",
          "Object " + typeOrRaise(type).name + " '" + std::string(name) + "' does not exist");
  return obj;
}

// Null means only that no such object exists; an unknown type raises. The object takes its name
// from the row and not from the argument.
std::shared_ptr<RepositoryObject> ObjectRepository::findObjectOrNull(std::string_view type,
                                                                     std::string_view name) {
  store_->check();
  const EntityTypeData& t = typeOrRaise(type);
  auto& st = store_->statement("SELECT id, name FROM object WHERE type_id = ?1 AND name = ?2");
  st.bindAll(t.id, name);
  std::shared_ptr<RepositoryObject> obj;
  if (st.step())
    obj = std::make_shared<RepositoryObject>(store_, st.getInt64(0), &t, st.getText(1));
  st.reset();
  return obj;
}

// Unlike findObjectOrNull(), an unknown type gives false here and does not raise.
bool ObjectRepository::objectExists(std::string_view type, std::string_view name) {
  store_->check();
  auto t = store_->model()->entityType(type);
  if (!t)
    return false;
  auto& st = store_->statement("SELECT 1 FROM object WHERE type_id = ?1 AND name = ?2");
  st.bindAll(t->id(), name);
  bool found = st.step();
  st.reset();
  return found;
}

std::shared_ptr<RepositoryObject> ObjectRepository::createObject(std::string_view name,
                                                                 std::string_view type) {
  return createObject(name, type, {});
}

// Creates the object row and its first values as one change: if a value does not fit or an
// attribute is unknown, the savepoint rolls back and no object without its values remains.
std::shared_ptr<RepositoryObject>
ObjectRepository::createObject(std::string_view name, std::string_view type,
                               std::initializer_list<std::pair<std::string_view, Variant>> values) {
  store_->check();
  const EntityTypeData& t = typeOrRaise(type);
  if (name.empty())
    raise(rerr::Refused, "TsnApi.ObjectRepository", "An object name cannot be empty");
  auto& db = store_->db();
  Savepoint sp(db);
  auto& st = store_->statement("INSERT INTO object(type_id, name) VALUES (?1, ?2)");
  st.bindAll(t.id, name);
  try {
    st.run();
  } catch (const platform::db::DbError& e) {
    // A constraint failure here is reported as a name already taken within the type; any other
    // database error goes on unchanged.
    if (!isUniqueViolation(e))
      throw;
    raise(rerr::Refused, "TsnApi.ObjectRepository",
          "Object " + t.name + " '" + std::string(name) + "' exists already");
  }
  st.reset();
  // The id must be read right after the insert, as update() below inserts into the value table and
  // SQLite keeps only the last row id of the connection.
  auto obj = std::make_shared<RepositoryObject>(store_, db.lastInsertId(), &t, std::string(name));
  obj->beginUpdate();
  double now = pa::nowDate();
  std::string user = store_->userName();
  // Types need not have these attributes, and setValue() raises for one that is missing, so each
  // is looked for first. Both take the same time from now.
  for (const char* attr : {"Created", "Modified"})
    if (std::any_of(t.attributes.begin(), t.attributes.end(),
                    [&](const AttributeData& a) { return pa::equalsIgnoreCase(a.name, attr); }))
      obj->setValue(attr, Variant::date(now));
  for (const char* attr : {"CreatedBy", "ModifiedBy"})
    if (std::any_of(t.attributes.begin(), t.attributes.end(),
                    [&](const AttributeData& a) { return pa::equalsIgnoreCase(a.name, attr); }))
      obj->setValue(attr, Variant(user));
  // These come after the stamps, so a caller can give its own Created or ModifiedBy, for example
  // when it copies an object.
  for (const auto& [attr, value] : values)
    obj->setValue(attr, value);
  // The savepoint above has ended autocommit mode, so update() runs inside it and commits nothing
  // itself.
  obj->update();
  sp.release();
  return obj;
}

// Raises before any change if the object does not exist. Its values and its relations on both
// sides go first and the object row last, all in one savepoint, so no row is left that refers to a
// deleted object.
void ObjectRepository::deleteObject(std::string_view id) {
  auto obj = objectFromId(id);
  auto& db = store_->db();
  Savepoint sp(db);
  for (const char* sql :
       {"DELETE FROM value WHERE object_id = ?1", "DELETE FROM relation WHERE obj0 = ?1",
        "DELETE FROM relation WHERE obj1 = ?1", "DELETE FROM object WHERE id = ?1"}) {
    auto& st = store_->statement(sql);
    st.bind(1, obj->numericId());
    st.run();
    st.reset();
  }
  sp.release();
}

std::shared_ptr<ObjectCursor> ObjectRepository::objects(std::string_view type,
                                                        std::string_view project) {
  return objectsWhere(type, "", project);
}

// Builds one query out of the optional parts and returns a cursor over it in id order. The project
// is the id text of a folder, such as "FOLDER#12", and not its name; an empty project or condition
// does not narrow the result.
std::shared_ptr<ObjectCursor> ObjectRepository::objectsWhere(std::string_view type,
                                                             std::string_view condition,
                                                             std::string_view project) {
  store_->check();
  const EntityTypeData& t = typeOrRaise(type);
  SqlBuilder b;
  // Reserved for the cursor as in relatedObjects(): ?1 is the lower bound and ?2 the limit, so the
  // parameters of the query itself start at ?3.
  b.param(int64_t(0));
  b.param(int64_t(0));
  std::string sql =
      "SELECT o.id, o.type_id, o.name FROM object o WHERE o.type_id = " + b.param(int64_t(t.id)) +
      " AND o.id > ?1";
  if (!project.empty()) {
    int64_t folder = folderIdFromText(*store_, project, "TsnApi.ObjectRepository");
    if (!store_->belongsTo())
      raise(rerr::UnknownName, "TsnApi.ObjectRepository", "The model has no relation BelongsTo");
    // In this relation the object stands on side 0 and the folder on side 1. EXISTS only tests for
    // the row, so it cannot list an object twice.
    sql += " AND EXISTS (SELECT 1 FROM relation p WHERE p.obj0 = o.id AND p.def_id = " +
           b.param(int64_t(store_->belongsTo()->id)) + " AND p.obj1 = " + b.param(folder) + ")";
  }
  if (!condition.empty()) {
    ConditionScope scope{*store_->model(), {&t}, "o"};
    sql += " AND " + compileCondition(condition, scope, b);
  }
  sql += " ORDER BY o.id LIMIT ?2";
  return std::make_shared<ObjectCursor>(store_, sql, b.binds());
}

std::shared_ptr<tsnQuery> ObjectRepository::newQuery() {
  store_->check();
  return std::make_shared<tsnQuery>(store_);
}

// Takes the folder's name, not its id text, and raises if the model has no folder type or no
// folder has that name.
int64_t ObjectRepository::folderNumericId(std::string_view folderName) {
  store_->check();
  if (!store_->folderType())
    raise(rerr::UnknownName, "TsnApi.ObjectRepository", "The model has no FOLDER type");
  return findObject(store_->folderType()->name, folderName)->numericId();
}

// Arguments arrive as Variants and are turned into text here. Optional ones that are left out
// become empty strings, which objectsWhere() takes as no restriction.
Variant ObjectRepository::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  using Self = ObjectRepository;
  using A = std::span<Variant>;
  static const pa::MemberTable<Self> table =
      pa::MemberTable<Self>()
          .property("Model", [](Self& r) { return Variant(r.model()); })
          .property("Database", [](Self& r) { return Variant(r.database()); })
          .method("ObjectFromId", 1, 1,
                  [](Self& r, A a) { return Variant(r.objectFromId(a[0].toText())); })
          .method("FindObject", 2, 3,
                  [](Self& r, A a) { return Variant(r.findObject(a[0].toText(), a[1].toText())); })
          .method(
              "ObjectExists", 2, 2,
              [](Self& r, A a) { return Variant(r.objectExists(a[0].toText(), a[1].toText())); })
          .method(
              "CreateObject", 2, 2,
              [](Self& r, A a) { return Variant(r.createObject(a[0].toText(), a[1].toText())); })
          .method("DeleteObject", 1, 1,
                  [](Self& r, A a) {
                    r.deleteObject(a[0].toText());
                    return Variant();
                  })
          .method("Objects", 1, 3,
                  [](Self& r, A a) {
                    return Variant(r.objects(a[0].toText(), pa::argOr(a, 1, "").toText()));
                  })
          .method("ObjectsWhere", 2, 3,
                  [](Self& r, A a) {
                    return Variant(
                        r.objectsWhere(a[0].toText(), a[1].toText(), pa::argOr(a, 2, "").toText()));
                  })
          .method("NewQuery", 0, 0, [](Self& r, A) { return Variant(r.newQuery()); })
          .method("FolderNumericId", 1, 1, [](Self& r, A a) {
            return Variant(static_cast<int32_t>(r.folderNumericId(a[0].toText())));
          });
  return table.invoke(*this, member, kind, args);
}

} // namespace suite::repository
