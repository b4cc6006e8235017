// A fresh temporary folder per test, removed at its end, named after the process and the test so
// tests can run in parallel.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace strandel::workspace::testing {

inline std::filesystem::path makeTestFolder() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("kestrion-ws-") + std::to_string(::getpid()) + "-" +
                     info->test_suite_name() + "-" + info->name();
  for (char& c : name)
    if (c == '/')
      c = '_';
  auto folder = std::filesystem::temp_directory_path() / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct TempFolderTest : ::testing::Test {
  std::filesystem::path dir;
  void SetUp() override { dir = makeTestFolder(); }
  void TearDown() override { std::filesystem::remove_all(dir); }
};

} // namespace strandel::workspace::testing
