// XML helpers over pugixml: loading with the parser's reason and line, XPath literals built from
// outside text, and saving through a temporary file.
#pragma once

#include <pugixml.hpp>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::xml {

class XmlError : public std::runtime_error {
public:
  XmlError(std::string message, int line) : std::runtime_error(std::move(message)), line_(line) {}
  int line() const { return line_; }

private:
  int line_;
};

struct LoadResult {
  bool ok = false;
  std::string reason; // the parser's description, "" when ok
  int line = 0;       // 1-based line of the failure, 0 when ok or unknown
  explicit operator bool() const { return ok; }
};

// Parse options: the default keeps comments, the declaration and the document type, so a document
// saved again reads the same.
constexpr unsigned kParseOptions =
    pugi::parse_default | pugi::parse_declaration | pugi::parse_doctype | pugi::parse_comments;

LoadResult loadFile(pugi::xml_document& doc, const std::filesystem::path& path,
                    unsigned options = kParseOptions);
LoadResult loadText(pugi::xml_document& doc, std::string_view text, unsigned options = kParseOptions);
// As loadFile, raising XmlError "<file>: <reason> (line N)" on failure.
void loadFileOrThrow(pugi::xml_document& doc, const std::filesystem::path& path,
                     unsigned options = kParseOptions);

// Writes the document as pugixml formats it (tab indentation, UTF-8), through a temporary file
// renamed over the target, so a failed write never leaves half a file.
void saveFile(const pugi::xml_document& doc, const std::filesystem::path& path,
              unsigned flags = pugi::format_default);
std::string toText(const pugi::xml_node& node, unsigned flags = pugi::format_default);

// An XPath string literal holding exactly the text: 'x', "x", or concat('a', "'", 'b') when the
// text holds both quote kinds.
std::string xpathLiteral(std::string_view text);

// Whether the text is UTF-8 made only of characters that XML 1.0 allows.
bool isXmlText(std::string_view text);
// Whether the text is an XML name (ASCII letters, digits, "_", "-", ".", ":" and any non-ASCII
// character; not starting with a digit, "-" or ".").
bool isXmlName(std::string_view name);

} // namespace platform::xml
