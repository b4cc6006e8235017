/*
 * Builds and removes the surroundings of a host test. SetUp resets the host, makes a new folder,
 * remembers the environment and then puts the fake clock, tray, console and message box into the
 * hooks. What the host sends to them collects in the fixture's fields for the test to compare.
 * TearDown resets the host before it restores the environment and deletes the folder.
 */
#include "HostFixture.h"

#include "strandel/host/RunLog.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace strandel::host::testing {

std::string FakeWorkspace::WorkspaceName() const {
  if (failNames > 0) {
    // The interface makes this method const, yet a failure has to be used up: with failNames at 1
    // the first call throws and the second returns the name.
    --const_cast<FakeWorkspace*>(this)->failNames;
    throw std::runtime_error("workspace is gone");
  }
  return name;
}

void HostTest::SetUp() {
  ResetHost();
  // A test that sets up again (one run per case of a table) leaves no folder of the earlier one.
  if (!root_.empty()) {
    std::error_code ec;
    // A test may have taken rights away from the folder, and remove_all needs them back to empty
    // it. Errors go to ec, so cleaning up raises nothing.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(root_, ec);
  }
  // Short, since socket paths inside it are limited to 107 bytes.
  static int serial = 0;
  root_ = std::filesystem::temp_directory_path() /
          ("ksh-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
  std::filesystem::remove_all(root_);
  std::filesystem::create_directories(root_);
  // Only the first set-up saves the value; a later one in the same test could pick up what the
  // test itself has set. An unset variable is kept as an empty string, which TearDown turns back
  // into unset.
  if (!savedHome_) {
    const char* home = std::getenv("KESTRION_HOME");
    savedHome_ = home ? home : "";
  }
  ::setenv("KESTRION_MAILSLOT_DIR", (root_ / "slots").c_str(), 1);
  logPath_ = root_ / "run.log";
  console_.clear();
  consolesMade_ = 0;
  boxes_.clear();
  clock_ = std::make_shared<FakeClock>();
  tray_ = std::make_shared<RecordingTray>();
  Hooks().clock = clock_;
  Hooks().tray = tray_;
  Hooks().makeConsole = [this] {
    ++consolesMade_;
    return std::make_unique<platform::console::Console>(
        [this](std::string_view t) { console_.append(t); }, true);
  };
  Hooks().messageBox = [this](const std::string& text, int style, const std::string&) {
    boxes_.push_back({text, style});
  };
}

void HostTest::TearDown() {
  ResetHost();
  ::unsetenv("KESTRION_MAILSLOT_DIR");
  if (savedHome_ && !savedHome_->empty())
    ::setenv("KESTRION_HOME", savedHome_->c_str(), 1);
  else if (savedHome_)
    ::unsetenv("KESTRION_HOME");
  std::error_code ec;
  std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(root_, ec);
}

std::string HostTest::readFile(const std::filesystem::path& path) {
  // Binary mode keeps the CR LF pairs that the tests compare. A missing file reads as an empty
  // string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void HostTest::openFileAndConsole() {
  OpenLog(logPath_.string());
  OpenLog("con");
}

} // namespace strandel::host::testing
