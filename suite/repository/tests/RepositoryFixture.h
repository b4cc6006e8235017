// A fresh repository per test, made from the installation's model in a folder of its own.
#pragma once

#include "suite/repository/RepositoryDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace suite::repository::testing {

// A folder unique to the process and test, removed at the end.
std::filesystem::path makeTestFolder();
std::filesystem::path modelFile();
// prefix followed by the number, e.g. "P12".
std::string numbered(const char* prefix, int n);

class RepositoryTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  ObjectRepository& repo() { return *db.repository(); }
  std::shared_ptr<RepositoryObject> make(const char* type, const char* name);

  std::filesystem::path folder;
  std::filesystem::path file;
  RepositoryDatabase db;
};

} // namespace suite::repository::testing
