#include "strandel/host/ServiceHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace strandel::host;

namespace {

TEST(ServiceHelpers, VersionCheckComparesWithoutTheLastParts) {
  struct Case {
    const char* version;
    const char* build;
    bool accepted;
  } cases[] = {
      {"2.1.03.1500.7", "2.1.03.1499", true}, {"2.1.03.1500.7", "2.1.04.1500", false},
      {"7.4.00.1500.1", "7.4.00.1500", true}, {"", "7.4.00.1500", true},
      {"7.4.00.1500.1", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CheckVersion(c.version, c.build), c.accepted) << c.version << " / " << c.build;
  EXPECT_EQ(VersionCaption("2.1.03.1500.7"), "Version 2.1.03.1500");
  EXPECT_TRUE(CheckVersion());
  EXPECT_FALSE(ComputerName().empty());
}

TEST(ServiceHelpers, EnsureFileFolderCreatesOnlyTheMissingFolder) {
  auto root =
      std::filesystem::temp_directory_path() / ("kestrion-ensure-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  EnsureFileFolder((root / "a" / "b" / "job.log").string());
  EXPECT_TRUE(std::filesystem::is_directory(root / "a" / "b"));
  EXPECT_FALSE(std::filesystem::exists(root / "a" / "b" / "job.log"));
  EXPECT_NO_THROW(EnsureFileFolder((root / "a" / "b" / "job.log").string()));
  EXPECT_NO_THROW(EnsureFileFolder("job.log"));
  std::filesystem::remove_all(root);
}

} // namespace
