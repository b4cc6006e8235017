// The source reader and copier.
#include "suite/components/workspace/SourceCopier.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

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
  std::string bytes = ReadSource(original);
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  // A short name of its own in the target's folder: the rename stays on one file system, and a
  // target name near the file system's limit still leaves room for it.
  std::string name = (to.parent_path() / ".copy-XXXXXX").string();
  int fd = ::mkstemp(name.data());
  if (fd < 0)
    throw KsError(kSourceError, "KSStandard.CopySource",
                  "Cannot write source copy " + to.string() + ": " + std::strerror(errno));
  mode_t mask = ::umask(0);
  ::umask(mask);
  bool written = ::fchmod(fd, 0666 & ~mask) == 0;
  for (size_t done = 0; written && done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    written = n > 0;
    if (written)
      done += static_cast<size_t>(n);
  }
  written = ::close(fd) == 0 && written;
  if (!written) {
    fs::remove(name, ec);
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
