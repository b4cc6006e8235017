// Jobs as separate Strandel processes on one workspace: a job killed at each moment of a
// registration or of a workspace's creation, two jobs adding and verifying at once, and a
// verification while another program keeps writing the workspace.
#include "platform/db/Sqlite.h"
#include "strandel/workspace/tests/TestFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <set>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;
using strandel::workspace::testing::makeTestFolder;
using strandel::workspace::testing::readFile;
using strandel::workspace::testing::writeFile;

namespace {

class JobProcesses : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = makeTestFolder();
    ws_ = (root_ / "ws").string();
    src_ = (root_ / "src").string();
    fs::create_directories(root_ / "config");
    // Socket paths are short: the slots lie outside the long test folder.
    slots_ = fs::temp_directory_path() / ("ks-slots-" + std::to_string(::getpid()));
    fs::create_directories(slots_);
    fs::permissions(slots_, fs::perms::owner_all);
    const char* home = std::getenv("KESTRION_HOME");
    ASSERT_TRUE(home) << "KESTRION_HOME names the build's home";
    program_ = std::string(home) + "/Bin/strandel";
  }
  void TearDown() override {
    fs::remove_all(root_);
    fs::remove_all(slots_);
  }

  void writeSources(int count, const std::string& prefix = "PROG") {
    for (int i = 1; i <= count; ++i)
      writeFile(root_ / "src" / (prefix + std::to_string(i) + ".clp"),
                "PGM\r\n  CALL P" + std::to_string(i) + "\r\nENDPGM\r\n");
  }

  // Starts a job; crashAt names the point at which it is to die.
  pid_t start(const std::string& name, const std::string& text, const std::string& crashAt = "") {
    writeFile(root_ / (name + ".sj"), text);
    std::vector<std::string> args{program_, (root_ / (name + ".sj")).string(),
                                  (root_ / (name + ".log")).string(), "ws=" + ws_,
                                  "src=" + src_};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).substr(0, 17) != "KESTRION_CRASH_AT")
        env.emplace_back(*e);
    env.push_back("XDG_CONFIG_HOME=" + (root_ / "config").string());
    env.push_back("KESTRION_MAILSLOT_DIR=" + slots_.string());
    if (!crashAt.empty())
      env.push_back("KESTRION_CRASH_AT=" + crashAt);
    std::vector<char*> argv, envp;
    for (auto& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, program_.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    return pid;
  }
  static int wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
  std::string log(const std::string& name) { return readFile(root_ / (name + ".log")); }
  // Runs a job to its end and gives its log.
  std::string run(const std::string& name, const std::string& text) {
    int status = wait(start(name, text));
    EXPECT_TRUE(WIFEXITED(status)) << name;
    return log(name);
  }

  platform::db::Database repository() {
    return platform::db::Database(ws_ + "/Tamsel.mdb", platform::db::Database::Mode::ReadOnly);
  }
  // Every CL object with its Source and its number of projects.
  struct Registered {
    std::string name, source;
    int projects;
  };
  std::vector<Registered> registered() {
    auto db = repository();
    auto st = db.prepare(
        "SELECT o.name, (SELECT v.v FROM value v JOIN attribute a ON a.id = v.attribute_id"
        "                WHERE v.object_id = o.id AND a.name = 'Source'),"
        "       (SELECT count(*) FROM relation r JOIN relation_def d ON d.id = r.def_id"
        "        WHERE r.obj0 = o.id AND d.name = 'BelongsTo')"
        " FROM object o JOIN entity_type t ON t.id = o.type_id WHERE t.name = 'CL' ORDER BY o.name");
    std::vector<Registered> out;
    while (st.step())
      out.push_back({st.getText(0), st.getText(1), st.getInt(2)});
    return out;
  }
  // Each object once, with its copy and its project, and (unless a kill came between a copy's
  // rename and its commit) no copy in the copies' folder that no object owns. Temporary copies
  // of a killed job are hidden files and never a copy.
  void expectWholeRegistrations(size_t count, bool unownedCopy = false) {
    auto objects = registered();
    EXPECT_EQ(objects.size(), count);
    std::set<std::string> copies;
    for (const auto& o : objects) {
      EXPECT_EQ(o.source, "Sources/CL/" + o.name);
      EXPECT_EQ(o.projects, 1) << o.name;
      EXPECT_EQ(readFile(ws_ + "/" + o.source), readFile(src_ + "/" + o.name)) << o.name;
      copies.insert(o.name);
    }
    for (const auto& entry : fs::directory_iterator(ws_ + "/Sources/CL"))
      if (entry.path().filename().string().rfind(".copy-", 0) != 0)
        EXPECT_TRUE(unownedCopy || copies.count(entry.path().filename().string())) << entry.path();
  }

  size_t temporaryFolders() {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(ws_))
      n += entry.path().filename().string().rfind(".copies-", 0) == 0;
    return n;
  }

  fs::path root_, slots_;
  std::string ws_, src_, program_;
};

int countOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

int total(const std::string& log, const char* label) {
  std::smatch m;
  std::regex re(std::string(label) + " - (\\d+)");
  return std::regex_search(log, m, re) ? std::stoi(m[1]) : -1;
}

const char* kCreate = "Create [Prm.ws]\r\nClose\r\n";
const char* kAdd = "Open [Prm.ws]\r\nAdd CL [Prm.src]\r\nClose\r\n";

TEST_F(JobProcesses, AJobKilledAtEachMomentOfARegistrationLeavesWholeRegistrationsOnly) {
  // The three files are one group: a kill before the group's commit loses the group (a copy
  // renamed into place may stay without its object), one after it loses nothing.
  const struct {
    const char* point;
    size_t registered;
    bool unownedCopy;
  } kPoints[] = {{"register-copied", 0, false},
                 {"register-written", 0, false},
                 {"register-renamed", 0, true},
                 {"register-committed", 0, true},
                 {"register-group-committed", 3, false}};
  for (const auto& [point, expected, unownedCopy] : kPoints) {
    SCOPED_TRACE(point);
    fs::remove_all(ws_);
    fs::remove_all(src_);
    writeSources(3);
    run("create", kCreate);
    int status = wait(start("killed", kAdd, point));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // Killed at its first file (or its group's commit): whole registrations or none.
    size_t before = registered().size();
    EXPECT_EQ(before, expected);
    expectWholeRegistrations(before, unownedCopy);

    // Its temporary copy is an unnamed file (or, on a file system without those, lies in a
    // hidden folder of the workspace), never among the copies.
    if (std::string_view(point) == "register-copied") {
      EXPECT_LE(temporaryFolders(), 1u);
    }

    std::string again = run("again", kAdd);
    EXPECT_THAT(again, HasSubstr(std::to_string(3 - before) + " object(s) have been registered"));
    expectWholeRegistrations(3);
    // The next Add removed the killed job's folder, and its own at its end.
    EXPECT_EQ(temporaryFolders(), 0u);
  }
}

TEST_F(JobProcesses, AJobKilledInAVerificationLosesAtMostItsOpenGroup) {
  // The three sources are one group of verifications: a kill before its commit leaves none of
  // them verified and nothing they derive, one after it leaves all three (their lines follow
  // the commit, so the killed job's log shows none).
  const struct {
    const char* point;
    int verified;
  } kPoints[] = {{"verify-written", 0}, {"verify-group-committed", 3}};
  auto count = [&](const char* sql) {
    auto db = repository();
    auto st = db.prepare(sql);
    return st.step() ? static_cast<int>(st.getInt(0)) : -1;
  };
  const char* verifiedCl =
      "SELECT count(*) FROM object o JOIN entity_type t ON t.id = o.type_id"
      " JOIN value v ON v.object_id = o.id JOIN attribute a ON a.id = v.attribute_id"
      " WHERE t.name = 'CL' AND a.name = 'ParseStatus' AND v.v = 1";
  const char* programs = "SELECT count(*) FROM object o JOIN entity_type t ON t.id = o.type_id"
                         " WHERE t.name = 'PROGRAM'";
  const char* verify = "Open [Prm.ws]\r\nVerify CL\r\nClose\r\n";
  for (const auto& [point, verified] : kPoints) {
    SCOPED_TRACE(point);
    fs::remove_all(ws_);
    fs::remove_all(src_);
    writeSources(3);
    run("create", kCreate);
    run("add", kAdd);
    int status = wait(start("killed", verify, point));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(count(verifiedCl), verified);
    // Each source derives its program and the program it calls.
    EXPECT_EQ(count(programs), 2 * verified);
    EXPECT_THAT(log("killed"), Not(HasSubstr("(success)")));

    std::string again = run("again", verify);
    if (verified == 0)
      EXPECT_EQ(total(again, "successful "), 3);
    else
      EXPECT_THAT(again, HasSubstr("There is nothing to verify"));
    EXPECT_EQ(count(verifiedCl), 3);
    EXPECT_EQ(count(programs), 6);
  }
}

TEST_F(JobProcesses, ACreateKilledHalfWayIsCompletedByTheNextOpen) {
  writeSources(2);
  for (const char* point : {"workspace-repository-made", "project-folder-made"}) {
    SCOPED_TRACE(point);
    fs::remove_all(ws_);
    int status = wait(start("killed", kCreate, point));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_TRUE(fs::exists(ws_ + "/Tamsel.mdb"));

    std::string opened = run("open", kAdd);
    EXPECT_THAT(opened, HasSubstr("Workspace '" + ws_ + "' had no project. Project ws has been "
                                  "created."));
    EXPECT_THAT(opened, HasSubstr("2 object(s) have been registered"));
    EXPECT_EQ(countOf(opened, "ERROR"), 0);
    expectWholeRegistrations(2);
    // Only once: the workspace is whole now.
    EXPECT_THAT(run("open", kAdd), Not(HasSubstr("had no project")));
  }
}

TEST_F(JobProcesses, TwoJobsAddingAndVerifyingOneWorkspaceRegisterEachFileOnce) {
  writeSources(300);
  run("create", kCreate);
  const char* job = "Open [Prm.ws]\r\nAdd CL [Prm.src]\r\nVerify CL *\r\nClose\r\n";
  pid_t a = start("a", job), b = start("b", job);
  int sa = wait(a), sb = wait(b);
  ASSERT_TRUE(WIFEXITED(sa) && WIFEXITED(sb));
  std::string la = log("a"), lb = log("b");
  expectWholeRegistrations(300);
  std::smatch m;
  int added = 0;
  for (const std::string* l : {&la, &lb}) {
    SCOPED_TRACE(*l);
    ASSERT_TRUE(std::regex_search(*l, m, std::regex("(\\d+) object\\(s\\) have been registered")));
    added += std::stoi(m[1]);
    EXPECT_EQ(countOf(*l, "locked"), 0);
    EXPECT_EQ(countOf(*l, "internal crash"), 0);
    // Every object the job verified is in its totals, and none failed.
    EXPECT_EQ(total(*l, "successful "), countOf(*l, " (success)\r\n"));
    EXPECT_EQ(total(*l, "failed     "), 0);
    EXPECT_THAT(*l, HasSubstr("---Finished---"));
  }
  EXPECT_EQ(added, 300);
  // Neither took the other's folder of temporary copies, and each removed its own.
  EXPECT_EQ(temporaryFolders(), 0u);
}

TEST_F(JobProcesses, AVerificationGoesOnWhileAnotherProgramWritesTheWorkspace) {
  writeSources(400);
  run("create", std::string(kCreate) + "Open [Prm.ws]\r\nAdd CL [Prm.src]\r\nClose\r\n");
  // Another program commits to the workspace's repository as fast as it can until it is ended.
  pid_t writer = fork();
  if (writer == 0) {
    sqlite3* db = nullptr;
    sqlite3_open((ws_ + "/Tamsel.mdb").c_str(), &db);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS other(x)", nullptr, nullptr, nullptr);
    for (;;) {
      sqlite3_exec(db, "INSERT INTO other VALUES (1)", nullptr, nullptr, nullptr);
      usleep(2000);
    }
  }
  std::string verified = run("verify", "Open [Prm.ws]\r\nVerify CL *\r\nClose\r\n");
  kill(writer, SIGKILL);
  wait(writer);
  EXPECT_EQ(countOf(verified, "locked"), 0);
  EXPECT_EQ(countOf(verified, "SQL statements in progress"), 0);
  EXPECT_EQ(countOf(verified, " (success)\r\n"), 400);
  EXPECT_EQ(total(verified, "successful "), 400);
  EXPECT_EQ(total(verified, "failed     "), 0);
}

} // namespace
