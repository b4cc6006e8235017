/*
 * Checks the path helpers with tables of cases for splitting and for replacing the name, printing
 * the input path when a case fails. The tables' buffers come from one helper that leaves them
 * terminated; the last test fills its own buffer to the end instead.
 */
#include "analysis/diagnostics/DiagnosticPaths.h"

#include <gtest/gtest.h>

#include <string>

using namespace analysis::diagnostics;

namespace {
PathBuffer bufferWith(const std::string& text) {
  PathBuffer buffer{};
  // The buffer starts zeroed and at most 259 characters are copied, so a zero always follows the
  // text.
  text.copy(buffer.data(), std::min(text.size(), buffer.size() - 1));
  return buffer;
}
} // namespace

TEST(DiagnosticPaths, FolderAndFileNameSplitAtTheLastSeparatorOfEitherKind) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
  } cases[] = {
      {"D:\\App\\Host.exe", "D:\\App\\", "Host.exe"},
      {"/opt/kestrion/Bin/analysis-host", "/opt/kestrion/Bin/", "analysis-host"},
      {"C:/mixed\\dir/file.txt", "C:/mixed\\dir/", "file.txt"},
      {"bare", "", "bare"},
      {"/trailing/", "/trailing/", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(folderOf(c.path), c.folder) << c.path;
    EXPECT_EQ(fileNameOf(c.path), c.name) << c.path;
  }
}

// Only one leading separator goes, so "//x" still brings one along and gives "/opt/app//x". A
// start of 259 letters has no separator, so the new name replaces all of it.
TEST(DiagnosticPaths, ReplaceFileNameKeepsTheFolderSkipsOneLeadingSeparatorAndCuts) {
  std::string longFolder = "/" + std::string(250, 'f') + "/";
  struct Case {
    std::string start;
    std::string name;
    std::string expected;
  } cases[] = {
      {"D:\\App\\Host.exe", "CrashReport.txt", "D:\\App\\CrashReport.txt"},
      {"/opt/app/host", "\\CrashReport.txt", "/opt/app/CrashReport.txt"},
      {"/opt/app/host", "/CrashReport.txt", "/opt/app/CrashReport.txt"},
      {"/opt/app/host", "//x", "/opt/app//x"},
      {"host", "CrashReport.txt", "CrashReport.txt"},
      {"/opt/app/", "r.txt", "/opt/app/r.txt"},
      // 252 characters of folder leave 7 of the 259 for the name.
      {longFolder + "host", "CrashReport.txt", longFolder + "CrashRe"},
      {std::string(259, 'x'), "name", "name"},
  };
  for (const Case& c : cases) {
    PathBuffer buffer = bufferWith(c.start);
    replaceFileName(buffer, c.name);
    EXPECT_EQ(pathText(buffer), c.expected) << c.start;
    EXPECT_LE(pathText(buffer).size(), kPathCapacity - 1);
  }
}

TEST(DiagnosticPaths, ReplaceFileNameInAFullBufferStaysInside) {
  PathBuffer buffer;
  // With no zero in the buffer, its text is all 260 characters. The name gets no room, and the
  // zero overwrites the last slash, which leaves 259.
  buffer.fill('/');
  replaceFileName(buffer, "CrashReport.txt");
  EXPECT_EQ(pathText(buffer), std::string(kPathCapacity - 1, '/'));
}
