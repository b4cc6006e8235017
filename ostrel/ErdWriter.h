// The ERD XML writer: the document skeleton, one element per repository object with its typed
// attributes and one child per relation, and the work list through which a single-object export
// follows relations.
//
// The document is streamed to a temporary file beside its destination and renamed over it when
// complete, so memory stays flat however large the repository is and a failed export leaves no
// file. The bytes are those of the document written without indentation: the declaration
// <?xml version="1.0"?>, then the elements with no text between them; an empty element is written
// as <Name/>. Attribute values escape & < > " and tab, line feed and carriage return; text that
// XML 1.0 cannot hold (other control characters, broken UTF-8) and names that are not XML names
// are refused with an error, never written.
#pragma once

#include "suite/repository/ObjectRepository.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

namespace ostrel {

namespace repo = suite::repository;
namespace pa = platform::automation;

// The ordered, keyed list of object ids that a single-object export walks by position while it
// grows. Keys compare without regard to letter case.
class WorkList {
public:
  // Appends the id unless it is present already.
  void add(const std::string& id);
  size_t count() const { return ids_.size(); }
  const std::string& at(size_t i) const { return ids_[i]; }

private:
  std::vector<std::string> ids_;
  std::unordered_set<std::string> keys_;
};

void AddToWorkList(WorkList& list, const std::string& id);

// What the skeleton says about who made the document.
struct DocumentIdentity {
  std::string creator; // "Ostrel 7.4.1500"
  std::string userName;
  std::string computer; // COMPUTERNAME, "" when unset
  std::string build;    // the suite's build text
};

// major.minor.revision of a version text such as "7.4.00.1500.1" (the revision is the build
// counter, the fourth number), each in plain decimal.
std::string AppVersionText(std::string_view versionText);
DocumentIdentity currentIdentity();
// The text of a TIMESTAMP value in an ERD file.
std::string erdDateText(double days);

class ErdWriter {
public:
  ErdWriter(repo::ObjectRepository& repository, DocumentIdentity identity);
  ~ErdWriter();
  ErdWriter(const ErdWriter&) = delete;
  ErdWriter& operator=(const ErdWriter&) = delete;

  // Starts a new current document, to be saved at path; an unsaved previous one is discarded.
  void CreateErdDocument(const std::filesystem::path& path);
  // The attributes of the Repository element (single-object export).
  void setRepositorySource(const std::string& sourceId, const std::string& sourceName);
  // Appends the object's element; with a work list, the id of every related object is added.
  void WriteObject(repo::RepositoryObject& object, WorkList* workList);
  // The values of one object by attribute id, as its type reads them back.
  using ValueList = std::vector<std::pair<int64_t, pa::Variant>>;
  // Appends the element of an object read set-wise by the caller: its name, its stored values
  // and its side-0 relations in definition and then partner id order. The bytes are those that
  // WriteObject writes for the same object.
  void WriteObjectRow(const repo::EntityTypeData& type, const std::string& name,
                      const ValueList& values,
                      const std::vector<repo::RepositoryObject::RelationRecord>& relations,
                      WorkList* workList);
  // Writes the document's end and renames it to its path.
  void save();
  // Drops the current document without saving it.
  void discard();

private:
  void head();
  void WriteObjectAttributes(const repo::EntityTypeData& type, const std::string& objectName,
                             const ValueList& values, const std::string& what);
  void put(std::string_view text);
  void attribute(std::string_view name, std::string_view value, std::string_view what);
  void flush();

  repo::ObjectRepository& repository_;
  DocumentIdentity identity_;
  std::filesystem::path path_, temp_;
  std::FILE* file_ = nullptr;
  std::string buffer_;
  bool headWritten_ = false;
  bool objectsStarted_ = false;
  std::string sourceId_, sourceName_;
  bool hasSource_ = false;
};

// Checks a name against the XML Name production (ASCII letters, digits, "_", "-", ".", ":" and
// any non-ASCII character; not starting with a digit, "-" or ".").
bool isXmlName(std::string_view name);

} // namespace ostrel
