// Query output writers.
#include "strandel/commands/QueryOutputs.h"

#include "platform/automation/ComponentRegistry.h"
#include "platform/automation/KsError.h"
#include "platform/xml/Xml.h"
#include "strandel/host/ServiceHelpers.h"
#include "suite/services/SystemInformation.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace strandel::commands {

namespace pa = platform::automation;
using pa::Variant;
using suite::repository::tsnQuery;

namespace {

constexpr int32_t kBadOutput = static_cast<int32_t>(0x80040203);
constexpr int32_t kCannotWrite = 75; // Path/File access error
const char* kSource = "Strandel.QueryOutput";

// Throws in every case, so callers need no return after it.
[[noreturn]] void refuse(const std::string& text) {
  throw pa::KsError(kBadOutput, kSource, text);
}

// An output file written under a temporary name in its folder and renamed over the output when
// complete; dropped when it is not.
class OutputFile {
public:
  // The process id keeps two processes that write the same output from sharing a temporary file.
  // When this constructor throws, the destructor does not run, so the descriptor has to be closed
  // here.
  explicit OutputFile(const std::string& path) : path_(path) {
    temp_ = path + ".part-" + std::to_string(::getpid());
    int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || !(file_ = ::fdopen(fd, "wb"))) {
      // Saved at once, because close may overwrite errno.
      int code = errno;
      if (fd >= 0)
        ::close(fd);
      cannotWrite(code);
    }
    // The room beyond one block lets a usual last line overrun the limit without a new allocation.
    buffer_.reserve(kBlock + 4096);
  }
  ~OutputFile() {
    // A file still open here means that commit did not finish, for instance because a writer
    // refused a value. The temporary file goes, and an earlier output of that name stays as it
    // was.
    if (file_) {
      std::fclose(file_);
      ::unlink(temp_.c_str());
    }
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Writers keep this reference for the whole run; flush empties the string but does not replace
  // it.
  std::string& buffer() { return buffer_; }
  void endLine() {
    buffer_ += "\r\n";
    spill();
  }
  // Writes the buffer out once it holds a block, so memory stays flat.
  void spill() {
    if (buffer_.size() >= kBlock)
      flush();
  }
  // Has to be the last call of a writer: without it the destructor drops all that was written.
  void commit() {
    flush();
    bool ok = std::fflush(file_) == 0;
    int code = errno;
    // fclose stands first in the condition so that the file is closed even when the flush failed.
    ok = std::fclose(file_) == 0 && ok;
    // Tells the destructor that nothing is left to close, also when the rename below fails.
    file_ = nullptr;
    if (!ok || std::rename(temp_.c_str(), path_.c_str()) != 0) {
      // The rename's errno is taken before unlink can change it.
      code = ok ? errno : code;
      ::unlink(temp_.c_str());
      cannotWrite(code);
    }
  }

private:
  static constexpr size_t kBlock = 1 << 16;
  // The message names the output the caller asked for, not the temporary file.
  [[noreturn]] void cannotWrite(int code) {
    throw pa::KsError(kCannotWrite, kSource,
                      "Path/File access error: '" + path_ + "' (" + std::strerror(code) + ")");
  }
  // On a short write this throws with the file still open, which leaves the clean-up to the
  // destructor.
  void flush() {
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
      cannotWrite(errno);
    buffer_.clear();
  }

  std::string path_, temp_;
  std::FILE* file_ = nullptr;
  std::string buffer_;
};

void appendQuoted(std::string& out, std::string_view text) {
  out += '"';
  size_t start = 0;
  // Each pass copies up to and including a quote, then adds a second one: a"b becomes "a""b".
  for (size_t q; (q = text.find('"', start)) != std::string_view::npos; start = q + 1) {
    out.append(text.substr(start, q + 1 - start));
    out += '"';
  }
  out.append(text.substr(start));
  out += '"';
}

// Text escaped for XML content or an attribute value; text that XML cannot hold is refused.
void appendEscaped(std::string& out, std::string_view text, bool attribute,
                   const std::string& what) {
  // The check comes first, so no part of a refused text reaches the buffer; what opens the error
  // message.
  if (!platform::xml::isXmlText(text))
    refuse(what + " holds a character that XML cannot hold");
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
      out += attribute ? "&quot;" : "\"";
      break;
    // An XML reader turns a raw tab or line feed in an attribute into a space, so there they are
    // written as references; in content they can stay.
    case '\t':
      out += attribute ? "&#9;" : "\t";
      break;
    case '\n':
      out += attribute ? "&#10;" : "\n";
      break;
    // Escaped in content as well, because an XML reader turns a raw carriage return into a line
    // feed.
    case '\r':
      out += "&#13;";
      break;
    default:
      out += c;
    }
  }
}

// A name cannot be escaped the way a value can, so an unfit one ends the output.
void checkName(const std::string& name, const char* what) {
  if (!platform::xml::isXmlName(name))
    refuse("The " + std::string(what) + " '" + name + "' is not an XML name");
}

// Folds ASCII letters only, whatever the locale: "Out.HTM" gives "htm". A name without a dot gives
// empty text, which OutputKindOf treats as CSV.
std::string lowerExtension(std::string_view outputName) {
  size_t dot = outputName.rfind('.');
  std::string ext = dot == std::string_view::npos ? "" : std::string(outputName.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

} // namespace

std::string CSVQuote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  appendQuoted(out, text);
  return out;
}

// The header line is written even when there are no records. Reading starts at the query's current
// record and leaves it at the end, as in the other writers.
void WriteCSV(tsnQuery& query, const std::string& outputName) {
  OutputFile out(outputName);
  std::string& line = out.buffer();
  for (size_t i = 0; i < query.fieldCount(); ++i) {
    if (i)
      line += ',';
    // Every field is quoted, numbers too, so commas and line breaks inside a value do not split
    // it.
    appendQuoted(line, query.fieldName(i));
  }
  out.endLine();
  for (; !query.eof(); query.moveNext()) {
    size_t n = query.fieldCount();
    for (size_t i = 0; i < n; ++i) {
      if (i)
        line += ',';
      Variant v = query.fieldValue(i);
      if (v.isString())
        appendQuoted(line, v.str());
      else
        appendQuoted(line, v.toText());
    }
    out.endLine();
  }
  out.commit();
}

// A name or value that XML cannot hold throws partway, and the unfinished file is then dropped by
// OutputFile.
void WriteRecordsetXML(tsnQuery& query, const std::string& outputName,
                       const std::string& queryName) {
  OutputFile out(outputName);
  std::string& b = out.buffer();
  b += "<recordset file=\"";
  appendEscaped(b, outputName, true, "The output name");
  b += "\" name=\"";
  appendEscaped(b, queryName, true, "The query name");
  b += "\">";
  out.endLine();
  for (; !query.eof(); query.moveNext()) {
    b += "  <record>";
    out.endLine();
    for (size_t i = 0; i < query.fieldCount(); ++i) {
      const std::string& name = query.fieldName(i);
      // Field names are checked per record, so a result without records gives just the outer
      // element.
      checkName(name, "field name");
      b += "    <";
      b += name;
      b += '>';
      appendEscaped(b, query.fieldValue(i).toText(), false, "The value of " + name);
      b += "</";
      b += name;
      b += '>';
      out.endLine();
    }
    b += "  </record>";
    out.endLine();
  }
  b += "</recordset>";
  out.endLine();
  out.commit();
}

void WriteERD(tsnQuery& query, const std::string& outputName, const std::string& queryName) {
  OutputFile out(outputName);
  std::string& b = out.buffer();
  // Writes a leading blank, the name and the escaped value straight into the output buffer, so it
  // may be used only while a start tag is open.
  auto attribute = [&b](std::string_view name, std::string_view value, const std::string& what) {
    b += ' ';
    b.append(name);
    b += "=\"";
    appendEscaped(b, value, true, what);
    b += '"';
  };
  // May be null when the variable is not set; the notes then end after "on ".
  const char* computer = std::getenv("COMPUTERNAME");
  b += "<?xml version='1.0' encoding='UTF-8'?><ERD";
  attribute("Name", queryName, "The query name");
  attribute("Creator", "Strandel " + strandel::host::VersionCaption(), "The creator");
  attribute("Notes",
            "Created by " + suite::services::SystemInformation::UserName() + " on " +
                (computer ? computer : ""),
            "The notes");
  b += "><Repository><Objects events=\"false\" mode=\"refresh\">";
  // The attributes of one element: a name met again takes the place of the first, as a DOM's
  // attribute setter does, so the element stays well-formed.
  std::vector<std::pair<std::string, std::string>> attributes;
  for (; !query.eof(); query.moveNext()) {
    std::string type = query.field("Type").toText();
    checkName(type, "element name (the field Type)");
    attributes.clear();
    for (size_t i = 0; i < query.fieldCount(); ++i) {
      const std::string& name = query.fieldName(i);
      // The type is already the element's name, so it is not repeated as an attribute. The
      // comparison is exact: a field "type" would be kept.
      if (name == "Type")
        continue;
      checkName(name, "field name");
      std::string value = query.fieldValue(i).toText();
      // With the fields Name=A, Owner=B, Name=C the element gets Name="C" Owner="B": the last
      // value, in the first one's place.
      auto same = std::find_if(attributes.begin(), attributes.end(),
                               [&name](const auto& a) { return a.first == name; });
      if (same != attributes.end())
        same->second = std::move(value);
      else
        attributes.emplace_back(name, std::move(value));
    }
    b += '<';
    b += type;
    for (const auto& [name, value] : attributes)
      attribute(name, value, "The field " + name + " of a " + type + " record");
    b += "/>";
    // This format has no line ends, so the buffer is checked after each element instead of in
    // endLine.
    out.spill();
  }
  b += "</Objects></Repository><Interface ReturnCode=\"0\"/></ERD>";
  out.commit();
}

// The report component does the writing here, so OutputFile's temporary name and rename play no
// part. The format lists one element per field, such as <Name CAPTION="Name"/>, before any record
// is added.
void WriteListReport(tsnQuery& query, const std::string& outputName, const std::string& queryName) {
  std::string format = "<QYRecordFormat>";
  for (size_t i = 0; i < query.fieldCount(); ++i) {
    const std::string& name = query.fieldName(i);
    format += "<" + name + " CAPTION=" + CSVQuote(name) + "/>";
  }
  format += "</QYRecordFormat>";
  pa::DispatchPtr report = pa::ComponentRegistry::instance().create("Parveline.QYReport");
  pa::callMethod(report, "BeginReport", {Variant(format), Variant(queryName + " QDL Query")});
  for (; !query.eof(); query.moveNext()) {
    // Each record is opened by AddNew, filled field by field and closed by Update, all between
    // BeginReport and EndReport.
    pa::callMethod(report, "AddNew");
    for (size_t i = 0; i < query.fieldCount(); ++i) {
      std::vector<Variant> args{Variant(query.fieldName(i)), Variant(query.fieldValue(i).toText())};
      // Field is set as a property that takes an argument: the field name comes first, the new
      // value last.
      report->invoke("Field", pa::CallKind::Let, args);
    }
    pa::callMethod(report, "Update");
  }
  pa::callMethod(report, "EndReport", {Variant("Generated by Strandel")});
  // The path is made absolute here, against this process's working folder, before the component
  // gets it.
  pa::callMethod(report, "SaveReport",
                 {Variant(std::filesystem::absolute(outputName).string()), Variant(int32_t(8))});
}

QueryOutputKind OutputKindOf(std::string_view outputName) {
  std::string ext = lowerExtension(outputName);
  if (ext == "doc" || ext == "rtf" || ext == "xsl" || ext == "html" || ext == "htm" || ext == "txt")
    return QueryOutputKind::Report;
  if (ext == "xml")
    return QueryOutputKind::RecordsetXML;
  if (ext == "erd")
    return QueryOutputKind::ERD;
  // Unknown extensions end here too, so "result.dat" is written as CSV.
  return QueryOutputKind::CSV;
}

// The extension of the output name alone picks the writer. Every writer runs the query to its end,
// so the records are used up afterwards.
void WriteQueryOutput(tsnQuery& query, const std::string& outputName,
                      const std::string& queryName) {
  switch (OutputKindOf(outputName)) {
  case QueryOutputKind::Report:
    WriteListReport(query, outputName, queryName);
    break;
  case QueryOutputKind::RecordsetXML:
    WriteRecordsetXML(query, outputName, queryName);
    break;
  case QueryOutputKind::ERD:
    WriteERD(query, outputName, queryName);
    break;
  case QueryOutputKind::CSV:
    WriteCSV(query, outputName);
    break;
  }
}

} // namespace strandel::commands
