// ProjectFile: a settings file of sections (the workspace's .ksp file). Opening a file that does
// not exist gives an empty object, and Save creates it. Order is kept; lines end in CR LF.
#pragma once

#include "platform/automation/IniFile.h"

#include <filesystem>
#include <string>

namespace suite::services {

class ProjectFile {
public:
  class Section {
  public:
    void SetValue(std::string_view name, std::string_view value) { file_->ini_.set(name_, name, value); }
    std::string Value(std::string_view name) const { return file_->ini_.get(name_, name, ""); }

  private:
    friend class ProjectFile;
    Section(ProjectFile* file, std::string name) : file_(file), name_(std::move(name)) {}
    ProjectFile* file_;
    std::string name_;
  };

  void Open(const std::filesystem::path& path);
  Section GetSection(std::string_view name);
  void Save();
  const std::filesystem::path& Path() const { return path_; }
  const platform::automation::IniFile& Contents() const { return ini_; }

private:
  std::filesystem::path path_;
  platform::automation::IniFile ini_;
};

} // namespace suite::services
