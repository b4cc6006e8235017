// ErdImporter: reads an ERD document, in the form Ostrel writes it, into a workspace repository.
//
// The objects are the children of /ERD/Repository/Objects, each named by its entity type and
// carrying Name; its other attributes are attribute values, read by the type word of their
// definition; its children are relations, each named by a relation side on which the object
// stands, with Entity and Name naming the partner. The import runs in one transaction: first
// every object in document order (found by type and name, made when missing) with its values,
// then every relation (partners looked up by type and name, made when missing: a whole export
// leaves the projects out that its BelongsTo relations name). Anything it refuses (a document
// that is not well-formed, an unknown entity type, attribute or relation side, a value that does
// not fit its type) rolls the whole import back, so the repository is
// exactly as it was; ReturnCode is then negative and Message names the element and its line.
//
// Overwrite (the Boolean setting): True lets the document's values replace those of objects that
// exist already; False leaves such objects' values as they are and only adds what is missing.
//
// A file is read twice with a streaming reader, so memory stays flat however large it is; a
// document already loaded (the rule import edits one before importing it) is walked in place.
// Documents with a document type declaration are refused: ERD files have none, and entity
// definitions would let a small file expand without bound.
#pragma once

#include "platform/automation/ComponentRegistry.h"
#include "platform/automation/Dispatch.h"

#include <pugixml.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace suite::repository {
class ObjectRepository;
}

namespace suite::components {

class ErdImporter : public platform::automation::Dispatch {
public:
  static constexpr const char* ClassName = "ErdImporter";
  // Return codes: 0 imported; below 0 refused, nothing changed.
  static constexpr int32_t Imported = 0;
  static constexpr int32_t Refused = -1;     // the document, or what it asks of the repository
  static constexpr int32_t NotReadable = -2; // the file cannot be read
  static constexpr int32_t NoRepository = -3;

  // The workspace object (KSWorkSpace or its handle) whose repository takes the objects. Without
  // one, the host given to an import is asked for its Repository.
  void SetWorkspace(platform::automation::DispatchPtr workspace) {
    workspace_ = std::move(workspace);
  }
  void SetRepository(std::shared_ptr<suite::repository::ObjectRepository> repository) {
    repository_ = std::move(repository);
  }
  bool Overwrite = false;

  int32_t ImportFile(const std::string& fileName, const platform::automation::DispatchPtr& host);
  int32_t ImportText(std::string_view text, const platform::automation::DispatchPtr& host);
  int32_t ImportDocument(const pugi::xml_document& document,
                         const platform::automation::DispatchPtr& host);

  int32_t ReturnCode() const { return returnCode_; }
  const std::string& Message() const { return message_; }
  // Objects made and relations added by the last import.
  int64_t ObjectsCreated() const { return created_; }
  int64_t RelationsAdded() const { return relations_; }

  platform::automation::Variant invoke(std::string_view member, platform::automation::CallKind kind,
                                       std::span<platform::automation::Variant> args) override;
  std::string typeName() const override { return ClassName; }

  struct Source; // a readable form of the document, walked once per pass

private:
  int32_t run(Source& source, const platform::automation::DispatchPtr& host);
  std::shared_ptr<suite::repository::ObjectRepository>
  repositoryOf(const platform::automation::DispatchPtr& host) const;

  platform::automation::DispatchPtr workspace_;
  std::shared_ptr<suite::repository::ObjectRepository> repository_;
  int32_t returnCode_ = 0;
  std::string message_;
  int64_t created_ = 0, relations_ = 0;
};

void RegisterErdImporter(platform::automation::ComponentRegistry& registry);

} // namespace suite::components
