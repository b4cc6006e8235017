// Mailslots: one-way, message-at-a-time channels addressed by a name such as "Strandel\Cmd".
//
// On this computer a slot is a Unix datagram socket in a per-user folder of mode 0700
// ($XDG_RUNTIME_DIR/kestrion/mailslot, else /tmp/kestrion-<uid>/mailslot, or
// KESTRION_MAILSLOT_DIR): the slot "Strandel\Cmd" is the socket "strandel/cmd" there, so any
// program of the same user can send it a request with a plain datagram socket. Other computers are
// reached over UDP, and only those listed in <home>/Data/Registry.ini (none by default): a datagram
// carries the slot name, a NUL byte and the message. Nothing listens on the network unless peers
// are listed.
//
// Failures raise KsError &H80040002 with the sources "MailSlot.Create", "MailSlot.Write" and
// "MailSlot.ReadSlot"; RC and ErrCode keep the system error number (errno).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::mailslot {

// The folder of this user's slots, created with mode 0700 when missing. A folder that exists but
// is not ours or is open to others is refused (std::system_error), since anyone could then plant or
// read our sockets.
std::filesystem::path slotFolder();

// "Strandel\Cmd" -> "strandel/cmd": lower case, "\" as "/". Raises std::invalid_argument for a name
// with an empty, "." or ".." part or a "/", so a name never leads out of the slot folder.
std::string socketName(std::string_view slot);

// The computers that mailslot datagrams may go to and come from. Registry.ini:
//   [MailSlot]       Port=47807   ListenAddress=0.0.0.0
//   [MailSlotPeers]  <computer>=<host>[:<port>]      (IPv6 literals in brackets)
struct Peer {
  std::string computer;
  std::string host;
  uint16_t port = 0;
};

struct PeerConfig {
  static constexpr uint16_t DefaultPort = 47807;
  uint16_t port = DefaultPort;
  std::string listenAddress = "0.0.0.0";
  std::vector<Peer> peers;

  // A missing file gives no peers. Raises std::invalid_argument for an entry that does not read.
  static PeerConfig load(const std::filesystem::path& registryIni);
  // <home>/Data/Registry.ini
  static PeerConfig fromInstallation();
  const Peer* find(std::string_view computer) const;
};

// The client side: writes messages to a slot of this or other computers.
class Messenger {
public:
  // Without a configuration the installation's is read at each AssignTo.
  explicit Messenger(std::optional<PeerConfig> config = std::nullopt);
  ~Messenger();
  Messenger(const Messenger&) = delete;
  Messenger& operator=(const Messenger&) = delete;

  // Server "." is this computer: the slot must exist (a missing or dead slot fails). "*" is this
  // computer and every peer, this computer's own name is this computer, any other name the peer of
  // that name; those are sent without a connection, and no listener there is not an error.
  void AssignTo(std::string_view server, std::string_view slot);
  void Terminate();
  void Post(std::string_view text);
  const std::string& Path() const { return path_; }

  int32_t RC = 0;

private:
  std::optional<PeerConfig> config_;
  std::string path_;
  std::string slot_;
  int localFd_ = -1; // connected for ".", unconnected for "*"
  bool localConnected_ = false;
  std::string localPath_; // socket path for the unconnected local send
  int udp4_ = -1;
  int udp6_ = -1;
  std::vector<std::vector<unsigned char>> remotes_; // sockaddr bytes of the peers to reach
  bool open_ = false;
};

// The server side: owns a slot and reads its messages without waiting.
class MailSlot {
public:
  MailSlot() = default;
  ~MailSlot();
  MailSlot(const MailSlot&) = delete;
  MailSlot& operator=(const MailSlot&) = delete;

  int32_t ErrCode = 0;

  // Exclusive: a slot that a live process owns cannot be created again; a socket left behind by a
  // crashed owner is found stale, removed and bound again.
  void Create(std::string_view name);
  void Destroy();
  std::string Path() const;
  const std::string& SlotName() const { return name_; }
  // Takes the next waiting message; found is false (and message untouched) when none waits.
  void ReadSlot(std::string& message, bool& found);

  // Also takes datagrams for this slot from the configured peers over UDP. Does nothing when no
  // peers are listed. Datagrams from other addresses, or for another slot, are dropped.
  void ListenToPeers(const PeerConfig& config);
  // The bound UDP port, 0 when not listening.
  uint16_t peerPort() const;

private:
  bool readUdp(std::string& message);
  // Has the sockets signal each arrival (SIGIO), so that a read finds out without a system call
  // that nothing has come since the last read that found the slot empty.
  void signalArrivals(int fd);

  std::string name_;
  std::filesystem::path socketPath_;
  int fd_ = -1;
  int lockFd_ = -1;
  int udpFd_ = -1;
  std::vector<std::vector<unsigned char>> peerAddrs_; // raw IPv4 (4) or IPv6 (16) addresses
  bool signalled_ = false;        // every socket of the slot signals its arrivals
  uint64_t emptyAt_ = UINT64_MAX; // the arrival count at the last read that found nothing
};

} // namespace platform::mailslot
