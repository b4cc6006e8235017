// OptionsManager: the process's options documents by name. An OptionsDocument is an XML document
// loaded from a file, saved back to it, and paired with the template it was made from.
#pragma once

#include <pugixml.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace suite::services {

class OptionsDocument {
public:
  explicit OptionsDocument(std::filesystem::path file) : file_(std::move(file)) {}
  pugi::xml_document& Dom() { return dom_; }
  const std::filesystem::path& File() const { return file_; }
  // Writes the document to the file it was loaded from.
  void Save() const;
  void SetTemplatePath(std::filesystem::path path) { template_ = std::move(path); }
  const std::filesystem::path& TemplatePath() const { return template_; }

private:
  std::filesystem::path file_;
  std::filesystem::path template_;
  pugi::xml_document dom_;
};

class OptionsManager {
public:
  static OptionsManager& instance();

  // The document of the name; with a file, the file is loaded first under that name (replacing a
  // document of the same name). Raises std::runtime_error when the file cannot be read or parsed,
  // or when no file is given and no document has the name.
  std::shared_ptr<OptionsDocument> Document(std::string_view name,
                                            const std::filesystem::path& file = {});
  bool HasDocument(std::string_view name) const;
  void DropDocument(std::string_view name);
  // Adds to the existing file every element of the template that it lacks (matched by element
  // name and ID/NAME attribute), never changing a value that is there. Saves the file when it
  // changed; returns whether it did.
  static bool UpdateFromTemplate(const std::filesystem::path& existing,
                                 const std::filesystem::path& templ);

private:
  std::map<std::string, std::shared_ptr<OptionsDocument>> docs_; // folded names
};

} // namespace suite::services
