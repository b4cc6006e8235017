// Schema texts and the fixture writer of the .zjf format.
#include "suite/modeltable/ZjfFormat.h"

#include "suite/modeltable/ModelTableFile.h"

namespace suite::modeltable {

// Ord is an INTEGER PRIMARY KEY in the TG tables, so SQLite numbers rows in insertion order when
// an INSERT leaves it out, as the ones in ZjfWriter do. EntityId is indexed but not unique, and
// relations have no foreign keys: repeated ids and relations to missing entities can be stored.
std::string zjfSchema(int version) {
  std::string tgp = version >= 2
                        ? "CREATE TABLE TGP(Ord INTEGER PRIMARY KEY, FileId TEXT NOT NULL, "
                          "FileName TEXT NOT NULL DEFAULT '', ModuleName TEXT NOT NULL "
                          "DEFAULT '');\n"
                        : "CREATE TABLE TGP(Ord INTEGER PRIMARY KEY, FileId TEXT NOT NULL, "
                          "FileName TEXT NOT NULL DEFAULT '');\n";
  return "CREATE TABLE Settings(Name TEXT PRIMARY KEY COLLATE NOCASE, Value TEXT NOT NULL DEFAULT "
         "'');\n" +
         tgp +
         "CREATE TABLE TGS(Ord INTEGER PRIMARY KEY, FileId TEXT NOT NULL, EntityId TEXT NOT NULL,"
         " EntityType TEXT NOT NULL DEFAULT '', NestLevel INTEGER, FromRow INTEGER, FromCol "
         "INTEGER, ToRow INTEGER, ToCol INTEGER, FromSel INTEGER, ToSel INTEGER, OutToSel INTEGER,"
         " FileStart INTEGER, FileEnd INTEGER, Caption TEXT NOT NULL DEFAULT '', SeqNo INTEGER, "
         "ParentId TEXT);\n"
         "CREATE TABLE TGR(Ord INTEGER PRIMARY KEY, RelType TEXT NOT NULL, EntityId1 TEXT NOT "
         "NULL, EntityId2 TEXT NOT NULL);\n"
         "CREATE TABLE TGA(Ord INTEGER PRIMARY KEY, EntityId TEXT NOT NULL, AttrName TEXT NOT "
         "NULL, AttrValue TEXT NOT NULL DEFAULT '');\n"
         "CREATE INDEX TGS_Entity ON TGS(EntityId);\n"
         "CREATE INDEX TGS_Parent ON TGS(ParentId);\n"
         "CREATE INDEX TGS_FileSel ON TGS(FileId, FromSel);\n"
         "CREATE INDEX TGR_1 ON TGR(EntityId1, RelType);\n"
         "CREATE INDEX TGR_2 ON TGR(EntityId2, RelType);\n"
         "CREATE INDEX TGA_Entity ON TGA(EntityId, Ord);\n"
         "CREATE INDEX TGP_File ON TGP(FileId);\n";
}

// Cuts by length, not at the dot: "model.zjf" gives "model.mdb" and "abcd" gives ".mdb". The
// length test must come first, since size() - 4 is unsigned and would wrap for a shorter name.
std::filesystem::path sideDatabasePath(const std::string& tableFileName) {
  if (tableFileName.size() < 4)
    throw ModelTableError("The table file name is too short for a side database: " + tableFileName);
  return tableFileName.substr(0, tableFileName.size() - 4) + ".mdb";
}

// sqlite_master lists tables and views alike, and one row is enough for step() to return true. The
// name is bound as a value, so quotes in it need no escaping.
bool sideTableExists(platform::db::Database& db, std::string_view name) {
  platform::db::Statement st = db.prepare(
      "SELECT 1 FROM sqlite_master WHERE type IN ('table', 'view') AND name = ?1 COLLATE NOCASE");
  st.bind(1, name);
  return st.step();
}

// No column has a key or a NOT NULL, so repeated rows and nulls are accepted. Settings uses other
// column names here than the table of the same name in zjfSchema().
std::string sideDatabaseSchema() {
  return "CREATE TABLE Relationships(TGID1 TEXT, TGID2 TEXT, OriginTGID1 TEXT, OriginTGID2 TEXT,"
         " RelType TEXT);\n"
         "CREATE TABLE ExternalRelationships(PortTGID TEXT, DeclTGID TEXT, VarTGID TEXT, "
         "ExtName TEXT);\n"
         "CREATE TABLE Constructs(TGID TEXT, Parent TEXT, Kind TEXT);\n"
         "CREATE TABLE Dependencies(VarTGID1 TEXT, VarTGID2 TEXT, DeclTGID1 TEXT, DeclTGID2 TEXT,"
         " DepKind TEXT);\n"
         "CREATE TABLE ControlFlow(FromTGID TEXT, ToTGID TEXT, Label TEXT);\n"
         "CREATE TABLE ControlDependencies(TGID TEXT, CondTGID TEXT, Branch TEXT);\n"
         "CREATE TABLE PortValues(PortTGID TEXT, Value TEXT, ValueType TEXT);\n"
         "CREATE TABLE Settings(SettingName TEXT, SettingValue TEXT);\n"
         "CREATE TABLE TGL(ListId TEXT);\n";
}

// The old file is removed first, as CREATE TABLE would fail on tables that are already there. If a
// statement here throws, the destructor does not run, so no commit is tried on a half-made writer.
ZjfWriter::ZjfWriter(const std::filesystem::path& path, int version) : version_(version) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  db_ = platform::db::Database(path, platform::db::Database::Mode::Create);
  // These settings trade crash protection for speed: without a journal SQLite cannot roll back,
  // and a write cut short can leave a damaged file. They come before BEGIN because synchronous
  // cannot be changed inside a transaction.
  db_.exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF");
  db_.exec("PRAGMA application_id=" + std::to_string(kZjfApplicationId) +
           "; PRAGMA user_version=" + std::to_string(version));
  db_.exec(zjfSchema(version));
  // The schema is already stored at this point. The transaction covers the rows alone and saves a
  // commit for each insert.
  db_.exec("BEGIN");
  open_ = true;
  // Name is a NOCASE primary key, so setting "modelname" after "ModelName" replaces the earlier
  // row.
  setting_ = db_.prepare("INSERT OR REPLACE INTO Settings(Name, Value) VALUES(?1, ?2)");
  // The number of placeholders has to agree with file(), which binds the third one only from
  // version 2 on.
  file_ =
      db_.prepare(version >= 2 ? "INSERT INTO TGP(FileId, FileName, ModuleName) VALUES(?1, ?2, ?3)"
                               : "INSERT INTO TGP(FileId, FileName) VALUES(?1, ?2)");
  entity_ = db_.prepare(
      "INSERT INTO TGS(FileId, EntityId, EntityType, NestLevel, FromRow, FromCol, ToRow, ToCol,"
      " FromSel, ToSel, OutToSel, FileStart, FileEnd, Caption, SeqNo, ParentId)"
      " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)");
  relation_ = db_.prepare("INSERT INTO TGR(RelType, EntityId1, EntityId2) VALUES(?1, ?2, ?3)");
  attribute_ = db_.prepare("INSERT INTO TGA(EntityId, AttrName, AttrValue) VALUES(?1, ?2, ?3)");
}

// A writer that simply goes out of scope still keeps its rows. A failure at that point is lost,
// which is why commit() is public.
ZjfWriter::~ZjfWriter() {
  if (open_) {
    try {
      commit();
    } catch (...) {
      // A destructor cannot report; callers that care call commit() themselves.
    }
  }
}

// SQLite refuses new bindings on a statement that has been stepped and not reset, so the row
// methods reset first. The std::string copies also turn a view without data into an empty text
// instead of NULL.
ZjfWriter& ZjfWriter::setting(std::string_view name, std::string_view value) {
  setting_.reset();
  setting_.bindAll(std::string(name), std::string(value)).run();
  return *this;
}

// In a version 1 file there is no column for moduleName, and the argument is dropped without an
// error.
ZjfWriter& ZjfWriter::file(std::string_view fileId, std::string_view fileName,
                           std::string_view moduleName) {
  file_.reset();
  // An empty view may have no data, which SQLite would store as NULL.
  file_.bind(1, std::string(fileId)).bind(2, std::string(fileName));
  if (version_ >= 2)
    file_.bind(3, std::string(moduleName));
  file_.run();
  return *this;
}

// The array lists the fields in the column order of the INSERT: its ten entries fill ?4 to ?13,
// and caption, seqNo and parentId follow as ?14 to ?16. A new number column means changing the
// statement, the array and the fixed positions together.
ZjfWriter& ZjfWriter::entity(const EntityRow& e) {
  entity_.reset();
  entity_.bind(1, e.fileId).bind(2, e.entityId).bind(3, e.entityType);
  const std::optional<int64_t>* numbers[] = {&e.nestLevel, &e.fromRow, &e.fromCol, &e.toRow,
                                             &e.toCol,     &e.fromSel, &e.toSel,   &e.outToSel,
                                             &e.fileStart, &e.fileEnd};
  int i = 4;
  for (auto* n : numbers) {
    // An empty optional is bound as NULL explicitly, because SQLite's reset keeps the bindings of
    // the row before.
    if (*n)
      entity_.bind(i++, **n);
    else
      entity_.bind(i++, nullptr);
  }
  entity_.bind(14, e.caption);
  if (e.seqNo)
    entity_.bind(15, *e.seqNo);
  else
    entity_.bind(15, nullptr);
  if (e.parentId)
    entity_.bind(16, *e.parentId);
  else
    entity_.bind(16, nullptr);
  entity_.run();
  return *this;
}

// The ids are not looked up, so fixtures can write relations whose ends name no entity.
ZjfWriter& ZjfWriter::relation(std::string_view relType, std::string_view entityId1,
                               std::string_view entityId2) {
  relation_.reset();
  relation_.bindAll(std::string(relType), std::string(entityId1), std::string(entityId2)).run();
  return *this;
}

ZjfWriter& ZjfWriter::attribute(std::string_view entityId, std::string_view name,
                                std::string_view value) {
  attribute_.reset();
  attribute_.bindAll(std::string(entityId), std::string(name), std::string(value)).run();
  return *this;
}

// open_ is cleared first, so a COMMIT that throws is not tried again by the destructor, and a
// second call returns at once. The statements are let go before close(), as SQLite does not fully
// close a connection that still has live ones. No more rows can be written afterwards.
void ZjfWriter::commit() {
  if (!open_)
    return;
  open_ = false;
  setting_ = platform::db::Statement();
  file_ = platform::db::Statement();
  entity_ = platform::db::Statement();
  relation_ = platform::db::Statement();
  attribute_ = platform::db::Statement();
  db_.exec("COMMIT");
  db_.close();
}

} // namespace suite::modeltable
