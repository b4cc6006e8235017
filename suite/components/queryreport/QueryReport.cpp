// The query report stand-in.
#include "suite/components/queryreport/QueryReport.h"

#include "platform/automation/KsError.h"
#include "platform/xml/Xml.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace suite::components {

using namespace platform::automation;

namespace {

// Collects records in memory against a record format and writes them as one HTML, text or RTF
// file. BeginReport must come first: it sets the columns and drops earlier rows. A record is then
// opened by AddNew, filled by SetField and stored by Update, while begun_ and editing_ enforce
// that order. SaveReport picks the layout from the file extension, and the RTF is made from the
// finished text table. Scripts reach these steps through invoke, and misuse is thrown as a
// KsError.
const char* kSource = "Parveline.QYReport";

[[noreturn]] void refuse(const std::string& text) {
  throw KsError(err::InvalidCall, kSource, text);
}

// A dot in a folder name does not count: "/a.b/report" has no extension, while "/a/R.HTM" gives
// "htm". Only ASCII letters are lowered, independent of the locale.
std::string lowerExtension(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return {};
  std::string ext = path.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

// Works byte by byte. UTF-8 sequences pass through unchanged because their bytes are all 0x80 or
// above and match no case.
std::string htmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

// A cell of the text table: line breaks and tabs become blanks so that each record is one line.
std::string cellText(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\r' || c == '\n' || c == '\t')
      c = ' ';
  return out;
}

// Counts characters and not bytes by leaving out UTF-8 continuation bytes (10xxxxxx): "é" is C3 A9
// and counts as 1. Padding by bytes would shift the columns after such a text.
size_t widthOf(std::string_view text) {
  size_t n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
      ++n;
  return n;
}

// The bytes go to a temporary file beside the target, which is renamed over it only after a
// complete write and close. An existing report therefore stays whole when the write fails.
void writeFile(const std::string& path, const std::string& bytes) {
  std::string temp = path + ".part-" + std::to_string(::getpid());
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // errno is saved at once because fclose may change it.
  int code = errno;
  // fclose stands first in the condition so that the file is closed even after a failed write. Its
  // own result counts too, as buffered bytes may be written only then.
  if (f)
    ok = std::fclose(f) == 0 && ok;
  if (ok && std::rename(temp.c_str(), path.c_str()) == 0)
    return;
  // If the rename failed, its errno is taken here, before unlink can replace it.
  code = ok ? errno : code;
  ::unlink(temp.c_str());
  throw KsError(75, kSource,
                "Path/File access error: '" + path + "' (" + std::strerror(code) + ")");
}

} // namespace

void QueryReport::BeginReport(std::string_view recordFormat, std::string_view title) {
  // The format is parsed and checked before any member changes, so a refused call leaves the
  // previous report as it was.
  pugi::xml_document doc;
  auto loaded = platform::xml::loadText(doc, recordFormat);
  if (!loaded)
    refuse("The record format is not well-formed: " + loaded.reason);
  pugi::xml_node format = doc.document_element();
  if (std::string_view(format.name()) != "QYRecordFormat")
    refuse("The record format is a QYRecordFormat element, not '" + std::string(format.name()) +
           "'");
  columns_.clear();
  for (pugi::xml_node field : format.children()) {
    // Comments and text between the elements are not fields.
    if (field.type() != pugi::node_element)
      continue;
    pugi::xml_attribute caption = field.attribute("CAPTION");
    // The element name serves as heading only when CAPTION is absent; an empty CAPTION gives an
    // empty heading.
    columns_.push_back({field.name(), caption ? caption.value() : field.name()});
  }
  title_ = title;
  footer_.clear();
  rows_.clear();
  // A record left open in the previous report can no longer be stored, since Update now refuses
  // it.
  editing_ = false;
  begun_ = true;
}

// The comparison is case-sensitive and the first match wins. An unknown name throws, so the result
// is a valid index into columns_ and pending_.
size_t QueryReport::columnOf(std::string_view name) const {
  for (size_t i = 0; i < columns_.size(); ++i)
    if (columns_[i].name == name)
      return i;
  refuse("The record format has no field '" + std::string(name) + "'");
}

void QueryReport::AddNew() {
  if (!begun_)
    refuse("AddNew before BeginReport");
  // The record gets one empty text per column, so fields that are not set appear as empty cells.
  // Calling AddNew again before Update discards the open record.
  pending_.assign(columns_.size(), std::string());
  editing_ = true;
}

void QueryReport::SetField(std::string_view name, std::string_view text) {
  if (!editing_)
    refuse("A field is set outside AddNew and Update");
  pending_[columnOf(name)] = text;
}

void QueryReport::Update() {
  if (!editing_)
    refuse("Update without AddNew");
  rows_.push_back(std::move(pending_));
  // The vector has just been moved from, so clear puts it back into a known state.
  pending_.clear();
  editing_ = false;
}

void QueryReport::EndReport(std::string_view footer) {
  if (!begun_)
    refuse("EndReport before BeginReport");
  // Sets just the footer. The report stays open: SaveReport does not need this call, and records
  // can still be added after it.
  footer_ = footer;
}

// Title, captions, values and footer pass through htmlEscape, so markup in the data shows up as
// text.
std::string QueryReport::html() const {
  std::string out = "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n<title>" +
                    htmlEscape(title_) + "</title>\r\n</head>\r\n<body>\r\n<h1>" +
                    htmlEscape(title_) + "</h1>\r\n<table border=\"1\">\r\n<tr>";
  for (const Column& c : columns_)
    out += "<th>" + htmlEscape(c.caption) + "</th>";
  out += "</tr>\r\n";
  for (const auto& row : rows_) {
    out += "<tr>";
    for (const std::string& v : row)
      out += "<td>" + htmlEscape(v) + "</td>";
    out += "</tr>\r\n";
  }
  out += "</table>\r\n<p>" + htmlEscape(footer_) + "</p>\r\n</body>\r\n</html>\r\n";
  return out;
}

std::string QueryReport::textTable() const {
  // Each column becomes as wide as its widest caption or value. Rows were sized from columns_ in
  // AddNew, so widths[i] exists for each of their cells.
  std::vector<size_t> widths;
  for (const Column& c : columns_)
    widths.push_back(widthOf(cellText(c.caption)));
  for (const auto& row : rows_)
    for (size_t i = 0; i < row.size(); ++i)
      widths[i] = std::max(widths[i], widthOf(cellText(row[i])));
  auto line = [&widths](const std::vector<std::string>& cells) {
    std::string out;
    for (size_t i = 0; i < cells.size(); ++i) {
      std::string cell = cellText(cells[i]);
      out += cell;
      // Pads to the column width plus two blanks: with width 5, "ab" gets 3 + 2 = 5 blanks. The
      // last cell gets none. The width was taken over these same cells, so the subtraction cannot
      // go below zero.
      if (i + 1 < cells.size())
        out += std::string(widths[i] - widthOf(cell) + 2, ' ');
    }
    // Empty cells at the end of a record would otherwise leave their padding behind.
    while (!out.empty() && out.back() == ' ')
      out.pop_back();
    return out + "\r\n";
  };
  std::vector<std::string> captions, rules;
  for (size_t i = 0; i < columns_.size(); ++i) {
    captions.push_back(columns_[i].caption);
    rules.push_back(std::string(widths[i], '-'));
  }
  std::string out = cellText(title_) + "\r\n\r\n" + line(captions) + line(rules);
  for (const auto& row : rows_)
    out += line(row);
  out += "\r\n" + cellText(footer_) + "\r\n";
  return out;
}

// The columns were aligned with blanks, so the header selects a fixed-width font.
std::string QueryReport::rtf() const {
  std::string out = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fmodern Courier New;}}\\f0\\fs20\r\n";
  std::string text = textTable();
  size_t start = 0;
  // Splitting at "\r\n" is reliable because cellText has removed line breaks from the data. The
  // table ends with such a pair, so no last line is lost.
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string_view l(text.data() + start, end - start);
    for (size_t i = 0; i < l.size();) {
      unsigned char c = static_cast<unsigned char>(l[i]);
      // These three characters are RTF syntax and need a backslash to appear as text.
      if (c == '\\' || c == '{' || c == '}') {
        out += '\\';
        out += static_cast<char>(c);
        ++i;
      } else if (c < 0x80) {
        out += static_cast<char>(c);
        ++i;
      } else {
        // A non-ASCII character as \uN? with N the signed 16-bit code unit(s).
        int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        uint32_t cp = len == 1 ? '?' : c & (0xFF >> (len + 1));
        // The second test stops at the end of the line when a sequence is cut short.
        for (int k = 1; k < len && i + k < l.size(); ++k)
          cp = (cp << 6) | (static_cast<unsigned char>(l[i + k]) & 0x3F);
        auto unit = [&out](uint32_t u) {
          out += "\\u" + std::to_string(static_cast<int16_t>(static_cast<uint16_t>(u))) + "?";
        };
        if (cp >= 0x10000) {
          cp -= 0x10000;
          unit(0xD800 + (cp >> 10));
          unit(0xDC00 + (cp & 0x3FF));
        } else {
          unit(cp);
        }
        i += static_cast<size_t>(len);
      }
    }
    out += "\\par\r\n";
  }
  out += "}\r\n";
  return out;
}

// The extension alone decides the layout; the format argument has no effect. .doc and .xsl files
// receive the same HTML as .htm.
void QueryReport::SaveReport(const std::string& path, int32_t /*format*/) {
  if (!begun_)
    refuse("SaveReport before BeginReport");
  std::string ext = lowerExtension(path);
  if (ext == "htm" || ext == "html" || ext == "doc" || ext == "xsl")
    writeFile(path, html());
  else if (ext == "txt")
    writeFile(path, textTable());
  else if (ext == "rtf")
    writeFile(path, rtf());
  else
    refuse("Reports are written as .htm, .html, .doc, .xsl, .txt or .rtf, not '" + path + "'");
}

Variant QueryReport::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  using T = MemberTable<QueryReport>;
  using A = T::Args;
  static const T table = T().method("BeginReport", 2, 2,
                                    [](QueryReport& r, A a) {
                                      r.BeginReport(a[0].toText(), a[1].toText());
                                      return Variant();
                                    })
                             .method("AddNew", 0, 0,
                                     [](QueryReport& r, A) {
                                       r.AddNew();
                                       return Variant();
                                     })
                             .raw("Field",
                                  [](QueryReport& r, CallKind k, A a) {
                                    // Field is an assignment that carries a name, so the call has
                                    // two arguments, the name first and the value last. Reading a
                                    // field is refused.
                                    if ((k != CallKind::Let && k != CallKind::Set) || a.size() != 2)
                                      refuse("Field is set with a field name and a value");
                                    r.SetField(a[0].toText(), a[1].toText());
                                    return Variant();
                                  })
                             .method("Update", 0, 0,
                                     [](QueryReport& r, A) {
                                       r.Update();
                                       return Variant();
                                     })
                             .method("EndReport", 1, 1,
                                     [](QueryReport& r, A a) {
                                       r.EndReport(a[0].toText());
                                       return Variant();
                                     })
                             .method("SaveReport", 2, 2, [](QueryReport& r, A a) {
                               r.SaveReport(a[0].toText(), a[1].toInt32());
                               return Variant();
                             });
  return table.invoke(*this, member, kind, args);
}

void registerQueryReport(ComponentRegistry& registry) {
  // The factory makes a new object on each call, so reports do not share rows or state.
  registry.registerBuiltin(QueryReport::ProgId, [] { return std::make_shared<QueryReport>(); });
}

} // namespace suite::components
