// The source reader and copier.
#include "suite/components/workspace/SourceCopier.h"

#include <filesystem>
#include <fstream>
#include <sstream>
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
  std::ifstream in(original, std::ios::binary);
  if (!in || fs::is_directory(original))
    throw KsError(kSourceError, "KSStandard.ReadSource",
                  "Cannot read source file " + original.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void SourceCopier::CopySource(const fs::path& original, const fs::path& target,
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
  fs::path tmp = to;
  tmp += ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      fs::remove(tmp, ec);
      throw KsError(kSourceError, "KSStandard.CopySource",
                    "Cannot write source copy " + to.string());
    }
  }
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
