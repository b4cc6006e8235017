// The benchmark repository: N objects of four types with a few attribute values each and 3N
// relations, written with bare statements (building the data is not what is measured).
#pragma once

#include "platform/automation/Variant.h"
#include "platform/db/Sqlite.h"

#include <filesystem>
#include <string>

namespace bench {

// Fills an already created repository database with made-up rows in a single transaction. Names
// are first looked up to ids, then one loop writes each object, its values and its three relations
// through prepared statements. The order of the type list matters: i % 4 picks the type and also
// decides which values an object gets.
inline const char* kTypes[] = {"COBOL", "PROGRAM", "TABLE", "DDL"};
// One relation of each definition starts at every object, with the loop's j as the index.
inline const char* kDefs[] = {"Calls", "RefersTo", "Produces"};

// The tables and the rows for the named types, attributes and relation definitions must exist
// before the call, since only ids are looked up here.
inline void build(const std::filesystem::path& file, long n) {
  platform::db::Database db(file, platform::db::Database::Mode::ReadWrite);
  db.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF");
  auto typeId = [&](const char* name) {
    auto st = db.prepare("SELECT id FROM entity_type WHERE name = ?1");
    st.bind(1, name);
    st.step();
    return st.getInt64(0);
  };
  auto attrId = [&](const char* name) {
    auto st = db.prepare("SELECT id FROM attribute WHERE name = ?1");
    st.bind(1, name);
    st.step();
    return st.getInt64(0);
  };
  auto defId = [&](const char* name) {
    auto st = db.prepare("SELECT id FROM relation_def WHERE name = ?1");
    st.bind(1, name);
    st.step();
    return st.getInt64(0);
  };
  int64_t types[4], defs[3];
  for (int i = 0; i < 4; ++i)
    types[i] = typeId(kTypes[i]);
  for (int i = 0; i < 3; ++i)
    defs[i] = defId(kDefs[i]);
  int64_t status = attrId("ParseStatus"), source = attrId("Source"), created = attrId("Created");
  platform::db::Transaction tx(db);
  auto obj = db.prepare("INSERT INTO object(id, type_id, name) VALUES (?1, ?2, ?3)");
  auto val = db.prepare("INSERT INTO value(object_id, attribute_id, v) VALUES (?1, ?2, ?3)");
  auto rel = db.prepare("INSERT OR IGNORE INTO relation(obj0, def_id, obj1) VALUES (?1, ?2, ?3)");
  double now = platform::automation::nowDate();
  for (long i = 1; i <= n; ++i) {
    int t = static_cast<int>(i % 4);
    // With i = 5 the remainder is 1, so the object is PROGRAM_5.
    obj.bindAll(int64_t(i), types[t], std::string(kTypes[t]) + "_" + std::to_string(i));
    obj.run();
    obj.reset();
    val.bindAll(int64_t(i), created, now);
    val.run();
    val.reset();
    if (t != 2) { // TABLE has no ParseStatus
      // The value equals the type index, so every PROGRAM gets 1 and every COBOL 0.
      val.bindAll(int64_t(i), status, int64_t(i % 4));
      val.run();
      val.reset();
    }
    if (t == 0 || t == 3) {
      val.bindAll(int64_t(i), source,
                  "Sources/" + std::string(kTypes[t]) + "/" + std::to_string(i));
      val.run();
      val.reset();
    }
    for (int j = 0; j < 3; ++j) {
      // The remainder plus 1 stays within the ids 1 to n. With n = 10, i = 3 and j = 1 it is (24 +
      // 104729) % 10 + 1 = 4.
      int64_t other = (i * (j + 7) + j * 104729) % n + 1;
      rel.bindAll(int64_t(i), defs[j], other);
      rel.run();
      rel.reset();
    }
  }
  tx.commit();
  db.exec("ANALYZE");
}

} // namespace bench
