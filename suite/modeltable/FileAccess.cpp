#include "suite/modeltable/FileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace suite::modeltable {

namespace {

std::atomic<unsigned> gTempCounter{0};

// Bytes 18 and 19 of an SQLite header are 2 when the file is in WAL mode.
bool isWalMode(const std::filesystem::path& path) {
  // Without blocking: a FIFO given as the file would wait for a writer for ever. Only a regular
  // file is looked into; the open that follows refuses the others.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  unsigned char header[20] = {};
  ssize_t n = ::pread(fd, header, sizeof header, 0);
  ::close(fd);
  return n == static_cast<ssize_t>(sizeof header) && header[18] == 2 && header[19] == 2;
}

} // namespace

platform::db::Database openForReading(const std::filesystem::path& path) {
  using platform::db::Database;
  std::error_code ec;
  std::filesystem::path wal = path;
  wal += "-wal";
  if (isWalMode(path) && !std::filesystem::exists(wal, ec))
    return Database(path, Database::Mode::Immutable);
  return Database(path, Database::Mode::ReadOnly);
}

std::filesystem::path siblingTempPath(const std::filesystem::path& target) {
  std::filesystem::path dir = target.parent_path();
  if (dir.empty())
    dir = ".";
  std::string name = ".";
  name += target.filename().string();
  name += ".tmp." + std::to_string(getpid()) + "." + std::to_string(gTempCounter++);
  return dir / name;
}

void keepModeAndOwner(const std::filesystem::path& target,
                      const std::filesystem::path& replacement) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0)
    return;
  // The owner first: changing it may clear the set-id bits that the mode then restores. A user
  // who may not give the file away still keeps its group where they belong to it.
  if (::chown(replacement.c_str(), st.st_uid, st.st_gid) != 0)
    (void)::chown(replacement.c_str(), static_cast<uid_t>(-1), st.st_gid);
  (void)::chmod(replacement.c_str(), st.st_mode & 07777);
}

void syncFile(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

} // namespace suite::modeltable
