#include "platform/mailslot/FolderWatch.h"
#include "platform/mailslot/Arrivals.h"

#include <cerrno>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace platform::mailslot {

namespace {

// File systems whose every change passes through this machine's kernel, so a watch sees it.
bool locallyChanged(const struct statfs& info) {
  switch (static_cast<unsigned long>(info.f_type)) {
  case 0xEF53UL:     // ext2, ext3, ext4
  case 0x58465342UL: // xfs
  case 0x9123683EUL: // btrfs
  case 0x01021994UL: // tmpfs
  case 0x794C7630UL: // overlay
  case 0xF2F52010UL: // f2fs
  case 0x2FC12FC1UL: // zfs
  case 0x3153464AUL: // jfs
  case 0x52654973UL: // reiserfs
    return true;
  default:
    return false;
  }
}

} // namespace

FolderWatch::~FolderWatch() {
  unwatch();
  if (fd_ >= 0)
    ::close(fd_);
}

void FolderWatch::unwatch() {
  if (fd_ >= 0 && wd_ >= 0)
    ::inotify_rm_watch(fd_, wd_);
  wd_ = -1;
}

void FolderWatch::watch(const std::string& folder) {
  unwatch();
  folder_ = folder;
  known_ = true;
  absent_ = false;
  retry_ = false;
  struct statfs info {};
  if (::statfs(folder.c_str(), &info) != 0) {
    retry_ = true; // not there yet: watched once it is
    return;
  }
  if (!locallyChanged(info))
    return;
  if (fd_ < 0) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0)
      return;
    if (!SignalArrivals(fd_)) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
  drain(); // what a former folder left behind
  wd_ = ::inotify_add_watch(fd_, folder.c_str(),
                            IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
  retry_ = wd_ < 0 && (errno == ENOENT || errno == ENOTDIR);
}

bool FolderWatch::drain() {
  bool kept = true;
  alignas(struct inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got <= 0) {
      if (got < 0 && errno == EINTR)
        continue;
      return kept;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      if (event->wd == wd_ && (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)))
        kept = false;
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
    }
  }
}

bool FolderWatch::Exists(const std::string& folder, const std::string& name) {
  if (!known_ || folder != folder_ || retry_)
    watch(folder);
  if (wd_ >= 0) {
    // Nothing has changed in the folder since a look found no file.
    if (absent_ && ArrivalCount() == seen_)
      return false;
    // The count is taken before the look, so a change during it is looked for next time.
    seen_ = ArrivalCount();
    if (!drain()) {
      // The folder went away or moved: the path is watched afresh at the next call.
      unwatch();
      known_ = false;
    }
  }
  ++looks_;
  struct stat info {};
  const std::string path = folder + "/" + name;
  absent_ = ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode);
  return !absent_;
}

} // namespace platform::mailslot
