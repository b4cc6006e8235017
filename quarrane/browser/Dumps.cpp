// The dumps read the table file set-wise: one pass over the entities in table order, each with its
// attributes and relations, written exactly as the browser's grids would show them.
#include "quarrane/browser/Dumps.h"

#include "quarrane/browser/Browser.h"
#include "suite/modeltable/FileAccess.h"
#include "suite/modeltable/ZjfFormat.h"
#include "suite/services/StringUtility.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstring>
#include <stdexcept>

namespace quarrane::browser {

namespace {

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";

std::string_view trimBlanks(std::string_view s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string_view::npos)
    return {};
  size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

void removeIfExists(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::remove(p, ec);
}

// The characters that EscapeXmlAttribute replaces.
struct EscapeTable {
  bool special[256] = {};
  constexpr EscapeTable() {
    for (unsigned char c : {'&', '<', '>', '"', '\r', '\n', '\t'})
      special[c] = true;
  }
};
constexpr EscapeTable kEscape;

// The length of the text's start that needs no escape.
size_t plainLength(std::string_view text) {
  size_t plain = 0;
  while (plain < text.size() && !kEscape.special[static_cast<unsigned char>(text[plain])])
    ++plain;
  return plain;
}

// Appends the text to out as EscapeXmlAttribute gives it, without a copy for the common text
// that needs no escape.
void appendEscaped(std::string& out, std::string_view text) {
  const size_t plain = plainLength(text);
  out.append(text.substr(0, plain));
  if (plain < text.size())
    out += EscapeXmlAttribute(text.substr(plain));
}

// Appends piece + "\"" + value + "\" " in one step, for a value that needs no escape.
void plainAttribute(std::string& out, std::string_view piece, std::string_view value) {
  const size_t at = out.size();
  out.resize(at + piece.size() + value.size() + 3);
  char* p = out.data() + at;
  std::memcpy(p, piece.data(), piece.size());
  p += piece.size();
  *p++ = '"';
  std::memcpy(p, value.data(), value.size());
  p += value.size();
  *p++ = '"';
  *p = ' ';
}

// Appends piece + "\"" + escaped value + "\" " when the value is not empty.
void attribute(std::string& out, std::string_view piece, std::string_view value) {
  if (value.empty())
    return;
  if (plainLength(value) == value.size()) {
    plainAttribute(out, piece, value);
    return;
  }
  out += piece;
  out += '"';
  appendEscaped(out, value);
  out += "\" ";
}

// A number needs no escape.
void attribute(std::string& out, std::string_view piece, int64_t value) {
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  plainAttribute(out, piece, std::string_view(buf, static_cast<size_t>(end - buf)));
}

bool isAscii(std::string_view s) {
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ull)
      return false;
  }
  for (; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80)
      return false;
  return true;
}

constexpr size_t kWriteBlock = 1 << 16;

} // namespace

std::string EscapeXmlAttribute(std::string_view text) {
  return suite::services::StringUtility::EscapeXmlAttribute(text);
}

std::string toLatin1(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    int len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    uint32_t cp = len == 2 ? (b & 0x1Fu) : len == 3 ? (b & 0x0Fu) : (b & 0x07u);
    bool valid = len > 0 && i + static_cast<size_t>(len) <= s.size();
    for (int k = 1; valid && k < len; ++k) {
      auto c = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      if ((c & 0xC0) != 0x80)
        valid = false;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (valid && (cp < kMin[len] || cp > 0x10FFFF))
      valid = false;
    if (!valid) {
      out += static_cast<char>(b); // not UTF-8: keep the byte as it is
      ++i;
      continue;
    }
    if (cp <= 0xFF)
      out += static_cast<char>(cp);
    else
      out += "&#" + std::to_string(cp) + ";";
    i += static_cast<size_t>(len);
  }
  return out;
}

std::string dumpFailure(const std::filesystem::path& path, const std::string& reason) {
  std::string text = "Can not write the dump file " + path.string() + ": " + reason;
  std::error_code ec;
  if (std::filesystem::exists(path, ec))
    text += "; the file there is left from an earlier dump";
  return text;
}

DumpWriter::DumpWriter(std::filesystem::path path) : path_(std::move(path)) {
  temp_ = suite::modeltable::siblingTempPath(path_);
  // Created with the mode of any new file (the umask applies); a dump that replaces an earlier
  // one takes over that one's mode before it goes in place.
  int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0 || !(file_ = ::fdopen(fd, "wb"))) {
    fail(errno);
    if (fd >= 0)
      ::close(fd);
  }
  buffer_.reserve(kWriteBlock + 4096);
}

DumpWriter::~DumpWriter() {
  if (!done_)
    discard();
}

void DumpWriter::fail(int error) {
  if (error_ == 0)
    error_ = error != 0 ? error : EIO;
}

void DumpWriter::discard() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  std::error_code ec;
  std::filesystem::remove(temp_, ec);
  done_ = true;
}

void DumpWriter::line(std::string_view utf8) {
  if (!file_ || error_)
    return;
  // ASCII is the same in both encodings: most lines go out as they are.
  if (isAscii(utf8))
    buffer_ += utf8;
  else
    buffer_ += toLatin1(utf8);
  buffer_ += "\r\n";
  if (buffer_.size() >= kWriteBlock)
    flush();
}

void DumpWriter::flush() {
  if (file_ && !error_ && !buffer_.empty() &&
      std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
    fail(errno);
  buffer_.clear();
}

void DumpWriter::close() {
  if (done_)
    return;
  flush();
  if (file_) {
    if (std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0)
      fail(errno);
    if (std::fclose(file_) != 0)
      fail(errno);
    file_ = nullptr;
  }
  if (!error_) {
    suite::modeltable::keepModeAndOwner(path_, temp_);
    std::error_code ec;
    std::filesystem::rename(temp_, path_, ec);
    if (ec)
      fail(ec.value());
  }
  if (error_) {
    const int error = error_;
    discard();
    throw std::runtime_error(dumpFailure(path_, std::strerror(error)));
  }
  done_ = true;
}

void DumpEntities(Browser& browser, const std::string& tableFileName) {
  auto& file = browser.globals().gTableFile;
  const std::filesystem::path dump = tableFileName + ".xml";
  if (!file || !file->isOpen()) {
    std::error_code ec;
    if (std::filesystem::exists(dump, ec))
      throw std::runtime_error("No table file is open; " + dump.string() +
                               " is left from an earlier dump");
    throw std::runtime_error("No table file is open");
  }
  DumpWriter out(dump);
  out.line(kDeclaration);
  out.line("<Table>");
  std::string text;
  auto writeEntity = [&](const suite::modeltable::ModelTableEntityDetails& d) {
    // The cells of the entity grid (Browser::entityCells), in the order of the entity line;
    // FileId is not written.
    const auto& e = d.entity;
    text = "<Entity ";
    attribute(text, " Id=", e.entityId);
    attribute(text, " Type=", e.entityType);
    attribute(text,
              " Parent=", e.parentExists ? std::string_view(*e.parentId) : std::string_view());
    attribute(text, " Caption=", e.caption);
    // Numbers as stored: a text in a number column is written as it stands, a NULL not at all.
    using namespace suite::modeltable;
    static const struct {
      NumberField field;
      const char* piece;
    } kNumbers[] = {
        {kNestLevel, " NestLevel="}, {kFromRow, " FromRow="},   {kFromCol, " FromCol="},
        {kToRow, " ToRow="},         {kToCol, " ToCol="},       {kFromSel, " FromSel="},
        {kToSel, " ToSel="},         {kOutToSel, " OutToSel="}, {kFileStart, " FileStart="},
        {kFileEnd, " FileEnd="},     {kSeqNo, " SeqNo="}};
    for (const auto& n : kNumbers) {
      if (e.isNumber(n.field))
        attribute(text, n.piece, e.number(n.field));
      else
        attribute(text, n.piece, e.stored[n.field]);
    }
    text += ">";
    out.line(text);
    for (const auto& [name, value] : d.attributes) {
      std::string_view v = trimBlanks(value);
      if (name.empty() && v.empty())
        continue;
      text = "   <attr  ";
      attribute(text, "Name=", name);
      attribute(text, "Value=", v);
      text += "/>";
      out.line(text);
    }
    for (bool isLeft : {true, false}) {
      for (const auto& r : isLeft ? d.left : d.right) {
        text = "   <rel  ";
        attribute(text, "Type=", r.relType);
        attribute(text, "Dir=", isLeft ? "Left" : "Right");
        attribute(text, "FileId=", r.fileId);
        attribute(text, "EntityId=", r.entityId);
        attribute(text, "Caption=", r.caption);
        text += "/>";
        out.line(text);
      }
    }
    out.line("</Entity>");
    out.line("");
  };
  // A table file that cannot be read to its end leaves the earlier dump, as a write failure does.
  try {
    file->forEachEntity(writeEntity);
  } catch (const platform::db::DbError& e) {
    throw std::runtime_error(dumpFailure(dump, e.what()));
  } catch (const suite::modeltable::ModelTableError& e) {
    throw std::runtime_error(dumpFailure(dump, e.what()));
  }
  out.line("</Table>");
  // The walk ends with the selection on the last entity row, its relations and attributes shown.
  if (browser.fgTGS.rows() > 1) {
    browser.fgTGS.rowSel = browser.fgTGS.rows() - 1;
    browser.LoadTGA();
    browser.LoadTGR();
  }
  out.close();
}

void DumpTable(const std::string& table, const std::string& dumpFile, platform::db::Database& db,
               const std::string& orderBy) {
  // An empty table, or one that the side database lacks, leaves no dump: an earlier one goes. A
  // table that cannot be read leaves the earlier dump as it was.
  platform::db::Statement st;
  try {
    if (!suite::modeltable::sideTableExists(db, table)) {
      removeIfExists(dumpFile);
      return;
    }
    std::string sql = "SELECT * FROM " + platform::db::Database::quoteIdentifier(table);
    if (!orderBy.empty())
      sql += " ORDER BY " + orderBy;
    st = db.prepare(sql);
    if (!st.step()) {
      removeIfExists(dumpFile);
      return;
    }
  } catch (const platform::db::DbError& e) {
    throw std::runtime_error(dumpFailure(dumpFile, e.what()));
  }
  DumpWriter out(dumpFile);
  out.line(kDeclaration);
  out.line("<Table Name = \"" + EscapeXmlAttribute(table) + "\">");
  const int n = st.columnCount();
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i)
    names.push_back(EscapeXmlAttribute(st.columnName(i)));
  std::string text;
  bool more = true;
  auto next = [&] {
    try {
      more = st.step();
    } catch (const platform::db::DbError& e) {
      throw std::runtime_error(dumpFailure(dumpFile, e.what())); // the new file is dropped
    }
  };
  while (more) {
    text = "   <row ";
    for (int i = 0; i < n; ++i) {
      text += names[static_cast<size_t>(i)];
      text += "=\"";
      switch (st.columnType(i)) {
      case SQLITE_NULL:
        break;
      case SQLITE_INTEGER:
        text += std::to_string(st.getInt64(i));
        break;
      case SQLITE_FLOAT: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.15g", st.getDouble(i));
        text += buf;
        break;
      }
      default:
        text += EscapeXmlAttribute(st.getTextView(i));
      }
      text += "\" ";
    }
    text += " />";
    out.line(text);
    next();
  }
  out.line("</Table>");
  out.close();
}

void DumpMdb(const std::string& tableFileName) {
  const std::filesystem::path side = suite::modeltable::sideDatabasePath(tableFileName);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(side, ec))
    return;
  platform::db::Database db = suite::modeltable::openForReading(side);
  static const struct {
    const char* table;
    const char* suffix;
    const char* orderBy;
  } kTables[] = {
      {"Relationships", ".Relationships.xml", ""},
      {"ExternalRelationships", ".ExtRel.xml", ""},
      {"Constructs", ".Constructs.xml", ""},
      {"Dependencies", ".Dependencies.xml", "VarTGID1, VarTGID2, DeclTGID2"},
      {"ControlFlow", ".ControlFlow.xml", ""},
      {"ControlDependencies", ".ControlDep.xml", ""},
      {"PortValues", ".PortValues.xml", ""},
      {"Settings", ".Settings.xml", ""},
  };
  for (const auto& t : kTables)
    DumpTable(t.table, tableFileName + t.suffix, db, t.orderBy);
}

} // namespace quarrane::browser
