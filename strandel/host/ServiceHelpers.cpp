/*
 * Gathers version texts, the computer name and folder creation behind plain functions. The forms
 * without arguments fetch the texts and hand them to the forms that do the work.
 */
#include "strandel/host/ServiceHelpers.h"

#include "suite/services/FileServices.h"
#include "suite/services/ProductEnvironment.h"
#include "suite/services/StringUtility.h"
#include "suite/services/SystemInformation.h"

#include "KestrionVersion.h"

namespace strandel::host {

using suite::services::StringUtility;

std::string ProgramVersion() {
  return KESTRION_VERSION_TEXT;
}

std::string VersionCaption() {
  return VersionCaption(ProgramVersion());
}

std::string VersionCaption(std::string_view programVersion) {
  std::string head, tail;
  StringUtility::SplitLast(programVersion, ".", head, tail);
  return "Version " + head;
}

std::string CurrentBuildText() {
  return suite::services::ProductEnvironment::ValueByName("CurrentBuild");
}

bool CheckVersion() {
  return CheckVersion(ProgramVersion(), CurrentBuildText());
}

bool CheckVersion(std::string_view programVersion, std::string_view installedBuild) {
  std::string a, b, tail;
  StringUtility::SplitLast(programVersion, ".", a, tail);
  StringUtility::SplitLast(std::string(a), ".", a, tail);
  StringUtility::SplitLast(installedBuild, ".", b, tail);
  return a == b || a.empty();
}

std::string ComputerName() {
  return suite::services::SystemInformation::ComputerName();
}

void EnsureFileFolder(const std::string& filePath) {
  using suite::services::FileServices;
  std::string folder;
  FileServices::SplitPath(filePath, &folder);
  // A path without a folder part has nothing to create.
  if (!folder.empty() && !FileServices::FolderExists(folder))
    FileServices::CreateFolder(folder);
}

} // namespace strandel::host
