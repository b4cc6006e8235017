/*
 * Exercises the requests that other programs send to a running host through its command mailslot.
 * A test posts request texts, which wait in the slot until PollRequests takes them out, and then
 * compares the notices sent back, the log file, the tray words and the global state. A stop,
 * whether by request or by the Stop.flg file, reaches the running step as an error raised from the
 * poll. Inside a script it empties the program text instead. The log, the command slot and the
 * client's answering slot have to exist before a test begins, which the fixture sees to.
 */
#include "HostFixture.h"

#include "strandel/host/Host.h"
#include "strandel/host/RequestService.h"
#include "strandel/host/RunLog.h"
#include "strandel/host/ServiceHelpers.h"

#include "platform/automation/KsError.h"
#include "platform/mailslot/MailSlot.h"

#include <csignal>
#include <fstream>
#include <unistd.h>

using namespace strandel::host;
using namespace strandel::host::testing;
using platform::automation::KsError;
using platform::mailslot::MailSlot;
using platform::mailslot::Messenger;

namespace {

class RequestTest : public HostTest {
protected:
  void SetUp() override {
    // The base set-up has to come first, since it names the private mailslot folder in which both
    // slots below are made.
    HostTest::SetUp();
    OpenLog(logPath_.string());
    CreateCmdSlot();
    ASSERT_NE(Globals().CmdSlot, nullptr);
    // Answers of the host arrive in this slot, which notices() reads.
    client_.Create("Strandel\\Client");
  }
  // Posting only queues the text. Nothing is served until the test polls or writes a log line,
  // which polls as well.
  void send(const std::string& text) {
    Messenger m;
    m.AssignTo(".", "Strandel\\Cmd");
    m.Post(text);
  }
  // Reads until the slot is empty, so a second call gives only what arrived in between.
  std::vector<std::string> notices() {
    std::vector<std::string> out;
    for (;;) {
      std::string m;
      bool found = false;
      client_.ReadSlot(m, found);
      if (!found)
        return out;
      out.push_back(m);
    }
  }
  // Polls and tells whether the poll raised the stop error.
  bool pollRaisesStop(const std::string& label) {
    try {
      PollRequests(label);
      return false;
    } catch (const KsError& e) {
      // Number, source and description are all fixed, as callers can tell a requested stop from a
      // real failure only by them.
      EXPECT_EQ(e.number(), platform::automation::err::StopRequest);
      EXPECT_EQ(e.source(), "StopRequest");
      EXPECT_EQ(e.description(), "StopRequest");
      return true;
    }
  }
  // The test and the host share the returned object, so a test can still change it, for example to
  // make the next name lookup fail.
  std::shared_ptr<FakeWorkspace> openWorkspace() {
    auto ws = std::make_shared<FakeWorkspace>();
    ws->dir = (root_ / "ws").string();
    ws->name = "ws";
    std::filesystem::create_directories(ws->dir);
    Globals().CurrentWorkspace = ws;
    return ws;
  }
  MailSlot client_;
};

// The tag must match in case, while the command need not. User and computer must both be present,
// and further fields are ignored. An unknown command still yields its sender, so it can be named;
// a wrong message leaves both fields empty.
TEST(ParseRequest, TagUserAndComputerAreChecked) {
  using K = Request::Kind;
  struct Case {
    const char* message;
    K kind;
    const char* user;
    const char* computer;
  } cases[] = {
      {"QZ/STOP/alice/PC7", K::Stop, "alice", "PC7"},
      {"QZ/stop/alice/PC7", K::Stop, "alice", "PC7"},
      {"QZ/STOP/alice/PC7/more", K::Stop, "alice", "PC7"},
      {"QZ/Con/u/c", K::Con, "u", "c"},
      {"QZ/CON-/Me/LocalHost", K::ConOff, "Me", "LocalHost"},
      {"QZ/poll/u/c", K::Poll, "u", "c"},
      {"QZ/LOG/u/c", K::Log, "u", "c"},
      {"QZ/PING/alice/PC7", K::Unknown, "alice", "PC7"},
      {"QZ//alice/PC7", K::Unknown, "alice", "PC7"},
      {"qz/STOP/alice/PC7", K::Wrong, "", ""},
      {"QZ/STOP", K::Wrong, "", ""},
      {"QZ/STOP//PC7", K::Wrong, "", ""},
      {"QZ/STOP/alice", K::Wrong, "", ""},
      {"", K::Wrong, "", ""},
  };
  for (const auto& c : cases) {
    Request r = ParseRequest(c.message);
    EXPECT_EQ(r.kind, c.kind) << c.message;
    EXPECT_EQ(r.user, c.user) << c.message;
    EXPECT_EQ(r.computer, c.computer) << c.message;
  }
}

TEST_F(RequestTest, StopIsRaisedOnceAndLaterPollsOnlyReportIt) {
  send("QZ/STOP/alice/PC7");
  EXPECT_TRUE(pollRaisesStop("Verification"));
  EXPECT_TRUE(Globals().StopRequested);
  EXPECT_EQ(notices(), std::vector<std::string>{"Strandel on computer " + ComputerName() +
                                                " has been stopped by alice from PC7"});
  EXPECT_EQ(tray_->words, std::vector<std::string>{"Stopped"});
  // From here on polls return true without looking into the slot, so bob gets no answer.
  send("QZ/POLL/bob/PC8");
  EXPECT_TRUE(PollRequests("Verification"));
  EXPECT_TRUE(PollRequests(""));
  LogLine("after"); // its poll neither raises nor serves
  CloseLog();
  // The label given to the poll names the step in the "was aborted" line. The later polls add no
  // second one.
  EXPECT_EQ(logText(), "14:03:07 STOP request has been received from PC7, sent by alice\r\n"
                       "14:03:07 Verification was aborted\r\n"
                       "14:03:07 after\r\n");
  EXPECT_TRUE(notices().empty());
}

TEST_F(RequestTest, EveryWaitingRequestIsServedBeforeTheStopIsRaised) {
  auto ws = openWorkspace();
  // Both ways to stop are prepared at once, to see which one the poll takes.
  std::ofstream(std::filesystem::path(ws->dir) / "Stop.flg") << "";
  send("QZ/STOP/alice/PC7");
  // This request is behind the stop in the slot. Raising at once would leave it without an answer,
  // so the poll empties the slot first and raises afterwards.
  send("QZ/POLL/bob/PC8");
  EXPECT_TRUE(pollRaisesStop(""));
  EXPECT_EQ(notices(),
            (std::vector<std::string>{
                "Strandel on computer " + ComputerName() + " has been stopped by alice from PC7",
                "Strandel is running on computer " + ComputerName() + ". Workspace: ws"}));
  // The stop came by request, so Stop.flg was not looked at.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(ws->dir) / "Stop.flg"));
}

TEST_F(RequestTest, StopFileStopsAndIsRemoved) {
  auto ws = openWorkspace();
  auto flag = std::filesystem::path(ws->dir) / "Stop.flg";
  // Without the file the poll finds nothing to do and returns false.
  EXPECT_FALSE(PollRequests("Generation"));
  std::ofstream(flag) << "";
  EXPECT_TRUE(pollRaisesStop("Generation"));
  // The file has to go once it is seen, or it would stop the next run in this workspace too.
  EXPECT_FALSE(std::filesystem::exists(flag));
  EXPECT_EQ(tray_->words, std::vector<std::string>{"Stop.flg"});
  CloseLog();
  EXPECT_EQ(logText(), "14:03:07 'Stop.flg' has been detected.\r\n"
                       "14:03:07 Generation was aborted\r\n");
}

// Stands for the script engine: the program text alone.
struct ProgramHolder : platform::automation::Dispatch {
  std::string text;
  platform::automation::Variant invoke(std::string_view member, platform::automation::CallKind kind,
                                       std::span<platform::automation::Variant> args) override {
    // Only the program text may be touched; use of another member of the engine fails the test.
    EXPECT_EQ(member, "ProgramText");
    if (kind == platform::automation::CallKind::Let)
      text = args[0].toText();
    return platform::automation::Variant(text);
  }
  std::string typeName() const override { return "ScriptEngine"; }
};

TEST_F(RequestTest, ScriptPollServesByItsClockAndEndsTheScriptAtAStop) {
  auto ws = openWorkspace();
  // The poll reads this variable through the lambda, so the test moves time by hand and needs no
  // waiting.
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  ScriptPoll poll([&] { return now; }, std::chrono::milliseconds(100));
  auto engine = std::make_shared<ProgramHolder>();
  engine->text = "x = 1";
  Globals().ScriptEngine = engine;
  poll(); // the first call serves
  send("QZ/STOP/alice/PC7");
  // The interval is 100 ms. After 50 ms the poll returns without serving, and the next step brings
  // the sum to 100 ms, which is enough.
  now += std::chrono::milliseconds(50);
  poll(); // too soon: the request waits
  EXPECT_FALSE(Globals().StopRequested);
  EXPECT_EQ(engine->text, "x = 1");
  now += std::chrono::milliseconds(50);
  poll(); // the stop is served and ends the script; nothing is raised to the engine
  EXPECT_TRUE(Globals().StopRequested);
  // An empty program text is how the script is ended, as an error raised here would go into the
  // engine instead of to the host's own code.
  EXPECT_EQ(engine->text, "");
  engine->text = "y = 2";
  // No new request is needed: StopRequested is still set, and once the interval has passed the
  // poll clears the new program as well.
  now += std::chrono::seconds(1);
  poll(); // a stop seen earlier ends the next script too
  EXPECT_EQ(engine->text, "");
  Globals().ScriptEngine.reset();
}

TEST_F(RequestTest, StopFileThatCannotBeDeletedStillStops) {
  auto ws = openWorkspace();
  auto flag = std::filesystem::path(ws->dir) / "Stop.flg";
  std::ofstream(flag) << "";
  std::vector<std::filesystem::path> tried;
  // The hook replaces the deletion and fails as a folder without write permission would. It notes
  // the path to prove that the deletion was tried once and on the right file.
  Hooks().removeStopFile = [&](const std::filesystem::path& path) {
    tried.push_back(path);
    throw std::runtime_error("Permission denied");
  };
  EXPECT_TRUE(pollRaisesStop(""));
  EXPECT_EQ(tried, std::vector<std::filesystem::path>{flag});
  EXPECT_TRUE(std::filesystem::exists(flag));
  // The file is still there, yet this poll only reports the stop and does not raise it a second
  // time.
  EXPECT_TRUE(PollRequests("")); // the stop holds
}

TEST_F(RequestTest, NoStopFileIsLookedForWithoutAWorkspaceFolder) {
  // A relative Stop.flg in the current folder must not stop a run that has no workspace folder.
  auto cwd = std::filesystem::current_path();
  // The current folder belongs to the whole process, so it is changed only for the two polls and
  // put back below.
  std::filesystem::current_path(root_);
  std::ofstream(root_ / "Stop.flg") << "";
  EXPECT_FALSE(PollRequests(""));
  auto ws = std::make_shared<FakeWorkspace>();
  // With an empty folder name the joined path would be just Stop.flg, which is the file in the
  // current folder.
  Globals().CurrentWorkspace = ws; // open, but no folder yet
  EXPECT_FALSE(PollRequests(""));
  std::filesystem::current_path(cwd);
  EXPECT_TRUE(std::filesystem::exists(root_ / "Stop.flg"));
}

TEST_F(RequestTest, WrongAndUnknownRequestsAreLoggedWithControlCharactersEscaped) {
  send("qz/STOP/alice/PC7");
  send("QZ/PING/alice/PC7");
  // CR and LF in the user name would otherwise start a log line that looks genuine, and the escape
  // character could command a terminal that shows the log. They are written as \x0D, \x0A and
  // \x1B.
  send("QZ/STOP/ev\r\n14:00:00 forged/PC7\x1b[2J");
  // The line feed is no separator, so this message has a user but no computer and is a wrong
  // request. It is logged although the stop came before it, because the poll raises only after the
  // slot is empty.
  send("QZ/STOP/alice\n14:00:00 forged");
  EXPECT_TRUE(pollRaisesStop(""));
  CloseLog();
  // The poll had an empty label, so there is no "was aborted" line.
  EXPECT_EQ(logText(), "14:03:07 *ERROR* Wrong request: qz/STOP/alice/PC7\r\n"
                       "14:03:07 Unknown request has been received: QZ/PING/alice/PC7\r\n"
                       "14:03:07 STOP request has been received from PC7\\x1B[2J, sent by "
                       "ev\\x0D\\x0A14:00:00 forged\r\n"
                       "14:03:07 *ERROR* Wrong request: QZ/STOP/alice\\x0A14:00:00 forged\r\n");
}

TEST_F(RequestTest, ConsoleRequestsOpenAndCloseTheConsole) {
  auto ws = openWorkspace();
  send("QZ/CON/bob/PC8");
  EXPECT_FALSE(PollRequests(""));
  ASSERT_NE(Globals().LogConsole, nullptr);
  std::string banner = "ZVP Strandel. " + VersionCaption() + "  (build " + CurrentBuildText() + ")";
  // The console begins with its title and the banner, then says who asked for it and names the
  // open workspace.
  EXPECT_EQ(console_,
            "\x1b]0;Strandel\x07" + banner +
                "\n14:03:07 Console has been requested by bob from PC8\nWorkspace 'ws'\n");
  // Closing needs no message from the same sender: bob opened the console and Me closes it.
  send("QZ/CON-/Me/LocalHost");
  EXPECT_FALSE(PollRequests(""));
  EXPECT_EQ(Globals().LogConsole, nullptr);

  // A closed terminal drops the console at the next poll, without any message.
  send("QZ/CON/bob/PC8");
  PollRequests("");
  ASSERT_NE(Globals().LogConsole, nullptr);
  // SIGHUP ends a process by default, so the host has to handle it by the time a console is open.
  std::raise(SIGHUP);
  EXPECT_FALSE(PollRequests(""));
  EXPECT_EQ(Globals().LogConsole, nullptr);
}

TEST_F(RequestTest, LogRequestOpensTheLogBroadcast) {
  MailSlot listener;
  // The slot name ends in the name of the computer that logs, so a listener picks the host it
  // wants to follow.
  listener.Create("Strandel\\Log\\" + ComputerName());
  send("QZ/LOG/bob/PC8");
  PollRequests("");
  ASSERT_NE(Globals().LogMessenger, nullptr);
  LogLine("seen afar");
  std::string m;
  bool found = false;
  // The first message is already the test's own line: what was logged while the request was served
  // did not go out.
  listener.ReadSlot(m, found);
  EXPECT_EQ(m, "14:03:07 seen afar");
}

TEST_F(RequestTest, AnErrorInsideAPollDoesNotEndRequestService) {
  auto ws = openWorkspace();
  // One failure is set up: the first POLL breaks while its answer is put together, the second goes
  // through.
  ws->failNames = 1;
  send("QZ/POLL/bob/PC8");
  EXPECT_THROW(PollRequests(""), std::runtime_error);
  // The flag has to be cleared although an exception leaves the poll; otherwise the host would
  // count as serving for good.
  EXPECT_FALSE(Globals().ServingRequests);
  send("QZ/POLL/bob/PC8");
  EXPECT_FALSE(PollRequests(""));
  // There is a single answer, the second one. The first request had left the slot before the error
  // and is not served again.
  EXPECT_EQ(notices(), std::vector<std::string>{"Strandel is running on computer " +
                                                ComputerName() + ". Workspace: ws"});
}

TEST_F(RequestTest, SecondStrandelLogsTheSlotErrorAndRunsOn) {
  // This test's host already owns the command slot, as another Strandel would.
  auto first = std::move(Globals().CmdSlot);
  CreateCmdSlot();
  EXPECT_EQ(Globals().CmdSlot, nullptr);
  // A host without a command slot polls as if no request were waiting.
  EXPECT_FALSE(PollRequests(""));
  CloseLog();
  EXPECT_EQ(logText(), "14:03:07 CreateMailslot: Cannot create mailslot "
                       "'\\\\.\\MailSlot\\Strandel\\Cmd'. RC:  " +
                           std::to_string(EADDRINUSE) + "\r\n");
}

} // namespace
