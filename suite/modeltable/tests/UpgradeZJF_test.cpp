/*
 * Builds small databases in a temporary directory, runs UpgradeZJF on them and checks the returned
 * code and the file left behind. A version 1 file must come out as version 2 with its data and
 * permissions, while one refused for its word stays at version 1.
 */
#include "suite/modeltable/ModelTableFile.h"
#include "suite/modeltable/UpgradeZJF.h"
#include "suite/modeltable/ZjfFormat.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace suite::modeltable;

TEST(UpgradeZJF, MigratesVersionOneInPlace) {
  TempDir dir;
  {
    // The inner block destroys the writer before UpgradeZJF opens the same path.
    ZjfWriter w(dir / "a.zjf", 1);
    w.file("1", "A.cbl").setting("ModelName", "Cobol");
  }
  EXPECT_EQ(UpgradeZJF(dir / "a.zjf", "lzpj"), kUpgradeDone);
  ModelTableFile f;
  ASSERT_TRUE(f.open(dir / "a.zjf"));
  EXPECT_EQ(f.version(), 2);
  EXPECT_EQ(f.fileById("1").fileName, "A.cbl");
  f.database().exec("SELECT ModuleName FROM TGP");
  EXPECT_EQ(UpgradeZJF(dir / "a.zjf", "lzpj"), kUpgradeDone); // already current
  // A temporary or backup file left beside a.zjf would raise the count above 1.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path))
    files += !e.is_directory();
  EXPECT_EQ(files, 1);
}

TEST(UpgradeZJF, FailuresLeaveTheFileAndSayWhy) {
  TempDir dir;
  std::ofstream(dir / "text.zjf") << "not a database";
  {
    ZjfWriter w(dir / "v9.zjf", 1);
    // Committed before the second connection changes user_version, since w is still alive here.
    w.commit();
    platform::db::Database db(dir / "v9.zjf", platform::db::Database::Mode::ReadWrite);
    db.exec("PRAGMA user_version=9");
  }
  ZjfWriter(dir / "v1.zjf", 1).commit();
  struct Case {
    const char* file;
    const char* word;
    int result;
  } cases[] = {
      {"missing.zjf", "lzpj", kUpgradeNotZjf},
      {"text.zjf", "lzpj", kUpgradeNotZjf},
      {"v9.zjf", "lzpj", kUpgradeUnknownVersion},
      {"v1.zjf", "other", kUpgradeBadWord},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpgradeZJF(dir / c.file, c.word), c.result) << c.file;
    EXPECT_NE(upgradeResultText(c.result), "done");
  }
  ModelTableFile f;
  f.open(dir / "v1.zjf");
  EXPECT_EQ(f.version(), 1);
}

TEST(UpgradeZJF, TheUpgradedFileKeepsTheMode) {
  TempDir dir;
  { ZjfWriter w(dir / "a.zjf", 1); }
  // 0640 differs from the 0644 that a new file usually gets under umask 022, so a replacement file
  // created without copying the mode would show up.
  std::filesystem::permissions(dir / "a.zjf", std::filesystem::perms(0640));
  ASSERT_EQ(UpgradeZJF(dir / "a.zjf", "lzpj"), kUpgradeDone);
  EXPECT_EQ(std::filesystem::status(dir / "a.zjf").permissions(), std::filesystem::perms(0640));
}
