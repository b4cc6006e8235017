/*
 * Checks FileServices against real files and folders: listing, reading lines, copying and
 * deleting. Each test works in a temporary folder of its own, which the fixture creates before the
 * test and removes with its content afterwards. The checks on path splitting and file names work
 * on texts alone and touch no files.
 */
#include "suite/services/FileServices.h"

#include <gtest/gtest.h>

#include <fstream>

using suite::services::FileServices;
namespace fs = std::filesystem;

class FileServicesTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and the test name keep test programs running at the same time out of each
    // other's folders.
    dir = fs::temp_directory_path() /
          ("kestrion-fs-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(FileServicesTest, ListEntriesByPatternAndMask) {
  std::ofstream(dir / "A.CLP") << "x";
  std::ofstream(dir / "b.clp") << "x";
  std::ofstream(dir / "c.rpg") << "x";
  fs::create_directories(dir / "sub.clp");
  using V = std::vector<std::string>;
  // The pattern ignores case, so A.CLP is found. With mask 0 the folder sub.clp is left out
  // although its name fits; with mask 16 only the folder is listed. A folder that doesn't exist
  // gives an empty list, not an error.
  EXPECT_EQ(FileServices::ListEntries((dir / "*.clp").string(), 0), (V{"A.CLP", "b.clp"}));
  EXPECT_EQ(FileServices::ListEntries((dir / "*").string(), 16), (V{"sub.clp"}));
  EXPECT_EQ(FileServices::ListEntries((dir / "none" / "*").string(), 0), V{});
}

TEST_F(FileServicesTest, ReadLinesStripsCrLf) {
  // Binary mode writes these bytes exactly, with both kinds of line end. The line end after
  // "three" must not produce a fourth, empty line.
  std::ofstream(dir / "l.txt", std::ios::binary) << "one\r\ntwo\nthree\r\n";
  EXPECT_EQ(FileServices::ReadLines(dir / "l.txt"), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_THROW(FileServices::ReadLines(dir / "missing.txt"), std::runtime_error);
}

TEST_F(FileServicesTest, SplitPathAndNames) {
  std::string folder, name, ext;
  FileServices::SplitPath("/ws/Sources/CL/PAY.clp", &folder, &name, &ext);
  EXPECT_EQ(folder, "/ws/Sources/CL");
  EXPECT_EQ(name, "PAY");
  EXPECT_EQ(ext, "clp");
  // Without a slash or a dot, folder and extension must be emptied; the strings still hold the
  // results of the first call.
  FileServices::SplitPath("README", &folder, &name, &ext);
  EXPECT_EQ(folder, "");
  EXPECT_EQ(name, "README");
  EXPECT_EQ(ext, "");
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "a:b", "a*", "x\ty"})
    EXPECT_FALSE(FileServices::IsValidFileName(bad)) << bad;
  // Two dots are refused only as the whole name; inside a name, as in "a..b", they are allowed.
  for (const char* good : {"Main", "my project", "PAY.clp", "a..b"})
    EXPECT_TRUE(FileServices::IsValidFileName(good)) << good;
}

TEST_F(FileServicesTest, FoldersAndCopies) {
  FileServices::CreateFolder(dir / "x" / "y");
  EXPECT_TRUE(FileServices::FolderExists(dir / "x" / "y"));
  std::ofstream(dir / "x" / "y" / "f") << "data";
  FileServices::CopyFile(dir / "x" / "y" / "f", dir / "g");
  EXPECT_TRUE(FileServices::FileExists(dir / "g"));
  // A folder is not a file, even though the path exists.
  EXPECT_FALSE(FileServices::FileExists(dir / "x"));
  // The folder still holds y/f, so this covers deleting a folder that is not empty.
  EXPECT_TRUE(FileServices::DeleteFolder(dir / "x"));
  EXPECT_FALSE(FileServices::FolderExists(dir / "x"));
  EXPECT_THROW(FileServices::CopyFile(dir / "missing", dir / "h"), std::runtime_error);
}
