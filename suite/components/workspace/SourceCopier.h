// Calbrosk.KSStandard: reads and copies source files for registration. ReadSource returns the
// file's bytes exactly as a faithful copy holds them, so comparing it with the workspace copy tells
// whether the source changed; CopySource writes that copy inside the workspace folder.
#pragma once

#include "platform/automation/Dispatch.h"

#include <filesystem>
#include <sys/stat.h>

namespace suite::components {

class SourceCopier : public platform::automation::Dispatch {
public:
  static constexpr const char* ProgId = "Calbrosk.KSStandard";

  // The whole file as bytes; raises KsError naming the file when it cannot be read or is not a
  // regular file.
  static std::string ReadSource(const std::filesystem::path& original);
  // Copies original to target (relative targets are taken below workspaceDir) through a temporary
  // file, making the folders it needs. A target outside the workspace folder is refused.
  static void CopySource(const std::filesystem::path& original, const std::filesystem::path& target,
                         const std::filesystem::path& workspaceDir);
  // The first half of CopySource: writes the copy under a short unique name in temporaryFolder
  // (when given and writable; else in target's folder) and returns that name; the caller renames
  // it to target or removes it.
  static std::filesystem::path CopyToTemporary(const std::filesystem::path& original,
                                               const std::filesystem::path& target,
                                               const std::filesystem::path& workspaceDir,
                                               const std::filesystem::path& temporaryFolder = {});

  // The same copy as an unnamed file of target's folder (a file system's temporary file, gone
  // with its last descriptor): returns the open descriptor, which the caller links into place
  // and closes, or -1 where the file system makes no such files (or, without makeFolders, where
  // the folder is not there). Raises as CopyToTemporary. originalInfo, when given, receives the
  // status of the original as it was copied.
  static int CopyToUnnamed(const std::filesystem::path& original,
                           const std::filesystem::path& target,
                           const std::filesystem::path& workspaceDir, bool makeFolders = true,
                           struct stat* originalInfo = nullptr);
  // Gives an unnamed copy the name target, never replacing a file: false with errno (EEXIST
  // where target exists).
  static bool LinkUnnamed(int fd, const std::filesystem::path& target);
  // Gives an unnamed copy a temporary name beside target, for a rename over it; empty with
  // errno when it cannot.
  static std::filesystem::path LinkUnnamedBeside(int fd, const std::filesystem::path& target);

  // ReadSource(KSWS, type, original), CopySource(KSWS, type, original, copy).
  platform::automation::Variant invoke(std::string_view member, platform::automation::CallKind kind,
                                       std::span<platform::automation::Variant> args) override;
  std::string typeName() const override { return "KSStandard"; }
};

} // namespace suite::components
