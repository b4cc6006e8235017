// XML helpers.
#include "platform/xml/Xml.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace platform::xml {

namespace {
int lineOf(std::string_view text, ptrdiff_t offset) {
  if (offset < 0) return 0;
  int line = 1;
  for (ptrdiff_t i = 0; i < offset && i < static_cast<ptrdiff_t>(text.size()); ++i)
    if (text[static_cast<size_t>(i)] == '\n') ++line;
  return line;
}
} // namespace

LoadResult loadText(pugi::xml_document& doc, std::string_view text, unsigned options) {
  pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size(), options);
  LoadResult out;
  out.ok = static_cast<bool>(r);
  if (!out.ok) {
    out.reason = r.description();
    out.line = lineOf(text, r.offset);
  }
  return out;
}

LoadResult loadFile(pugi::xml_document& doc, const std::filesystem::path& path, unsigned options) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return LoadResult{false, "File was not found", 0};
  std::ostringstream ss;
  ss << in.rdbuf();
  return loadText(doc, ss.str(), options);
}

void loadFileOrThrow(pugi::xml_document& doc, const std::filesystem::path& path, unsigned options) {
  LoadResult r = loadFile(doc, path, options);
  if (!r) {
    std::string msg = path.string() + ": " + r.reason;
    if (r.line) msg += " (line " + std::to_string(r.line) + ")";
    throw XmlError(msg, r.line);
  }
}

void saveFile(const pugi::xml_document& doc, const std::filesystem::path& path, unsigned flags) {
  std::filesystem::path tmp = path;
  // The temporary file stands beside the target, which keeps the rename within one folder, and the
  // process id keeps two processes from sharing a name.
  tmp += ".tmp" + std::to_string(::getpid());
  if (!doc.save_file(tmp.c_str(), "\t", flags, pugi::encoding_utf8)) {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing in place of the XmlError below.
    std::filesystem::remove(tmp, ec);
    throw XmlError("Cannot write " + path.string(), 0);
  }
  std::filesystem::rename(tmp, path);
}

std::string toText(const pugi::xml_node& node, unsigned flags) {
  std::ostringstream ss;
  node.print(ss, "\t", flags);
  return ss.str();
}

std::string xpathLiteral(std::string_view input) {
  // The XPath is handed on as a C string, so a NUL byte would end it inside the literal. No XML
  // text holds NUL (nor U+FFFF): it stands as U+FFFF, and the literal still matches nothing.
  std::string replaced;
  std::string_view text = input;
  if (input.find('\0') != std::string_view::npos) {
    for (char c : input)
      replaced += c == '\0' ? std::string_view("\xEF\xBF\xBF") : std::string_view(&c, 1);
    text = replaced;
  }
  if (text.find('\'') == std::string_view::npos) return "'" + std::string(text) + "'";
  if (text.find('"') == std::string_view::npos) return "\"" + std::string(text) + "\"";
  // Here the text holds both quote kinds, so at least two arguments come out, as XPath's concat
  // requires. Runs between apostrophes go in single quotes, and each apostrophe goes in double
  // quotes as an argument of its own.
  std::string out = "concat(";
  size_t pos = 0;
  bool first = true;
  while (pos < text.size()) {
    size_t q = text.find('\'', pos);
    std::string_view part = text.substr(pos, q == std::string_view::npos ? text.npos : q - pos);
    // A leading or doubled apostrophe leaves an empty run, which adds no argument: ''" becomes
    // concat("'", "'", '"').
    if (!part.empty()) {
      out += (first ? "" : ", ") + std::string("'") + std::string(part) + "'";
      first = false;
    }
    if (q == std::string_view::npos) break;
    out += (first ? "" : ", ") + std::string("\"'\"");
    first = false;
    pos = q + 1;
  }
  out += ")";
  return out;
}

bool isXmlText(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
        return false;
      ++i;
      continue;
    }
    // The lead byte fixes the sequence length. A stray continuation byte, or a lead of 0xF8 and
    // above, gives 0 and is refused.
    int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > s.size())
      return false;
    // Keeps the payload bits of the lead byte; each continuation byte then adds six. For C3 A9
    // this is 3, then (3 << 6) | 0x29 = 0xE9.
    uint32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (int k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80)
        return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses overlong forms, surrogates and the two noncharacters. C0 80 decodes to 0 in two
    // bytes and fails the first test; ED A0 80 decodes to 0xD800 and fails as a surrogate.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
      return false;
    i += len;
  }
  return true;
}

bool isXmlName(std::string_view name) {
  if (name.empty())
    return false;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    bool start =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
    bool rest = start || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!(i == 0 ? start : rest))
      return false;
  }
  // The loop lets through any byte from 0x80 up, so whether those bytes form valid UTF-8 is
  // settled here.
  return isXmlText(name);
}

} // namespace platform::xml
