// The model-table library over SQLite. Whole-table reads go through a windowed cursor that fetches
// blocks of rows by Ord, so opening a file of a million entities and showing its first rows costs
// a count and one block; small answers (children, relations, enclosing constructs) are read whole.
#include "suite/modeltable/ModelTableFile.h"

#include "suite/modeltable/FileAccess.h"
#include "suite/modeltable/ZjfFormat.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

namespace suite::modeltable {

using platform::db::Database;
using platform::db::DbError;
using platform::db::Statement;

namespace {

constexpr const char* kEntityFields =
    "s.Ord, s.FileId, s.EntityId, s.EntityType, s.NestLevel, s.FromRow, s.FromCol, s.ToRow, "
    "s.ToCol, s.FromSel, s.ToSel, s.OutToSel, s.FileStart, s.FileEnd, s.Caption, s.SeqNo, "
    "s.ParentId, ";
const std::string kEntityColumns =
    std::string(kEntityFields) +
    "(s.ParentId IS NOT NULL AND EXISTS(SELECT 1 FROM TGS p WHERE p.EntityId = s.ParentId))";
// The same columns with the parent check left to the caller (a set-wise walk knows every id).
const std::string kEntityPlainColumns = std::string(kEntityFields) + "0";
constexpr int kEntityColumnCount = 18;
constexpr int64_t kBlock = 1024;

std::string entitySql(std::string_view tail) {
  return "SELECT " + kEntityColumns + " FROM TGS s " + std::string(tail);
}

std::string entityPlainSql(std::string_view tail) {
  return "SELECT " + kEntityPlainColumns + " FROM TGS s " + std::string(tail);
}

std::vector<std::string> splitTypes(std::string_view types) {
  std::vector<std::string> out;
  if (types.empty())
    return out;
  size_t start = 0;
  while (true) {
    size_t bar = types.find('|', start);
    out.emplace_back(types.substr(start, bar == std::string_view::npos ? bar : bar - start));
    if (bar == std::string_view::npos)
      break;
    start = bar + 1;
  }
  return out;
}

bool typeMatches(const std::vector<std::string>& types, const std::string& type) {
  return types.empty() || std::find(types.begin(), types.end(), type) != types.end();
}

// The file is held for as long as it is open: a shared lock that is never dropped spares every
// statement a lock, a file check and a cache reload, which would otherwise dominate the row-wise
// reads of loading and dumping. Reads go through a memory map, so the index lookups of a dump do
// not copy pages; SQLite writers cannot change the file while the lock is held.
void tune(Database& db) {
  db.exec("PRAGMA locking_mode=EXCLUSIVE; PRAGMA cache_size=-65536; PRAGMA mmap_size=4294967296");
}

constexpr int64_t ModelTableEntity::*kNumberMembers[kNumberFields] = {
    &ModelTableEntity::nestLevel, &ModelTableEntity::fromRow,  &ModelTableEntity::fromCol,
    &ModelTableEntity::toRow,     &ModelTableEntity::toCol,    &ModelTableEntity::fromSel,
    &ModelTableEntity::toSel,     &ModelTableEntity::outToSel, &ModelTableEntity::fileStart,
    &ModelTableEntity::fileEnd,   &ModelTableEntity::seqNo};

// A whole number as stored: an integer, a real without a fraction, or a text that spells a whole
// number (blanks around it allowed), as tools that declare the column as text store it.
bool readNumber(const Statement& st, int column, int64_t& out) {
  switch (st.columnType(column)) {
  case SQLITE_INTEGER:
    out = st.getInt64(column);
    return true;
  case SQLITE_FLOAT: {
    double d = st.getDouble(column);
    if (std::isfinite(d) && d == std::floor(d) && d >= -9.2e18 && d <= 9.2e18) {
      out = static_cast<int64_t>(d);
      return true;
    }
    break;
  }
  case SQLITE_TEXT: {
    std::string_view t = st.getTextView(column);
    size_t a = t.find_first_not_of(' '), b = t.find_last_not_of(' ');
    if (a == std::string_view::npos)
      break;
    t = t.substr(a, b - a + 1);
    if (t.size() > 1 && t.front() == '+' && t[1] != '-')
      t.remove_prefix(1);
    int64_t v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec == std::errc() && end == t.data() + t.size() && !t.empty()) {
      out = v;
      return true;
    }
    break;
  }
  default:
    break;
  }
  out = 0;
  return false;
}

void markNotNumber(const Statement& st, int column, ModelTableEntity& e, unsigned f) {
  e.notNumbers = static_cast<uint16_t>(e.notNumbers | (1u << f));
  switch (st.columnType(column)) {
  case SQLITE_NULL:
    e.stored[f].clear();
    break;
  case SQLITE_FLOAT: {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.15g", st.getDouble(column));
    e.stored[f] = buf;
    break;
  }
  default:
    e.stored[f] = st.getTextView(column);
  }
}

} // namespace

const char* const kNumberFieldNames[kNumberFields] = {"NestLevel", "FromRow", "FromCol", "ToRow",
                                                      "ToCol",     "FromSel", "ToSel",   "OutToSel",
                                                      "FileStart", "FileEnd", "SeqNo"};

int64_t ModelTableEntity::number(NumberField f) const {
  return this->*kNumberMembers[f];
}

std::string ModelTableEntity::numberText(NumberField f) const {
  return isNumber(f) ? std::to_string(number(f)) : stored[f];
}

namespace detail {

constexpr uint32_t kNone = UINT32_MAX;

// A growable array of plain items in pages of its own: growing moves the pages (mremap) instead
// of copying the items, so a walk's arrays never stand twice in memory while they grow.
template <class T> class PageArray {
  static_assert(std::is_trivially_copyable_v<T>);

public:
  PageArray() = default;
  PageArray(const PageArray&) = delete;
  PageArray& operator=(const PageArray&) = delete;
  ~PageArray() { release(); }
  size_t size() const { return size_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  void push_back(const T& item) {
    if (size_ == capacity_)
      reserve(size_ + 1);
    data_[size_++] = item;
  }
  void append(const T* items, size_t count) {
    if (size_ + count > capacity_)
      reserve(size_ + count);
    if (count)
      std::memcpy(data_ + size_, items, count * sizeof(T));
    size_ += count;
  }
  void swap(PageArray& other) {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }
  void release() {
    if (data_)
      ::munmap(data_, capacity_ * sizeof(T));
    data_ = nullptr;
    size_ = capacity_ = 0;
  }
  // count copies of the value. An array read at random places may ask for large pages, which
  // spare the walk most misses of the address cache.
  void assign(size_t count, const T& value, bool randomAccess = false) {
    size_ = 0;
    reserve(count);
    if (randomAccess)
      ::madvise(data_, capacity_ * sizeof(T), MADV_HUGEPAGE); // only a hint: no error to handle
    for (size_t i = 0; i < count; ++i)
      data_[i] = value;
    size_ = count;
  }

private:
  void reserve(size_t need) {
    if (need <= capacity_)
      return;
    size_t bytes = std::max<size_t>({need * sizeof(T), capacity_ * sizeof(T) * 2, 1u << 16});
    bytes = (bytes + 4095) & ~size_t(4095);
    void* p =
        data_ ? ::mremap(data_, capacity_ * sizeof(T), bytes, MREMAP_MAYMOVE)
              : ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
      throw std::bad_alloc();
    data_ = static_cast<T*>(p);
    capacity_ = bytes / sizeof(T);
  }
  T* data_ = nullptr;
  size_t size_ = 0, capacity_ = 0;
};

// Texts that occur again and again (file ids, entity types, relation and attribute names) held
// once, each by a dense number.
class Interner {
public:
  uint32_t intern(std::string_view text) {
    if (!texts_.empty() && texts_[last_] == text)
      return last_;
    auto it = numbers_.find(text);
    if (it == numbers_.end()) {
      if (texts_.size() >= kNone - 1)
        throw ModelTableError("Too many different texts for one walk");
      texts_.emplace_back(text);
      it = numbers_.emplace(texts_.back(), static_cast<uint32_t>(texts_.size() - 1)).first;
    }
    return last_ = it->second;
  }
  const std::string& text(uint32_t number) const { return texts_[number]; }
  size_t size() const { return texts_.size(); }

private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view v) const { return std::hash<std::string_view>{}(v); }
  };
  std::deque<std::string> texts_; // stable, so the map's keys may view them
  std::unordered_map<std::string_view, uint32_t, Hash, std::equal_to<>> numbers_;
  uint32_t last_ = 0;
};

// The entities of a file held compactly for set-wise walks: each EntityId interned once as a
// dense number, FileId and EntityType as numbers of their own (kept apart from the id), and an
// open-addressing table from id to the first entity (in table order) with that id. Entities
// sharing an id are chained, so every join of the per-entity queries (one row per matching
// entity) can be repeated from memory. The captions, which only the other side of a relation
// shows, are read when a walk first needs them. About 30 bytes an entity beside its ids.
class EntityIndex {
public:
  // Empty: a walk that reads the entity table anyway adds its rows as it goes.
  EntityIndex() {
    idStart_.push_back(0);
    grow();
  }
  explicit EntityIndex(Database& db) : EntityIndex() {
    Statement st = db.prepare("SELECT EntityId, FileId, EntityType, Ord FROM TGS ORDER BY Ord");
    while (st.step())
      add(st.getTextView(0), st.getTextView(1), st.getTextView(2), st.getInt64(3));
    finish();
  }

  // Adds the next entity in table order. Its slot is taken when the next entity comes (or at
  // finish): the slot is fetched into the cache meanwhile, where placing it at once would wait for
  // the memory.
  void add(std::string_view id, std::string_view fileId, std::string_view type, int64_t ord) {
    if (ords_.size() >= kNone - 1 || idBytes_.size() + id.size() >= kNone)
      throw ModelTableError("Too many entities for one walk");
    const uint32_t i = static_cast<uint32_t>(ords_.size());
    idBytes_.append(id.data(), id.size());
    idStart_.push_back(static_cast<uint32_t>(idBytes_.size()));
    fileIds_.push_back(files_.intern(fileId));
    types_.push_back(typeNames_.intern(type));
    ords_.push_back(ord);
    if (pending_ != kNone)
      place(pending_, pendingHash_);
    if (size_t(i + 1) * 2 > slots_.size())
      grow();
    pending_ = i;
    pendingHash_ = hash(id);
    __builtin_prefetch(&slots_[pendingHash_ & (slots_.size() - 1)]);
  }
  // Once every entity is in (group and next answer only then).
  void finish() {
    if (pending_ != kNone)
      place(pending_, pendingHash_);
    pending_ = kNone;
    chainEnd_.release(); // the chains' ends are no longer needed
  }

  size_t size() const { return ords_.size(); }
  // The first entity with the id, or kNone.
  uint32_t find(std::string_view id) const {
    const uint64_t slot = slots_[probe(id, hash(id))];
    if (slot != kEmpty)
      return static_cast<uint32_t>(slot);
    return pending_ != kNone && text(pending_) == id ? pending_ : kNone;
  }
  uint32_t group(uint32_t i) const { return group_.size() ? group_[i] : i; }
  uint32_t next(uint32_t i) const { return next_.size() ? next_[i] : kNone; }
  int64_t ord(uint32_t i) const { return ords_[i]; }
  std::string_view text(uint32_t i) const {
    return std::string_view(idBytes_.data() + idStart_[i], idStart_[i + 1] - idStart_[i]);
  }
  const std::string& fileId(uint32_t i) const { return files_.text(fileIds_[i]); }
  const std::string& entityType(uint32_t i) const { return typeNames_.text(types_[i]); }
  bool hasCaptions() const { return captionStart_.size() != 0; }
  std::string_view caption(uint32_t i) const {
    return std::string_view(captionBytes_.data() + captionStart_[i],
                            captionStart_[i + 1] - captionStart_[i]);
  }
  // Reads the captions in table order, beside the rows read before.
  void readCaptions(Database& db) {
    if (hasCaptions())
      return;
    PageArray<uint64_t> starts;
    Statement st = db.prepare("SELECT Caption FROM TGS ORDER BY Ord");
    while (st.step() && starts.size() < size()) {
      std::string_view c = st.getTextView(0);
      starts.push_back(captionBytes_.size());
      captionBytes_.append(c.data(), c.size());
    }
    while (starts.size() < size()) // rows cannot change under the walk's lock; be safe anyway
      starts.push_back(captionBytes_.size());
    starts.push_back(captionBytes_.size());
    captionStart_.append(starts.data(), starts.size());
  }

private:
  static constexpr uint64_t kEmpty = UINT64_MAX;
  static uint32_t hash(std::string_view id) {
    return static_cast<uint32_t>(std::hash<std::string_view>{}(id));
  }
  // A slot holds the id's hash beside its first entity, so a probe compares texts only when the
  // hashes agree.
  size_t probe(std::string_view id, uint32_t h) const {
    const size_t mask = slots_.size() - 1;
    size_t s = h & mask;
    while (slots_[s] != kEmpty) {
      if (static_cast<uint32_t>(slots_[s] >> 32) == h &&
          text(static_cast<uint32_t>(slots_[s])) == id)
        break;
      s = (s + 1) & mask;
    }
    return s;
  }
  // The slot of entity i, or its place in the chain of the first entity with its id.
  void place(uint32_t i, uint32_t h) {
    const size_t s = probe(text(i), h);
    if (slots_[s] == kEmpty) {
      slots_[s] = (uint64_t(h) << 32) | i;
      if (group_.size() != 0) {
        group_.push_back(i);
        next_.push_back(kNone);
        chainEnd_.push_back(kNone);
      }
      return;
    }
    const uint32_t g = static_cast<uint32_t>(slots_[s]);
    if (group_.size() == 0) { // the first shared id: every entity so far is its own group
      group_.assign(i, 0);
      for (uint32_t k = 0; k < i; ++k)
        group_[k] = k;
      next_.assign(i, kNone);
      chainEnd_.assign(i, kNone);
    }
    group_.push_back(g);
    next_.push_back(kNone);
    chainEnd_.push_back(kNone);
    next_[chainEnd_[g] == kNone ? g : chainEnd_[g]] = i;
    chainEnd_[g] = i;
  }
  // Doubles the table; the slots hold their hashes, so no id is read again.
  void grow() {
    PageArray<uint64_t> old;
    old.swap(slots_);
    slots_.assign(std::max<size_t>(16, old.size() * 2), kEmpty, true);
    const size_t mask = slots_.size() - 1;
    for (size_t k = 0; k < old.size(); ++k) {
      if (old[k] == kEmpty)
        continue;
      size_t s = static_cast<uint32_t>(old[k] >> 32) & mask;
      while (slots_[s] != kEmpty)
        s = (s + 1) & mask;
      slots_[s] = old[k];
    }
  }
  PageArray<char> idBytes_, captionBytes_;
  PageArray<uint32_t> idStart_, fileIds_, types_, group_, next_;
  PageArray<uint32_t> chainEnd_;               // while adding: the chain's end, by its first entity
  uint32_t pending_ = kNone, pendingHash_ = 0; // the entity added last, until it has its slot
  PageArray<uint64_t> captionStart_;
  PageArray<int64_t> ords_;
  PageArray<uint64_t> slots_;
  Interner files_, typeNames_;
};

struct Store : std::enable_shared_from_this<Store> {
  Database db;
  int version = 0;
  std::filesystem::path workingCopy; // removed with the store
  std::unordered_map<std::string, Statement> cache;
  // Built by the first set-wise walk and kept for the next ones until the rows change.
  std::unique_ptr<EntityIndex> index;

  EntityIndex& entityIndex() {
    if (!index)
      index = std::make_unique<EntityIndex>(db);
    return *index;
  }

  // A prepared statement kept for the life of the store, reset for the caller. Callers read it to
  // the end (or reset it) before another call can need the same text.
  Statement& cached(const std::string& sql) {
    auto it = cache.find(sql);
    if (it == cache.end())
      it = cache.emplace(sql, db.prepare(sql)).first;
    it->second.reset();
    return it->second;
  }

  ~Store() {
    cache.clear();
    db.close();
    if (!workingCopy.empty()) {
      std::error_code ec;
      std::filesystem::remove(workingCopy, ec);
    }
  }

  ModelTableEntity read(const Statement& st, int first = 0) {
    ModelTableEntity e;
    readInto(st, e, first);
    return e;
  }

  // The texts of an entity as the index holds them; the other fields keep their defaults.
  void readBrief(const EntityIndex& index, uint32_t i, ModelTableEntity& e) {
    e.ord = index.ord(i);
    e.entityId = index.text(i);
    e.fileId = index.fileId(i);
    e.entityType = index.entityType(i);
    if (e.store_.get() != this)
      e.store_ = shared_from_this();
  }

  // Reads into an entity that a walk reuses, so its texts keep their storage.
  void readInto(const Statement& st, ModelTableEntity& e, int first = 0) {
    e.ord = st.getInt64(first);
    e.fileId = st.getTextView(first + 1);
    e.entityId = st.getTextView(first + 2);
    e.entityType = st.getTextView(first + 3);
    e.notNumbers = 0;
    for (unsigned f = 0; f < kNumberFields; ++f) {
      const int column = first + (f == kSeqNo ? 15 : 4 + static_cast<int>(f));
      if (!readNumber(st, column, e.*kNumberMembers[f]))
        markNotNumber(st, column, e, f);
    }
    e.caption = st.getTextView(first + 14);
    if (st.isNull(first + 16))
      e.parentId.reset();
    else if (e.parentId)
      *e.parentId = st.getTextView(first + 16);
    else
      e.parentId.emplace(st.getTextView(first + 16));
    e.parentExists = st.getInt64(first + 17) != 0;
    if (e.store_.get() != this)
      e.store_ = shared_from_this();
  }

  std::vector<ModelTableEntity> readAll(Statement& st) {
    std::vector<ModelTableEntity> out;
    while (st.step())
      out.push_back(read(st));
    return out;
  }

  // Whether an entity has the id, as the parent check of the entity reads asks it.
  bool idExists(const std::string& id) {
    Statement& st = cached("SELECT EXISTS(SELECT 1 FROM TGS p WHERE p.EntityId = ?1)");
    st.bind(1, id);
    const bool found = st.step() && st.getInt64(0) != 0;
    st.reset();
    return found;
  }

  std::optional<ModelTableEntity> byId(std::string_view id) {
    Statement& st = cached(entitySql("WHERE s.EntityId = ?1 ORDER BY s.Ord LIMIT 1"));
    st.bind(1, std::string(id)); // an empty view would bind NULL
    if (!st.step())
      return std::nullopt;
    ModelTableEntity e = read(st);
    st.reset();
    return e;
  }
};

} // namespace detail

namespace {

class VectorCursor : public ModelTableCursor {
public:
  explicit VectorCursor(std::vector<ModelTableEntity> rows) : rows_(std::move(rows)) {}
  const ModelTableEntity& current() const override {
    if (pos_ < 0 || pos_ >= static_cast<int64_t>(rows_.size()))
      throw ModelTableError("No current entity");
    return rows_[static_cast<size_t>(pos_)];
  }
  bool atStart() const override { return pos_ < 0 || rows_.empty(); }
  bool atEnd() const override { return pos_ >= static_cast<int64_t>(rows_.size()); }
  void moveFirst() override { pos_ = 0; }
  void moveNext() override {
    if (pos_ < static_cast<int64_t>(rows_.size()))
      ++pos_;
  }
  void movePrevious() override {
    if (pos_ >= 0)
      --pos_;
  }
  int64_t count() const override { return static_cast<int64_t>(rows_.size()); }

private:
  std::vector<ModelTableEntity> rows_;
  int64_t pos_ = 0;
};

// All entities in table order; positions -1 (before the first) to count (after the last).
class TableCursor : public ModelTableCursor {
public:
  TableCursor(std::shared_ptr<detail::Store> store, int64_t count)
      : store_(std::move(store)), count_(count),
        forward_(store_->db.prepare(entitySql("WHERE s.Ord > ?1 ORDER BY s.Ord LIMIT ?2"))),
        backward_(store_->db.prepare(entitySql("WHERE s.Ord < ?1 ORDER BY s.Ord DESC LIMIT ?2"))) {
    moveFirst();
  }
  const ModelTableEntity& current() const override {
    int64_t i = pos_ - blockStart_;
    if (pos_ < 0 || pos_ >= count_ || i < 0 || i >= static_cast<int64_t>(block_.size()))
      throw ModelTableError("No current entity");
    return block_[static_cast<size_t>(i)];
  }
  bool atStart() const override { return pos_ < 0 || count_ == 0; }
  bool atEnd() const override { return pos_ >= count_; }
  int64_t count() const override { return count_; }

  void moveFirst() override {
    pos_ = 0;
    if (count_ > 0 && !inBlock(0))
      fetch(forward_, INT64_MIN, 0, false);
  }
  void moveNext() override {
    if (pos_ >= count_)
      return;
    ++pos_;
    if (pos_ >= count_ || inBlock(pos_))
      return;
    if (!block_.empty() && pos_ == blockStart_ + static_cast<int64_t>(block_.size()))
      fetch(forward_, block_.back().ord, pos_, false);
    else
      seek(pos_);
  }
  void movePrevious() override {
    if (pos_ < 0)
      return;
    --pos_;
    if (pos_ < 0 || inBlock(pos_))
      return;
    if (!block_.empty() && pos_ == blockStart_ - 1)
      fetch(backward_, block_.front().ord, pos_, true);
    else if (pos_ == count_ - 1)
      fetch(backward_, INT64_MAX, pos_, true);
    else
      seek(pos_);
  }

private:
  bool inBlock(int64_t p) const {
    return p >= blockStart_ && p < blockStart_ + static_cast<int64_t>(block_.size());
  }
  // Fetches the block that holds position p, after (or, backwards, before) the given Ord.
  void fetch(Statement& st, int64_t ord, int64_t p, bool backwards) {
    st.reset();
    st.bind(1, ord).bind(2, kBlock);
    std::vector<ModelTableEntity> rows = store_->readAll(st);
    st.reset();
    if (backwards) {
      std::reverse(rows.begin(), rows.end());
      blockStart_ = p - static_cast<int64_t>(rows.size()) + 1;
    } else {
      blockStart_ = p;
    }
    block_ = std::move(rows);
  }
  void seek(int64_t p) {
    Statement st = store_->db.prepare(entitySql("ORDER BY s.Ord LIMIT ?1 OFFSET ?2"));
    st.bind(1, kBlock).bind(2, p);
    block_ = store_->readAll(st);
    blockStart_ = p;
  }

  std::shared_ptr<detail::Store> store_;
  int64_t count_;
  Statement forward_, backward_;
  std::vector<ModelTableEntity> block_;
  int64_t blockStart_ = 0;
  int64_t pos_ = 0;
};

std::unique_ptr<ModelTableCursor> cursorOrNull(std::vector<ModelTableEntity> rows) {
  if (rows.empty())
    return nullptr;
  return std::make_unique<VectorCursor>(std::move(rows));
}

detail::Store& need(const std::shared_ptr<detail::Store>& store) {
  if (!store)
    throw ModelTableError("No model-table file is open");
  return *store;
}

} // namespace

// ---- ModelTableEntity -------------------------------------------------------------------------

std::vector<std::pair<std::string, std::string>> ModelTableEntity::attributes() const {
  Statement& st =
      need(store_).cached("SELECT AttrName, AttrValue FROM TGA WHERE EntityId = ?1 ORDER BY Ord");
  st.bind(1, entityId);
  std::vector<std::pair<std::string, std::string>> out;
  while (st.step())
    out.emplace_back(st.getText(0), st.getText(1));
  return out;
}

std::vector<std::string> ModelTableEntity::attributeNames() const {
  std::vector<std::string> out;
  for (auto& [name, value] : attributes())
    out.push_back(name);
  return out;
}

std::string ModelTableEntity::attributeValue(std::string_view name) const {
  Statement st = need(store_).db.prepare(
      "SELECT AttrValue FROM TGA WHERE EntityId = ?1 AND AttrName = ?2 ORDER BY Ord LIMIT 1");
  st.bindAll(entityId, std::string(name));
  return st.step() ? st.getText(0) : std::string();
}

std::vector<ModelTableRelation> ModelTableEntity::relations(bool left) const {
  detail::Store& store = need(store_);
  // Relations whose other entity is missing still fix the order of the names, so the rows come
  // out as relationNames x relatedEntities would give them.
  Statement& q = store.cached(std::string("SELECT r.RelType, s.Ord IS NOT NULL, ") +
                              kEntityColumns + " FROM TGR r LEFT JOIN TGS s ON s.EntityId = r." +
                              (left ? "EntityId2" : "EntityId1") + " WHERE r." +
                              (left ? "EntityId1" : "EntityId2") + " = ?1 ORDER BY r.Ord, s.Ord");
  q.bind(1, entityId);
  std::vector<std::string> names;
  std::vector<std::pair<size_t, ModelTableRelation>> rows;
  while (q.step()) {
    std::string type = q.getText(0);
    auto it = std::find(names.begin(), names.end(), type);
    size_t group = static_cast<size_t>(it - names.begin());
    if (it == names.end())
      names.push_back(type);
    if (q.getInt64(1) == 0)
      continue;
    rows.emplace_back(group, ModelTableRelation{std::move(type), store.read(q, 2)});
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ModelTableRelation> out;
  out.reserve(rows.size());
  for (auto& r : rows)
    out.push_back(std::move(r.second));
  return out;
}

std::vector<std::string> ModelTableEntity::relationNames(bool left) const {
  Statement st = need(store_).db.prepare(std::string("SELECT RelType FROM TGR WHERE ") +
                                         (left ? "EntityId1" : "EntityId2") +
                                         " = ?1 GROUP BY RelType ORDER BY min(Ord)");
  st.bind(1, entityId);
  std::vector<std::string> out;
  while (st.step())
    out.push_back(st.getText(0));
  return out;
}

std::unique_ptr<ModelTableCursor> ModelTableEntity::relatedEntities(std::string_view relName,
                                                                    bool left) const {
  detail::Store& store = need(store_);
  Statement st = store.db.prepare(entitySql(std::string("JOIN TGR r ON s.EntityId = r.") +
                                            (left ? "EntityId2" : "EntityId1") + " WHERE r." +
                                            (left ? "EntityId1" : "EntityId2") +
                                            " = ?1 AND r.RelType = ?2 ORDER BY r.Ord, s.Ord"));
  st.bindAll(entityId, std::string(relName));
  return cursorOrNull(store.readAll(st));
}

int64_t ModelTableEntity::relationCount(std::string_view relName, bool left) const {
  Statement st =
      need(store_).db.prepare(std::string("SELECT count(*) FROM TGR WHERE ") +
                              (left ? "EntityId1" : "EntityId2") + " = ?1 AND RelType = ?2");
  st.bindAll(entityId, std::string(relName));
  st.step();
  return st.getInt64(0);
}

namespace {
// The descendants of an entity in table order, down to a depth (0: every level). UNION (not
// UNION ALL) over the ids alone ends the walk on a cycle of parent links.
std::vector<ModelTableEntity> descendants(detail::Store& store, const ModelTableEntity& e,
                                          int depth) {
  Statement st = store.db.prepare(
      depth > 0 ? "WITH RECURSIVE d(id, level) AS (SELECT ?1, 0 UNION SELECT c.EntityId, "
                  "d.level + 1 FROM TGS c JOIN d ON c.ParentId = d.id WHERE d.level < ?2) " +
                      entitySql("WHERE s.EntityId IN (SELECT id FROM d WHERE level > 0) AND "
                                "s.Ord <> ?3 ORDER BY s.Ord")
                : "WITH RECURSIVE d(id) AS (SELECT ?1 UNION SELECT c.EntityId FROM TGS c JOIN d "
                  "ON c.ParentId = d.id) " +
                      entitySql("WHERE s.EntityId IN (SELECT id FROM d) AND s.EntityId <> ?1 "
                                "ORDER BY s.Ord"));
  st.bind(1, e.entityId);
  if (depth > 0)
    st.bind(2, static_cast<int64_t>(depth)).bind(3, e.ord);
  return store.readAll(st);
}
} // namespace

std::unique_ptr<ModelTableCursor> ModelTableEntity::children(int depth) const {
  return cursorOrNull(descendants(need(store_), *this, std::max(depth, 1)));
}

std::optional<ModelTableEntity> ModelTableEntity::parent() const {
  if (!parentId)
    return std::nullopt;
  return need(store_).byId(*parentId);
}

std::unique_ptr<ModelTableCursor> ModelTableEntity::subTree(std::string_view types) const {
  std::vector<std::string> wanted = splitTypes(types);
  std::vector<ModelTableEntity> rows;
  for (ModelTableEntity& d : descendants(need(store_), *this, 0))
    if (typeMatches(wanted, d.entityType))
      rows.push_back(std::move(d));
  return cursorOrNull(std::move(rows));
}

std::optional<ModelTableEntity> ModelTableEntity::ancestor(std::string_view types) const {
  std::vector<std::string> wanted = splitTypes(types);
  std::unordered_set<std::string> seen{entityId};
  std::optional<ModelTableEntity> p = parent();
  while (p && seen.insert(p->entityId).second) {
    if (typeMatches(wanted, p->entityType))
      return p;
    p = p->parent();
  }
  return std::nullopt;
}

// ---- ModelTableFile ---------------------------------------------------------------------------

ModelTableFile::ModelTableFile() = default;
ModelTableFile::~ModelTableFile() = default;

bool ModelTableFile::open(const std::filesystem::path& path) {
  close();
  auto store = std::make_shared<detail::Store>();
  try {
    store->db = openForReading(path);
    tune(store->db);
    Statement app = store->db.prepare("PRAGMA application_id");
    app.step();
    int64_t id = app.getInt64(0);
    Statement ver = store->db.prepare("PRAGMA user_version");
    ver.step();
    store->version = ver.getInt(0);
    if (id != kZjfApplicationId || store->version < 1 || store->version > kZjfVersion)
      throw ModelTableError(path.string() + " is not a model-table file");
    for (const char* table : {"Settings", "TGP", "TGS", "TGR", "TGA"})
      if (!store->db.tableExists(table))
        throw ModelTableError(path.string() + " has no table " + table);
  } catch (const DbError& e) {
    throw ModelTableError(e.what());
  }
  path_ = path;
  store_ = std::move(store);
  return true;
}

void ModelTableFile::close() {
  store_.reset();
  path_.clear();
}

bool ModelTableFile::isOpen() const {
  return store_ != nullptr;
}
const std::filesystem::path& ModelTableFile::path() const {
  return path_;
}
int ModelTableFile::version() const {
  return need(store_).version;
}
Database& ModelTableFile::database() const {
  return need(store_).db;
}

ModelTableEntity ModelTableFile::entityById(std::string_view entityId) const {
  std::optional<ModelTableEntity> e = need(store_).byId(entityId);
  if (!e)
    throw ModelTableError("No entity with id '" + std::string(entityId) + "'");
  return std::move(*e);
}

std::optional<ModelTableEntity> ModelTableFile::findEntity(std::string_view entityId) const {
  return need(store_).byId(entityId);
}

int64_t ModelTableFile::entityCount() const {
  Statement st = need(store_).db.prepare("SELECT count(*) FROM TGS");
  st.step();
  return st.getInt64(0);
}

std::unique_ptr<ModelTableCursor> ModelTableFile::entityList() const {
  int64_t n = entityCount();
  if (n == 0)
    return nullptr;
  return std::make_unique<TableCursor>(store_, n);
}

std::vector<ModelTableSourceFile> ModelTableFile::files() const {
  detail::Store& store = need(store_);
  Statement st = store.db.prepare(store.version >= 2
                                      ? "SELECT FileId, FileName, ModuleName FROM TGP ORDER BY Ord"
                                      : "SELECT FileId, FileName, '' FROM TGP ORDER BY Ord");
  std::vector<ModelTableSourceFile> out;
  while (st.step())
    out.push_back({st.getText(0), st.getText(1), st.getText(2)});
  return out;
}

std::vector<std::string> ModelTableFile::fileIds() const {
  std::vector<std::string> out;
  for (auto& f : files())
    out.push_back(std::move(f.fileId));
  return out;
}

ModelTableSourceFile ModelTableFile::fileById(std::string_view fileId) const {
  detail::Store& store = need(store_);
  Statement st = store.db.prepare(
      store.version >= 2
          ? "SELECT FileId, FileName, ModuleName FROM TGP WHERE FileId = ?1 ORDER BY Ord LIMIT 1"
          : "SELECT FileId, FileName, '' FROM TGP WHERE FileId = ?1 ORDER BY Ord LIMIT 1");
  st.bind(1, std::string(fileId));
  if (!st.step())
    return {std::string(fileId), "", ""};
  return {st.getText(0), st.getText(1), st.getText(2)};
}

std::string ModelTableFile::setting(std::string_view name, std::string_view defaultValue) const {
  Statement st = need(store_).db.prepare("SELECT Value FROM Settings WHERE Name = ?1");
  st.bind(1, std::string(name));
  return st.step() ? st.getText(0) : std::string(defaultValue);
}

std::unique_ptr<ModelTableCursor> ModelTableFile::entitiesAt(std::string_view fileId,
                                                             int64_t offset) const {
  detail::Store& store = need(store_);
  Statement st = store.db.prepare(
      entitySql("WHERE s.FileId = ?1 AND s.FromSel <= ?2 AND s.ToSel >= ?2 ORDER BY s.Ord"));
  st.bind(1, std::string(fileId)).bind(2, offset);
  return cursorOrNull(store.readAll(st));
}

namespace {

// Items filed under the entity (group) they belong to, kept in the order they were added: each
// group chains its items, so the items are stored once and never sorted or copied.
template <class Item> class Buckets {
public:
  void start(size_t groups) {
    head_.assign(groups, detail::kNone);
    tail_.assign(groups, detail::kNone);
  }
  void add(uint32_t group, const Item& item) {
    if (items_.size() >= detail::kNone - 1)
      throw ModelTableError("Too many rows for one walk");
    const uint32_t k = static_cast<uint32_t>(items_.size());
    items_.push_back(item);
    next_.push_back(detail::kNone);
    if (head_[group] == detail::kNone)
      head_[group] = k;
    else
      next_[tail_[group]] = k;
    tail_[group] = k;
  }
  // Once every item is in: the chains' ends are no longer needed.
  void finish() { tail_.release(); }
  template <class Fn> void each(uint32_t group, Fn&& fn) const {
    if (head_.size() == 0)
      return;
    for (uint32_t k = head_[group]; k != detail::kNone; k = next_[k])
      fn(items_[k]);
  }

private:
  detail::PageArray<Item> items_;
  detail::PageArray<uint32_t> next_, head_, tail_;
};

// One attribute row: its name (a number of the walk's names) and where its value starts in the
// walk's value text.
struct AttrItem {
  uint32_t name;
  uint32_t valueLength;
  uint64_t valueOffset;
};

// One relation row seen from one side: its type (a number of the walk's type names) and the
// first entity of the other side (kNone when no entity has that id).
struct SideItem {
  uint32_t type;
  uint32_t other;
};

// The groups (first entities of an id) that have rows waiting in a window, each with the first
// and last of its rows: open addressing over the few groups waiting at a time.
class Chains {
public:
  struct Chain {
    uint32_t group = detail::kNone, head = detail::kNone, tail = detail::kNone;
  };
  Chain* find(uint32_t group) {
    if (slots_.empty())
      return nullptr;
    for (size_t s = home(group);; s = (s + 1) & mask()) {
      if (slots_[s].group == group)
        return &slots_[s];
      if (slots_[s].group == detail::kNone)
        return nullptr;
    }
  }
  // The group's chain, made empty when it has none.
  Chain& at(uint32_t group) {
    if (Chain* c = find(group))
      return *c;
    if ((used_ + 1) * 2 > slots_.size())
      grow();
    size_t s = home(group);
    while (slots_[s].group != detail::kNone)
      s = (s + 1) & mask();
    ++used_;
    slots_[s].group = group;
    return slots_[s];
  }
  // Takes the group's chain out; later entries move back to where a probe finds them.
  bool take(uint32_t group, Chain& out) {
    Chain* c = find(group);
    if (!c)
      return false;
    out = *c;
    size_t hole = static_cast<size_t>(c - slots_.data());
    for (size_t s = (hole + 1) & mask(); slots_[s].group != detail::kNone; s = (s + 1) & mask()) {
      const size_t h = home(slots_[s].group);
      // The entry may fill the hole unless its home lies cyclically in (hole, s].
      if (((s - h) & mask()) >= ((s - hole) & mask())) {
        slots_[hole] = slots_[s];
        hole = s;
      }
    }
    slots_[hole] = Chain();
    --used_;
    return true;
  }

private:
  size_t mask() const { return slots_.size() - 1; }
  size_t home(uint32_t group) const {
    return static_cast<size_t>((uint64_t(group) * 0x9E3779B97F4A7C15ull) >> 32) & mask();
  }
  void grow() {
    std::vector<Chain> old(std::max<size_t>(16, slots_.size() * 2));
    old.swap(slots_);
    used_ = 0;
    for (const Chain& c : old)
      if (c.group != detail::kNone)
        at(c.group) = c;
  }
  std::vector<Chain> slots_;
  size_t used_ = 0;
};

// The rows of a table read in table order while a walk goes through the entities: a row read
// before its entity's turn waits here, filed under its group, until the last entity of the group
// has been shown. Rows are kept in the order they were read and dropped from the front once
// shown; rows tend to stand near their entity, so few wait at a time.
template <class Item> class Window {
public:
  void add(uint32_t group, Item item) {
    if (base_ + entries_.size() >= detail::kNone - 1)
      throw ModelTableError("Too many rows for one walk");
    const uint32_t k = static_cast<uint32_t>(base_ + entries_.size());
    entries_.push_back({std::move(item), detail::kNone, false});
    Chains::Chain& c = chains_.at(group);
    if (c.head == detail::kNone)
      c.head = k;
    else
      entry(c.tail).next = k;
    c.tail = k;
  }
  template <class Fn> void each(uint32_t group, Fn&& fn) {
    if (const Chains::Chain* c = chains_.find(group))
      for (uint32_t k = c->head; k != detail::kNone; k = entry(k).next)
        fn(entry(k).item);
  }
  void release(uint32_t group) {
    Chains::Chain c;
    if (!chains_.take(group, c))
      return;
    for (uint32_t k = c.head; k != detail::kNone; k = entry(k).next)
      entry(k).shown = true;
    while (!entries_.empty() && entries_.front().shown) {
      entries_.pop_front();
      ++base_;
    }
  }

private:
  struct Entry {
    Item item;
    uint32_t next;
    bool shown;
  };
  Entry& entry(uint32_t k) { return entries_[k - base_]; }
  std::deque<Entry> entries_;
  size_t base_ = 0; // the number of the front entry
  Chains chains_;
};

struct AttrRow {
  uint32_t name;
  std::string value;
};

// A full walk reads a table alongside the entities while at most this many of its rows (or an
// eighth of them) would wait at a time.
constexpr uint64_t kFewWaiting = 1 << 16;

} // namespace

void ModelTableFile::forEachEntity(const std::function<void(const ModelTableEntityDetails&)>& fn,
                                   unsigned parts) const {
  using D = ModelTableEntityDetails;
  detail::Store& store = need(store_);
  const bool wantAttrs = parts & D::kAttributes, wantLeft = parts & D::kLeft,
             wantRight = parts & D::kRight;
  const bool brief = parts & D::kBrief;
  // Each table is read in table order and joined in memory by entity id; the rows then come out
  // as the per-entity queries give them. A brief walk (the verifier's, one table at a time) reads
  // each table whole before the first entity. A full walk (the dumps, every table at once) counts
  // the rows of each entity first and then reads the tables alongside the entities, each only as
  // far as the entity at hand needs: a row waits only until its entity has been shown, unless the
  // rows stand so far from their entities that the table is better held whole.
  using detail::kNone;
  // A walk of the entity rows alone builds the index as it reads them.
  const bool built = store.index || brief || (parts & D::kAll) != 0;
  std::unique_ptr<detail::EntityIndex> fresh;
  if (!built)
    fresh = std::make_unique<detail::EntityIndex>();
  detail::EntityIndex& index = built ? store.entityIndex() : *fresh;
  const size_t n = index.size();
  if ((wantLeft || wantRight) && !brief)
    index.readCaptions(store.db);
  // Rows of one entity tend to stand together, so the last id looked up is looked at first; and
  // the rows of the entities tend to follow the entities' order, so the entity after the last
  // one found is tried before the table (its text is at hand, where a probe of the table is a
  // miss of the cache).
  struct LastFound {
    std::string id;
    uint32_t entity = kNone;
    uint32_t hint = kNone; // the last entity found
    bool valid = false;
  };
  auto nextTo = [&index](uint32_t entity, std::string_view id) {
    if (entity == kNone || entity + 1 >= index.size())
      return false;
    const uint32_t next = entity + 1;
    return index.group(next) == next && index.text(next) == id;
  };
  auto find = [&index, &nextTo](LastFound& last, std::string_view id, uint32_t near = kNone) {
    if (!last.valid || last.id != id) {
      last.id = id;
      if (nextTo(last.hint, id))
        last.entity = last.hint + 1;
      else if (nextTo(near, id))
        last.entity = near + 1;
      else
        last.entity = index.find(id);
      if (last.entity != kNone)
        last.hint = last.entity;
      last.valid = true;
    }
    return last.entity;
  };
  LastFound last0, last1, last2;
  // The full walk looks up each id twice (when it counts and when it reads the rows): the
  // entities around the last one found are tried first, where the rows of an entity and most of
  // their other sides stand.
  auto findAround = [&index, &find](LastFound& last, std::string_view id) {
    if (last.valid && last.id == id)
      return last.entity;
    static constexpr int64_t kNear[] = {1, -1, 2, -2, 3};
    if (last.hint != kNone)
      for (int64_t step : kNear)
        if (const int64_t k = int64_t(last.hint) + step;
            k >= 0 && k < int64_t(index.size()) && index.text(uint32_t(k)) == id) {
          last.id = id;
          last.entity = last.hint = index.group(uint32_t(k));
          last.valid = true;
          return last.entity;
        }
    return find(last, id);
  };
  // A full walk first reads the ids of each table it shows: per group, how many rows it has and
  // where its last row stands (counted in the rows the walk keeps, a relation once for each side
  // the walk shows). If reading the table alongside the entities keeps few rows waiting (at each
  // entity the reader has passed the last row of every group shown so far, and the rows of the
  // groups not yet done with wait), the table is read so; otherwise it is held whole, as a brief
  // walk holds it.
  auto fewWaiting = [&](const detail::PageArray<uint32_t>& count,
                        const detail::PageArray<uint32_t>& end, uint64_t rows) {
    uint64_t read = 0, done = 0, most = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t g = index.group(i);
      read = std::max<uint64_t>(read, end[g]);
      most = std::max(most, read - done);
      if (index.next(i) == kNone)
        done += count[g];
    }
    return most <= std::max<uint64_t>(kFewWaiting, rows / 8);
  };
  auto countRow = [](uint32_t& rows) {
    if (rows >= kNone - 1)
      throw ModelTableError("Too many rows for one walk");
    return ++rows;
  };
  // end: one past the place of the group's last row (0: the group has none).
  detail::PageArray<uint32_t> attrEnd, relEnd;
  bool streamAttrs = false, streamRelations = false;
  if (!brief && wantAttrs) {
    detail::PageArray<uint32_t> count;
    count.assign(n, 0);
    attrEnd.assign(n, 0);
    LastFound last;
    uint32_t rows = 0;
    Statement st = store.db.prepare("SELECT EntityId FROM TGA ORDER BY Ord");
    while (st.step())
      if (uint32_t g = findAround(last, st.getTextView(0)); g != kNone) {
        ++count[g];
        attrEnd[g] = countRow(rows);
      }
    streamAttrs = fewWaiting(count, attrEnd, rows);
    if (!streamAttrs)
      attrEnd.release();
  }
  if (!brief && (wantLeft || wantRight)) {
    detail::PageArray<uint32_t> count;
    count.assign(n, 0);
    relEnd.assign(n, 0);
    LastFound lastLeft, lastRight;
    uint32_t rows = 0;
    Statement st = store.db.prepare("SELECT EntityId1, EntityId2 FROM TGR ORDER BY Ord");
    while (st.step()) {
      if (uint32_t g = wantLeft ? findAround(lastLeft, st.getTextView(0)) : kNone; g != kNone) {
        ++count[g];
        relEnd[g] = countRow(rows);
      }
      if (uint32_t g = wantRight ? findAround(lastRight, st.getTextView(1)) : kNone; g != kNone) {
        ++count[g];
        relEnd[g] = countRow(rows);
      }
    }
    streamRelations = fewWaiting(count, relEnd, rows);
    if (!streamRelations)
      relEnd.release();
  }

  detail::Interner attrNames;
  detail::PageArray<char> attrValues;
  Buckets<AttrItem> attrs;
  if (wantAttrs && !streamAttrs) {
    attrs.start(n);
    Statement st = store.db.prepare("SELECT EntityId, AttrName, AttrValue FROM TGA ORDER BY Ord");
    while (st.step()) {
      uint32_t g = find(last0, st.getTextView(0));
      if (g == kNone)
        continue;
      std::string_view value = st.getTextView(2);
      if (value.size() >= kNone)
        throw ModelTableError("An attribute value too long for one walk");
      attrs.add(g, {attrNames.intern(st.getTextView(1)), static_cast<uint32_t>(value.size()),
                    attrValues.size()});
      attrValues.append(value.data(), value.size());
    }
    attrs.finish();
  }

  detail::Interner typeNames;
  Buckets<SideItem> left, right;
  if ((wantLeft || wantRight) && !streamRelations) {
    if (wantLeft)
      left.start(n);
    if (wantRight)
      right.start(n);
    Statement st = store.db.prepare("SELECT RelType, EntityId1, EntityId2 FROM TGR ORDER BY Ord");
    while (st.step()) {
      const uint32_t g1 = find(last1, st.getTextView(1));
      const uint32_t g2 = find(last2, st.getTextView(2), g1); // often the entity after the first
      if ((!wantLeft || g1 == kNone) && (!wantRight || g2 == kNone))
        continue;
      const uint32_t type = typeNames.intern(st.getTextView(0));
      if (wantLeft && g1 != kNone)
        left.add(g1, {type, g2});
      if (wantRight && g2 != kNone)
        right.add(g2, {type, g1});
    }
    left.finish();
    right.finish();
  }

  // The tables read alongside the entities: each reader stands on its next row, and reads on
  // until it has passed the last row of the group at hand; rows of ids that no entity has are
  // dropped.
  Statement attrRows, relRows;
  bool attrMore = false, relMore = false;
  uint32_t attrPlace = 0, relPlace = 0;
  Window<AttrRow> attrWait;
  Window<SideItem> leftWait, rightWait;
  if (streamAttrs) {
    attrRows = store.db.prepare("SELECT EntityId, AttrName, AttrValue FROM TGA ORDER BY Ord");
    attrMore = attrRows.step();
  }
  if (streamRelations) {
    relRows = store.db.prepare("SELECT RelType, EntityId1, EntityId2 FROM TGR ORDER BY Ord");
    relMore = relRows.step();
  }
  auto readAttrs = [&](uint32_t g) {
    for (; attrMore && attrPlace < attrEnd[g]; attrMore = attrRows.step()) {
      const uint32_t h = findAround(last0, attrRows.getTextView(0));
      if (h == kNone)
        continue;
      ++attrPlace;
      attrWait.add(h, {attrNames.intern(attrRows.getTextView(1)),
                       std::string(attrRows.getTextView(2))});
    }
  };
  auto readRelations = [&](uint32_t g) {
    for (; relMore && relPlace < relEnd[g]; relMore = relRows.step()) {
      const uint32_t g1 = findAround(last1, relRows.getTextView(1)),
                     g2 = findAround(last2, relRows.getTextView(2));
      const bool toLeft = wantLeft && g1 != kNone, toRight = wantRight && g2 != kNone;
      if (!toLeft && !toRight)
        continue;
      const uint32_t type = typeNames.intern(relRows.getTextView(0));
      if (toLeft) {
        ++relPlace;
        leftWait.add(g1, {type, g2});
      }
      if (toRight) {
        ++relPlace;
        rightWait.add(g2, {type, g1});
      }
    }
  };

  // One side of an entity: names in the order in which they first appear, table order within a
  // name, every entity of the other id; a missing other entity still fixes the order of names.
  std::vector<SideItem> rows;
  std::vector<uint32_t> seenTypes;
  // rank: the place of each relation name among the names of the entity at hand (kNone when it
  // has none); the rows are then sorted stably by it.
  std::vector<uint32_t> rank(typeNames.size(), kNone);
  auto side = [&](const Buckets<SideItem>& b, Window<SideItem>& wait, uint32_t g,
                  std::vector<D::Related>& out) {
    rows.clear();
    seenTypes.clear();
    if (rank.size() < typeNames.size()) // read alongside, the names grow during the walk
      rank.resize(typeNames.size(), kNone);
    auto take = [&](const SideItem& r) {
      rows.push_back(r);
      if (rank[r.type] == kNone) {
        rank[r.type] = static_cast<uint32_t>(seenTypes.size());
        seenTypes.push_back(r.type);
      }
    };
    if (streamRelations)
      wait.each(g, take);
    else
      b.each(g, take);
    if (seenTypes.size() > 1)
      std::stable_sort(rows.begin(), rows.end(), [&](const SideItem& x, const SideItem& y) {
        return rank[x.type] < rank[y.type];
      });
    for (uint32_t type : seenTypes)
      rank[type] = kNone;
    // The elements of the previous entity are written over, so their texts keep their storage.
    size_t k = 0;
    for (const SideItem& r : rows)
      for (uint32_t t = r.other; t != kNone; t = index.next(t), ++k) {
        if (k == out.size())
          out.emplace_back();
        D::Related& x = out[k];
        x.relType = typeNames.text(r.type);
        x.fileId = index.fileId(t);
        x.entityId = index.text(t);
        if (brief)
          x.caption.clear();
        else
          x.caption = index.caption(t);
        x.entityType = index.entityType(t);
      }
    out.resize(k);
  };

  Statement entities;
  if (!brief)
    entities = store.db.prepare(entityPlainSql("ORDER BY s.Ord"));
  D d;
  if (!built) {
    // The entity table is read once: the index grows with the rows. A parent that the rows so far
    // do not hold may stand further on; the file says whether it does. Either answer is final,
    // so the last one is kept for the siblings that follow.
    std::string lastParent;
    bool lastParentKnown = false, lastParentExists = false;
    while (entities.step()) {
      ModelTableEntity& e = d.entity;
      store.readInto(entities, e);
      fresh->add(e.entityId, e.fileId, e.entityType, e.ord);
      if (!e.parentId) {
        e.parentExists = false;
      } else if (lastParentKnown && *e.parentId == lastParent) {
        e.parentExists = lastParentExists;
      } else {
        e.parentExists = fresh->find(*e.parentId) != kNone || store.idExists(*e.parentId);
        lastParent = *e.parentId;
        lastParentKnown = true;
        lastParentExists = e.parentExists;
      }
      fn(d);
    }
    fresh->finish();
    store.index = std::move(fresh); // only a whole walk leaves its index for the next ones
    return;
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (brief) {
      store.readBrief(index, i, d.entity);
    } else {
      if (!entities.step())
        break;
      store.readInto(entities, d.entity);
      d.entity.parentExists = d.entity.parentId && index.find(*d.entity.parentId) != kNone;
    }
    const uint32_t g = index.group(i);
    size_t k = 0;
    auto attribute = [&](std::string_view name, std::string_view value) {
      if (k == d.attributes.size())
        d.attributes.emplace_back();
      d.attributes[k].first = name;
      d.attributes[k].second = value;
      ++k;
    };
    if (streamAttrs) {
      readAttrs(g);
      attrWait.each(g, [&](const AttrRow& a) { attribute(attrNames.text(a.name), a.value); });
    } else {
      attrs.each(g, [&](const AttrItem& a) {
        attribute(attrNames.text(a.name),
                  std::string_view(attrValues.data() + a.valueOffset, a.valueLength));
      });
    }
    d.attributes.resize(k);
    if (streamRelations)
      readRelations(g);
    if (wantLeft)
      side(left, leftWait, g, d.left);
    if (wantRight)
      side(right, rightWait, g, d.right);
    fn(d);
    if (index.next(i) == kNone) { // the group's last entity: its waiting rows are done with
      attrWait.release(g);
      leftWait.release(g);
      rightWait.release(g);
    }
  }
}

void ModelTableFile::deleteEntity(std::string_view entityId) {
  detail::Store& current = need(store_);
  if (!current.byId(entityId))
    throw ModelTableError("No entity with id '" + std::string(entityId) + "'");
  try {
    if (current.workingCopy.empty()) {
      // The first change moves to a private copy; the file on disk stays as it is until Save.
      std::string tmpl = (std::filesystem::temp_directory_path() / "quarrane-work-XXXXXX").string();
      int fd = mkstemp(tmpl.data());
      if (fd < 0)
        throw ModelTableError("Cannot create a working copy of " + path_.string());
      ::close(fd);
      auto copy = std::make_shared<detail::Store>();
      copy->workingCopy = tmpl;
      copy->version = current.version;
      copy->db = Database(tmpl, Database::Mode::ReadWrite);
      tune(copy->db);
      sqlite3_backup* b =
          sqlite3_backup_init(copy->db.handle(), "main", current.db.handle(), "main");
      if (!b)
        throw ModelTableError(sqlite3_errmsg(copy->db.handle()));
      int rc = sqlite3_backup_step(b, -1);
      sqlite3_backup_finish(b);
      if (rc != SQLITE_DONE)
        throw ModelTableError("Cannot copy " + path_.string());
      store_ = std::move(copy);
    }
    Database& db = store_->db;
    const std::string id(entityId);
    platform::db::Transaction tx(db);
    db.prepare("DELETE FROM TGA WHERE EntityId = ?1").bind(1, id).run();
    db.prepare("DELETE FROM TGR WHERE EntityId1 = ?1 OR EntityId2 = ?1").bind(1, id).run();
    db.prepare("DELETE FROM TGS WHERE EntityId = ?1").bind(1, id).run();
    tx.commit();
    store_->index.reset();
  } catch (const DbError& e) {
    throw ModelTableError(e.what());
  }
}

void ModelTableFile::save(const std::filesystem::path& path) {
  detail::Store& store = need(store_);
  std::filesystem::path tmp = siblingTempPath(path);
  std::error_code ec;
  std::filesystem::remove(tmp, ec);
  try {
    store.db.prepare("VACUUM INTO ?1").bind(1, tmp.string()).run();
    keepModeAndOwner(path, tmp);
    syncFile(tmp);
    std::filesystem::rename(tmp, path);
  } catch (const DbError& e) {
    std::filesystem::remove(tmp, ec);
    throw ModelTableError("Cannot save " + path.string() + ": " + e.what());
  } catch (const std::filesystem::filesystem_error& e) {
    std::filesystem::remove(tmp, ec);
    throw ModelTableError("Cannot save " + path.string() + ": " + e.what());
  }
}

} // namespace suite::modeltable
