// Repository tables.
#include "suite/repository/Schema.h"

namespace suite::repository {

void createSchema(platform::db::Database& db) {
  db.exec(R"sql(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID;
CREATE TABLE entity_kind(name TEXT PRIMARY KEY COLLATE NOCASE, mask INTEGER NOT NULL,
                         position INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE relation_kind(name TEXT PRIMARY KEY COLLATE NOCASE, code INTEGER NOT NULL,
                           position INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE entity_type(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE,
                         flags INTEGER NOT NULL, handler TEXT NOT NULL,
                         main_attribute TEXT NOT NULL, extensions TEXT NOT NULL,
                         position INTEGER NOT NULL);
CREATE TABLE attribute(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE);
CREATE TABLE attribute_def(type_id INTEGER NOT NULL, position INTEGER NOT NULL,
                           attribute_id INTEGER NOT NULL, name TEXT NOT NULL,
                           type_word TEXT NOT NULL, PRIMARY KEY(type_id, position)) WITHOUT ROWID;
CREATE TABLE relation_def(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE,
                          kind_name TEXT NOT NULL, kind_code INTEGER NOT NULL,
                          side0 TEXT NOT NULL, side1 TEXT NOT NULL, position INTEGER NOT NULL);
CREATE TABLE relation_side_type(def_id INTEGER NOT NULL, side INTEGER NOT NULL,
                                type_id INTEGER NOT NULL,
                                PRIMARY KEY(def_id, side, type_id)) WITHOUT ROWID;
CREATE TABLE object(id INTEGER PRIMARY KEY, type_id INTEGER NOT NULL,
                    name TEXT NOT NULL COLLATE NOCASE);
CREATE INDEX object_by_type ON object(type_id);
CREATE UNIQUE INDEX object_by_name ON object(type_id, name);
CREATE TABLE value(object_id INTEGER NOT NULL, attribute_id INTEGER NOT NULL, v,
                   PRIMARY KEY(object_id, attribute_id)) WITHOUT ROWID;
CREATE TABLE relation(obj0 INTEGER NOT NULL, def_id INTEGER NOT NULL, obj1 INTEGER NOT NULL,
                      PRIMARY KEY(obj0, def_id, obj1)) WITHOUT ROWID;
CREATE INDEX relation_by_obj1 ON relation(obj1, def_id, obj0);
)sql");
  auto st = db.prepare("INSERT INTO meta(key, value) VALUES ('schema_version', ?1)");
  st.bind(1, std::to_string(kSchemaVersion));
  st.run();
}

bool isRepositorySchema(platform::db::Database& db, std::string& reason) {
  if (!db.tableExists("meta") || !db.tableExists("object")) {
    reason = "the file is not a repository";
    return false;
  }
  auto st = db.prepare("SELECT value FROM meta WHERE key = 'schema_version'");
  if (!st.step()) {
    reason = "the repository has no schema version";
    return false;
  }
  std::string version = st.getText(0);
  if (version != std::to_string(kSchemaVersion)) {
    reason = "the repository has schema version " + version + ", this program reads " +
             std::to_string(kSchemaVersion);
    return false;
  }
  return true;
}

using platform::automation::Variant;

Variant columnValue(const platform::db::Statement& st, int col, AttributeType type) {
  if (st.isNull(col))
    return Variant::null();
  switch (type) {
  case AttributeType::Text:
    return Variant(st.getText(col));
  case AttributeType::Integer: {
    int64_t v = st.getInt64(col);
    if (v >= INT32_MIN && v <= INT32_MAX)
      return Variant(static_cast<int32_t>(v));
    return Variant(v);
  }
  case AttributeType::Numeric:
    return Variant(st.getDouble(col));
  case AttributeType::Boolean:
    return Variant(st.getInt64(col) != 0);
  case AttributeType::Timestamp:
    return Variant::date(st.getDouble(col));
  }
  return Variant::null();
}

} // namespace suite::repository
