// ERD XML writer.
#include "ostrel/ErdWriter.h"

#include "platform/automation/Variant.h"
#include "platform/xml/Xml.h"
#include "suite/repository/RepositoryErrors.h"
#include "suite/services/ProductEnvironment.h"
#include "suite/services/StringUtility.h"
#include "suite/services/SystemInformation.h"

#include <KestrionVersion.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

namespace pa = platform::automation;
using pa::Variant;

namespace {

// Writes repository objects as one XML document, through a memory buffer and a temporary file that
// takes the target's name only when complete. CreateErdDocument opens the file,
// setRepositorySource may follow, then come the objects, and save closes and renames. Start tags
// are left open until it is known whether children follow, and the flags headWritten_ and
// objectsStarted_ record how far the text has come. Values that cannot be expressed in XML end the
// writing with an error, and discard then removes the unfinished file.
constexpr int32_t kInvalidXml = static_cast<int32_t>(0x80040201);
const char* kSource = "Ostrel.ErdWriter";

[[noreturn]] void invalid(const std::string& text) {
  throw pa::KsError(kInvalidXml, kSource, text);
}

using platform::xml::isXmlText;

// The default a value is compared against, chosen by the upper-cased type word.
Variant typedDefault(std::string_view typeWord) {
  // Only ASCII letters are folded. A type word not listed gets the empty text as its default.
  std::string w(typeWord);
  for (char& c : w)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  if (w == "BOOLEAN")
    return Variant(false);
  if (w == "INTEGER")
    return Variant(int32_t(0));
  if (w == "NUMERIC")
    return Variant(0.0);
  if (w == "TIMESTAMP")
    return Variant(int32_t(0));
  return Variant(std::string());
}

// Typed comparison: numbers, dates and truth values numerically; texts as texts; a number and a
// text always differ; an unset value is 0 or ""; a null value never differs.
bool differs(const Variant& value, const Variant& def) {
  if (value.isNull())
    return false;
  bool defNumeric = def.isNumeric();
  // Must come before the typed comparisons: an unset value is judged by whether the default itself
  // is something other than 0 or empty.
  if (value.isEmpty())
    return defNumeric ? def.toDouble() != 0 : !def.toText().empty();
  if (value.isNumeric() && defNumeric)
    return value.toDouble() != def.toDouble();
  if (value.isString() && def.isString())
    return value.str() != def.str();
  // The kinds do not match, so a text "0" differs from the number 0 and gets written.
  return true;
}

} // namespace

bool isXmlName(std::string_view name) {
  return platform::xml::isXmlName(name);
}

// The folded key decides whether an id is new, while the list keeps the spelling and position of
// its first appearance. Adding Abc and then ABC leaves just Abc.
void WorkList::add(const std::string& id) {
  if (keys_.insert(pa::foldCase(id)).second)
    ids_.push_back(id);
}

void AddToWorkList(WorkList& list, const std::string& id) {
  list.add(id);
}

std::string AppVersionText(std::string_view versionText) {
  std::vector<long> parts;
  size_t start = 0;
  while (start <= versionText.size()) {
    size_t dot = versionText.find('.', start);
    std::string piece(versionText.substr(
        start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    parts.push_back(std::strtol(piece.c_str(), nullptr, 10));
    if (dot == std::string_view::npos)
      break;
    start = dot + 1;
  }
  while (parts.size() < 4)
    parts.push_back(0);
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[3]);
}

DocumentIdentity currentIdentity() {
  DocumentIdentity id;
  id.creator = "Ostrel " + AppVersionText(KESTRION_VERSION_TEXT);
  id.userName = suite::services::SystemInformation::UserName();
  // The variable may be unset; constructing a string from a null pointer is not allowed, hence the
  // test.
  if (const char* c = std::getenv("COMPUTERNAME"))
    id.computer = c;
  id.build = suite::services::ProductEnvironment::BuildText();
  return id;
}

std::string erdDateText(double days) {
  return suite::services::StringUtility::DateToText(days);
}

ErdWriter::ErdWriter(repo::ObjectRepository& repository, DocumentIdentity identity)
    : repository_(repository), identity_(std::move(identity)) {}

// A document that was never saved leaves no temporary file, and a file already at the target path
// stays as it was.
ErdWriter::~ErdWriter() {
  discard();
}

// An open file_ marks an unfinished document. After save it is null, so the finished file is not
// touched. The error code keeps the removal from throwing, which matters because the destructor
// calls this.
void ErdWriter::discard() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
    std::error_code ec;
    std::filesystem::remove(temp_, ec);
  }
  buffer_.clear();
}

// Drops any unfinished document first, so one writer can produce several in turn. The temporary
// file lies beside the target, which lets save replace the target by a rename within one file
// system.
void ErdWriter::CreateErdDocument(const std::filesystem::path& path) {
  discard();
  path_ = path;
  // A name of its own, made new (never an existing file or a symbolic link planted there), with
  // the mode a new file would get.
  std::string temp = path.string() + ".part-XXXXXX";
  // Fills in the X characters in place, so temp holds the real name only after this call.
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  temp_ = temp;
  if (fd >= 0) {
    // The mask can be read only by setting it, so it is put back at once. mkostemp opens the file
    // for its owner alone; a mask of 022 turns that into 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
  if (fd < 0 || !(file_ = ::fdopen(fd, "wb"))) {
    // Saved first, because closing and removing the file may change errno before the message is
    // made.
    int error = errno;
    if (fd >= 0) {
      ::close(fd);
      std::error_code ec;
      std::filesystem::remove(temp_, ec);
    }
    throw pa::KsError(static_cast<int32_t>(0x80040202), kSource,
                      "Cannot write " + path.string() + ": " + std::strerror(error));
  }
  headWritten_ = false;
  objectsStarted_ = false;
  hasSource_ = false;
  buffer_.clear();
}

// Call it after CreateErdDocument, which clears the flag, and before the first object, because
// head writes the source only once.
void ErdWriter::setRepositorySource(const std::string& sourceId, const std::string& sourceName) {
  sourceId_ = sourceId;
  sourceName_ = sourceName;
  hasSource_ = true;
}

// Takes finished markup and escapes nothing. The buffer goes to the file once it reaches 1 MiB,
// which keeps memory bounded for large repositories.
void ErdWriter::put(std::string_view text) {
  buffer_.append(text);
  if (buffer_.size() >= (1u << 20))
    flush();
}

void ErdWriter::flush() {
  if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
    throw pa::KsError(static_cast<int32_t>(0x80040202), kSource,
                      "Cannot write " + path_.string() + ": " + std::strerror(errno));
  buffer_.clear();
}

// Adds to the start tag that is still open, directly in the buffer; the next put checks the size.
// The value is tested before anything is appended. The name is not tested here, so a caller with a
// name from the model must do that first.
void ErdWriter::attribute(std::string_view name, std::string_view value, std::string_view what) {
  if (!isXmlText(value))
    invalid("The value of " + std::string(name) + " of " + std::string(what) +
            " holds a character that XML cannot hold");
  buffer_ += ' ';
  buffer_.append(name);
  buffer_ += "=\"";
  for (char c : value) {
    switch (c) {
    case '&':
      buffer_ += "&amp;";
      break;
    case '<':
      buffer_ += "&lt;";
      break;
    case '>':
      buffer_ += "&gt;";
      break;
    case '"':
      buffer_ += "&quot;";
      break;
    // Tab, line feed and carriage return are written as character references, because an XML
    // parser turns them into spaces when they stand literally in an attribute value.
    case '\t':
      buffer_ += "&#9;";
      break;
    case '\n':
      buffer_ += "&#10;";
      break;
    case '\r':
      buffer_ += "&#13;";
      break;
    default:
      buffer_ += c;
    }
  }
  buffer_ += '"';
}

// Runs its body once per document, from the first object or from save. It stops inside the Objects
// start tag, which the first object closes with > and save closes with /> when there was none.
void ErdWriter::head() {
  if (headWritten_)
    return;
  headWritten_ = true;
  put("<?xml version=\"1.0\"?><ERD");
  attribute("Creator", identity_.creator, "the document");
  attribute("Notes", "Created by " + identity_.userName + " on " + identity_.computer,
            "the document");
  put("><Repository");
  if (hasSource_) {
    attribute("SourceId", sourceId_, "the document");
    attribute("SourceName", sourceName_, "the document");
  }
  put("><Objects");
}

// Collects the values from a live object and hands them to WriteObjectRow. The name travels
// separately, null values are left out, and only relations with the object on side 0 are passed.
void ErdWriter::WriteObject(repo::RepositoryObject& object, WorkList* workList) {
  ValueList values;
  for (const auto& def : object.type().attributes) {
    if (pa::equalsIgnoreCase(def.name, "Name"))
      continue;
    Variant value = object.value(def.name);
    if (!value.isNull())
      values.emplace_back(def.attributeId, std::move(value));
  }
  WriteObjectRow(object.type(), object.name(), values, object.relations(0), workList);
}

// For callers that already hold the row data. The relations must be those in which the object
// stands on side 0, as the element names are taken from that side. Pass a null work list when the
// partners need not be followed.
void ErdWriter::WriteObjectRow(const repo::EntityTypeData& type, const std::string& name,
                               const ValueList& values,
                               const std::vector<repo::RepositoryObject::RelationRecord>& relations,
                               WorkList* workList) {
  head();
  if (!objectsStarted_)
    put(">");
  objectsStarted_ = true;
  const std::string& typeName = type.name;
  std::string what = typeName + " '" + name + "'";
  // The type name becomes the element name, where escaping is not possible, so an unfit name has
  // to be refused.
  if (!isXmlName(typeName))
    invalid("The entity type name '" + typeName + "' is not an XML name");
  put("<");
  put(typeName);
  attribute("Name", name, what);
  WriteObjectAttributes(type, name, values, what);

  // The relations in which the object stands on side 0, with their partners: the records of the
  // query Object("", "ID,Type,Name") under Related("*>", "Type:Rel").
  bool children = false;
  auto model = repository_.model();
  for (const auto& r : relations) {
    auto partnerType = model->entityTypeById(r.partnerType);
    auto def = model->relationDefinitionById(r.definition);
    if (!partnerType || !def)
      invalid("A relation of " + what + " is not described by the model");
    // The partner is queued even though it is written here only as a reference, so the caller can
    // export it later. The list drops repeats.
    if (workList)
      AddToWorkList(*workList, repo::MakeObjectId(partnerType->name(), r.partnerId));
    const std::string& element = def->data().sideNames[0];
    if (!isXmlName(element))
      invalid("The relation side name '" + element + "' is not an XML name");
    // The first relation closes the object's start tag. An object without relations keeps it open
    // and ends with /> below.
    if (!children)
      put(">");
    children = true;
    put("<");
    put(element);
    attribute("Entity", partnerType->name(), what);
    attribute("Name", r.partnerName, what);
    put("/>");
  }
  if (children) {
    put("</");
    put(typeName);
    put(">");
  } else {
    put("/>");
  }
}

void ErdWriter::WriteObjectAttributes(const repo::EntityTypeData& type,
                                      const std::string& objectName, const ValueList& values,
                                      const std::string& what) {
  for (const auto& def : type.attributes) {
    const std::string& name = def.name;
    // An exact match, unlike the test further down. An attribute spelled NAME therefore gets
    // through and is written beside Name, which XML allows since names are case-sensitive.
    if (name == "Name" || name == "Modified" || name == "Created" || name == "ModifiedBy" ||
        name == "CreatedBy")
      continue;
    // The name attribute, however the model spells it, reads as the object's name.
    Variant nameValue;
    const Variant* value = nullptr;
    if (pa::equalsIgnoreCase(name, "Name")) {
      nameValue = Variant(objectName);
      value = &nameValue;
    }
    // Skipped when the name was already taken as the value; otherwise the first entry with this
    // attribute id wins.
    for (size_t i = 0; !value && i < values.size(); ++i)
      if (values[i].first == def.attributeId)
        value = &values[i].second;
    if (!value || value->isNull())
      continue;
    // Values equal to the default of their type are left out, such as an INTEGER of 0 or an empty
    // text, so a reader must treat a missing attribute as that default.
    if (!differs(*value, typedDefault(def.typeWord)))
      continue;
    if (!isXmlName(name))
      invalid("The attribute name '" + name + "' is not an XML name");
    std::string text = def.typeWord == "TIMESTAMP" ? erdDateText(value->toDate()) : value->toText();
    attribute(name, text, what);
  }
}

// Needs an open document. Calling head here makes a document without objects complete too; its
// list then reads <Objects/>.
void ErdWriter::save() {
  head();
  put(objectsStarted_ ? "</Objects>" : "/>");
  put("</Repository><Interface ReturnCode=\"0\"/><Statistics");
  attribute("Build", identity_.build, "the document");
  attribute("Computer", identity_.computer, "the document");
  put("/></ERD>");
  flush();
  // The data is forced to disk before the rename, so the target name does not come to stand for
  // content that was never stored.
  bool ok = std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
  // fclose comes first in the expression so that it runs even after an earlier failure; the other
  // way round the file would stay open.
  ok = std::fclose(file_) == 0 && ok;
  // Cleared before the throw below, or the destructor would close the same file a second time.
  file_ = nullptr;
  std::error_code ec;
  if (ok)
    std::filesystem::rename(temp_, path_, ec);
  // A failed write or rename removes the temporary file and leaves an existing target unchanged.
  if (!ok || ec) {
    std::filesystem::remove(temp_, ec);
    throw pa::KsError(static_cast<int32_t>(0x80040202), kSource, "Cannot write " + path_.string());
  }
}

} // namespace ostrel
