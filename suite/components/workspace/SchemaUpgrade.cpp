// The workspace upgrade.
#include "suite/components/workspace/SchemaUpgrade.h"

#include "platform/db/Sqlite.h"
#include "suite/repository/Schema.h"

#include <charconv>

namespace suite::components {

using namespace platform::automation;
using platform::db::Database;

// Moves a repository database up to a target schema version, one version per step. StartUpgrade
// reads the stored version, collects the whole chain of migrations, and only then opens the file
// for writing. A target of zero or less selects the version this installation was built with.
SchemaUpgrade::SchemaUpgrade(std::vector<Migration> migrations, int currentVersion)
    : migrations_(std::move(migrations)),
      current_(currentVersion > 0 ? currentVersion : suite::repository::kSchemaVersion) {}

int32_t SchemaUpgrade::StartUpgrade(const std::filesystem::path& database, bool&) {
  int version = 0;
  {
    // The inner block closes this read-only connection before the file is opened again for
    // writing.
    std::optional<Database> db;
    try {
      db.emplace(database, Database::Mode::ReadOnly);
    } catch (const std::exception&) {
      return UpToDate; // not a database: the repository open reports it
    }
    if (!db->tableExists("meta"))
      return UpToDate;
    auto st = db->prepare("SELECT value FROM meta WHERE key = 'schema_version'");
    if (!st.step())
      return UpToDate;
    std::string text = st.getText(0);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), version);
    if (ec != std::errc() || end != text.data() + text.size())
      return UpToDate;
  }
  if (version == current_)
    return UpToDate;
  if (version > current_)
    return Newer;

  std::vector<const Migration*> steps;
  // From version 3 to 5, steps starting at 3 and at 4 are both needed; a gap returns before
  // anything is written. If two migrations start at the same version, the later one in the list is
  // used.
  for (int v = version; v < current_; ++v) {
    const Migration* step = nullptr;
    for (const auto& m : migrations_)
      if (m.from == v)
        step = &m;
    if (!step)
      return NoMigration;
    steps.push_back(step);
  }
  Database db(database, Database::Mode::ReadWrite);
  platform::db::Transaction tx(db);
  for (const Migration* step : steps)
    db.exec(step->sql);
  // The version changes in the same transaction as the schema, so the two cannot disagree after a
  // failure.
  db.prepare("UPDATE meta SET value = ? WHERE key = 'schema_version'")
      .bind(1, std::to_string(current_))
      .run();
  tx.commit();
  return Upgraded;
}

Variant SchemaUpgrade::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  using T = MemberTable<SchemaUpgrade>;
  static const T table = T().method("StartUpgrade", 1, 2, [](SchemaUpgrade& u, T::Args a) {
    bool mute = argOr(a, 1, Variant(true)).toBool();
    return Variant(u.StartUpgrade(a[0].toText(), mute));
  });
  return table.invoke(*this, member, kind, args);
}

} // namespace suite::components
