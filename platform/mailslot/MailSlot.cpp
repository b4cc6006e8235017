// Mailslots over Unix datagram sockets, with UDP to configured peers. See MailSlot.h.
#include "platform/mailslot/MailSlot.h"
#include "platform/mailslot/Arrivals.h"

#include "platform/automation/Dispatch.h"
#include "platform/automation/Home.h"
#include "platform/automation/IniFile.h"
#include "platform/automation/KsError.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>

namespace platform::mailslot {

using automation::KsError;
namespace fs = std::filesystem;

namespace {

// The code travels inside the exception; Create and AssignTo read it back with e.code().value()
// for ErrCode or RC.
[[noreturn]] void raiseErrno(int code, const std::string& what) {
  throw std::system_error(code, std::generic_category(), what);
}

// Creates the folder with mode 0700 when missing and checks that it is ours and closed to others.
void ensurePrivateFolder(const fs::path& folder) {
  // Made first and checked afterwards, so a folder that was already there has to pass the same
  // checks as a new one.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    raiseErrno(errno, folder.string());
  struct stat st {};
  // lstat does not follow a symbolic link, so a link in the folder's place fails the S_ISDIR test
  // even when it points to a private folder.
  if (::lstat(folder.c_str(), &st) != 0)
    raiseErrno(errno, folder.string());
  // Any permission bit for group or others refuses the folder: 0755 & 077 leaves 055, while 0700 &
  // 077 leaves 0.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    raiseErrno(EACCES, folder.string() + " is not a private folder of this user");
}

// Takes the descriptor by reference and sets it to -1, so Destroy and Terminate may run again
// without closing a number that has since been given to something else.
void closeFd(int& fd) {
  if (fd >= 0)
    ::close(fd);
  fd = -1;
}

// False when the path and its closing NUL do not fit in sun_path. The callers report ENAMETOOLONG,
// as a shortened path would name another socket.
bool makeUnixAddress(const fs::path& path, sockaddr_un& addr, socklen_t& len) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string& p = path.native();
  if (p.size() >= sizeof addr.sun_path)
    return false;
  std::memcpy(addr.sun_path, p.data(), p.size());
  // The length counts the family field, the path and its NUL: for "/tmp/a" with a path offset of 2
  // that is 2 + 6 + 1 = 9.
  len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + p.size() + 1);
  return true;
}

bool isLocalServer(std::string_view server) {
  return server == ".";
}

// This computer by its own name (the host name, or its first label).
bool isThisComputer(std::string_view server) {
  // One byte less than the zeroed buffer is offered, so even a cut host name ends in a NUL.
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0)
    return false;
  std::string_view host(buf);
  // With the host name "pc1.lan" both "PC1.LAN" and "PC1" match. Without a dot find gives npos and
  // substr keeps the whole name.
  return automation::equalsIgnoreCase(host, server) ||
         automation::equalsIgnoreCase(host.substr(0, host.find('.')), server);
}

// Resolves host:port texts to socket addresses (numeric service, datagram sockets).
std::vector<std::vector<unsigned char>> resolve(const std::string& host, uint16_t port) {
  // Stays empty when the host does not resolve. ListenToPeers takes that as a failure for its own
  // listening address, while an unresolved peer is merely left out.
  std::vector<std::vector<unsigned char>> out;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* res = nullptr;
  std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0)
    return out;
  for (addrinfo* ai = res; ai; ai = ai->ai_next) {
    auto* p = reinterpret_cast<unsigned char*>(ai->ai_addr);
    // The bytes are copied because freeaddrinfo releases the whole list below.
    out.emplace_back(p, p + ai->ai_addrlen);
  }
  ::freeaddrinfo(res);
  return out;
}

// The bare IP address of a socket address (IPv4-mapped IPv6 addresses as IPv4).
std::vector<unsigned char> ipOf(const sockaddr* sa) {
  // The port is left out on purpose of the comparison in readUdp: Messenger sends from unbound
  // sockets, so the source port is whatever the kernel picked.
  if (sa->sa_family == AF_INET) {
    auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    auto* p = reinterpret_cast<const unsigned char*>(&in->sin_addr);
    return {p, p + 4};
  }
  if (sa->sa_family == AF_INET6) {
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    auto* p = reinterpret_cast<const unsigned char*>(&in6->sin6_addr);
    // An IPv6 socket may report an IPv4 sender as ::ffff:10.0.0.7. Its last four bytes, 10 0 0 7,
    // then equal the address of a peer listed as 10.0.0.7.
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr))
      return {p + 12, p + 16};
    return {p, p + 16};
  }
  return {};
}

uint16_t parsePort(std::string_view text, std::string_view what) {
  // At most five digits keeps the value at 99999 or below, so the sum cannot overflow before the
  // range check.
  if (text.empty() || text.size() > 5)
    throw std::invalid_argument("bad port for " + std::string(what));
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      throw std::invalid_argument("bad port for " + std::string(what));
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535)
    throw std::invalid_argument("bad port for " + std::string(what));
  return static_cast<uint16_t>(value);
}

// The first NUL ends the slot name, which is how readUdp splits the datagram. The name has none of
// its own, since AssignTo has passed it through socketName; the text may contain more.
std::string datagramFor(std::string_view slot, std::string_view text) {
  std::string d(slot);
  d.push_back('\0');
  d.append(text);
  return d;
}

} // namespace

fs::path slotFolder() {
  // An unset or empty variable falls through to the usual places. Missing parents of the named
  // folder are created here, but only the folder itself has to be private.
  if (const char* dir = std::getenv("KESTRION_MAILSLOT_DIR"); dir && *dir) {
    fs::path folder(dir);
    if (folder.has_parent_path())
      fs::create_directories(folder.parent_path());
    ensurePrivateFolder(folder);
    return folder;
  }
  fs::path base;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run && fs::is_directory(run)) {
    base = fs::path(run) / "kestrion";
  } else {
    // The user id in the name keeps users apart in the shared /tmp.
    base = fs::path("/tmp") / ("kestrion-" + std::to_string(::geteuid()));
  }
  // Outer folder first, since mkdir makes one level at a time and each level is checked.
  ensurePrivateFolder(base);
  ensurePrivateFolder(base / "mailslot");
  return base / "mailslot";
}

std::string socketName(std::string_view slot) {
  std::string out;
  std::string part;
  // Ends one part of the name: the part is checked whole before it joins the result, so "..",
  // which would climb out of the folder, is refused while "a..b" passes.
  auto flush = [&](bool last) {
    if (part.empty() || part == "." || part == "..")
      throw std::invalid_argument("invalid mailslot name '" + std::string(slot) + "'");
    out += part;
    if (!last)
      out += '/';
    part.clear();
  };
  for (char c : slot) {
    // A "/" would add a path level that the checks on parts do not see, and a NUL would end the
    // path early in the system calls.
    if (c == '/' || c == '\0')
      throw std::invalid_argument("invalid mailslot name '" + std::string(slot) + "'");
    if (c == '\\') {
      flush(false);
      continue;
    }
    // Only A to Z are folded, whatever the locale; other bytes, such as those of UTF-8 letters,
    // stay as they are.
    part += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  // The last part has no separator after it, so it is checked here. This also refuses an empty
  // name and one that ends in a backslash.
  flush(true);
  return out;
}

PeerConfig PeerConfig::load(const fs::path& registryIni) {
  PeerConfig config;
  automation::IniFile ini = automation::IniFile::load(registryIni);
  // Read before the peers, because a peer without a port of its own takes this one.
  if (auto port = ini.get("MailSlot", "Port"))
    config.port = parsePort(*port, "MailSlot");
  if (auto listen = ini.get("MailSlot", "ListenAddress"); listen && !listen->empty())
    config.listenAddress = *listen;
  if (const auto* section = ini.section("MailSlotPeers")) {
    for (const auto& e : section->entries) {
      Peer peer{e.name, e.value, config.port};
      std::string& h = peer.host;
      // "[::1]:47300" has its bracket at 4: the rest is ":47300", which gives the port, and the
      // three characters from 1 give the host "::1".
      if (!h.empty() && h.front() == '[') {
        auto close = h.find(']');
        if (close == std::string::npos)
          throw std::invalid_argument("bad peer " + e.name);
        std::string rest = h.substr(close + 1);
        if (!rest.empty()) {
          if (rest.front() != ':')
            throw std::invalid_argument("bad peer " + e.name);
          peer.port = parsePort(std::string_view(rest).substr(1), e.name);
        }
        h = h.substr(1, close - 1);
      } else if (auto colon = h.rfind(':'); colon != std::string::npos && h.find(':') == colon) {
        // Reached only with a single colon; a bare IPv6 address such as "fe80::1" has several and
        // stays whole. For "pc8.lan:47200" the colon is at 7, the port is read from 8 on, and only
        // then is the host cut to 7 characters.
        peer.port = parsePort(std::string_view(h).substr(colon + 1), e.name);
        h.resize(colon);
      }
      // Catches what is left empty after the split, such as ":47100" or "[]".
      if (peer.computer.empty() || peer.host.empty())
        throw std::invalid_argument("bad peer " + e.name);
      config.peers.push_back(std::move(peer));
    }
  }
  return config;
}

PeerConfig PeerConfig::fromInstallation() {
  return load(automation::productHome() / "Data" / "Registry.ini");
}

// The first peer whose name matches without regard to case, or nullptr. The pointer leads into
// peers, so it holds only while this configuration lives and its list is unchanged.
const Peer* PeerConfig::find(std::string_view computer) const {
  for (const auto& p : peers)
    if (automation::equalsIgnoreCase(p.computer, computer))
      return &p;
  return nullptr;
}

// ---- Messenger ----

Messenger::Messenger(std::optional<PeerConfig> config) : config_(std::move(config)) {}

Messenger::~Messenger() {
  Terminate();
}

void Messenger::Terminate() {
  closeFd(localFd_);
  closeFd(udp4_);
  closeFd(udp6_);
  remotes_.clear();
  localConnected_ = false;
  localPath_.clear();
  slot_.clear();
  // While AssignTo is failing open_ is still false, so the path survives for the error text and
  // for Path().
  if (open_)
    path_.clear();
  open_ = false;
}

void Messenger::AssignTo(std::string_view server, std::string_view slot) {
  // The former assignment goes first, so after a failure nothing is assigned and Post raises EBADF
  // instead of writing to the old slot.
  Terminate();
  RC = 0;
  path_ = "\\\\" + std::string(server) + "\\MailSlot\\" + std::string(slot);
  // The code is passed by value, so the close calls in Terminate cannot change the errno that is
  // reported.
  auto fail = [&](int code) {
    RC = code;
    Terminate();
    throw KsError(automation::err::MailSlot, "MailSlot.Create",
                  "Error creating mailslot '" + path_ + "'. RC: " + std::to_string(RC));
  };
  try {
    std::string name = socketName(slot);
    fs::path socketPath = slotFolder() / name;
    sockaddr_un addr{};
    socklen_t len = 0;
    if (!makeUnixAddress(socketPath, addr, len))
      fail(ENAMETOOLONG);
    localFd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (localFd_ < 0)
      fail(errno);
    if (isLocalServer(server)) {
      // Only an existing slot that someone reads can be opened, as with a local mailslot.
      if (::connect(localFd_, reinterpret_cast<sockaddr*>(&addr), len) != 0)
        fail(errno);
      localConnected_ = true;
    } else {
      // Kept for "*" and for this computer's own name; the branches for other names clear it
      // again.
      localPath_ = socketPath.native();
      // The targets point into this local copy, so it has to outlive the loop that resolves them.
      // remotes_ keeps address bytes of its own.
      PeerConfig config = config_ ? *config_ : PeerConfig::fromInstallation();
      std::vector<const Peer*> targets;
      if (server == "*") {
        for (const auto& p : config.peers)
          targets.push_back(&p);
      } else if (isThisComputer(server)) {
        // Reached like "*" reaches this computer: without a connection.
      } else if (const Peer* p = config.find(server)) {
        targets.push_back(p);
        localPath_.clear(); // a named computer is not this one unless listed as a peer
      } else {
        // An unknown name leaves neither a local path nor remotes: the assignment succeeds and
        // Post sends nothing.
        localPath_.clear();
      }
      // Names are resolved once, here, so Post does no lookup and a changed address is picked up
      // by the next AssignTo. A host with two addresses adds two remotes.
      for (const Peer* p : targets)
        for (auto& a : resolve(p->host, p->port))
          remotes_.push_back(std::move(a));
      // Sent as the caller wrote it; the receiver folds the case in readUdp.
      slot_ = std::string(slot);
    }
    open_ = true;
  } catch (const KsError&) {
    // A KsError from fail has already set RC and closed the sockets.
    throw;
  } catch (const std::system_error& e) {
    fail(e.code().value());
  } catch (const std::invalid_argument&) {
    // Both a refused slot name and an unreadable peer entry arrive here.
    fail(EINVAL);
  }
}

void Messenger::Post(std::string_view text) {
  RC = 0;
  // Unlike the one in AssignTo this does not call Terminate, so the slot stays assigned and a
  // later Post can try again.
  auto fail = [&](int code) {
    RC = code;
    throw KsError(automation::err::MailSlot, "MailSlot.Write",
                  "Error writing to mailslot '" + path_ + "'. RC: " + std::to_string(RC));
  };
  if (!open_)
    fail(EBADF);
  if (localConnected_) {
    // A reader that is behind with a full queue gives an error at once instead of blocking the
    // caller. An empty text is a message too: send then returns 0, which is no failure.
    if (::send(localFd_, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0)
      fail(errno);
    return;
  }
  // Connectionless delivery: a computer or slot that does not listen is not an error.
  if (!localPath_.empty()) {
    // The local datagram is the bare text, since the socket's path already names the slot; only
    // the UDP form carries the name.
    sockaddr_un addr{};
    socklen_t len = 0;
    if (makeUnixAddress(localPath_, addr, len))
      (void)::sendto(localFd_, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                     reinterpret_cast<sockaddr*>(&addr), len);
  }
  if (remotes_.empty())
    return;
  std::string datagram = datagramFor(slot_, text);
  for (const auto& raw : remotes_) {
    auto* sa = reinterpret_cast<const sockaddr*>(raw.data());
    // A reference, so the socket opened at the first send of its address family is kept for later
    // posts until Terminate.
    int& fd = sa->sa_family == AF_INET6 ? udp6_ : udp4_;
    if (fd < 0)
      fd = ::socket(sa->sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
      fail(errno);
    (void)::sendto(fd, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL, sa,
                   static_cast<socklen_t>(raw.size()));
  }
}

// ---- MailSlot ----

MailSlot::~MailSlot() {
  Destroy();
}

std::string MailSlot::Path() const {
  return "\\\\.\\MailSlot\\" + name_;
}

void MailSlot::Destroy() {
  // socketPath_ is set only after a successful bind, so a Create that was refused never removes
  // the owner's socket. The unlink comes while the lock is still held; after its release a new
  // owner could have bound the same path.
  if (fd_ >= 0 && !socketPath_.empty())
    ::unlink(socketPath_.c_str());
  closeFd(fd_);
  closeFd(udpFd_);
  closeFd(lockFd_); // releases the ownership lock; the lock file stays for the next owner
  peerAddrs_.clear();
  socketPath_.clear();
  signalled_ = false;
}

void MailSlot::Create(std::string_view name) {
  ErrCode = 0;
  // Releases this object's own lock and socket first; creating the same slot again would otherwise
  // be refused as in use.
  Destroy();
  name_ = std::string(name);
  auto fail = [&](int code) {
    closeFd(fd_);
    closeFd(lockFd_);
    socketPath_.clear();
    ErrCode = code;
    throw KsError(automation::err::MailSlot, "MailSlot.Create",
                  "Cannot create mailslot '" + Path() + "'. RC:  " + std::to_string(ErrCode));
  };
  try {
    std::string rel = socketName(name);
    fs::path folder = slotFolder();
    fs::path path = folder;
    // Parent folders of the socket ("strandel/") are private too.
    auto pos = rel.find('/');
    // For "strandel/log/pc7" the slashes at 8 and 12 give "strandel" and then "strandel/log". The
    // last part is the socket itself and gets no folder.
    while (pos != std::string::npos) {
      ensurePrivateFolder(folder / rel.substr(0, pos));
      pos = rel.find('/', pos + 1);
    }
    path /= rel;
    sockaddr_un addr{};
    socklen_t len = 0;
    if (!makeUnixAddress(path, addr, len))
      fail(ENAMETOOLONG);

    // The lock decides ownership among our processes; it dies with its owner.
    std::string lockPath = path.native() + ".lock";
    // O_CLOEXEC matters for the lock: it belongs to the open file, so a program started from here
    // would otherwise keep holding it after this process has ended.
    lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0)
      fail(errno);
    // Does not wait for the owner. A held lock is reported as EADDRINUSE, the same code as for a
    // socket in use.
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0)
      fail(errno == EWOULDBLOCK ? EADDRINUSE : errno);

    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
      fail(errno);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
      if (errno != EADDRINUSE)
        fail(errno);
      // A socket is there: if nothing answers it is left from a crashed owner.
      struct stat st {};
      // Anything that is not a socket is left in place and the slot is refused.
      if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
        fail(EADDRINUSE);
      // A socket of its own for the probe, since connecting fd_ would tie it to one peer. A
      // successful connect shows a program that bound the path without taking the lock.
      int probe = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      if (probe < 0)
        fail(errno);
      bool alive = ::connect(probe, reinterpret_cast<sockaddr*>(&addr), len) == 0;
      ::close(probe);
      if (alive)
        fail(EADDRINUSE);
      ::unlink(path.c_str());
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0)
        fail(errno);
    }
    // From here on the socket file is ours, and Destroy removes it.
    socketPath_ = path;
    // Datagrams that came before the socket signalled are found by the first read.
    signalled_ = true;
    emptyAt_ = UINT64_MAX;
    signalArrivals(fd_);
  } catch (const KsError&) {
    throw;
  } catch (const std::system_error& e) {
    fail(e.code().value());
  } catch (const std::invalid_argument&) {
    fail(EINVAL);
  }
}

// A single socket without signals turns the shortcut off for the whole slot, and ReadSlot then
// asks the sockets at each call.
void MailSlot::signalArrivals(int fd) {
  if (!SignalArrivals(fd))
    signalled_ = false;
}

void MailSlot::ReadSlot(std::string& message, bool& found) {
  ErrCode = 0;
  found = false;
  // Nothing has arrived since a read found the slot empty: no need to look. The count is taken
  // before the sockets are read, so a datagram that comes during the read is looked for next time.
  const uint64_t arrivals = ArrivalCount();
  if (signalled_ && arrivals == emptyAt_)
    return;
  if (fd_ >= 0) {
    // With no buffer, MSG_PEEK | MSG_TRUNC returns the datagram's full length and leaves it
    // queued, so the second recv gets a buffer that fits. A size of 0 is an empty message, not an
    // empty slot.
    ssize_t size = ::recv(fd_, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (size >= 0) {
      std::string buffer(static_cast<size_t>(size), '\0');
      ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (got < 0) {
        ErrCode = errno;
        throw KsError(automation::err::MailSlot, "MailSlot.ReadSlot",
                      "Error reading from mailslot. RC: " + std::to_string(ErrCode));
      }
      buffer.resize(static_cast<size_t>(got));
      message = std::move(buffer);
      // emptyAt_ is left alone: more datagrams may wait behind the same arrival count, so the next
      // read has to look again.
      found = true;
      return;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      ErrCode = errno;
      throw KsError(automation::err::MailSlot, "MailSlot.ReadSlot",
                    "Error reading from mailslot. RC: " + std::to_string(ErrCode));
    }
  }
  if (udpFd_ >= 0 && readUdp(message))
    found = true;
  // If the count was 7 before the reads and a datagram makes it 8 meanwhile, 8 differs from the 7
  // kept here and the next read looks.
  if (!found)
    emptyAt_ = arrivals;
}

bool MailSlot::readUdp(std::string& message) {
  // Cannot raise here, as Create passed the same name through socketName before it opened a
  // socket.
  std::string want = socketName(name_);
  for (;;) {
    ssize_t size = ::recv(udpFd_, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (size < 0)
      return false;
    std::string buffer(static_cast<size_t>(size), '\0');
    sockaddr_storage from{};
    socklen_t fromLen = sizeof from;
    // This takes the datagram off the queue, so each continue below drops it for good and goes on
    // to the next one; an unwanted datagram does not hide a good one behind it.
    ssize_t got = ::recvfrom(udpFd_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                             reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (got < 0)
      return false;
    buffer.resize(static_cast<size_t>(got));
    // Only the listed peers may send, and only to this slot.
    auto ip = ipOf(reinterpret_cast<sockaddr*>(&from));
    bool known = false;
    for (const auto& a : peerAddrs_)
      known = known || a == ip;
    if (!known)
      continue;
    auto nul = buffer.find('\0');
    if (nul == std::string::npos)
      continue;
    std::string slot;
    try {
      slot = socketName(buffer.substr(0, nul));
    } catch (const std::invalid_argument&) {
      // A malformed name costs only its own datagram, not the whole read.
      continue;
    }
    if (slot != want)
      continue;
    // May be empty, and keeps further NUL bytes.
    message = buffer.substr(nul + 1);
    return true;
  }
}

void MailSlot::ListenToPeers(const PeerConfig& config) {
  closeFd(udpFd_);
  peerAddrs_.clear();
  // Needs a slot that Create has opened, and has to be called again after another Create, since
  // Destroy closes the UDP socket too.
  if (config.peers.empty() || fd_ < 0)
    return;
  // Only the UDP side is undone; the local socket goes on receiving.
  auto fail = [&](int code) {
    closeFd(udpFd_);
    peerAddrs_.clear();
    ErrCode = code;
    throw KsError(automation::err::MailSlot, "MailSlot.Create",
                  "Cannot listen for mailslot '" + Path() + "' on UDP port " +
                      std::to_string(config.port) + ". RC:  " + std::to_string(ErrCode));
  };
  auto listen = resolve(config.listenAddress, config.port);
  if (listen.empty())
    fail(EADDRNOTAVAIL);
  auto* sa = reinterpret_cast<const sockaddr*>(listen.front().data());
  udpFd_ = ::socket(sa->sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (udpFd_ < 0)
    fail(errno);
  if (::bind(udpFd_, sa, static_cast<socklen_t>(listen.front().size())) != 0)
    fail(errno);
  // A datagram may have come between the bind and the start of signalling. Forgetting the last
  // empty count makes the next read look for it.
  emptyAt_ = UINT64_MAX;
  signalArrivals(udpFd_);
  // Resolved once: a peer whose address changes is recognised only after another call.
  for (const auto& p : config.peers)
    for (const auto& a : resolve(p.host, p.port))
      peerAddrs_.push_back(ipOf(reinterpret_cast<const sockaddr*>(a.data())));
}

// Asks the socket rather than the configuration, so a configured port of 0 gives the port the
// kernel chose.
uint16_t MailSlot::peerPort() const {
  if (udpFd_ < 0)
    return 0;
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(udpFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return 0;
  if (addr.ss_family == AF_INET)
    return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
}

} // namespace platform::mailslot
