// Repository tables.
#include "suite/repository/Schema.h"

namespace suite::repository {

// Expects a database without these tables: the CREATE statements carry no IF NOT EXISTS, so SQLite
// rejects them on a file that already has them. The version row is written last, after the tables
// it vouches for, and isRepositorySchema looks for that row before it accepts a file.
void createSchema(platform::db::Database& db) {
  // Names use NOCASE, so the unique index on object refuses "Sales" beside "SALES" within one type
  // but allows both under different types. The v column of value has no declared type; columnValue
  // needs the attribute's type to read it. The key of relation finds links from obj0 and
  // relation_by_obj1 finds them from obj1, while the same link cannot be stored twice. No foreign
  // keys are declared, so deleting an object leaves its value and relation rows to the caller.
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

// Fills reason only when it returns false; on success the caller's string keeps whatever it held.
bool isRepositorySchema(platform::db::Database& db, std::string& reason) {
  // The tables are checked first because the query below cannot be prepared when meta does not
  // exist.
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
  // The match is exact and made on text, so older repositories are refused as well as newer ones.
  if (version != std::to_string(kSchemaVersion)) {
    reason = "the repository has schema version " + version + ", this program reads " +
             std::to_string(kSchemaVersion);
    return false;
  }
  return true;
}

using platform::automation::Variant;

// Turns a stored value into the variant type that the model's attribute type calls for. The null
// test comes first, so a missing value stays distinct from 0, false or empty text.
Variant columnValue(const platform::db::Statement& st, int col, AttributeType type) {
  if (st.isNull(col))
    return Variant::null();
  switch (type) {
  case AttributeType::Text:
    return Variant(st.getText(col));
  case AttributeType::Integer: {
    int64_t v = st.getInt64(col);
    // Values that fit go out as 32-bit integers: 2147483647 does, while 2147483648 stays 64-bit.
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
  // Reached only if type holds a value outside the enumeration, since each enumerator returns
  // above.
  return Variant::null();
}

// Only returns the SQL; the caller runs it and must also raise schema_version in meta, which the
// script leaves alone. The script records its decision in slice_gain before changing anything,
// because its own insert of type 33 would make the same test fail for later statements. With MAP
// at position 7, types from 8 up move by one and SLICE takes 8; without MAP nothing moves and
// SLICE goes last. Attribute names already present keep their ids.
std::string schemaMigration(int fromVersion) {
  // An empty string means there is no script for that version, not that the repository is current.
  if (fromVersion != 1)
    return "";
  // The SLICE type after MAP, as a new workspace has it; a repository whose model has it already
  // (or another type of its id) is left as it is.
  return R"sql(
CREATE TEMP TABLE slice_gain AS SELECT 1 AS gain
  WHERE NOT EXISTS (SELECT 1 FROM entity_type WHERE id = 33 OR name = 'SLICE');
UPDATE entity_type SET position = position + 1
  WHERE EXISTS (SELECT 1 FROM slice_gain)
    AND position > (SELECT position FROM entity_type WHERE name = 'MAP');
INSERT INTO entity_type(id, name, flags, handler, main_attribute, extensions, position)
  SELECT 33, 'SLICE', (SELECT mask FROM entity_kind WHERE name = 'KNOWLEDGE'), '', 'Name', '',
         COALESCE((SELECT position FROM entity_type WHERE name = 'MAP') + 1,
                  (SELECT MAX(position) + 1 FROM entity_type))
  WHERE EXISTS (SELECT 1 FROM slice_gain);
INSERT OR IGNORE INTO attribute(name)
  SELECT name FROM (SELECT 'Program' AS name UNION ALL SELECT 'Definitions'
                    UNION ALL SELECT 'Parameters' UNION ALL SELECT 'Components')
  WHERE EXISTS (SELECT 1 FROM slice_gain);
INSERT INTO attribute_def(type_id, position, attribute_id, name, type_word)
  SELECT 33, p.position, a.id, a.name, p.type_word
  FROM (SELECT 0 AS position, 'Name' AS name, 'TEXT' AS type_word
        UNION ALL SELECT 1, 'Created', 'TIMESTAMP' UNION ALL SELECT 2, 'Modified', 'TIMESTAMP'
        UNION ALL SELECT 3, 'CreatedBy', 'TEXT' UNION ALL SELECT 4, 'ModifiedBy', 'TEXT'
        UNION ALL SELECT 5, 'Program', 'TEXT' UNION ALL SELECT 6, 'Definitions', 'TEXT'
        UNION ALL SELECT 7, 'Parameters', 'TEXT' UNION ALL SELECT 8, 'Components', 'TEXT') p
  JOIN attribute a ON a.name = p.name
  WHERE EXISTS (SELECT 1 FROM slice_gain);
INSERT INTO relation_def(id, name, kind_name, kind_code, side0, side1, position)
  SELECT (SELECT MAX(id) + 1 FROM relation_def), 'IsSliceOf', k.name, k.code, 'IsSliceOf',
         'HasSlice', (SELECT MAX(position) + 1 FROM relation_def)
  FROM relation_kind k
  WHERE k.name = 'R_PRODUCE' AND EXISTS (SELECT 1 FROM slice_gain)
    AND NOT EXISTS (SELECT 1 FROM relation_def WHERE name = 'IsSliceOf');
INSERT INTO relation_side_type(def_id, side, type_id)
  SELECT d.id, 0, 33 FROM relation_def d
  WHERE d.name = 'IsSliceOf' AND EXISTS (SELECT 1 FROM slice_gain)
  UNION ALL
  SELECT d.id, 1, t.id FROM relation_def d JOIN entity_type t ON t.name = 'PROGRAM'
  WHERE d.name = 'IsSliceOf' AND EXISTS (SELECT 1 FROM slice_gain);
DROP TABLE slice_gain;
)sql";
}

} // namespace suite::repository
