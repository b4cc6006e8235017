// The repository model: reading the model file, storing it in a repository, and the model classes.
#include "suite/repository/RepositoryModel.h"

#include "platform/db/Sqlite.h"
#include "platform/xml/Xml.h"
#include "suite/repository/RepositoryErrors.h"

#include <set>
#include <sstream>

namespace suite::repository {

using pa::CallKind;
using pa::Variant;

namespace {

// Turns a model description into the structures the repository looks names up in. The XML text is
// parsed and checked into a ModelData, writeModel stores that in the tables of a new repository,
// and readModel rebuilds it from them when a repository is opened. RepositoryModel then indexes
// the data by folded name and by id and wraps it in objects reachable by member name, while
// resolveSelector turns relation text into definitions with a side. The checks belong to the XML
// path; the tables are read back as they stand.
const char* kSource = "TsnApi.RepositoryModel";

// Accepts ASCII letters, underscores and, after the first character, digits: "Part_2" passes,
// "2Part" and the empty text do not. Names that pass hold no separator of splitWords, so lists of
// them can be split again.
bool isIdentifier(std::string_view s) {
  if (s.empty())
    return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    bool digit = c >= '0' && c <= '9';
    if (!(letter || (i > 0 && digit)))
      return false;
  }
  return true;
}

// Runs of separators give no empty words: "a, b|c" becomes a, b and c, and a blank text gives an
// empty list.
std::vector<std::string> splitWords(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == ',' || c == '\t' || c == '|') {
      if (!word.empty())
        out.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // collected.
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty())
    out.push_back(std::move(word));
  return out;
}

// The counterpart of splitWords: writeModel stores the extensions of a type as one text this way,
// and readModel splits it again.
std::string joinWords(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty())
      out += ' ';
    out += w;
  }
  return out;
}

// Carries the origin of the text, so each failure names the model it came from. fail raises and
// never returns, which lets the callers go on without an else.
struct ModelReader {
  std::string origin;
  [[noreturn]] void fail(const std::string& what) const {
    raise(rerr::ModelInvalid, kSource, "Invalid repository model " + origin + ": " + what);
  }
  int32_t number(const pugi::xml_node& n, const char* attr) const {
    std::string text = n.attribute(attr).value();
    double d;
    // The comparison with the cast value refuses fractions: 2.5 becomes 2 and differs, while 2.0
    // is taken as 2.
    if (!Variant::parseNumber(text, d) || d != static_cast<int32_t>(d))
      fail(std::string(n.name()) + " '" + n.attribute("name").value() + "' has no valid " + attr);
    return static_cast<int32_t>(d);
  }
  void name(const pugi::xml_node& n, const char* what) const {
    if (!isIdentifier(n.attribute("name").value()))
      fail(std::string(what) + " name '" + n.attribute("name").value() + "' is not a valid name");
  }
};

// Keeps the type word as written next to the parsed type, since the word is what gets stored and
// shown. The attribute id is not known yet; writeModel assigns it.
AttributeData readAttribute(const ModelReader& r, const pugi::xml_node& n) {
  r.name(n, "attribute");
  AttributeData a;
  a.name = n.attribute("name").value();
  a.typeWord = n.attribute("type").value();
  auto type = attributeTypeFromWord(a.typeWord);
  if (!type)
    r.fail("attribute '" + a.name + "' has the unknown type '" + a.typeWord + "'");
  a.type = *type;
  return a;
}

} // namespace

// Ignores case by folding first, so the words below must stay in lower case. An unknown word gives
// no value, and the caller decides: the XML reader raises, readModel falls back to Text.
std::optional<AttributeType> attributeTypeFromWord(std::string_view word) {
  std::string w = pa::foldCase(word);
  if (w == "text")
    return AttributeType::Text;
  if (w == "integer")
    return AttributeType::Integer;
  if (w == "numeric")
    return AttributeType::Numeric;
  if (w == "boolean")
    return AttributeType::Boolean;
  if (w == "timestamp")
    return AttributeType::Timestamp;
  return std::nullopt;
}

const char* attributeTypeWord(AttributeType type) {
  switch (type) {
  case AttributeType::Text:
    return "TEXT";
  case AttributeType::Integer:
    return "INTEGER";
  case AttributeType::Numeric:
    return "NUMERIC";
  case AttributeType::Boolean:
    return "BOOLEAN";
  case AttributeType::Timestamp:
    return "TIMESTAMP";
  }
  // Reached only by a value outside the listed cases.
  return "TEXT";
}

// Parses the file once for errors with the line numbers of the file itself, then passes its text
// to loadModelText, so the checks of the content exist in one place.
ModelData loadModelFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    raise(rerr::ModelInvalid, kSource, "Repository model " + path.string() + " does not exist");
  pugi::xml_document doc;
  auto result = platform::xml::loadFile(doc, path);
  if (!result)
    raise(rerr::ModelInvalid, kSource,
          "Invalid repository model " + path.string() + ": " + result.reason + " (line " +
              std::to_string(result.line) + ")");
  return loadModelText(platform::xml::toText(doc), path.string());
}

// Reads the lists in the order of their dependencies: kinds before the entity types that name
// them, standard attributes before the types that take them over, and types before the relation
// sides that refer to them. The first violation raises, so a caller never gets a partly checked
// model.
ModelData loadModelText(std::string_view text, const std::string& origin) {
  ModelReader r{origin};
  pugi::xml_document doc;
  auto result = platform::xml::loadText(doc, text);
  if (!result)
    r.fail(result.reason + " (line " + std::to_string(result.line) + ")");
  pugi::xml_node root = doc.child("RepositoryModel");
  if (!root)
    r.fail("no RepositoryModel element");

  ModelData m;
  std::set<std::string> seen;
  auto readCodes = [&](const char* list, const char* valueAttr, std::vector<NamedCode>& out) {
    // The set is shared by both calls below and cleared for each, so a name must be unique within
    // its list but may occur in both.
    seen.clear();
    // A missing list element gives a null pugixml node, whose loop runs zero times, so the list
    // simply stays empty.
    for (auto k : root.child(list).children("Kind")) {
      r.name(k, "kind");
      NamedCode c{k.attribute("name").value(), r.number(k, valueAttr)};
      if (!seen.insert(pa::foldCase(c.name)).second)
        r.fail("kind '" + c.name + "' appears twice");
      out.push_back(c);
    }
  };
  readCodes("EntityKinds", "mask", m.entityKinds);
  readCodes("RelationKinds", "code", m.relationKinds);

  std::vector<AttributeData> standard;
  for (auto a : root.child("StandardAttributes").children("Attribute"))
    standard.push_back(readAttribute(r, a));

  // These three span all entity types. typeIds is also what the relation sides below resolve their
  // type names with.
  std::map<std::string, int32_t> typeIds;
  std::set<int32_t> ids;
  std::map<std::string, std::string> extensionOwner;
  for (auto t : root.child("EntityTypes").children("EntityType")) {
    r.name(t, "entity type");
    EntityTypeData e;
    e.name = t.attribute("name").value();
    e.id = r.number(t, "id");
    if (e.id <= 0 || !ids.insert(e.id).second)
      r.fail("entity type '" + e.name + "' has an id that is not positive or not unique");
    if (!typeIds.emplace(pa::foldCase(e.name), e.id).second)
      r.fail("entity type '" + e.name + "' appears twice");
    for (const auto& kindName : splitWords(t.attribute("kinds").value())) {
      auto it = std::find_if(m.entityKinds.begin(), m.entityKinds.end(), [&](const NamedCode& c) {
        return pa::equalsIgnoreCase(c.name, kindName);
      });
      if (it == m.entityKinds.end())
        r.fail("entity type '" + e.name + "' names the unknown kind '" + kindName + "'");
      // The masks of all named kinds are combined: kinds with the masks 1 and 4 give the flags 5.
      e.flags |= it->code;
    }
    e.handlerProgId = t.attribute("handler").value();
    e.mainAttribute = t.attribute("main").value();
    for (auto ext : splitWords(t.attribute("extensions").value())) {
      // Extensions are kept folded and with their dot, because entityTypeForFile compares them
      // exactly with a folded ending. The shortest one allowed is a dot and one character.
      std::string folded = pa::foldCase(ext);
      if (folded.size() < 2 || folded[0] != '.')
        r.fail("entity type '" + e.name + "' has the invalid extension '" + ext + "'");
      // One owner per extension across all types keeps the choice of a type for a file
      // unambiguous.
      if (!extensionOwner.emplace(folded, e.name).second)
        r.fail("extension '" + ext + "' belongs to two entity types");
      e.extensions.push_back(folded);
    }
    // The standard attributes come first in each type, and their names go into the set below, so a
    // type cannot define one of them again.
    e.attributes = standard;
    std::set<std::string> names;
    for (const auto& a : e.attributes)
      names.insert(pa::foldCase(a.name));
    for (auto a : t.children("Attribute")) {
      AttributeData d = readAttribute(r, a);
      if (!names.insert(pa::foldCase(d.name)).second)
        r.fail("entity type '" + e.name + "' defines attribute '" + d.name + "' twice");
      e.attributes.push_back(d);
    }
    // The default is filled in before the check, so a type that names no main attribute must have
    // an attribute called Name, its own or a standard one.
    if (e.mainAttribute.empty())
      e.mainAttribute = "Name";
    if (!names.count(pa::foldCase(e.mainAttribute)))
      r.fail("entity type '" + e.name + "' names the unknown main attribute '" + e.mainAttribute +
             "'");
    m.entityTypes.push_back(std::move(e));
  }

  std::set<std::string> relNames;
  // Maps a folded side name to its definition. Side names are unique over both sides of all
  // definitions, because a side name alone must identify a definition and a direction.
  std::map<std::string, std::string> sideOwner;
  int32_t nextId = 1;
  for (auto rel : root.child("RelationDefinitions").children("Relation")) {
    r.name(rel, "relation");
    RelationDefinitionData d;
    // Ids are numbered from 1 in document order, not read from the file. Moving a relation in the
    // model therefore changes the ids that repositories created afterwards get, while existing
    // ones keep those in their tables.
    d.id = nextId++;
    d.name = rel.attribute("name").value();
    if (!relNames.insert(pa::foldCase(d.name)).second)
      r.fail("relation '" + d.name + "' appears twice");
    d.kindName = rel.attribute("kind").value();
    auto kind =
        std::find_if(m.relationKinds.begin(), m.relationKinds.end(),
                     [&](const NamedCode& c) { return pa::equalsIgnoreCase(c.name, d.kindName); });
    if (kind == m.relationKinds.end())
      r.fail("relation '" + d.name + "' names the unknown kind '" + d.kindName + "'");
    d.kind = kind->code;
    bool have[2] = {false, false};
    for (auto side : rel.children("Side")) {
      std::string idx = side.attribute("index").value();
      if (idx != "0" && idx != "1")
        r.fail("relation '" + d.name + "' has a side that is not 0 or 1");
      // The text is exactly "0" or "1" here, so the digit gives a valid index into the arrays of
      // two.
      int i = idx[0] - '0';
      if (have[i])
        r.fail("relation '" + d.name + "' defines side " + idx + " twice");
      have[i] = true;
      r.name(side, "side");
      d.sideNames[i] = side.attribute("name").value();
      for (const auto& typeName : splitWords(side.attribute("types").value())) {
        // The star adds no id. A side whose type list stays empty is open to every type, which is
        // how RelationDefinition::allows reads it.
        if (typeName == "*")
          continue;
        auto it = typeIds.find(pa::foldCase(typeName));
        if (it == typeIds.end())
          r.fail("relation '" + d.name + "' names the unknown entity type '" + typeName + "'");
        d.sideTypes[i].push_back(it->second);
      }
    }
    if (!have[0] || !have[1])
      r.fail("relation '" + d.name + "' needs the sides 0 and 1");
    for (int i = 0; i < 2; ++i) {
      std::string key = pa::foldCase(d.sideNames[i]);
      if (!sideOwner.emplace(key, d.name).second)
        r.fail("side name '" + d.sideNames[i] + "' is used twice");
    }
    m.relations.push_back(std::move(d));
  }
  // A side name may repeat its own definition's name only on side 0, where both mean the same.
  for (const auto& d : m.relations) {
    // This needs the finished sideOwner, since a later definition may have a side with the name of
    // an earlier one. A relation Uses with the sides Uses and UsedBy passes; with the sides UsedBy
    // and Uses it fails, because the name would mean side 0 as a definition but side 1 as a side.
    auto it = sideOwner.find(pa::foldCase(d.name));
    if (it != sideOwner.end() &&
        !(pa::equalsIgnoreCase(it->second, d.name) && pa::equalsIgnoreCase(d.sideNames[0], d.name)))
      r.fail("relation name '" + d.name + "' is also the name of another side");
  }
  if (m.entityTypes.empty())
    r.fail("no entity types");
  return m;
}

// Fills the tables of a fresh schema and sets the attribute ids in m as it goes, which is why m is
// not const. It opens no transaction itself; createRepository wraps it in one, so a failure
// halfway leaves nothing committed. The position columns keep the order of the lists for
// readModel.
void writeModel(platform::db::Database& db, ModelData& m) {
  auto kind = db.prepare("INSERT INTO entity_kind(name, mask, position) VALUES (?1, ?2, ?3)");
  for (size_t i = 0; i < m.entityKinds.size(); ++i) {
    kind.bindAll(m.entityKinds[i].name, m.entityKinds[i].code, static_cast<int64_t>(i));
    kind.run();
    kind.reset();
  }
  auto rkind = db.prepare("INSERT INTO relation_kind(name, code, position) VALUES (?1, ?2, ?3)");
  for (size_t i = 0; i < m.relationKinds.size(); ++i) {
    rkind.bindAll(m.relationKinds[i].name, m.relationKinds[i].code, static_cast<int64_t>(i));
    rkind.run();
    rkind.reset();
  }
  auto type = db.prepare("INSERT INTO entity_type(id, name, flags, handler, main_attribute, "
                         "extensions, position) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  auto attr = db.prepare("INSERT INTO attribute(name) VALUES (?1)");
  auto attrId = db.prepare("SELECT id FROM attribute WHERE name = ?1");
  auto def =
      db.prepare("INSERT INTO attribute_def(type_id, position, attribute_id, name, type_word) "
                 "VALUES (?1, ?2, ?3, ?4, ?5)");
  for (size_t i = 0; i < m.entityTypes.size(); ++i) {
    auto& e = m.entityTypes[i];
    type.bindAll(e.id, e.name, e.flags, e.handlerProgId, e.mainAttribute, joinWords(e.extensions),
                 static_cast<int64_t>(i));
    type.run();
    type.reset();
    for (size_t j = 0; j < e.attributes.size(); ++j) {
      auto& a = e.attributes[j];
      // An attribute name shared by several types gets one row in attribute and one id. The first
      // type with Name inserts it; a later type finds that row and takes over its id.
      attrId.bind(1, a.name);
      if (attrId.step()) {
        a.attributeId = attrId.getInt64(0);
      } else {
        attr.bind(1, a.name);
        attr.run();
        attr.reset();
        // The id must be read before the insert into attribute_def below, which may change what
        // the connection reports as last inserted.
        a.attributeId = db.lastInsertId();
      }
      // SQLite refuses to bind a statement that has been stepped but not reset, so this must run
      // on both paths before the next attribute.
      attrId.reset();
      def.bindAll(e.id, static_cast<int64_t>(j), a.attributeId, a.name, a.typeWord);
      def.run();
      def.reset();
    }
  }
  auto rel = db.prepare("INSERT INTO relation_def(id, name, kind_name, kind_code, side0, side1, "
                        "position) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  auto side =
      db.prepare("INSERT INTO relation_side_type(def_id, side, type_id) VALUES (?1, ?2, ?3)");
  for (size_t i = 0; i < m.relations.size(); ++i) {
    const auto& d = m.relations[i];
    rel.bindAll(d.id, d.name, d.kindName, d.kind, d.sideNames[0], d.sideNames[1],
                static_cast<int64_t>(i));
    rel.run();
    rel.reset();
    // A side open to every type writes no rows here and so comes back from readModel with an empty
    // list, which means the same.
    for (int s = 0; s < 2; ++s)
      for (int32_t t : d.sideTypes[s]) {
        side.bindAll(d.id, s, t);
        side.run();
        side.reset();
      }
  }
}

// Rebuilds what writeModel stored, list by list in the saved order. The checks of loadModelText
// are not repeated, but duplicate names would still meet the unique collections of
// RepositoryModel.
ModelData readModel(platform::db::Database& db) {
  ModelData m;
  auto kinds = db.prepare("SELECT name, mask FROM entity_kind ORDER BY position");
  while (kinds.step())
    m.entityKinds.push_back({kinds.getText(0), kinds.getInt(1)});
  auto rkinds = db.prepare("SELECT name, code FROM relation_kind ORDER BY position");
  while (rkinds.step())
    m.relationKinds.push_back({rkinds.getText(0), rkinds.getInt(1)});
  auto types = db.prepare("SELECT id, name, flags, handler, main_attribute, extensions "
                          "FROM entity_type ORDER BY position");
  auto attrs = db.prepare("SELECT attribute_id, name, type_word FROM attribute_def "
                          "WHERE type_id = ?1 ORDER BY position");
  while (types.step()) {
    EntityTypeData e;
    e.id = types.getInt(0);
    e.name = types.getText(1);
    e.flags = types.getInt(2);
    e.handlerProgId = types.getText(3);
    e.mainAttribute = types.getText(4);
    e.extensions = splitWords(types.getText(5));
    // One statement serves all types: it is bound to the current type, read to its end and reset
    // before the next one.
    attrs.bind(1, e.id);
    while (attrs.step()) {
      AttributeData a;
      a.attributeId = attrs.getInt64(0);
      a.name = attrs.getText(1);
      a.typeWord = attrs.getText(2);
      // An unknown type word is treated as Text instead of failing the open, and typeWord still
      // holds the stored word.
      a.type = attributeTypeFromWord(a.typeWord).value_or(AttributeType::Text);
      e.attributes.push_back(std::move(a));
    }
    attrs.reset();
    m.entityTypes.push_back(std::move(e));
  }
  auto rels = db.prepare("SELECT id, name, kind_name, kind_code, side0, side1 FROM relation_def "
                         "ORDER BY position");
  auto sides = db.prepare("SELECT side, type_id FROM relation_side_type WHERE def_id = ?1");
  while (rels.step()) {
    RelationDefinitionData d;
    d.id = rels.getInt(0);
    d.name = rels.getText(1);
    d.kindName = rels.getText(2);
    d.kind = rels.getInt(3);
    d.sideNames[0] = rels.getText(4);
    d.sideNames[1] = rels.getText(5);
    sides.bind(1, d.id);
    // Any side other than 0 counts as 1, which keeps the index inside the array. The rows need no
    // order, because the type lists are only searched.
    while (sides.step())
      d.sideTypes[sides.getInt(0) ? 1 : 0].push_back(sides.getInt(1));
    sides.reset();
    m.relations.push_back(std::move(d));
  }
  return m;
}

// ---- model classes ----

Variant AttributeDefinition::invoke(std::string_view member, CallKind kind,
                                    std::span<Variant> args) {
  // The table is built on the first call and shared by all objects of the class, so the lambdas
  // capture nothing and receive the object as a parameter. The other invoke methods work the same
  // way.
  static const pa::MemberTable<AttributeDefinition> table =
      pa::MemberTable<AttributeDefinition>()
          .property("Name", [](AttributeDefinition& a) { return Variant(a.data_.name); })
          .property("Type", [](AttributeDefinition& a) { return Variant(a.data_.typeWord); });
  return table.invoke(*this, member, kind, args);
}

const std::string& RelationSide::name() const {
  return def_->data().sideNames[index_];
}

Variant RelationSide::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  static const pa::MemberTable<RelationSide> table =
      pa::MemberTable<RelationSide>()
          .property("Name", [](RelationSide& s) { return Variant(s.name()); })
          .property("Index", [](RelationSide& s) { return Variant(int32_t(s.index_)); })
          .property("Definition", [](RelationSide& s) { return Variant(s.def_); });
  return table.invoke(*this, member, kind, args);
}

// Makes a new object on each call, so two calls for the same side do not give the same pointer.
// shared_from_this requires that the definition is already owned by a shared_ptr, as it is in the
// constructor of RepositoryModel.
std::shared_ptr<RelationSide> RelationDefinition::side(int index) {
  if (index != 0 && index != 1)
    throw pa::KsError(pa::err::SubscriptOutOfRange, "TsnApi.RelationDefinition",
                      "Subscript out of range");
  return std::make_shared<RelationSide>(
      std::static_pointer_cast<RelationDefinition>(shared_from_this()), index);
}

// An empty list allows every type. The side is not checked here, so callers must pass 0 or 1.
bool RelationDefinition::allows(int side, int32_t typeId) const {
  const auto& types = data_.sideTypes[side];
  return types.empty() || std::find(types.begin(), types.end(), typeId) != types.end();
}

Variant RelationDefinition::invoke(std::string_view member, CallKind kind,
                                   std::span<Variant> args) {
  static const pa::MemberTable<RelationDefinition> table =
      pa::MemberTable<RelationDefinition>()
          .property("Name", [](RelationDefinition& d) { return Variant(d.data_.name); })
          .property("Id", [](RelationDefinition& d) { return Variant(d.data_.id); })
          .property("Kind", [](RelationDefinition& d) { return Variant(d.data_.kind); })
          .method("Side", 1, 1, [](RelationDefinition& d, std::span<Variant> a) {
            return Variant(d.side(a[0].toInt32()));
          });
  return table.invoke(*this, member, kind, args);
}

// Ignores case and returns null for an unknown name. The pointer leads into this object's own
// data, so it must not outlive the entity type.
const AttributeData* EntityType::attribute(std::string_view name) const {
  for (const auto& a : data_.attributes)
    if (pa::equalsIgnoreCase(a.name, name))
      return &a;
  return nullptr;
}

Variant EntityType::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  static const pa::MemberTable<EntityType> table =
      pa::MemberTable<EntityType>()
          .property("Name", [](EntityType& e) { return Variant(e.data_.name); })
          .property("Id", [](EntityType& e) { return Variant(e.data_.id); })
          .property("Flags", [](EntityType& e) { return Variant(e.data_.flags); })
          .property("AttributeDefinitions", [](EntityType& e) { return Variant(e.attributes_); })
          .property("RelationSides", [](EntityType& e) { return Variant(e.sides_); })
          .property("HandlerProgID", [](EntityType& e) { return Variant(e.data_.handlerProgId); })
          .property("MainAttributeName",
                    [](EntityType& e) { return Variant(e.data_.mainAttribute); })
          .property("Extensions",
                    [](EntityType& e) { return Variant(joinWords(e.data_.extensions)); });
  return table.invoke(*this, member, kind, args);
}

// Builds the lookup maps and the script collections from one ModelData. The maps of types and
// relations hold positions, and the relation paths hold pointers into data_.relations, so these
// lists must not grow or be reordered afterwards.
RepositoryModel::RepositoryModel(ModelData data) : data_(std::move(data)) {
  typesCollection_ = pa::Collection::make();
  relationsCollection_ = pa::Collection::make();
  entityKinds_ = pa::Collection::make();
  relationKinds_ = pa::Collection::make();
  for (const auto& k : data_.entityKinds)
    entityKinds_->addUnique(Variant(k.code), k.name);
  for (const auto& k : data_.relationKinds)
    relationKinds_->addUnique(Variant(k.code), k.name);
  for (size_t i = 0; i < data_.entityTypes.size(); ++i) {
    const auto& e = data_.entityTypes[i];
    auto type = std::make_shared<EntityType>(e);
    for (const auto& a : e.attributes) {
      type->attributes_->addUnique(Variant(std::make_shared<AttributeDefinition>(a)), a.name);
      // emplace keeps the first entry, so an attribute that later types share is entered once.
      attributeIds_.emplace(pa::foldCase(a.name), a.attributeId);
    }
    types_.push_back(type);
    typeByName_[pa::foldCase(e.name)] = i;
    typeById_[e.id] = i;
    typesCollection_->addUnique(Variant(type), e.name);
  }
  // Relations come after the types because each side is added to the types that allow it, and
  // those objects must exist by then.
  for (size_t i = 0; i < data_.relations.size(); ++i) {
    const auto& d = data_.relations[i];
    auto def = std::make_shared<RelationDefinition>(d);
    relations_.push_back(def);
    relationByName_[pa::foldCase(d.name)] = i;
    relationById_[d.id] = i;
    relationsCollection_->addUnique(Variant(def), d.name);
    for (int s = 0; s < 2; ++s) {
      sideByName_[pa::foldCase(d.sideNames[s])] = RelationPath{&d, s};
      // One side object is shared by all types that allow it. A side without a type list ends up
      // in the collection of every type.
      auto side = def->side(s);
      for (const auto& type : types_)
        if (def->allows(s, type->id()))
          type->sides_->addUnique(Variant(side), d.sideNames[s]);
    }
  }
}

// Like the other lookups of types and definitions below, it returns null for something unknown,
// and the caller decides whether that is an error.
std::shared_ptr<EntityType> RepositoryModel::entityType(std::string_view name) const {
  auto it = typeByName_.find(pa::foldCase(name));
  return it == typeByName_.end() ? nullptr : types_[it->second];
}

std::shared_ptr<EntityType> RepositoryModel::entityTypeById(int32_t id) const {
  auto it = typeById_.find(id);
  return it == typeById_.end() ? nullptr : types_[it->second];
}

std::shared_ptr<RelationDefinition>
RepositoryModel::relationDefinition(std::string_view name) const {
  auto it = relationByName_.find(pa::foldCase(name));
  return it == relationByName_.end() ? nullptr : relations_[it->second];
}

std::shared_ptr<RelationDefinition> RepositoryModel::relationDefinitionById(int32_t id) const {
  auto it = relationById_.find(id);
  return it == relationById_.end() ? nullptr : relations_[it->second];
}

// Returns no value for an unknown kind instead of 0, so a kind whose mask is 0 can still be told
// apart.
std::optional<int32_t> RepositoryModel::entityKindMask(std::string_view name) const {
  for (const auto& k : data_.entityKinds)
    if (pa::equalsIgnoreCase(k.name, name))
      return k.code;
  return std::nullopt;
}

std::optional<int32_t> RepositoryModel::relationKindCode(std::string_view name) const {
  for (const auto& k : data_.relationKinds)
    if (pa::equalsIgnoreCase(k.name, name))
      return k.code;
  return std::nullopt;
}

// Returns 0 when no type has the attribute. An id found here does not mean that a particular type
// has it; EntityType::attribute answers that.
int64_t RepositoryModel::attributeId(std::string_view name) const {
  auto it = attributeIds_.find(pa::foldCase(name));
  return it == attributeIds_.end() ? 0 : it->second;
}

// Only the part from the last dot counts: "plan.old.TXT" is looked up as ".txt". A name without a
// dot has no type, and neither has one that ends in a dot, since a lone dot is not accepted as an
// extension.
std::shared_ptr<EntityType> RepositoryModel::entityTypeForFile(std::string_view fileName) const {
  auto dot = fileName.rfind('.');
  if (dot == std::string_view::npos)
    return nullptr;
  std::string ext = pa::foldCase(fileName.substr(dot));
  for (const auto& t : types_)
    for (const auto& e : t->data().extensions)
      if (e == ext)
        return t;
  return nullptr;
}

// A side name gives its own side, and a definition name stands for side 0. The two cannot
// contradict each other, because loadModelText lets them coincide only where both mean side 0.
std::optional<RelationPath> RepositoryModel::relationByName(std::string_view name) const {
  auto it = sideByName_.find(pa::foldCase(name));
  if (it != sideByName_.end())
    return it->second;
  auto def = relationByName_.find(pa::foldCase(name));
  if (def != relationByName_.end())
    return RelationPath{&data_.relations[def->second], 0};
  return std::nullopt;
}

// Understands an arrow form and a plain form. "*>" and "*<" alone select all definitions on side 0
// or 1, and a definition or kind after the arrow narrows them. Without an arrow the text is a side
// name, a definition or a kind, tried in that order. Unknown text raises UnknownName. The pointers
// in the result are valid as long as this model.
std::vector<RelationPath> RepositoryModel::resolveSelector(std::string_view selector) const {
  std::vector<RelationPath> out;
  auto byKind = [&](std::string_view word, int side) {
    std::string w = pa::foldCase(word);
    for (const auto& k : data_.relationKinds) {
      std::string name = pa::foldCase(k.name);
      // The prefix r_ of a kind may be left out: a kind R_LINK answers to both "r_link" and
      // "link". rfind with position 0 tests only the start of the name.
      if (name == w || (name.rfind("r_", 0) == 0 && name.substr(2) == w)) {
        for (const auto& d : data_.relations)
          if (d.kind == k.code)
            out.push_back({&d, side});
        // A known kind counts as found even when no definition uses it, so the selector then gives
        // an empty list and no error.
        return true;
      }
    }
    return false;
  };
  if (selector.size() >= 2 && selector[0] == '*' && (selector[1] == '>' || selector[1] == '<')) {
    int side = selector[1] == '>' ? 0 : 1;
    // Spaces after the arrow are skipped: "*< Uses" leaves "Uses" with side 1, and "*> " counts as
    // a bare arrow.
    std::string_view rest = selector.substr(2);
    while (!rest.empty() && rest.front() == ' ')
      rest.remove_prefix(1);
    if (rest.empty()) {
      for (const auto& d : data_.relations)
        out.push_back({&d, side});
      return out;
    }
    // Side names are not looked up here, because the arrow already states the side. A definition
    // wins over a kind of the same name.
    auto def = relationByName_.find(pa::foldCase(rest));
    if (def != relationByName_.end()) {
      out.push_back({&data_.relations[def->second], side});
      return out;
    }
    if (!byKind(rest, side))
      raise(rerr::UnknownName, "TsnApi.tsnQuery",
            "Unknown relation kind or definition '" + std::string(rest) + "' in selector '" +
                std::string(selector) + "'");
    return out;
  }
  if (auto path = relationByName(selector)) {
    out.push_back(*path);
    return out;
  }
  // A kind without an arrow is taken on side 0, like a plain definition name.
  if (!byKind(selector, 0))
    raise(rerr::UnknownName, "TsnApi.tsnQuery",
          "Unknown relation selector '" + std::string(selector) + "'");
  return out;
}

Variant RepositoryModel::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  static const pa::MemberTable<RepositoryModel> table =
      pa::MemberTable<RepositoryModel>()
          .property("EntityTypes", [](RepositoryModel& m) { return Variant(m.typesCollection_); })
          .property("RelationDefinitions",
                    [](RepositoryModel& m) { return Variant(m.relationsCollection_); })
          .property("EntityKinds", [](RepositoryModel& m) { return Variant(m.entityKinds_); })
          .property("RelationKinds", [](RepositoryModel& m) { return Variant(m.relationKinds_); })
          .method("EntityTypeByName", 1, 1, [](RepositoryModel& m, std::span<Variant> a) {
            auto t = m.entityType(a[0].toText());
            // An unknown type gives the caller a null object to test for, not an error.
            return t ? Variant(t) : Variant(pa::DispatchPtr());
          });
  return table.invoke(*this, member, kind, args);
}

} // namespace suite::repository
