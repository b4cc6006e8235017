// ERD import: a streaming reader over files and text, a walker over loaded documents, and the one
// transaction that puts their objects, values and relations into the repository.
#include "suite/components/erd/ErdImporter.h"

#include "suite/repository/ObjectRepository.h"
#include "suite/services/FileServices.h"
#include "suite/services/StringUtility.h"

#include <libxml/xmlreader.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace suite::components {

namespace pa = platform::automation;
namespace repo = suite::repository;
using pa::Variant;

namespace {

// A refusal of the document: its text is the message, naming the element and its place.
struct Refusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Element {
  std::string name;
  int depth = 0;
  long line = 0; // 0 when the source cannot tell
  std::vector<std::pair<std::string, std::string>> attributes;
  const std::string* attribute(std::string_view n) const {
    for (const auto& [k, v] : attributes)
      if (k == n)
        return &v;
    return nullptr;
  }
};

using Visit = std::function<void(const Element&)>;

} // namespace

struct ErdImporter::Source {
  virtual ~Source() = default;
  // Calls visit for every element in document order; raises Refusal when the document is not
  // well-formed.
  // attributeDepths: bit d set reads the attributes of the elements at depth d (the others come
  // without, which saves a pass what it does not look at).
  virtual void walk(const Visit& visit, unsigned attributeDepths) = 0;
};

namespace {

// libxml2's reader over a file or a text. Network access, DTD loading and entity substitution
// stay off; a document type declaration is refused before anything it defines can be used.
class ReaderSource : public ErdImporter::Source {
public:
  // Both passes read the one open file, so a file replaced meanwhile does not mix in.
  static ReaderSource file(int fd, std::string path) {
    ReaderSource s;
    s.fd_ = fd;
    s.path_ = std::move(path);
    return s;
  }
  static ReaderSource text(std::string_view text) {
    ReaderSource s;
    s.text_ = text;
    s.isText_ = true;
    return s;
  }

  void walk(const Visit& visit, unsigned attributeDepths) override {
    const int options = XML_PARSE_NONET | XML_PARSE_NOBLANKS;
    xmlTextReaderPtr reader =
        isText_ ? xmlReaderForMemory(text_.data(), static_cast<int>(text_.size()), nullptr, nullptr,
                                     options)
        : ::lseek(fd_, 0, SEEK_SET) == 0 ? xmlReaderForFd(fd_, path_.c_str(), nullptr, options)
                                         : nullptr;
    if (!reader)
      throw Refusal("The document cannot be read");
    std::unique_ptr<xmlTextReader, void (*)(xmlTextReaderPtr)> guard(reader, xmlFreeTextReader);
    error_.clear();
    errorLine_ = 0;
    xmlTextReaderSetStructuredErrorHandler(reader, &ReaderSource::onError, this);
    Element e;
    int rc;
    while ((rc = xmlTextReaderRead(reader)) == 1) {
      int type = xmlTextReaderNodeType(reader);
      if (type == XML_READER_TYPE_DOCUMENT_TYPE)
        throw Refusal("The document has a document type declaration, which ERD files never have" +
                      lineText(xmlTextReaderGetParserLineNumber(reader)));
      if (type != XML_READER_TYPE_ELEMENT)
        continue;
      e.name = text(xmlTextReaderConstName(reader));
      e.depth = xmlTextReaderDepth(reader);
      xmlNodePtr node = xmlTextReaderCurrentNode(reader);
      e.line = node ? xmlGetLineNo(node) : xmlTextReaderGetParserLineNumber(reader);
      e.attributes.clear();
      if (e.depth < 32 && (attributeDepths >> e.depth) & 1u) {
        while (xmlTextReaderMoveToNextAttribute(reader) == 1)
          e.attributes.emplace_back(text(xmlTextReaderConstName(reader)),
                                    text(xmlTextReaderConstValue(reader)));
        xmlTextReaderMoveToElement(reader);
      }
      visit(e);
    }
    if (rc < 0 || !error_.empty())
      throw Refusal("The document is not well-formed: " +
                    (error_.empty() ? std::string("the reader stopped") : error_) +
                    lineText(errorLine_ ? errorLine_ : xmlTextReaderGetParserLineNumber(reader)));
  }

private:
  static std::string text(const xmlChar* s) {
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
  }
  static std::string lineText(long line) {
    return line > 0 ? " (line " + std::to_string(line) + ")" : "";
  }
  static void onError(void* self, xmlErrorPtr error) {
    auto* s = static_cast<ReaderSource*>(self);
    if (!error || !s->error_.empty() || error->level < XML_ERR_ERROR)
      return;
    std::string m = error->message ? error->message : "unknown error";
    while (!m.empty() && (m.back() == '\n' || m.back() == ' '))
      m.pop_back();
    s->error_ = m;
    s->errorLine_ = error->line;
  }

  int fd_ = -1;
  std::string path_;
  std::string_view text_;
  bool isText_ = false;
  std::string error_;
  long errorLine_ = 0;
};

// A document that is already loaded: its elements in document order, without lines.
class DomSource : public ErdImporter::Source {
public:
  explicit DomSource(const pugi::xml_document& doc) : doc_(doc) {}
  void walk(const Visit& visit, unsigned attributeDepths) override {
    Element e;
    std::function<void(const pugi::xml_node&, int)> down = [&](const pugi::xml_node& n, int depth) {
      for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
          continue;
        e.name = c.name();
        e.depth = depth;
        e.attributes.clear();
        if (depth < 32 && (attributeDepths >> depth) & 1u)
          for (pugi::xml_attribute a = c.first_attribute(); a; a = a.next_attribute())
            e.attributes.emplace_back(a.name(), a.value());
        visit(e);
        // Nothing below an element inside a relation is looked at (the first one is refused).
        if (depth < 5)
          down(c, depth + 1);
      }
    };
    down(doc_, 0);
  }

private:
  const pugi::xml_document& doc_;
};

bool sideAllows(const repo::RelationDefinitionData& d, int side, int32_t typeId) {
  const auto& types = d.sideTypes[side];
  return types.empty() || std::find(types.begin(), types.end(), typeId) != types.end();
}

// The stored form of a value text, read by the attribute's type word; nullopt when it does not fit.
std::optional<repo::SqlValue> storedFromText(const repo::AttributeData& a, const std::string& t) {
  auto whole = [&](auto& number) {
    auto r = std::from_chars(t.data(), t.data() + t.size(), number);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
  };
  switch (a.type) {
  case repo::AttributeType::Text:
    return repo::SqlValue(t);
  case repo::AttributeType::Integer: {
    int64_t n = 0;
    if (whole(n))
      return repo::SqlValue(n);
    return std::nullopt;
  }
  case repo::AttributeType::Numeric: {
    char* end = nullptr;
    double d = std::strtod(t.c_str(), &end);
    if (!t.empty() && end == t.c_str() + t.size() && std::isfinite(d))
      return repo::SqlValue(d);
    return std::nullopt;
  }
  case repo::AttributeType::Boolean:
    if (pa::equalsIgnoreCase(t, "True") || t == "1" || t == "-1")
      return repo::SqlValue(int64_t(1));
    if (pa::equalsIgnoreCase(t, "False") || t == "0")
      return repo::SqlValue(int64_t(0));
    return std::nullopt;
  case repo::AttributeType::Timestamp: {
    // Ostrel writes the date text for the type word TIMESTAMP and the plain form of the value for
    // other spellings of it; either reads back, as does a number of days.
    try {
      return repo::SqlValue(suite::services::StringUtility::TextToDate(t));
    } catch (const std::exception&) {
    }
    double days = 0;
    if (pa::parseDateText(t, days))
      return repo::SqlValue(days);
    char* end = nullptr;
    double d = std::strtod(t.c_str(), &end);
    if (!t.empty() && end == t.c_str() + t.size() && std::isfinite(d))
      return repo::SqlValue(d);
    return std::nullopt;
  }
  }
  return std::nullopt;
}

void bindStored(platform::db::Statement& st, int index, const repo::SqlValue& v) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>)
          st.bind(index, nullptr);
        else
          st.bind(index, x);
      },
      v);
}

// Sets the connection's page cache size (negative: KiB) for the life of the object.
class CacheSize {
public:
  CacheSize(platform::db::Database& db, int64_t size) : db_(db) {
    auto st = db_.prepare("PRAGMA cache_size");
    old_ = st.step() ? st.getInt64(0) : -2000;
    if (size < old_)
      db_.exec("PRAGMA cache_size = " + std::to_string(size));
  }
  ~CacheSize() {
    try {
      db_.exec("PRAGMA cache_size = " + std::to_string(old_));
    } catch (...) {
    }
  }

private:
  platform::db::Database& db_;
  int64_t old_;
};

// The import of one document into one repository, in two passes over the source.
class Import {
public:
  Import(repo::ObjectRepository& repository, bool overwrite)
      : store_(*repository.store()), model_(*repository.model()), overwrite_(overwrite),
        db_(store_.db()),
        find_(db_.prepare("SELECT id FROM object WHERE type_id = ?1 AND name = ?2")),
        insert_(db_.prepare(
            "INSERT INTO object(type_id, name) VALUES (?1, ?2) ON CONFLICT DO NOTHING")),
        drop_(db_.prepare("DELETE FROM value WHERE object_id = ?1 AND attribute_id = ?2")),
        user_(store_.userName()), now_(pa::nowDate()) {}

  void run(ErdImporter::Source& source) {
    // A large document writes relations all over the partner index; a page cache that holds
    // the tables being written keeps that from going to the disk page by page. The connection's
    // own setting comes back afterwards.
    CacheSize cache(db_, -131072);
    repo::Savepoint transaction(db_);
    // The first pass reads the objects' attributes, the second the relations'.
    source.walk([this](const Element& e) { objectPass(e); }, 0xFu);
    flushValues();
    if (!sawObjects_)
      throw Refusal(sawRoot_ ? "The document has no /ERD/Repository/Objects element"
                             : "The document has no ERD element");
    objectIndex_ = 0;
    path_.clear();
    source.walk([this](const Element& e) { relationPass(e); }, 0x10u);
    flushRelations();
    flushValues(); // of partners made in this pass
    transaction.release();
  }

  int64_t created = 0, relations = 0;

private:
  // Keeps the names of the open elements; true when e is an object element (a child of
  // /ERD/Repository/Objects), and sets relation when it is a child of one.
  bool place(const Element& e, bool& relation) {
    path_.resize(static_cast<size_t>(e.depth));
    path_.push_back(e.name);
    relation = false;
    if (e.depth == 0 && e.name != "ERD")
      throw Refusal("The document element is " + e.name + ", not ERD" + where(e, false));
    sawRoot_ = true;
    bool underObjects = e.depth >= 3 && path_[1] == "Repository" && path_[2] == "Objects";
    if (!underObjects)
      return false;
    if (e.depth == 4)
      relation = true;
    if (e.depth > 4)
      throw Refusal("Element " + e.name + " cannot stand inside a relation" + where(e, true));
    return e.depth == 3;
  }

  std::string where(const Element& e, bool withObject) const {
    std::string w = " (element " + e.name;
    if (e.line > 0)
      w += ", line " + std::to_string(e.line);
    if (withObject && objectIndex_ > 0)
      w += ", object " + std::to_string(objectIndex_);
    return w + ")";
  }

  const repo::EntityTypeData& typeOf(const Element& e, const std::string& name) {
    auto it = types_.find(name);
    if (it != types_.end())
      return *it->second;
    auto type = model_.entityType(name);
    if (!type)
      throw Refusal("Unknown entity type '" + name + "'" + where(e, true));
    types_.emplace(name, &type->data());
    return type->data();
  }

  // Names compare as the repository's index compares them: ASCII letters without regard to case.
  static uint64_t nameHash(int32_t typeId, std::string_view name) {
    uint64_t h = 1469598103934665603ull ^ static_cast<uint32_t>(typeId);
    for (char c : name) {
      unsigned char u = static_cast<unsigned char>(c);
      if (u >= 'A' && u <= 'Z')
        u = static_cast<unsigned char>(u - 'A' + 'a');
      h = (h ^ u) * 1099511628211ull;
    }
    return h;
  }
  static bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
      return false;
    for (size_t i = 0; i < a.size(); ++i) {
      unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
      if (x != y && !(x >= 'A' && x <= 'Z' && x - 'A' + 'a' == y) &&
          !(y >= 'A' && y <= 'Z' && y - 'A' + 'a' == x))
        return false;
    }
    return true;
  }

  // The objects met in this import, by a hash of type and name, with their names kept in one
  // text: a hit is checked against the name, so a collision only costs the lookup by name.
  struct Known {
    int64_t id;
    int32_t type;
    uint32_t length;
    size_t offset;
  };
  void remember(int32_t typeId, const std::string& name, int64_t id) {
    known_.emplace(nameHash(typeId, name),
                   Known{id, typeId, static_cast<uint32_t>(name.size()), names_.size()});
    names_ += name;
  }
  int64_t findObject(int32_t typeId, const std::string& name) {
    uint64_t h = nameHash(typeId, name);
    if (auto it = known_.find(h); it != known_.end()) {
      const Known& k = it->second;
      if (k.type == typeId && sameName(std::string_view(names_).substr(k.offset, k.length), name))
        return k.id;
    }
    find_.bindAll(typeId, name);
    int64_t id = find_.step() ? find_.getInt64(0) : 0;
    find_.reset();
    if (id)
      remember(typeId, name, id);
    return id;
  }

  // Rows are written in batches of many rows a statement; the statements are kept by row count.
  static constexpr size_t kBatch = 64;
  platform::db::Statement& batch(std::map<size_t, platform::db::Statement>& cache, size_t rows,
                                 const char* head, const char* tail) {
    auto it = cache.find(rows);
    if (it != cache.end())
      return it->second;
    std::string sql = head;
    for (size_t i = 0; i < rows; ++i)
      sql += i ? ",(?,?,?)" : "(?,?,?)";
    sql += tail;
    return cache.emplace(rows, db_.prepare(sql)).first->second;
  }
  void flushValues() {
    if (valueRows_.empty())
      return;
    auto& st = batch(putBatches_, valueRows_.size(),
                     "INSERT INTO value(object_id, attribute_id, v) VALUES ",
                     " ON CONFLICT(object_id, attribute_id) DO UPDATE SET v = excluded.v");
    int i = 1;
    for (const auto& [object, attribute, v] : valueRows_) {
      st.bind(i++, object);
      st.bind(i++, attribute);
      bindStored(st, i++, v);
    }
    st.run();
    st.reset();
    valueRows_.clear();
  }
  void flushRelations() {
    if (relationRows_.empty())
      return;
    auto& st = batch(relateBatches_, relationRows_.size(),
                     "INSERT OR IGNORE INTO relation(obj0, def_id, obj1) VALUES ", "");
    int i = 1;
    for (const auto& [a, d, b] : relationRows_) {
      st.bind(i++, a);
      st.bind(i++, d);
      st.bind(i++, b);
    }
    st.run();
    st.reset();
    relations += db_.changes();
    relationRows_.clear();
  }

  void putValue(int64_t id, const repo::AttributeData& a, const repo::SqlValue& v) {
    if (std::holds_alternative<std::nullptr_t>(v)) {
      flushValues();
      drop_.bindAll(id, a.attributeId);
      drop_.run();
      drop_.reset();
      return;
    }
    valueRows_.emplace_back(id, a.attributeId, v);
    if (valueRows_.size() >= kBatch)
      flushValues();
  }

  void stamp(int64_t id, const repo::EntityTypeData& t, bool isNew, const Element& e) {
    for (const auto& a : t.attributes) {
      bool date = pa::equalsIgnoreCase(a.name, "Modified") ||
                  (isNew && pa::equalsIgnoreCase(a.name, "Created"));
      bool user = pa::equalsIgnoreCase(a.name, "ModifiedBy") ||
                  (isNew && pa::equalsIgnoreCase(a.name, "CreatedBy"));
      if ((date || user) && !e.attribute(a.name))
        putValue(id, a, date ? repo::SqlValue(now_) : repo::SqlValue(user_));
    }
  }

  void objectPass(const Element& e) {
    bool relation;
    if (!place(e, relation))
      return;
    sawObjects_ = true;
    ++objectIndex_;
    const repo::EntityTypeData& type = typeOf(e, e.name);
    const std::string* name = e.attribute("Name");
    if (!name || name->empty())
      throw Refusal(type.name + " object without a Name" + where(e, true));
    // Check every value before the object is touched.
    std::vector<std::pair<const repo::AttributeData*, repo::SqlValue>> values;
    for (const auto& [attr, text] : e.attributes) {
      if (attr == "Name")
        continue;
      const repo::AttributeData* def = nullptr;
      for (const auto& a : type.attributes)
        if (pa::equalsIgnoreCase(a.name, attr))
          def = &a;
      if (!def)
        throw Refusal("Entity type " + type.name + " has no attribute '" + attr + "'" +
                      where(e, true));
      if (text.empty()) {
        values.emplace_back(def, repo::SqlValue(nullptr));
        continue;
      }
      auto stored = storedFromText(*def, text);
      if (!stored)
        throw Refusal("The value '" + text + "' of " + attr + " is not a " + def->typeWord +
                      " value" + where(e, true));
      values.emplace_back(def, std::move(*stored));
    }
    // Made at once when it is missing; only an object that exists is looked up.
    int64_t id = makeObject(type, *name, e);
    bool isNew = id != 0;
    if (!isNew)
      id = findObject(type.id, *name);
    ids_.push_back(id);
    objectTypes_.push_back(type.id);
    if (!isNew && !overwrite_)
      return;
    for (const auto& [def, v] : values)
      putValue(id, *def, v);
    if (!isNew && !values.empty())
      stamp(id, type, false, e);
  }

  // A new object with its creation stamps (those the element gives are written after them).
  // 0 when the object exists already.
  int64_t makeObject(const repo::EntityTypeData& type, const std::string& name, const Element& e) {
    insert_.bindAll(type.id, name);
    insert_.run();
    insert_.reset();
    if (db_.changes() == 0)
      return 0;
    int64_t id = db_.lastInsertId();
    remember(type.id, name, id);
    ++created;
    stamp(id, type, true, e);
    // A project made here has its folder where the workspace makes project folders.
    if (&type == store_.folderType() && !e.attribute("Source") &&
        suite::services::FileServices::IsValidFileName(name))
      for (const auto& a : type.attributes)
        if (pa::equalsIgnoreCase(a.name, "Source"))
          putValue(id, a, repo::SqlValue("Projects/" + name));
    return id;
  }

  const std::pair<const repo::RelationDefinitionData*, int>&
  sideOf(const repo::EntityTypeData& type, const Element& e) {
    auto key = std::make_pair(type.id, pa::foldCase(e.name));
    auto it = sides_.find(key);
    if (it != sides_.end())
      return it->second;
    // The element names a side on which the object stands: side 0 first, as Ostrel writes.
    std::pair<const repo::RelationDefinitionData*, int> found{nullptr, 0};
    for (int side = 0; side < 2 && !found.first; ++side)
      for (const auto& d : model_.data().relations)
        if (pa::equalsIgnoreCase(d.sideNames[side], e.name) && sideAllows(d, side, type.id)) {
          found = {&d, side};
          break;
        }
    if (!found.first)
      throw Refusal("Entity type " + type.name + " has no relation side '" + e.name + "'" +
                    where(e, true));
    return sides_.emplace(key, found).first->second;
  }

  void relationPass(const Element& e) {
    bool relation;
    if (place(e, relation)) {
      ++objectIndex_;
      current_ = &typeOf(e, e.name);
      if (objectIndex_ > ids_.size() || objectTypes_[objectIndex_ - 1] != current_->id)
        throw Refusal("The document changed while it was read" + where(e, true));
      return;
    }
    if (!relation)
      return;
    const auto& [def, side] = sideOf(*current_, e);
    const std::string* entity = e.attribute("Entity");
    const std::string* name = e.attribute("Name");
    if (!entity || !name)
      throw Refusal("Relation " + e.name + " without Entity and Name" + where(e, true));
    const repo::EntityTypeData& partnerType = typeOf(e, *entity);
    if (!sideAllows(*def, 1 - side, partnerType.id))
      throw Refusal("Relation " + def->name + " does not connect " + current_->name + " with " +
                    partnerType.name + where(e, true));
    if (name->empty())
      throw Refusal("Relation " + e.name + " names no object" + where(e, true));
    // A partner that is neither in the document nor in the repository is made by its type and
    // name, as object elements are: a whole export leaves the projects (FOLDER) out, and the
    // objects' BelongsTo relations still name them.
    int64_t partner = findObject(partnerType.id, *name);
    if (partner == 0)
      partner = makeObject(partnerType, *name, Element{});
    int64_t self = ids_[objectIndex_ - 1];
    relationRows_.emplace_back(side == 0 ? self : partner, def->id, side == 0 ? partner : self);
    if (relationRows_.size() >= kBatch)
      flushRelations();
  }

  repo::Store& store_;
  const repo::RepositoryModel& model_;
  bool overwrite_;
  platform::db::Database& db_;
  platform::db::Statement find_, insert_, drop_;
  std::unordered_map<uint64_t, Known> known_;
  std::string names_;
  std::map<size_t, platform::db::Statement> putBatches_, relateBatches_;
  std::vector<std::tuple<int64_t, int64_t, repo::SqlValue>> valueRows_;
  std::vector<std::tuple<int64_t, int64_t, int64_t>> relationRows_;
  std::string user_;
  double now_;
  std::vector<std::string> path_;
  std::vector<int64_t> ids_;         // the object of each object element, in document order
  std::vector<int32_t> objectTypes_; // and its entity type
  size_t objectIndex_ = 0;           // 1-based index of the current object element
  const repo::EntityTypeData* current_ = nullptr;
  bool sawRoot_ = false, sawObjects_ = false;
  std::unordered_map<std::string, const repo::EntityTypeData*> types_;
  std::map<std::pair<int32_t, std::string>, std::pair<const repo::RelationDefinitionData*, int>>
      sides_;
};

} // namespace

std::shared_ptr<repo::ObjectRepository>
ErdImporter::repositoryOf(const pa::DispatchPtr& host) const {
  if (repository_)
    return repository_;
  for (const pa::DispatchPtr& holder : {workspace_, host}) {
    if (!holder)
      continue;
    if (auto r = std::dynamic_pointer_cast<repo::ObjectRepository>(holder))
      return r;
    try {
      if (auto r = std::dynamic_pointer_cast<repo::ObjectRepository>(
              pa::getProperty(holder, "Repository").toObject()))
        return r;
    } catch (const std::exception&) {
      // this holder has no repository; try the next
    }
  }
  return nullptr;
}

int32_t ErdImporter::run(Source& source, const pa::DispatchPtr& host) {
  message_.clear();
  created_ = relations_ = 0;
  auto repository = repositoryOf(host);
  if (!repository || !repository->store()->isOpen()) {
    message_ = "No repository is open";
    return returnCode_ = NoRepository;
  }
  try {
    Import import(*repository, Overwrite);
    import.run(source);
    created_ = import.created;
    relations_ = import.relations;
    return returnCode_ = Imported;
  } catch (const Refusal& e) {
    message_ = e.what();
  } catch (const pa::KsError& e) {
    message_ = e.description();
  } catch (const std::exception& e) {
    message_ = e.what();
  }
  return returnCode_ = Refused;
}

int32_t ErdImporter::ImportFile(const std::string& fileName, const pa::DispatchPtr& host) {
  created_ = relations_ = 0;
  // Opened without waiting (a FIFO would hold the job), then taken only when it is a file.
  int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    message_ = fd < 0 && errno == ENOENT ? "File not found: " + fileName
               : fd < 0                  ? "Cannot read " + fileName + ": " + std::strerror(errno)
                                         : fileName + " is not a file";
    if (fd >= 0)
      ::close(fd);
    return returnCode_ = NotReadable;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  ReaderSource source = ReaderSource::file(fd, fileName);
  int32_t rc = run(source, host);
  ::close(fd);
  if (rc < 0 && rc != NoRepository)
    message_ = fileName + ": " + message_;
  return rc;
}

int32_t ErdImporter::ImportText(std::string_view text, const pa::DispatchPtr& host) {
  if (text.size() > static_cast<size_t>(INT32_MAX)) {
    message_ = "The document is too large";
    return returnCode_ = Refused;
  }
  ReaderSource source = ReaderSource::text(text);
  return run(source, host);
}

int32_t ErdImporter::ImportDocument(const pugi::xml_document& document,
                                    const pa::DispatchPtr& host) {
  DomSource source(document);
  return run(source, host);
}

Variant ErdImporter::invoke(std::string_view member, pa::CallKind kind, std::span<Variant> args) {
  using Self = ErdImporter;
  using A = std::span<Variant>;
  static const pa::MemberTable<Self> table =
      pa::MemberTable<Self>()
          .property(
              "Overwrite", [](Self& s) { return Variant(s.Overwrite); },
              [](Self& s, const Variant& v) { s.Overwrite = v.toBool(); })
          .property(
              "Workspace", [](Self& s) { return Variant(s.workspace_); },
              [](Self& s, const Variant& v) { s.SetWorkspace(v.toObject()); })
          .method("Import", 1, 2,
                  [](Self& s, A a) {
                    pa::DispatchPtr host =
                        a.size() > 1 && a[1].isObject() ? a[1].toObject() : nullptr;
                    return Variant(s.ImportFile(a[0].toText(), host));
                  })
          .property("ReturnCode", [](Self& s) { return Variant(s.ReturnCode()); })
          .property("Message", [](Self& s) { return Variant(s.Message()); });
  return table.invoke(*this, member, kind, args);
}

void RegisterErdImporter(pa::ComponentRegistry& registry) {
  registry.registerBuiltin(ErdImporter::ClassName, [] { return std::make_shared<ErdImporter>(); });
}

} // namespace suite::components
