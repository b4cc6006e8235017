// Version 1 files lack TGP.ModuleName. The upgrade copies the file through SQLite's backup (a
// consistent snapshot), alters the copy and renames it over the original.
#include "suite/modeltable/UpgradeZJF.h"

#include "platform/db/Sqlite.h"
#include "suite/modeltable/FileAccess.h"
#include "suite/modeltable/ZjfFormat.h"

#include <unistd.h>

namespace suite::modeltable {

using platform::db::Database;
using platform::db::DbError;

std::string upgradeResultText(int result) {
  switch (result) {
  case kUpgradeDone:
    return "done";
  case kUpgradeNotZjf:
    return "not a model-table file";
  case kUpgradeUnknownVersion:
    return "unknown model-table file version";
  case kUpgradeWriteFailed:
    return "the upgraded file could not be written";
  case kUpgradeBadWord:
    return "wrong upgrade word";
  default:
    return "upgrade failed (" + std::to_string(result) + ")";
  }
}

// The checks that precede the copy only read, so a wrong word, a foreign file or an unknown
// version leaves the directory as it was. A file already at kZjfVersion also returns before the
// copy, and repeating the call therefore changes nothing.
int UpgradeZJF(const std::filesystem::path& path, std::string_view word) {
  if (word != "lzpj")
    return kUpgradeBadWord;
  int version = 0;
  Database src;
  try {
    src = openForReading(path);
    auto app = src.prepare("PRAGMA application_id");
    app.step();
    if (app.getInt64(0) != kZjfApplicationId)
      return kUpgradeNotZjf;
    auto ver = src.prepare("PRAGMA user_version");
    ver.step();
    version = ver.getInt(0);
  } catch (const DbError&) {
    return kUpgradeNotZjf;
  }
  if (version == kZjfVersion)
    return kUpgradeDone;
  if (version != 1)
    return kUpgradeUnknownVersion;

  // A bare name such as "t.zjf" has an empty parent path, so the copy is made as
  // "./.t.zjf.upgrade-XXXXXX". It has to lie in the original's directory, because rename() cannot
  // cross file systems.
  std::filesystem::path dir = path.parent_path().empty() ? "." : path.parent_path();
  std::string name = ".";
  name += path.filename().string();
  name += ".upgrade-XXXXXX";
  std::string tmpl = (dir / name).string();
  // mkstemp creates the file and writes the chosen letters over the X's in tmpl, which from here
  // on holds the real path.
  int fd = mkstemp(tmpl.data());
  if (fd < 0)
    return kUpgradeWriteFailed;
  ::close(fd);
  std::error_code ec;
  try {
    {
      Database dst(tmpl, Database::Mode::ReadWrite);
      sqlite3_backup* b = sqlite3_backup_init(dst.handle(), "main", src.handle(), "main");
      if (!b)
        throw DbError(SQLITE_ERROR, sqlite3_errmsg(dst.handle()));
      // -1 copies all pages in one step. Complete success is SQLITE_DONE, not SQLITE_OK, and the
      // backup is finished before rc is tested so that the failure path releases it too.
      int rc = sqlite3_backup_step(b, -1);
      sqlite3_backup_finish(b);
      if (rc != SQLITE_DONE)
        throw DbError(rc, "backup failed");
      // The column and the version number are committed together, so the copy cannot claim version
      // 2 without ModuleName. SQLite accepts a new NOT NULL column only with a non-null default,
      // hence the ''.
      platform::db::Transaction tx(dst);
      dst.exec("ALTER TABLE TGP ADD COLUMN ModuleName TEXT NOT NULL DEFAULT ''");
      dst.exec("PRAGMA user_version=" + std::to_string(kZjfVersion));
      tx.commit();
    }
    // Both connections are closed by now. Mode, owner and sync come before the rename, so the
    // original name never points at a copy that still lacks them.
    src.close();
    keepModeAndOwner(path, tmpl);
    syncFile(tmpl);
    std::filesystem::rename(tmpl, path);
  } catch (const std::exception&) {
    // The error_code overload does not throw, so a failed removal still ends in
    // kUpgradeWriteFailed.
    std::filesystem::remove(tmpl, ec);
    return kUpgradeWriteFailed;
  }
  return kUpgradeDone;
}

} // namespace suite::modeltable
