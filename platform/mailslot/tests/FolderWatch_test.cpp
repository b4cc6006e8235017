#include "platform/mailslot/FolderWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using platform::mailslot::FolderWatch;
namespace fs = std::filesystem;

namespace {

class FolderWatchTest : public ::testing::Test {
protected:
  void SetUp() override {
    static int serial = 0;
    root_ = fs::temp_directory_path() /
            ("kfw-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    fs::remove_all(root_);
    fs::create_directories(root_ / "ws");
    ws_ = (root_ / "ws").string();
  }
  void TearDown() override { fs::remove_all(root_); }

  // A signal from another process may come a moment after its change.
  bool existsSoon(FolderWatch& w) {
    for (int i = 0; i < 1000; ++i) {
      if (w.Exists(ws_, "Stop.flg"))
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  fs::path root_;
  std::string ws_;
};

void touch(const fs::path& p) {
  std::ofstream(p) << "";
}

TEST_F(FolderWatchTest, EveryWayAFileAppearsIsSeenAndQuietPollsDoNotLook) {
  const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> ways = {
      {"created", [](const fs::path& ws) { touch(ws / "Stop.flg"); }},
      {"moved in", [](const fs::path& ws) {
         touch(ws.parent_path() / "flag.tmp");
         fs::rename(ws.parent_path() / "flag.tmp", ws / "Stop.flg");
       }},
      {"linked", [](const fs::path& ws) {
         touch(ws.parent_path() / "flag.tmp");
         fs::create_hard_link(ws.parent_path() / "flag.tmp", ws / "Stop.flg");
       }},
      {"by another process", [](const fs::path& ws) {
         const pid_t child = ::fork();
         if (child == 0) {
           touch(ws / "Stop.flg");
           ::_exit(0);
         }
         int status = 0;
         ::waitpid(child, &status, 0);
       }},
  };
  for (const auto& [way, make] : ways) {
    SCOPED_TRACE(way);
    FolderWatch w;
    EXPECT_FALSE(w.Exists(ws_, "Stop.flg"));
    if (!w.watching())
      GTEST_SKIP() << "no watch on this file system";
    const uint64_t looks = w.looks();
    for (int i = 0; i < 100; ++i)
      EXPECT_FALSE(w.Exists(ws_, "Stop.flg"));
    EXPECT_EQ(w.looks(), looks);
    make(root_ / "ws");
    EXPECT_TRUE(existsSoon(w));
    // Present: looked at every time, so that its removal is seen.
    EXPECT_TRUE(w.Exists(ws_, "Stop.flg"));
    fs::remove(root_ / "ws" / "Stop.flg");
    fs::remove(root_ / "flag.tmp");
    EXPECT_FALSE(w.Exists(ws_, "Stop.flg"));
  }
}

TEST_F(FolderWatchTest, FolderReplacedMissingOrChangedIsStillFollowed) {
  FolderWatch w;
  EXPECT_FALSE(w.Exists(ws_, "Stop.flg"));
  // The folder goes away and comes back: the new one is watched.
  fs::remove_all(root_ / "ws");
  EXPECT_FALSE(w.Exists(ws_, "Stop.flg"));
  fs::create_directories(root_ / "ws");
  EXPECT_FALSE(w.Exists(ws_, "Stop.flg"));
  touch(root_ / "ws" / "Stop.flg");
  EXPECT_TRUE(existsSoon(w));

  // A folder that does not exist yet is looked in every time.
  const std::string later = (root_ / "later").string();
  EXPECT_FALSE(w.Exists(later, "Stop.flg"));
  fs::create_directories(later);
  touch(fs::path(later) / "Stop.flg");
  EXPECT_TRUE(w.Exists(later, "Stop.flg"));

  // Another folder: its own file, not the former one's; a folder of that name is no file.
  fs::create_directories(root_ / "other" / "Stop.flg");
  EXPECT_FALSE(w.Exists((root_ / "other").string(), "Stop.flg"));
  EXPECT_TRUE(w.Exists(ws_, "Stop.flg"));
}

} // namespace
