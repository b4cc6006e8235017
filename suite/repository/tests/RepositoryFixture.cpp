/*
 * Gives each test a repository of its own: SetUp prepares an empty folder, creates a repository
 * file in it from the model and opens db on that file; TearDown closes db before the folder is
 * removed. Tests reach the open repository through repo() and make().
 */
#include "RepositoryFixture.h"

#include "suite/repository/RepositoryCreator.h"

#include <cstdlib>
#include <unistd.h>

namespace suite::repository::testing {

std::filesystem::path makeTestFolder() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test info is null and the name ends in "x".
  std::string name = std::string("repo-") + std::to_string(getpid()) + "-" +
                     (info ? std::string(info->test_suite_name()) + "." + info->name() : "x");
  // The names of a parameterized test contain "/", which would otherwise nest folders.
  for (char& c : name)
    if (c == '/')
      c = '_';
  auto dir = std::filesystem::temp_directory_path() / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// The installation's copy (the build copies home/ into the product home the tests run with).
std::filesystem::path modelFile() {
  return defaultModelFile();
}

std::string numbered(const char* prefix, int n) {
  std::string s(prefix);
  s += std::to_string(n);
  return s;
}

void RepositoryTest::SetUp() {
  folder = makeTestFolder();
  file = createRepository(folder, modelFile());
  ASSERT_EQ(db.open(file, "Kestrion 7.4"), 0) << db.lastError();
}

void RepositoryTest::TearDown() {
  db.close();
  std::filesystem::remove_all(folder);
}

std::shared_ptr<RepositoryObject> RepositoryTest::make(const char* type, const char* name) {
  return repo().createObject(name, type);
}

} // namespace suite::repository::testing
