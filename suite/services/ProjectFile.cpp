// Settings files.
#include "suite/services/ProjectFile.h"

#include <stdexcept>

namespace suite::services {

void ProjectFile::Open(const std::filesystem::path& path) {
  path_ = path;
  ini_ = platform::automation::IniFile::load(path);
}

ProjectFile::Section ProjectFile::GetSection(std::string_view name) {
  // The section is created even if no value is ever set in it. The returned Section points back to
  // this object and must not outlive it.
  ini_.ensureSection(name);
  return Section(this, std::string(name));
}

void ProjectFile::Save() {
  // The path is empty until Open has set it.
  if (path_.empty()) throw std::runtime_error("ProjectFile: no file was opened");
  ini_.save(path_);
}

} // namespace suite::services
