// Ebrovant.Upgrade: brings a workspace's repository to the schema version of this installation.
// StartUpgrade answers 1 when the repository is up to date (or is no repository: opening it then
// says why), 3 when it was migrated, 4 when it is newer than the installation (refused, nothing
// changed) and 5 when no migration leads from its version (nothing changed either).
#pragma once

#include "platform/automation/Dispatch.h"

#include <filesystem>
#include <string>
#include <vector>

namespace suite::components {

class SchemaUpgrade : public platform::automation::Dispatch {
public:
  static constexpr const char* ProgId = "Ebrovant.Upgrade";
  enum Result : int32_t { UpToDate = 1, Upgraded = 3, Newer = 4, NoMigration = 5 };

  // The SQL that takes a repository from version `from` to `from + 1`.
  struct Migration {
    int from;
    std::string sql;
  };

  explicit SchemaUpgrade(std::vector<Migration> migrations = {}, int currentVersion = 0);

  // All migrations run in one transaction: a failing one leaves the file as it was and raises.
  int32_t StartUpgrade(const std::filesystem::path& database, bool& mute);

  // StartUpgrade(database path, mute by reference).
  platform::automation::Variant invoke(std::string_view member, platform::automation::CallKind kind,
                                       std::span<platform::automation::Variant> args) override;
  std::string typeName() const override { return "Upgrade"; }

private:
  std::vector<Migration> migrations_;
  int current_;
};

} // namespace suite::components
