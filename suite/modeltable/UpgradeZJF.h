// Migrates a model-table file to the current schema version in place. The new file is built beside
// the old one and renamed over it, so a failure leaves the old file as it was.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace suite::modeltable {

enum UpgradeResult : int {
  kUpgradeDone = 0,   // upgraded, or already current
  kUpgradeNotZjf = 1, // missing, unreadable or not a model-table file
  kUpgradeUnknownVersion = 2,
  kUpgradeWriteFailed = 3, // the new file could not be written or renamed
  kUpgradeBadWord = 4,     // the caller's word is not the library's
};

// The word callers pass: "lzpj".
int UpgradeZJF(const std::filesystem::path& path, std::string_view word);
std::string upgradeResultText(int result);

} // namespace suite::modeltable
