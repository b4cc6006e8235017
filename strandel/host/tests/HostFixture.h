// A fresh job host per test: fixed clock, captured console (as a terminal), recorded tray notices
// and message boxes, and a private folder for files and mailslots.
#pragma once

#include "strandel/host/KSWSGlobals.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace strandel::host::testing {

struct FakeClock : Clock {
  LocalTime now{2026, 12, 18, 14, 3, 7};
  int32_t tick = 123456;
  LocalTime Now() override { return now; }
  int32_t Tick() override { return tick; }
};

struct RecordingTray : TrayNotice {
  std::vector<std::string> words;
  void Show(const std::string& word) override { words.push_back(word); }
};

struct FakeWorkspace : HostWorkspace {
  std::string dir, name;
  int failNames = 0; // WorkspaceName throws this many times
  const std::string& WorkspaceDir() const override { return dir; }
  std::string WorkspaceName() const override;
};

struct MessageBoxCall {
  std::string text;
  int style;
};

class HostTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  static std::string readFile(const std::filesystem::path& path);
  // The log file's text after the test's lines.
  std::string logText() const { return readFile(logPath_); }
  void openFileAndConsole();

  std::filesystem::path root_;
  std::filesystem::path logPath_;
  // KESTRION_HOME as the test found it; TearDown puts it back, whatever the test set.
  std::optional<std::string> savedHome_;
  std::shared_ptr<FakeClock> clock_;
  std::shared_ptr<RecordingTray> tray_;
  std::string console_;
  int consolesMade_ = 0;
  std::vector<MessageBoxCall> boxes_;
};

} // namespace strandel::host::testing
