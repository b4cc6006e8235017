// IniFile: a settings file of [sections] with name=value entries. Section and entry order is kept,
// names compare without regard to case, and the file is written with CR LF. A missing file reads
// as an empty one; save() creates it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::automation {

class IniFile {
public:
  struct Entry {
    std::string name;
    std::string value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };

  IniFile() = default;
  // Reads the file; a file that does not exist gives an empty object. Raises on read errors.
  static IniFile load(const std::filesystem::path& path);
  static IniFile parse(std::string_view text);

  std::optional<std::string> get(std::string_view section, std::string_view name) const;
  std::string get(std::string_view section, std::string_view name, std::string_view fallback) const;
  void set(std::string_view section, std::string_view name, std::string_view value);
  bool removeSection(std::string_view section);
  const std::vector<Section>& sections() const { return sections_; }
  Section* section(std::string_view name);
  const Section* section(std::string_view name) const;
  Section& ensureSection(std::string_view name);

  std::string text() const;
  // Writes the file through a temporary and a rename, creating its folder when missing.
  void save(const std::filesystem::path& path) const;

private:
  std::vector<Section> sections_;
};

} // namespace platform::automation
