/*
 * Checks that settings text is parsed, edited and written back in one normal form, and that
 * loading, saving and reloading work from a path that does not exist yet.
 */
#include "platform/automation/IniFile.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace platform::automation;
namespace fs = std::filesystem;

TEST(IniFile, ParseSetAndWriteWithCrLf) {
  IniFile ini = IniFile::parse("; comment\r\n[Project]\r\nUser = me\r\n\r\n[Other]\nA=1\n");
  EXPECT_EQ(ini.get("project", "USER", "?"), "me");
  ini.set("Project", "Release", "7.4");
  ini.set("project", "user", "you");
  // The comment line and the blanks around "=" are gone, and User keeps its first spelling and
  // place.
  EXPECT_EQ(ini.text(), "[Project]\r\nUser=you\r\nRelease=7.4\r\n\r\n[Other]\r\nA=1\r\n");
}

TEST(IniFile, MissingFileIsEmptyAndSaveCreatesIt) {
  fs::path dir = fs::temp_directory_path() / ("kestrion-ini-" + std::to_string(::getpid()));
  fs::path file = dir / "sub" / "x.ini";
  IniFile ini = IniFile::load(file);
  EXPECT_TRUE(ini.sections().empty());
  ini.set("S", "k", "v");
  ini.save(file);
  EXPECT_EQ(IniFile::load(file).get("s", "K", ""), "v");
  fs::remove_all(dir);
}
