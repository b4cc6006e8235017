// The source reader and copier.
#include "suite/components/workspace/SourceCopier.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace suite::components {

using namespace platform::automation;
namespace fs = std::filesystem;

namespace {
constexpr int32_t kSourceError = static_cast<int32_t>(0x80040010);

bool isInside(const fs::path& path, const fs::path& folder) {
  fs::path p = path.lexically_normal();
  fs::path f = folder.lexically_normal();
  auto [fi, pi] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
  // a trailing separator of the folder leaves one empty element
  return fi == f.end() || (std::next(fi) == f.end() && fi->empty());
}
// ".copy-" and six random letters or digits: the name of a temporary copy.
std::string temporaryLeaf() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static thread_local std::mt19937_64 random{std::random_device{}()};
  std::string leaf = ".copy-";
  uint64_t bits = random();
  for (int i = 0; i < 6; ++i, bits /= 62)
    leaf += kLetters[bits % 62];
  return leaf;
}

// Creates a temporary copy's name in the folder, exclusively; -1 with errno when no such file
// can be made.
int createTemporary(const fs::path& folder, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = (folder / temporaryLeaf()).string();
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  errno = EEXIST;
  return -1;
}

} // namespace

std::string SourceCopier::ReadSource(const fs::path& original) {
  // Only a regular file is a source: a FIFO or a device would block the job or never end.
  std::error_code ec;
  std::ifstream in;
  if (fs::is_regular_file(original, ec))
    in.open(original, std::ios::binary);
  if (!in.is_open())
    throw KsError(kSourceError, "KSStandard.ReadSource",
                  "Cannot read source file " + original.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

namespace {

// The copy's folder inside the workspace (a relative target is taken below workspaceDir); a
// target outside it is refused.
fs::path copyTarget(const fs::path& target, const fs::path& workspaceDir) {
  fs::path to = target;
  if (!workspaceDir.empty()) {
    if (to.is_relative())
      to = workspaceDir / to;
    if (!isInside(to, workspaceDir) || to.lexically_normal() == workspaceDir.lexically_normal())
      throw KsError(kSourceError, "KSStandard.CopySource",
                    "Source copy " + target.string() + " lies outside the workspace folder");
  }
  return to;
}

// The original opened for reading with its size. Only a regular file is a source, as for
// ReadSource. It is opened without waiting, so that a FIFO in its place is refused rather than
// waited on.
int openOriginal(const fs::path& original, struct stat& info) {
  int in = ::open(original.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in >= 0 && (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode))) {
    ::close(in);
    in = -1;
  }
  if (in < 0)
    throw KsError(kSourceError, "KSStandard.ReadSource",
                  "Cannot read source file " + original.string());
  return in;
}

struct Closer {
  int fd;
  ~Closer() {
    if (fd >= 0)
      ::close(fd);
  }
};

// A command registers many files into few folders: each folder is made when it is first met,
// and again should it have gone since.
void makeFolderOnce(const fs::path& folder) {
  static thread_local std::string madeFolder;
  if (folder.native() != madeFolder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    madeFolder = folder.native();
  }
}

enum class Written { Whole, ReadFailed, WriteFailed };

// Writes the bytes of in (of the size info gives) into out.
Written writeCopy(int in, const struct stat& info, int out) {
  bool written = true;
  bool readFailed = false;
  // The kernel copies the bytes; where it cannot (another file system type, a file whose size
  // it does not know), a plain buffer does.
  bool plain = false;
  for (off_t done = 0; written && !plain;) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && done == 0 &&
        (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
         errno == EBADF || errno == EPERM))
      plain = true;
    else if (n == 0 && done == 0 && info.st_size > 0)
      plain = true; // a file that does not tell its size through the kernel's copy
    else if (n < 0)
      written = false;
    else if (n == 0)
      break;
    else if ((done += n) == info.st_size)
      break; // the whole file as it was when it was opened
  }
  if (plain) {
    ::lseek(in, 0, SEEK_SET);
    ::ftruncate(out, 0);
    ::lseek(out, 0, SEEK_SET);
    std::vector<char> buffer(1 << 16);
    while (written) {
      ssize_t got = ::read(in, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR)
        continue;
      if (got <= 0) {
        readFailed = got < 0;
        break;
      }
      for (ssize_t put = 0; written && put < got;) {
        ssize_t n = ::write(out, buffer.data() + put, size_t(got - put));
        if (n < 0 && errno == EINTR)
          continue;
        written = n > 0;
        if (written)
          put += n;
      }
    }
  }
  return readFailed ? Written::ReadFailed : written ? Written::Whole : Written::WriteFailed;
}

[[noreturn]] void raiseCopyFailure(Written result, const fs::path& original, const fs::path& to) {
  if (result == Written::ReadFailed)
    throw KsError(kSourceError, "KSStandard.ReadSource",
                  "Cannot read source file " + original.string());
  throw KsError(kSourceError, "KSStandard.CopySource", "Cannot write source copy " + to.string());
}

} // namespace

fs::path SourceCopier::CopyToTemporary(const fs::path& original, const fs::path& target,
                                       const fs::path& workspaceDir,
                                       const fs::path& temporaryFolder) {
  fs::path to = copyTarget(target, workspaceDir);
  struct stat info {};
  Closer closeIn{openOriginal(original, info)};
  const fs::path folder = to.parent_path();
  makeFolderOnce(folder);
  // A short name of its own in the given folder (a small one costs the file system less than
  // the target's folder of many files), else in the target's folder: the rename stays on one
  // file system, and a target name near the file system's limit still leaves room for it. It is
  // made new (never an existing file or link) with the mode of any new file (the umask applies).
  std::string name;
  int fd = -1;
  if (!temporaryFolder.empty())
    fd = createTemporary(temporaryFolder, name);
  if (fd < 0)
    fd = createTemporary(folder, name);
  if (fd < 0 && errno == ENOENT) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    fd = createTemporary(folder, name);
  }
  if (fd < 0)
    throw KsError(kSourceError, "KSStandard.CopySource",
                  "Cannot write source copy " + to.string() + ": " + std::strerror(errno));
  Written result = writeCopy(closeIn.fd, info, fd);
  if (::close(fd) != 0 && result == Written::Whole)
    result = Written::WriteFailed;
  if (result != Written::Whole) {
    std::error_code ec;
    fs::remove(name, ec);
    raiseCopyFailure(result, original, to);
  }
  return name;
}

int SourceCopier::CopyToUnnamed(const fs::path& original, const fs::path& target,
                                const fs::path& workspaceDir, bool makeFolders,
                                struct stat* originalInfo) {
  fs::path to = copyTarget(target, workspaceDir);
  struct stat info {};
  Closer closeIn{openOriginal(original, info)};
  if (originalInfo)
    *originalInfo = info;
  const fs::path folder = to.parent_path();
  if (makeFolders)
    makeFolderOnce(folder);
  // With the mode of any new file (the umask applies), as a named one would have.
  int fd = ::open(folder.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
  if (fd < 0 && errno == ENOENT && makeFolders) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    fd = ::open(folder.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
  }
  if (fd < 0)
    return -1; // a file system without unnamed files, or a folder that cannot be written
  Written result = writeCopy(closeIn.fd, info, fd);
  if (result != Written::Whole) {
    ::close(fd);
    raiseCopyFailure(result, original, to);
  }
  return fd;
}

bool SourceCopier::LinkUnnamed(int fd, const fs::path& target) {
  // From the descriptor itself where the process may (it needs the privilege to open files by
  // their descriptors), else through the descriptor's entry in /proc, which needs none. A
  // process that was refused once goes through /proc from then on.
  static std::atomic<bool> fromDescriptor{true};
  if (fromDescriptor.load(std::memory_order_relaxed)) {
    if (::linkat(fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0)
      return true;
    if (errno != ENOENT && errno != EPERM && errno != EINVAL)
      return false;
    fromDescriptor.store(false, std::memory_order_relaxed);
  }
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

fs::path SourceCopier::LinkUnnamedBeside(int fd, const fs::path& target) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path name = target.parent_path() / temporaryLeaf();
    if (LinkUnnamed(fd, name))
      return name;
    if (errno != EEXIST)
      return {};
  }
  errno = EEXIST;
  return {};
}

void SourceCopier::CopySource(const fs::path& original, const fs::path& target,
                              const fs::path& workspaceDir) {
  fs::path tmp = CopyToTemporary(original, target, workspaceDir);
  fs::path to = target.is_relative() && !workspaceDir.empty() ? workspaceDir / target : target;
  std::error_code ec;
  fs::rename(tmp, to, ec);
  if (ec) {
    fs::remove(tmp, ec);
    throw KsError(kSourceError, "KSStandard.CopySource", "Cannot write source copy " + to.string());
  }
}

namespace {
fs::path workspaceFolderOf(const Variant& ws) {
  if (!ws.isObject() || !ws.object())
    return {};
  std::vector<Variant> kind{Variant(int32_t(4))};
  return ws.object()->invoke("GetTamselName", CallKind::Method, kind).toText();
}
} // namespace

Variant SourceCopier::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  static const MemberTable<SourceCopier> table =
      MemberTable<SourceCopier>()
          .method("ReadSource", 3, 3,
                  [](SourceCopier&, MemberTable<SourceCopier>::Args a) {
                    return Variant(ReadSource(a[2].toText()));
                  })
          .method("CopySource", 4, 4, [](SourceCopier&, MemberTable<SourceCopier>::Args a) {
            CopySource(a[2].toText(), a[3].toText(), workspaceFolderOf(a[0]));
            return Variant();
          });
  return table.invoke(*this, member, kind, args);
}

} // namespace suite::components
