// The source reader and copier.
#include "suite/components/workspace/SourceCopier.h"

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
// Creates ".copy-" and six random letters or digits in the folder, exclusively; -1 with errno
// when no such file can be made.
int createTemporary(const fs::path& folder, std::string& name) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static thread_local std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string leaf = ".copy-";
    uint64_t bits = random();
    for (int i = 0; i < 6; ++i, bits /= 62)
      leaf += kLetters[bits % 62];
    name = (folder / leaf).string();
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

fs::path SourceCopier::CopyToTemporary(const fs::path& original, const fs::path& target,
                                       const fs::path& workspaceDir) {
  fs::path to = target;
  if (!workspaceDir.empty()) {
    if (to.is_relative())
      to = workspaceDir / to;
    if (!isInside(to, workspaceDir) || to.lexically_normal() == workspaceDir.lexically_normal())
      throw KsError(kSourceError, "KSStandard.CopySource",
                    "Source copy " + target.string() + " lies outside the workspace folder");
  }
  // Only a regular file is a source, as for ReadSource. It is opened without waiting, so that a
  // FIFO in its place is refused rather than waited on.
  std::error_code ec;
  int in = ::open(original.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat info {};
  if (in >= 0 && (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode))) {
    ::close(in);
    in = -1;
  }
  if (in < 0)
    throw KsError(kSourceError, "KSStandard.ReadSource",
                  "Cannot read source file " + original.string());
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closeIn{in};
  // A command registers many files into few folders: each folder is made when it is first
  // met, and again should it have gone since.
  static thread_local std::string madeFolder;
  const fs::path folder = to.parent_path();
  if (folder.native() != madeFolder) {
    fs::create_directories(folder, ec);
    madeFolder = folder.native();
  }
  // A short name of its own in the target's folder: the rename stays on one file system, and a
  // target name near the file system's limit still leaves room for it. It is made new (never an
  // existing file or link) with the mode of any new file (the umask applies).
  std::string name;
  int fd = createTemporary(folder, name);
  if (fd < 0 && errno == ENOENT) {
    fs::create_directories(folder, ec);
    fd = createTemporary(folder, name);
  }
  if (fd < 0)
    throw KsError(kSourceError, "KSStandard.CopySource",
                  "Cannot write source copy " + to.string() + ": " + std::strerror(errno));
  bool written = true;
  bool readFailed = false;
  // The kernel copies the bytes; where it cannot (another file system type, a file whose size
  // it does not know), a plain buffer does.
  bool plain = false;
  for (off_t done = 0; written && !plain;) {
    ssize_t n = ::copy_file_range(in, nullptr, fd, nullptr, size_t(1) << 30, 0);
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
    ::ftruncate(fd, 0);
    ::lseek(fd, 0, SEEK_SET);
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
        ssize_t n = ::write(fd, buffer.data() + put, size_t(got - put));
        if (n < 0 && errno == EINTR)
          continue;
        written = n > 0;
        if (written)
          put += n;
      }
    }
  }
  written = ::close(fd) == 0 && written;
  if (!written || readFailed) {
    fs::remove(name, ec);
    if (readFailed)
      throw KsError(kSourceError, "KSStandard.ReadSource",
                    "Cannot read source file " + original.string());
    throw KsError(kSourceError, "KSStandard.CopySource", "Cannot write source copy " + to.string());
  }
  return name;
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
