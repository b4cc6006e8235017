// The suite's model-table library: one .zjf file (an SQLite database, see ZjfFormat.h) with its
// entities (TGS), relations (TGR), attributes (TGA), source files (TGP) and settings.
//
// The file is opened read-only. A deletion first moves the connection to a private working copy,
// so the file on disk changes only when Save writes a new file and renames it over the target.
// Entities and cursors keep the store they came from alive, so a cursor taken before a deletion
// still walks the rows it was made over.
#pragma once

#include "platform/db/Sqlite.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace suite::modeltable {

class ModelTableError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

namespace detail {
struct Store;
}

class ModelTableCursor;

// An entity's key: its FileId and its EntityId, kept apart (either may hold any character).
struct EntityKey {
  std::string fileId;
  std::string entityId;
  bool operator==(const EntityKey&) const = default;
};

// The number columns of the entity table, in the entity grid's order.
enum NumberField : unsigned {
  kNestLevel,
  kFromRow,
  kFromCol,
  kToRow,
  kToCol,
  kFromSel,
  kToSel,
  kOutToSel,
  kFileStart,
  kFileEnd,
  kSeqNo,
  kNumberFields
};
// The column names of the number fields, by NumberField.
extern const char* const kNumberFieldNames[kNumberFields];

// One entity: one TGS row. Numbers are read as stored: a number column that holds no whole
// number (a text, a NULL, a fraction) reads as 0 and carries a "not a number" mark with the text
// it holds, so checks can tell it from a stored 0 and the grid and the dumps show what is stored.
class ModelTableEntity {
public:
  int64_t ord = 0; // the row's place in table order
  std::string fileId;
  std::string entityId;
  std::string entityType;
  int64_t nestLevel = 0, fromRow = 0, fromCol = 0, toRow = 0, toCol = 0, fromSel = 0, toSel = 0,
          outToSel = 0, fileStart = 0, fileEnd = 0, seqNo = 0;
  std::string caption;
  std::optional<std::string> parentId;           // as stored
  bool parentExists = false;                     // parentId names an entity of the file
  uint16_t notNumbers = 0;                       // bit f: the field f holds no whole number
  std::array<std::string, kNumberFields> stored; // where marked: what the field holds ("" NULL)

  EntityKey key() const { return {fileId, entityId}; }
  bool isNumber(NumberField f) const { return !((notNumbers >> f) & 1u); }
  int64_t number(NumberField f) const;
  // The field as stored: its number in plain decimal, or the text that it holds.
  std::string numberText(NumberField f) const;

  // Attribute rows in table order (a name given twice is listed twice).
  std::vector<std::pair<std::string, std::string>> attributes() const;
  std::vector<std::string> attributeNames() const;
  // The first value stored under the name; the empty text when there is none.
  std::string attributeValue(std::string_view name) const;

  // Side true is the left side: the relations whose EntityId1 is this entity.
  std::vector<std::string> relationNames(bool left) const;
  std::unique_ptr<ModelTableCursor> relatedEntities(std::string_view relName, bool left) const;
  int64_t relationCount(std::string_view relName, bool left) const;

  // Every related entity of one side, grouped by relation name in the order in which the names
  // first appear, table order within a name: the rows of relationNames x relatedEntities.
  std::vector<struct ModelTableRelation> relations(bool left) const;

  // Descendants down to the given depth (1: the direct children), in table order.
  std::unique_ptr<ModelTableCursor> children(int depth) const;
  std::optional<ModelTableEntity> parent() const;
  // Every descendant whose type is one of the types ("A|B"; the empty text: every type).
  std::unique_ptr<ModelTableCursor> subTree(std::string_view types) const;
  // The nearest ancestor whose type is one of the types (the empty text: the parent).
  std::optional<ModelTableEntity> ancestor(std::string_view types) const;

private:
  friend struct detail::Store;
  std::shared_ptr<detail::Store> store_;
};

struct ModelTableRelation {
  std::string relType;
  ModelTableEntity entity;
};

class ModelTableCursor {
public:
  virtual ~ModelTableCursor() = default;
  virtual const ModelTableEntity& current() const = 0; // ModelTableError off the rows
  virtual bool atStart() const = 0;                    // before the first entity
  virtual bool atEnd() const = 0;                      // after the last entity
  virtual void moveFirst() = 0;
  virtual void moveNext() = 0;
  virtual void movePrevious() = 0;
  virtual int64_t count() const = 0;
};

// One entity with its attributes and the relations of both sides, as ModelTableEntity's
// attributes() and relations() give them; the related entities carry their key and caption.
struct ModelTableEntityDetails {
  struct Related {
    std::string relType, fileId, entityId, caption, entityType;
  };
  // kBrief: the entity carries only its Ord, FileId, EntityId and EntityType, and the related
  // entities no Caption (the rest keeps its defaults), which spares the walk a read of the
  // entity table and the captions.
  enum Parts : unsigned { kAttributes = 1, kLeft = 2, kRight = 4, kAll = 7, kBrief = 8 };
  ModelTableEntity entity;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<Related> left, right;
};

struct ModelTableSourceFile {
  std::string fileId;
  std::string fileName;
  std::string moduleName;
};

class ModelTableFile {
public:
  ModelTableFile();
  ~ModelTableFile();
  ModelTableFile(const ModelTableFile&) = delete;
  ModelTableFile& operator=(const ModelTableFile&) = delete;

  // True when the file is open; ModelTableError when it is missing or not a model-table file.
  bool open(const std::filesystem::path& path);
  void close();
  bool isOpen() const;
  const std::filesystem::path& path() const;
  int version() const;

  ModelTableEntity entityById(std::string_view entityId) const; // ModelTableError when none
  std::optional<ModelTableEntity> findEntity(std::string_view entityId) const;
  // All entities in table order, on the first; null when the file has no entity.
  std::unique_ptr<ModelTableCursor> entityList() const;
  int64_t entityCount() const;
  std::vector<std::string> fileIds() const;
  // The source file; a record with empty FileName and ModuleName for an unknown id.
  ModelTableSourceFile fileById(std::string_view fileId) const;
  std::vector<ModelTableSourceFile> files() const;
  std::string setting(std::string_view name, std::string_view defaultValue = {}) const;
  // The constructs of a file that enclose a character offset, in table order; null when none.
  std::unique_ptr<ModelTableCursor> entitiesAt(std::string_view fileId, int64_t offset) const;

  // Every entity in table order with its details, read set-wise: each table in table order,
  // joined in memory by entity id, instead of lookups per entity. A brief walk holds the tables it
  // reads; a full walk holds a row only until its entity has been shown (few, when the rows of a
  // table follow the entities; a table whose rows stand far from their entities is held whole).
  // The ids of the entities (and, once a walk has shown related captions, the captions) stay in
  // memory for the next walk until an entity is deleted or the file is closed. A walk of the
  // entities alone (parts 0) reads the entity table once and keeps the ids of that read.
  void forEachEntity(const std::function<void(const ModelTableEntityDetails&)>& fn,
                     unsigned parts = ModelTableEntityDetails::kAll) const;

  // Removes the entity with its attributes and relations from the open file (not from disk).
  void deleteEntity(std::string_view entityId);
  // Writes the open file with its changes to the path: a new file renamed over the target.
  void save(const std::filesystem::path& path);

  static std::string fileIdOfKey(const EntityKey& key) { return key.fileId; }
  static std::string entityIdOfKey(const EntityKey& key) { return key.entityId; }

  // The connection, for readers that walk whole tables set-wise (the verifier, the benchmarks).
  platform::db::Database& database() const;

private:
  std::shared_ptr<detail::Store> store_;
  std::filesystem::path path_;
};

} // namespace suite::modeltable
