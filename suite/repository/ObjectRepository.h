// The objects of an open repository: lookups by id text and by name, creation, cursors over the
// objects of a type (optionally narrowed by a condition and a project), attribute values,
// relations, and the query object. Every class is also reachable by member name.
//
// Object id texts are "<entity type>#<numeric id>"; MakeObjectId builds exactly that text.
// Cursors walk by numeric id and read in bounded batches, so a loop that changes the objects it
// visits neither skips nor repeats one, and memory stays flat however many objects there are.
#pragma once

#include "platform/automation/Dispatch.h"
#include "platform/db/Sqlite.h"
#include "suite/repository/Condition.h"
#include "suite/repository/RepositoryModel.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace suite::repository {

class Database;
class tsnQuery;
struct CompiledQuery;

std::string MakeObjectId(std::string_view type, int64_t numericId);
// Splits an id text; false when it has no "#" followed by a number.
bool splitObjectId(std::string_view id, std::string& type, int64_t& numericId);

// What every object of one open repository shares: the connection, the model, and whether the
// repository is still open. Closing it makes later calls raise NotOpen instead of touching a
// closed connection.
class Store {
public:
  Store(platform::db::Database db, std::shared_ptr<RepositoryModel> model);
  platform::db::Database& db() { return db_; }
  const std::shared_ptr<RepositoryModel>& model() const { return model_; }
  void check() const;
  bool isOpen() const { return open_; }
  void close();
  // A prepared statement kept for the life of the connection; callers reset it after use.
  platform::db::Statement& statement(const char* sql);
  // Statements of generated SQL (cursors, queries) are pooled by their text: a loop that runs the
  // same query for every object prepares it once.
  platform::db::Statement takeStatement(const std::string& sql);
  void returnStatement(const std::string& sql, platform::db::Statement st);
  // Query descriptions compiled to SQL, kept by the structure of the description (its values
  // left out), so a loop that runs one query shape for every object compiles it once.
  std::shared_ptr<const CompiledQuery> compiledQuery(const std::string& key) const;
  void keepCompiledQuery(const std::string& key, std::shared_ptr<const CompiledQuery> query);
  // The definition BelongsTo (objects to their project folders), or null.
  const RelationDefinitionData* belongsTo() const { return belongsTo_; }
  const EntityTypeData* folderType() const { return folderType_; }
  std::string userName() const;

  // A group of changes made for one caller: one transaction that the caller commits. Inside it,
  // a transaction opened through the Database object (BeginTrans) is a savepoint of the group,
  // so a component written for transactions of its own keeps its changes whole inside it.
  void beginGroup();
  bool inGroup() const { return grouped_; }
  // Commits the group; a commit that fails rolls the group back and raises.
  void commitGroup();
  // Drops what the group holds (nothing, when no group is open).
  void rollbackGroup();
  // Whether a Database transaction is open inside the group (a savepoint of it).
  bool groupTransactionOpen() const { return groupTrans_; }
  void setGroupTransactionOpen(bool open) { groupTrans_ = open; }

private:
  platform::db::Database db_;
  std::shared_ptr<RepositoryModel> model_;
  bool open_ = true;
  std::map<const char*, platform::db::Statement> statements_;
  std::unordered_map<std::string, std::vector<platform::db::Statement>> pool_;
  size_t pooled_ = 0;
  std::unordered_map<std::string, std::shared_ptr<const CompiledQuery>> compiled_;
  const RelationDefinitionData* belongsTo_ = nullptr;
  const EntityTypeData* folderType_ = nullptr;
  bool grouped_ = false;
  bool groupTrans_ = false;
};

// A change of the repository: a transaction of its own, or a savepoint inside a transaction of
// the caller; it rolls back unless released.
class Savepoint {
public:
  explicit Savepoint(platform::db::Database& db);
  ~Savepoint();
  void release();

private:
  platform::db::Database& db_;
  bool outermost_;
  bool done_ = false;
};

class RepositoryObject : public pa::Dispatch {
public:
  RepositoryObject(std::shared_ptr<Store> store, int64_t id, const EntityTypeData* type,
                   std::string name)
      : store_(std::move(store)), id_(id), type_(type), name_(std::move(name)) {}

  std::string idText() const { return MakeObjectId(type_->name, id_); }
  int64_t numericId() const { return id_; }
  const std::string& name() const { return name_; }
  const EntityTypeData& type() const { return *type_; }
  std::shared_ptr<EntityType> entityType() const;

  // Null for an attribute without a value; raises UnknownName for one the type does not have.
  pa::Variant value(std::string_view attribute);
  bool isNull(std::string_view attribute);
  void beginUpdate();
  void setValue(std::string_view attribute, const pa::Variant& value);
  // Writes the pending values in one transaction and stamps Modified and ModifiedBy.
  void update();

  // Relation names: a side name (this object stands on that side) or a definition name (side 0).
  void addRelation(std::string_view relation, std::string_view otherId);
  void removeRelation(std::string_view relation, std::string_view otherId);
  // The same for a partner known to exist (an object in hand, or one just read from a relation
  // of this transaction): its numeric id and entity type id, without looking it up again.
  void addRelation(std::string_view relation, int64_t otherId, int32_t otherType);
  void removeRelation(std::string_view relation, int64_t otherId);
  // The partners through a relation as numeric id and entity type id, in partner id order (the
  // order of RelatedObjects without a condition), read by one prepared statement.
  struct PartnerId {
    int64_t id;
    int32_t type;
  };
  std::vector<PartnerId> relatedIds(std::string_view relation);
  bool hasRelation(std::string_view otherId, std::string_view relation);
  // Every relation in which this object stands on the given side, in definition order and then
  // partner id order: the records of the query "*>" (side 0) or "*<" (side 1) with the partner's
  // ID, Type and Name and the relation's Type, read by one prepared statement.
  struct RelationRecord {
    int32_t definition;
    int64_t partnerId;
    int32_t partnerType;
    std::string partnerName;
  };
  std::vector<RelationRecord> relations(int side);
  // The partners through a relation, optionally narrowed by a condition on them.
  std::shared_ptr<class ObjectCursor> relatedObjects(std::string_view relation,
                                                     std::string_view condition);

  pa::Variant invoke(std::string_view member, pa::CallKind kind,
                     std::span<pa::Variant> args) override;
  std::string typeName() const override { return "RepositoryObject"; }

private:
  const AttributeData& attribute(std::string_view name) const;
  void load();
  struct Partner {
    RelationPath path;
    int64_t otherId;
  };
  Partner partner(std::string_view relation, std::string_view otherId, bool forAdding);
  RelationPath relationPath(std::string_view relation) const;
  void checkAllowed(const RelationPath& path, int32_t otherType, int64_t otherId) const;
  // Runs a statement on the relation row (?1 side-0 object, ?2 definition, ?3 side-1 object).
  void runOnRelationRow(const char* sql, const Partner& p);

  std::shared_ptr<Store> store_;
  int64_t id_;
  const EntityTypeData* type_;
  std::string name_;
  bool loaded_ = false;
  std::map<int64_t, pa::Variant> values_;                 // by attribute id
  std::optional<std::map<int64_t, pa::Variant>> pending_; // between BeginUpdate and Update
  std::optional<std::string> pendingName_;
};

// A forward cursor over objects: EOF, Current, MoveNext.
class ObjectCursor : public pa::Dispatch {
public:
  // sql selects "o.id, o.type_id, o.name" with "o.id > ?1" among its filters and "ORDER BY
  // o.id LIMIT ?2" at its end; binds holds the values of ?3 and on.
  ObjectCursor(std::shared_ptr<Store> store, std::string sql, std::vector<SqlValue> binds);
  ~ObjectCursor() override;

  bool eof();
  std::shared_ptr<RepositoryObject> current();
  void moveNext();
  // The current row without making an object of it (for the tight loops of callers in C++).
  int64_t currentId();
  const std::string& currentName();

  pa::Variant invoke(std::string_view member, pa::CallKind kind,
                     std::span<pa::Variant> args) override;
  std::string typeName() const override { return "ObjectCursor"; }

private:
  void fill();
  struct Row {
    int64_t id;
    int32_t type;
    std::string name;
  };
  std::shared_ptr<Store> store_;
  std::string sql_;
  platform::db::Statement st_;
  std::vector<SqlValue> binds_;
  std::vector<Row> rows_;
  size_t pos_ = 0;
  bool started_ = false;
  bool exhausted_ = false;
  std::shared_ptr<RepositoryObject> current_;
};

class ObjectRepository : public pa::Dispatch {
public:
  explicit ObjectRepository(std::shared_ptr<Store> store);

  const std::shared_ptr<RepositoryModel>& model() const { return store_->model(); }
  const std::shared_ptr<Store>& store() const { return store_; }
  std::shared_ptr<Database> database();

  // Raise ObjectNotFound naming the id, or the type and name.
  std::shared_ptr<RepositoryObject> objectFromId(std::string_view id);
  std::shared_ptr<RepositoryObject> findObject(std::string_view type, std::string_view name);
  bool objectExists(std::string_view type, std::string_view name);
  // The object of the type with that name, or null (one lookup).
  std::shared_ptr<RepositoryObject> findObjectOrNull(std::string_view type, std::string_view name);
  std::shared_ptr<RepositoryObject> createObject(std::string_view name, std::string_view type);
  // A new object stamped as createObject stamps it, with the given values besides, written in one
  // change.
  std::shared_ptr<RepositoryObject>
  createObject(std::string_view name, std::string_view type,
               std::initializer_list<std::pair<std::string_view, pa::Variant>> values);
  // Removes an object with its values and relations.
  void deleteObject(std::string_view id);
  // Project "" means every project; otherwise the id text of a FOLDER object.
  std::shared_ptr<ObjectCursor> objects(std::string_view type, std::string_view project);
  std::shared_ptr<ObjectCursor> objectsWhere(std::string_view type, std::string_view condition,
                                             std::string_view project);
  std::shared_ptr<tsnQuery> newQuery();
  int64_t folderNumericId(std::string_view folderName);

  pa::Variant invoke(std::string_view member, pa::CallKind kind,
                     std::span<pa::Variant> args) override;
  std::string typeName() const override { return "ObjectRepository"; }

private:
  const EntityTypeData& typeOrRaise(std::string_view type) const;
  std::shared_ptr<Store> store_;
  std::shared_ptr<Database> database_;
};

// The numeric id of a FOLDER object's id text, for scopes and project filters; raises when the
// text is not the id of an existing FOLDER object.
int64_t folderIdFromText(Store& store, std::string_view id, const char* source);

} // namespace suite::repository
