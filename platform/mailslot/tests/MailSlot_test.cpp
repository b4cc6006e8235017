/*
 * Runs slots and messengers against each other over real sockets, mostly within one process, with
 * the slot folder moved to a temporary place by an environment variable. Most tests create a
 * MailSlot, assign a Messenger to it, post, and read back through readOne, which shows whether the
 * message was touched. Refusals are checked by their exact error text and errno value. The UDP
 * test uses loopback addresses and polls through readSoon; name mapping and configuration loading
 * are tested without any slot.
 */
#include "platform/mailslot/MailSlot.h"

#include "platform/automation/KsError.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace platform::mailslot;
using platform::automation::KsError;
namespace fs = std::filesystem;

namespace {

class MailSlotTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Short, since socket paths inside it are limited to 107 bytes.
    static int serial = 0;
    // The process id keeps parallel runs apart, and the serial number the tests within one run.
    root_ = fs::temp_directory_path() /
            ("ksm-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    fs::remove_all(root_);
    // Only the parent is made here. "slots" is left to slotFolder, which creates it with the mode
    // 0700 that it insists on.
    fs::create_directories(root_);
    ::setenv("KESTRION_MAILSLOT_DIR", (root_ / "slots").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("KESTRION_MAILSLOT_DIR");
    fs::remove_all(root_);
  }
  fs::path root_;
};

std::string readOne(MailSlot& slot, bool& found) {
  // A value that no sender uses, so a read that found nothing can be told from one that took an
  // empty message.
  std::string m = "untouched";
  slot.ReadSlot(m, found);
  return m;
}

// UDP on loopback is delivered at once in practice; allow the stack a moment all the same.
std::string readSoon(MailSlot& slot) {
  for (int i = 0; i < 1000; ++i) {
    bool found = false;
    std::string m = readOne(slot, found);
    if (found)
      return m;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Returned after about a second of tries, so a lost message fails the comparison instead of
  // hanging the test.
  return "<nothing>";
}

TEST(SocketName, MapsSlotNamesAndRefusesEscapes) {
  // The refused names cover a ".." part, an empty part at the end, at the start or as the whole
  // name, and a forward slash.
  struct Case {
    const char* slot;
    const char* socket; // nullptr: refused
  } cases[] = {
      {"Strandel\\Cmd", "strandel/cmd"},
      {"Strandel\\Log\\PC7", "strandel/log/pc7"},
      {"X", "x"},
      {"Strandel\\..\\Cmd", nullptr},
      {"..", nullptr},
      {"Strandel\\", nullptr},
      {"\\Cmd", nullptr},
      {"a/b", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    if (c.socket)
      EXPECT_EQ(socketName(c.slot), c.socket) << c.slot;
    else
      EXPECT_THROW(socketName(c.slot), std::invalid_argument) << c.slot;
  }
}

TEST_F(MailSlotTest, SecondOwnerIsRefusedWithTheCreateText) {
  // Both owners live in one process and still exclude each other, since each Create opens the lock
  // file itself and flock tells the two openings apart.
  MailSlot a;
  a.Create("Strandel\\Cmd");
  MailSlot b;
  try {
    b.Create("Strandel\\Cmd");
    FAIL() << "second create succeeded";
  } catch (const KsError& e) {
    EXPECT_EQ(e.number(), platform::automation::err::MailSlot);
    EXPECT_EQ(e.source(), "MailSlot.Create");
    // The two spaces after "RC:" are part of the expected text; the text of AssignTo has one.
    EXPECT_EQ(e.description(), "Cannot create mailslot '\\\\.\\MailSlot\\Strandel\\Cmd'. RC:  " +
                                   std::to_string(EADDRINUSE));
    EXPECT_EQ(b.ErrCode, EADDRINUSE);
  }
  a.Destroy();
  // The same object can create the slot after its failed try, and ErrCode goes back to 0.
  EXPECT_NO_THROW(b.Create("Strandel\\Cmd"));
  EXPECT_EQ(b.ErrCode, 0);
  EXPECT_EQ(b.SlotName(), "Strandel\\Cmd");
  EXPECT_EQ(b.Path(), "\\\\.\\MailSlot\\Strandel\\Cmd");
}

TEST_F(MailSlotTest, MessagesArriveInOrderIncludingEmptyOnes) {
  MailSlot slot;
  slot.Create("Strandel\\Cmd");
  bool found = true;
  EXPECT_EQ(readOne(slot, found), "untouched");
  EXPECT_FALSE(found);

  Messenger m;
  m.AssignTo(".", "Strandel\\Cmd");
  EXPECT_EQ(m.Path(), "\\\\.\\MailSlot\\Strandel\\Cmd");
  m.Post("QZ/STOP/alice/PC7");
  m.Post("");
  m.Post("second");
  EXPECT_EQ(readOne(slot, found), "QZ/STOP/alice/PC7");
  EXPECT_TRUE(found);
  // Found is true with an empty text: an empty datagram counts as a message and keeps its place
  // between the others.
  EXPECT_EQ(readOne(slot, found), "");
  EXPECT_TRUE(found);
  EXPECT_EQ(readOne(slot, found), "second");
  EXPECT_EQ(readOne(slot, found), "untouched");
  EXPECT_FALSE(found);
}

TEST_F(MailSlotTest, AMessageFromAnotherProcessIsFoundAfterEmptyReads) {
  MailSlot slot;
  slot.Create("Strandel\\Cmd");
  bool found = true;
  for (int i = 0; i < 3; ++i) // empty reads: later ones cost no look at the socket
    EXPECT_EQ(readOne(slot, found), "untouched");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child ends with _exit, so its copy of the slot is not destroyed; the destructor would
  // unlink the socket file that the parent still reads.
  if (child == 0) {
    Messenger m;
    m.AssignTo(".", "Strandel\\Cmd");
    m.Post("from the child");
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The arrival's signal may come a moment after the sender is done.
  std::string got = "untouched";
  // At most 200 tries of 5 ms, about one second.
  for (int i = 0; i < 200 && got == "untouched"; ++i) {
    got = readOne(slot, found);
    if (got == "untouched")
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(got, "from the child");
  EXPECT_EQ(readOne(slot, found), "untouched");
  EXPECT_FALSE(found);
}

TEST_F(MailSlotTest, LocalSlotMustExistButBroadcastNeedsNoListener) {
  // An explicit empty configuration keeps the test from reading the installation's Registry.ini.
  Messenger m(PeerConfig{});
  try {
    m.AssignTo(".", "Nobody\\Here");
    FAIL() << "assigned to a missing slot";
  } catch (const KsError& e) {
    EXPECT_EQ(e.source(), "MailSlot.Create");
    EXPECT_EQ(e.description(), "Error creating mailslot '\\\\.\\MailSlot\\Nobody\\Here'. RC: " +
                                   std::to_string(ENOENT));
    // ENOENT comes from connect, as there is no socket file at that path.
    EXPECT_EQ(m.RC, ENOENT);
  }
  try {
    // The failed AssignTo left the messenger closed, so Post refuses before it reaches a socket.
    m.Post("x");
    FAIL() << "posted without a slot";
  } catch (const KsError& e) {
    EXPECT_EQ(e.source(), "MailSlot.Write");
  }
  EXPECT_NO_THROW(m.AssignTo("*", "Strandel\\Client"));
  EXPECT_NO_THROW(m.Post("Strandel finished on computer PC1"));
  // Neither this computer nor a peer, so there is nowhere to send to, and that is no error.
  EXPECT_NO_THROW(m.AssignTo("FarAway", "Strandel\\Client"));
  EXPECT_NO_THROW(m.Post("nobody hears this"));
  EXPECT_EQ(m.RC, 0);
}

TEST_F(MailSlotTest, StarReachesThisComputerAndTwoSlotsStayApart) {
  MailSlot client, log;
  client.Create("Strandel\\Client");
  log.Create("Strandel\\Log\\PC1");
  Messenger toClient(PeerConfig{}), toLog(PeerConfig{});
  toClient.AssignTo("*", "Strandel\\Client");
  // Written in lower case on purpose: it maps to the same socket as "Strandel\Log\PC1".
  toLog.AssignTo("*", "strandel\\log\\pc1");
  toClient.Post("notice");
  toLog.Post("line");
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  Messenger byName(PeerConfig{});
  // The own host name takes the same unconnected local path as "*".
  byName.AssignTo(host, "Strandel\\Client");
  byName.Post("by name");
  bool found = false;
  EXPECT_EQ(readOne(client, found), "notice");
  EXPECT_EQ(readOne(client, found), "by name");
  EXPECT_EQ(readOne(log, found), "line");
  EXPECT_EQ(readOne(client, found), "untouched");
  EXPECT_FALSE(found);
  EXPECT_EQ(readOne(log, found), "untouched");
  EXPECT_FALSE(found);
}

TEST_F(MailSlotTest, ReassignClosesTheFirstSlot) {
  MailSlot one, two;
  one.Create("One");
  two.Create("Two");
  Messenger m;
  m.AssignTo(".", "One");
  // Assigning again closes the socket connected to "One", so the post below reaches "Two" alone.
  m.AssignTo(".", "Two");
  EXPECT_EQ(m.Path(), "\\\\.\\MailSlot\\Two");
  m.Post("hello");
  bool found = false;
  readOne(one, found);
  EXPECT_FALSE(found);
  EXPECT_EQ(readOne(two, found), "hello");
  m.Terminate();
  EXPECT_EQ(m.Path(), "");
}

TEST_F(MailSlotTest, StaleSocketOfACrashedOwnerIsReplaced) {
  fs::path folder = slotFolder() / "strandel";
  // Made with 0700 because Create refuses a parent folder that is open to others.
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string p = (folder / "cmd").string();
  // The address was zeroed above, so the copied path ends in a NUL.
  std::copy(p.begin(), p.end(), addr.sun_path);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd); // left behind without unlink, as after a crash

  MailSlot slot;
  // No lock file exists yet, so Create gets the lock, finds the path taken, gets no answer from
  // the old socket, removes it and binds again.
  ASSERT_NO_THROW(slot.Create("Strandel\\Cmd"));
  Messenger m;
  m.AssignTo(".", "Strandel\\Cmd");
  m.Post("alive");
  bool found = false;
  EXPECT_EQ(readOne(slot, found), "alive");
}

TEST_F(MailSlotTest, FolderOpenToOthersIsRefused) {
  fs::path open = root_ / "open";
  fs::create_directories(open);
  ::chmod(open.c_str(), 0755);
  ::setenv("KESTRION_MAILSLOT_DIR", open.c_str(), 1);
  MailSlot slot;
  try {
    slot.Create("Strandel\\Cmd");
    FAIL() << "created in a folder open to others";
  } catch (const KsError& e) {
    // Mode 0755 leaves 055 under the mask 077, which slotFolder reports as EACCES.
    EXPECT_EQ(slot.ErrCode, EACCES);
  }
  // The refusal comes before the folder for the first part of the name is made.
  EXPECT_FALSE(fs::exists(open / "strandel"));
}

TEST(PeerConfigLoad, ReadsPortsAndPeers) {
  fs::path ini =
      fs::temp_directory_path() / ("kestrion-peers-" + std::to_string(::getpid()) + ".ini");
  {
    std::ofstream out(ini);
    // One entry for each form of a peer: host alone, host with port, bracketed IPv6 with port, and
    // bare IPv6.
    out << "[MailSlot]\r\nPort=47100\r\n[MailSlotPeers]\r\nPC7=10.0.0.7\r\nPC8=pc8.lan:47200\r\n"
           "PC9=[::1]:47300\r\nPC10=fe80::1\r\n";
  }
  PeerConfig c = PeerConfig::load(ini);
  EXPECT_EQ(c.port, 47100);
  ASSERT_EQ(c.peers.size(), 4u);
  EXPECT_EQ(c.peers[0].host, "10.0.0.7");
  // No port of its own, so it takes the 47100 of the MailSlot section.
  EXPECT_EQ(c.peers[0].port, 47100);
  EXPECT_EQ(c.peers[1].host, "pc8.lan");
  EXPECT_EQ(c.peers[1].port, 47200);
  EXPECT_EQ(c.peers[2].host, "::1");
  EXPECT_EQ(c.peers[2].port, 47300);
  // Several colons without brackets are read as an address and not split into host and port.
  EXPECT_EQ(c.peers[3].host, "fe80::1");
  ASSERT_NE(c.find("pc8"), nullptr);
  {
    std::ofstream out(ini);
    out << "[MailSlotPeers]\r\nPC7=10.0.0.7:99999\r\n";
  }
  // 99999 has five digits and passes the length check, but lies above 65535.
  EXPECT_THROW(PeerConfig::load(ini), std::invalid_argument);
  fs::remove(ini);
  EXPECT_TRUE(PeerConfig::load(ini).peers.empty());
}

TEST_F(MailSlotTest, NoPeersMeansNoNetworkListener) {
  MailSlot slot;
  slot.Create("Strandel\\Cmd");
  slot.ListenToPeers(PeerConfig{});
  // With an empty peer list ListenToPeers returns before it opens a socket, hence port 0.
  EXPECT_EQ(slot.peerPort(), 0);
}

TEST_F(MailSlotTest, PeersReachTheCommandSlotOverUdpAndStrangersDoNot) {
  MailSlot slot;
  slot.Create("Strandel\\Cmd");
  PeerConfig listen;
  // Port 0 lets the kernel pick a free one, which peerPort then tells.
  listen.port = 0;
  listen.listenAddress = "127.0.0.1";
  // The peer's port does not matter for receiving, as senders are compared by IP address only.
  listen.peers.push_back({"PC2", "127.0.0.1", 0});
  slot.ListenToPeers(listen);
  uint16_t port = slot.peerPort();
  ASSERT_NE(port, 0);

  // A stranger (127.0.0.2 is not listed) sends a well-formed datagram first.
  int stranger = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
  ASSERT_EQ(::bind(stranger, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  // The length is given because the text has a NUL inside: 12 bytes of slot name, 1 NUL and 19
  // bytes of message make 32.
  std::string forged("Strandel\\Cmd\0QZ/STOP/mallory/PCX", 32);
  // Checked, so that the stranger's message is missing later because it was dropped and not
  // because it was never sent.
  ASSERT_GT(::sendto(stranger, forged.data(), forged.size(), 0, reinterpret_cast<sockaddr*>(&to),
                     sizeof to),
            0);
  ::close(stranger);

  PeerConfig send;
  send.peers.push_back({"PC1", "127.0.0.1", port});
  Messenger other(send);
  other.AssignTo("PC1", "Strandel\\Client"); // a listed peer, but another slot
  other.Post("not for the command slot");
  // The peer is listed as "PC1"; computer names are matched without regard to case.
  other.AssignTo("pc1", "Strandel\\Cmd");
  other.Post("QZ/POLL/bob/PC2");
  // The stranger's datagram and the one for the other slot were sent first, so the read has to
  // drop both to get here.
  EXPECT_EQ(readSoon(slot), "QZ/POLL/bob/PC2");
  bool found = true;
  readOne(slot, found);
  EXPECT_FALSE(found);
}

} // namespace
