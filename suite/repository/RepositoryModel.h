// The repository model: entity kinds, relation kinds, entity types with their attribute
// definitions, and relation definitions with their two sides. A workspace carries its own copy in
// its database; the installation's copy is <home>/Model/Repository/Model.xml, which the creator
// reads once. The model is read-only while a repository is open, so its objects are shared freely.
#pragma once

#include "platform/automation/Collection.h"
#include "platform/automation/Dispatch.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::db {
class Database;
}

namespace suite::repository {

namespace pa = platform::automation;

// The attribute value types of the model, by their type words.
enum class AttributeType { Text, Integer, Numeric, Boolean, Timestamp };
std::optional<AttributeType> attributeTypeFromWord(std::string_view word);
const char* attributeTypeWord(AttributeType type);

struct AttributeData {
  std::string name;
  std::string typeWord; // as the model spells it
  AttributeType type = AttributeType::Text;
  int64_t attributeId = 0; // the id of the attribute name, shared by every type that has it
};

struct EntityTypeData {
  int32_t id = 0;
  std::string name;
  int32_t flags = 0;
  std::string handlerProgId;
  std::string mainAttribute;
  std::vector<std::string> extensions; // lower case, with the dot
  std::vector<AttributeData> attributes;
};

struct RelationDefinitionData {
  int32_t id = 0;
  std::string name;
  std::string kindName;
  int32_t kind = 0;
  std::string sideNames[2];
  std::vector<int32_t> sideTypes[2]; // empty: any entity type
};

struct NamedCode {
  std::string name;
  int32_t code = 0;
};

struct ModelData {
  std::vector<NamedCode> entityKinds;
  std::vector<NamedCode> relationKinds;
  std::vector<EntityTypeData> entityTypes;
  std::vector<RelationDefinitionData> relations;
};

// Reads and checks a model file; raises KsError (ModelInvalid) naming the file and the fault.
ModelData loadModelFile(const std::filesystem::path& path);
ModelData loadModelText(std::string_view text, const std::string& origin);
// Stores the model into the tables of a new repository, and reads it back.
void writeModel(platform::db::Database& db, ModelData& model);
ModelData readModel(platform::db::Database& db);

class RepositoryModel;
class RelationDefinition;

class AttributeDefinition : public pa::Dispatch {
public:
  explicit AttributeDefinition(const AttributeData& data) : data_(data) {}
  const AttributeData& data() const { return data_; }
  pa::Variant invoke(std::string_view member, pa::CallKind kind,
                     std::span<pa::Variant> args) override;
  std::string typeName() const override { return "AttributeDefinition"; }

private:
  const AttributeData& data_;
};

class RelationSide : public pa::Dispatch {
public:
  RelationSide(std::shared_ptr<RelationDefinition> def, int index)
      : def_(std::move(def)), index_(index) {}
  const std::string& name() const;
  int index() const { return index_; }
  const std::shared_ptr<RelationDefinition>& definition() const { return def_; }
  pa::Variant invoke(std::string_view member, pa::CallKind kind,
                     std::span<pa::Variant> args) override;
  std::string typeName() const override { return "RelationSide"; }

private:
  std::shared_ptr<RelationDefinition> def_;
  int index_;
};

class RelationDefinition : public pa::Dispatch {
public:
  explicit RelationDefinition(const RelationDefinitionData& data) : data_(data) {}
  const RelationDefinitionData& data() const { return data_; }
  const std::string& name() const { return data_.name; }
  int32_t kind() const { return data_.kind; }
  // Index 0 or 1; raises 9 for any other.
  std::shared_ptr<RelationSide> side(int index);
  bool allows(int side, int32_t typeId) const;
  pa::Variant invoke(std::string_view member, pa::CallKind kind,
                     std::span<pa::Variant> args) override;
  std::string typeName() const override { return "RelationDefinition"; }

private:
  const RelationDefinitionData& data_;
};

class EntityType : public pa::Dispatch {
public:
  EntityType(const EntityTypeData& data) : data_(data) {}
  const EntityTypeData& data() const { return data_; }
  const std::string& name() const { return data_.name; }
  int32_t id() const { return data_.id; }
  int32_t flags() const { return data_.flags; }
  const AttributeData* attribute(std::string_view name) const;
  const std::shared_ptr<pa::Collection>& attributeDefinitions() const { return attributes_; }
  const std::shared_ptr<pa::Collection>& relationSides() const { return sides_; }
  pa::Variant invoke(std::string_view member, pa::CallKind kind,
                     std::span<pa::Variant> args) override;
  std::string typeName() const override { return "EntityType"; }

private:
  friend class RepositoryModel;
  const EntityTypeData& data_;
  std::shared_ptr<pa::Collection> attributes_ = pa::Collection::make();
  std::shared_ptr<pa::Collection> sides_ = pa::Collection::make();
};

// Where a relation selector or relation name leads: the definition and the side on which the
// starting object stands.
struct RelationPath {
  const RelationDefinitionData* definition;
  int startSide;
};

class RepositoryModel : public pa::Dispatch {
public:
  explicit RepositoryModel(ModelData data);

  const ModelData& data() const { return data_; }
  std::shared_ptr<EntityType> entityType(std::string_view name) const; // null when unknown
  std::shared_ptr<EntityType> entityTypeById(int32_t id) const;        // null when unknown
  std::shared_ptr<RelationDefinition> relationDefinition(std::string_view name) const;
  std::shared_ptr<RelationDefinition> relationDefinitionById(int32_t id) const;
  const std::vector<std::shared_ptr<EntityType>>& entityTypes() const { return types_; }
  std::optional<int32_t> entityKindMask(std::string_view name) const;
  std::optional<int32_t> relationKindCode(std::string_view name) const;
  // The id of an attribute name of any type, 0 when no type has it.
  int64_t attributeId(std::string_view name) const;
  // The source type that registers files with this name's extension (compared without regard to
  // case); null when none does.
  std::shared_ptr<EntityType> entityTypeForFile(std::string_view fileName) const;

  // A relation name as objects use it: a side name (the object stands on that side) or a
  // definition name (the object stands on side 0). Empty when the name is unknown.
  std::optional<RelationPath> relationByName(std::string_view name) const;
  // A query selector: a side name, a definition name, a relation kind word (with or without its
  // "R_" prefix), or "*>" / "*<" optionally followed by a kind or definition name.
  std::vector<RelationPath> resolveSelector(std::string_view selector) const;

  pa::Variant invoke(std::string_view member, pa::CallKind kind,
                     std::span<pa::Variant> args) override;
  std::string typeName() const override { return "RepositoryModel"; }

private:
  ModelData data_;
  std::vector<std::shared_ptr<EntityType>> types_;
  std::vector<std::shared_ptr<RelationDefinition>> relations_;
  std::map<std::string, size_t> typeByName_; // folded name -> index
  std::map<int32_t, size_t> typeById_;
  std::map<std::string, size_t> relationByName_; // folded name -> index
  std::map<int32_t, size_t> relationById_;
  std::map<std::string, RelationPath> sideByName_; // folded side name
  std::map<std::string, int64_t> attributeIds_;
  std::shared_ptr<pa::Collection> typesCollection_, relationsCollection_, entityKinds_,
      relationKinds_;
};

} // namespace suite::repository
