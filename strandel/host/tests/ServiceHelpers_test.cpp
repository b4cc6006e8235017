/*
 * Checks the version and build helpers, the tick arithmetic and the folder creation used around a
 * job run. The tests share no fixture. Those that need files work in a temporary folder named
 * after the process id and remove it at the end, and the one that changes KESTRION_HOME restores
 * it afterwards.
 */
#include "strandel/host/ServiceHelpers.h"

#include "strandel/host/KSWSGlobals.h"
#include "suite/services/ProductEnvironment.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace strandel::host;

namespace {

// Build parts after the third do not count: 2.1.03.1500.7 passes against 2.1.03.1499 but not
// against 2.1.04.1500. An empty version is accepted, an empty build is not.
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

TEST(ServiceHelpers, InstalledBuildComesFromTheInstallation) {
  auto home =
      std::filesystem::temp_directory_path() / ("kestrion-build-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home / "Data");
  const char* saved = std::getenv("KESTRION_HOME");
  // Copied because setenv may invalidate the pointer that getenv returned.
  std::string before = saved ? saved : "";
  ::setenv("KESTRION_HOME", home.c_str(), 1);
  std::string builtIn = CurrentBuildText(); // no Registry.ini: the build's own text
  EXPECT_TRUE(CheckVersion());
  std::ofstream(home / "Data" / "Registry.ini")
      << "[" << suite::services::ProductEnvironment::RegistryKey() << "]\nCurrentBuild=1.0.00.1\n";
  // The same process sees the new file at once, so the build text must not be cached between
  // calls.
  EXPECT_EQ(CurrentBuildText(), "1.0.00.1");
  EXPECT_FALSE(CheckVersion());
  if (saved)
    ::setenv("KESTRION_HOME", before.c_str(), 1);
  else
    ::unsetenv("KESTRION_HOME");
  EXPECT_EQ(CurrentBuildText(), builtIn);
  std::filesystem::remove_all(home);
}

// From INT32_MAX - 9 there are 9 steps to the maximum, 1 across the wrap and 10 more, which makes
// 20.
TEST(ServiceHelpers, TickDifferenceCrossesTheWrap) {
  EXPECT_EQ(TickDifference(100, 350), 250);
  EXPECT_EQ(TickDifference(INT32_MAX, INT32_MIN), 1);
  EXPECT_EQ(TickDifference(INT32_MAX - 9, INT32_MIN + 10), 20);
  EXPECT_EQ(TickDifference(-5, 5), 10);
}

TEST(ServiceHelpers, EnsureFileFolderCreatesOnlyTheMissingFolder) {
  auto root =
      std::filesystem::temp_directory_path() / ("kestrion-ensure-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  EnsureFileFolder((root / "a" / "b" / "job.log").string());
  EXPECT_TRUE(std::filesystem::is_directory(root / "a" / "b"));
  EXPECT_FALSE(std::filesystem::exists(root / "a" / "b" / "job.log"));
  EXPECT_NO_THROW(EnsureFileFolder((root / "a" / "b" / "job.log").string()));
  // A bare file name has no folder part to create.
  EXPECT_NO_THROW(EnsureFileFolder("job.log"));
  std::filesystem::remove_all(root);
}

} // namespace
