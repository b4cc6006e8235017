/*
 * Checks the folding of return codes, the settings file, the merging of options templates and the
 * product's settings. The tests that need files work in a temporary folder made for each test and
 * removed after it. Options documents live in one manager for the whole process and environment
 * variables outlast a test, so a test that uses them can affect those that run later. Several
 * tests write through one call and read back through another, which ties the two formats together.
 */
#include "suite/services/OptionsManager.h"
#include "suite/services/ProductEnvironment.h"
#include "suite/services/ProjectFile.h"
#include "suite/services/ReturnCodeRules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace suite::services;
namespace fs = std::filesystem;

namespace {
// Reads in binary so that CR LF line ends are compared exactly as they were written.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class ServicesTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("kestrion-svc-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};
} // namespace

TEST(ReturnCodeRules, Folding) {
  struct Case {
    int worst, code, expected;
  } cases[] = {
      {0, 1, 1}, {2, 1, 2}, {0, 0, 0},       // both 0 or more: the larger
      {0, -1, -1}, {2, -3, -3}, {-1, 2, -1}, // a failure beats every non-negative code
      {-1, -3, -1},                          // the first failure is kept
      {1, -5, 1}, {-5, 2, 2},                // skipped never makes it worse
  };
  for (const auto& c : cases) {
    // Chooses the function as their preconditions demand: WorstOf when both codes are 0 or more,
    // WorstOfFailure as soon as one is negative.
    int got = (c.worst >= 0 && c.code >= 0) ? ReturnCodeRules::WorstOf(c.worst, c.code)
                                            : ReturnCodeRules::WorstOfFailure(c.worst, c.code);
    EXPECT_EQ(got, c.expected) << c.worst << " " << c.code;
  }
  EXPECT_EQ(ReturnCodeRules::BoundedNumber(-10), 0);
  // The low 32 bits of this number are all zero, so a cast made before the clamp would give 0
  // instead of 32767.
  EXPECT_EQ(ReturnCodeRules::BoundedNumber(1LL << 40), 32767);
  platform::automation::Collection near;
  ReturnCodeRules::AddToCollection(near, "T2", "T2");
  // The key differs only in case, so it counts as present and the count stays 1.
  ReturnCodeRules::AddToCollection(near, "t2", "T2");
  EXPECT_EQ(near.count(), 1u);
  EXPECT_TRUE(ReturnCodeRules::HasKey(near, "T2"));
}

TEST_F(ServicesTest, ProjectFileMissingIsEmptyAndSaveCreatesIt) {
  ProjectFile ksp;
  // The file doesn't exist yet; Open must accept that and Save must create it.
  ksp.Open(dir / "ws.ksp");
  ksp.GetSection("Project").SetValue("Release", "7.4");
  ksp.GetSection("Project").SetValue("User", "me");
  ksp.Save();
  // Asking for the section twice must give one header, with the values in the order they were set.
  EXPECT_EQ(readAll(dir / "ws.ksp"), "[Project]\r\nRelease=7.4\r\nUser=me\r\n");
  ProjectFile again;
  again.Open(dir / "ws.ksp");
  // Section and value names are found whatever their case.
  EXPECT_EQ(again.GetSection("project").Value("user"), "me");
}

TEST_F(ServicesTest, UpdateFromTemplateAddsButNeverChanges) {
  // The template covers three cases: Slice exists with another value and must keep "mine", New is
  // missing inside a CASE that matches, and the LIST is missing altogether.
  std::ofstream(dir / "t.xml") << "<OPTIONS><CASE ID=\"GTV\"><TEXT NAME=\"Slice\" VALUE=\"default\"/>"
                                  "<TEXT NAME=\"New\" VALUE=\"n\"/></CASE><LIST ID=\"Daemons\"/></OPTIONS>";
  std::ofstream(dir / "o.xml") << "<OPTIONS><CASE ID=\"GTV\"><TEXT NAME=\"Slice\" VALUE=\"mine\"/></CASE></OPTIONS>";
  EXPECT_TRUE(OptionsManager::UpdateFromTemplate(dir / "o.xml", dir / "t.xml"));
  // Giving the file loads the merged result from disk, so the checks below see what was saved.
  auto doc = OptionsManager::instance().Document("OptionsTest", dir / "o.xml");
  auto& dom = doc->Dom();
  EXPECT_STREQ(dom.select_node("//*[@NAME='Slice']").node().attribute("VALUE").value(), "mine");
  EXPECT_STREQ(dom.select_node("//*[@NAME='New']").node().attribute("VALUE").value(), "n");
  EXPECT_TRUE(dom.select_node("//LIST[@ID='Daemons']"));
  // A second update finds nothing to add and leaves the file alone.
  std::string before = readAll(dir / "o.xml");
  EXPECT_FALSE(OptionsManager::UpdateFromTemplate(dir / "o.xml", dir / "t.xml"));
  EXPECT_EQ(readAll(dir / "o.xml"), before);
  // Without a file, the name in another case returns the very same object and loads nothing.
  EXPECT_EQ(OptionsManager::instance().Document("optionstest").get(), doc.get());
  // The manager outlives this test, so the entry is removed; asking for it again must then fail.
  OptionsManager::instance().DropDocument("OptionsTest");
  EXPECT_THROW(OptionsManager::instance().Document("OptionsTest"), std::runtime_error);
}

TEST_F(ServicesTest, RegistryAndUserSettings) {
  fs::create_directories(dir / "home" / "Data");
  // The value holds a backslash and an n as two characters, which ReadRegistryValue must return as
  // CR LF; the last \n in this literal is a real line end. The entry is deliberately not
  // CurrentBuild, which matters for the last check of this test.
  std::ofstream(dir / "home" / "Data" / "Registry.ini")
      << "[" << ProductEnvironment::RegistryKey() << "]\nCurrentStuff=a\\nb\n";
  ::setenv("KESTRION_HOME", (dir / "home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  std::string value;
  EXPECT_TRUE(ProductEnvironment::ReadRegistryValue(ProductEnvironment::LocalMachine,
                                                    ProductEnvironment::RegistryKey(),
                                                    "CurrentStuff", value));
  EXPECT_EQ(value, "a\r\nb");
  EXPECT_FALSE(ProductEnvironment::ReadRegistryValue(ProductEnvironment::LocalMachine,
                                                     ProductEnvironment::RegistryKey(), "None", value));
  // Nothing has been saved yet, so the fallback comes back; after the save the same call must
  // ignore it.
  EXPECT_EQ(ProductEnvironment::GetSetting("Strandel", "", "RecentJob", "Test.zqo"), "Test.zqo");
  ProductEnvironment::SaveSetting("Strandel", "", "RecentJob", "weekly.sj");
  EXPECT_EQ(ProductEnvironment::GetSetting("Strandel", "", "RecentJob", "Test.zqo"), "weekly.sj");
  EXPECT_TRUE(fs::exists(dir / "config" / "Kestrion" / "Settings.ini"));
  // A value comes back as it was saved: line breaks, outer blanks, tabs and backslashes included,
  // and the entries after it are still read.
  for (std::string value : {"a=1\r\n b=2\r\n\r\nc", " padded ", "C:\\jobs\\new\\n.sj", "\t"}) {
    // Written without escapes, the first value would spill over into lines that look like entries
    // of their own. The path contains \n as plain characters, which must not turn into a line
    // break, and the last value is nothing but a tab.
    ProductEnvironment::SaveSetting("Strandel", "", "RecentPrm", value);
    ProductEnvironment::SaveSetting("Strandel", "", "After", "x");
    EXPECT_EQ(ProductEnvironment::GetSetting("Strandel", "", "RecentPrm", ""), value);
    // An entry saved after the difficult value must still be readable, which shows that the value
    // stayed on its own line.
    EXPECT_EQ(ProductEnvironment::GetSetting("Strandel", "", "After", ""), "x");
  }
  // Stored as "10,20,300,200,1"; the width and the flag checked below show that the fields are
  // read back in the same order.
  ProductEnvironment::SaveWindowPlacement({10, 20, 300, 200, true}, "Immediate");
  auto p = ProductEnvironment::RestoreWindowPlacement("Immediate");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->width, 300);
  EXPECT_TRUE(p->maximized);
  // Registry.ini has the section but no CurrentBuild in it, so the build text of the program
  // itself is returned.
  EXPECT_EQ(ProductEnvironment::ValueByName("CurrentBuild"), ProductEnvironment::BuildText());
}
