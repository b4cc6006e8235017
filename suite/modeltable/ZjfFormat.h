// The .zjf format: an SQLite database marked by its application id, with the schema version in
// user_version. Version 1 lacks TGP.ModuleName; UpgradeZJF migrates it. Constraints are loose on
// purpose so that the verifier can read broken data. ZjfWriter writes such files for fixtures,
// samples and benchmarks; SideDatabase creates the side database that lies beside a .zjf.
#pragma once

#include "platform/db/Sqlite.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace suite::modeltable {

constexpr int32_t kZjfApplicationId = 0x5A4A4631;
constexpr int kZjfVersion = 2;

// The schema of the given version (1 or 2), as SQL statements.
std::string zjfSchema(int version);
// The side database of a table file: its name less the last four characters, plus ".mdb".
// ModelTableError when the name is shorter than four characters.
std::filesystem::path sideDatabasePath(const std::string& tableFileName);
// The tables of a side database (Relationships, ..., Settings, TGL).
std::string sideDatabaseSchema();
// True when the side database has a table or a view of the name (letter case aside): the dumps
// and the checks read both alike.
bool sideTableExists(platform::db::Database& db, std::string_view name);

struct EntityRow {
  std::string fileId = "1";
  std::string entityId;
  std::string entityType;
  std::optional<int64_t> nestLevel = 0, fromRow = 0, fromCol = 0, toRow = 0, toCol = 0, fromSel = 0,
                         toSel = 0, outToSel = 0, fileStart = 0, fileEnd = 0, seqNo = 0;
  std::string caption;
  std::optional<std::string> parentId;
};

// Writes a new model-table file (an existing one is replaced) in one transaction; commit() ends it.
class ZjfWriter {
public:
  explicit ZjfWriter(const std::filesystem::path& path, int version = kZjfVersion);
  ~ZjfWriter();
  ZjfWriter& setting(std::string_view name, std::string_view value);
  ZjfWriter& file(std::string_view fileId, std::string_view fileName,
                  std::string_view moduleName = {});
  ZjfWriter& entity(const EntityRow& e);
  ZjfWriter& relation(std::string_view relType, std::string_view entityId1,
                      std::string_view entityId2);
  ZjfWriter& attribute(std::string_view entityId, std::string_view name, std::string_view value);
  platform::db::Database& database() { return db_; }
  void commit();

private:
  platform::db::Database db_;
  int version_;
  platform::db::Statement setting_, file_, entity_, relation_, attribute_;
  bool open_ = false;
};

} // namespace suite::modeltable
