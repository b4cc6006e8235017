// The workspace stand-ins against real repository files.
#include "platform/db/Sqlite.h"
#include "suite/components/workspace/ObjectStates.h"
#include "suite/components/workspace/SchemaUpgrade.h"
#include "suite/components/workspace/WorkspaceComponents.h"
#include "suite/repository/RepositoryCreator.h"
#include "suite/repository/RepositoryDatabase.h"
#include "suite/repository/Schema.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

using namespace suite::components;
using namespace platform::automation;
using platform::db::Database;
namespace fs = std::filesystem;

namespace {
// Tests schema upgrades and object states on real repository files in a folder of their own. The
// fixtures create the folder and a fresh repository in it, and TearDown removes both. The upgrade
// tests set the stored version or model back and compare what StartUpgrade returns with what the
// file then holds. The object state test works through automation calls on a small holder that
// stands for the workspace.
void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, so the file is flushed and closed when this statement ends and can
  // be read at once.
  std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh folder per test, named after the process and the test, so tests run in parallel.
struct TempFolderTest : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() /
          (std::string("kestrion-components-") + std::to_string(::getpid()) + "-" + info->name());
    // A killed run with the same process id may have left its folder behind.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
};

// Opens a connection of its own for each call, so it sees what was committed to the file. A
// missing row gives an empty text.
std::string schemaVersion(const fs::path& db) {
  Database d(db, Database::Mode::ReadOnly);
  auto st = d.prepare("SELECT value FROM meta WHERE key = 'schema_version'");
  return st.step() ? st.getText(0) : "";
}

void setSchemaVersion(const fs::path& db, const std::string& version) {
  Database d(db, Database::Mode::ReadWrite);
  d.prepare("UPDATE meta SET value = ? WHERE key = 'schema_version'").bind(1, version).run();
}

struct ComponentsTest : TempFolderTest {
  fs::path db;
  void SetUp() override {
    // The base makes dir, which the repository is created in.
    TempFolderTest::SetUp();
    db = suite::repository::createRepository(dir, suite::repository::defaultModelFile());
  }
};

// Answers Repository with an open repository, as the workspace object does.
class RepositoryHolder : public Dispatch {
public:
  explicit RepositoryHolder(const fs::path& db) {
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed open
    // is only recorded here and the test runs on.
    EXPECT_EQ(database_->open(db, "Tamsel NT"), 0) << database_->lastError();
  }
  Variant invoke(std::string_view member, CallKind, std::span<Variant>) override {
    if (equalsIgnoreCase(member, "Repository"))
      return Variant(database_->repository());
    raiseNotSupported("RepositoryHolder", member);
  }
  std::string typeName() const override { return "KSWorkSpace"; }
  DispatchPtr repository() { return database_->repository(); }

private:
  std::shared_ptr<suite::repository::RepositoryDatabase> database_ =
      std::make_shared<suite::repository::RepositoryDatabase>();
};

// Creates an object and sets its attributes within one BeginUpdate and Update pair; the returned
// object is already stored.
DispatchPtr makeObject(const DispatchPtr& repository, const char* name, const char* type,
                       std::vector<std::pair<const char*, Variant>> values) {
  DispatchPtr o = callMethod(repository, "CreateObject", {Variant(name), Variant(type)}).toObject();
  callMethod(o, "BeginUpdate");
  for (auto& [attr, v] : values)
    callMethod(o, "SetValue", {Variant(attr), v});
  callMethod(o, "Update");
  return o;
}
} // namespace

// The model rows of a repository, as text, for comparing two repositories' models.
std::string modelRows(const fs::path& db) {
  // Each column is followed by a bar and each row by a line break, so a row (33, SLICE) reads
  // "33|SLICE|". The fixed sort orders make the texts of two equal models identical, and the last
  // query compares relation sides by name.
  Database d(db, Database::Mode::ReadOnly);
  std::string out;
  for (const char* sql :
       {"SELECT id, name, flags, main_attribute, position FROM entity_type ORDER BY position",
        "SELECT type_id, position, name, type_word FROM attribute_def ORDER BY type_id, position",
        "SELECT id, name, kind_code, side0, side1, position FROM relation_def ORDER BY id",
        "SELECT d.name, s.side, t.name FROM relation_side_type s JOIN relation_def d ON "
        "d.id = s.def_id JOIN entity_type t ON t.id = s.type_id ORDER BY 1, 2, 3"}) {
    auto st = d.prepare(sql);
    while (st.step()) {
      for (int c = 0; c < st.columnCount(); ++c)
        out += st.getText(c) + "|";
      out += "\n";
    }
  }
  return out;
}

// Takes the model of a new repository as the expected result, strips the slice parts from the
// file, and lets the registered upgrade put them back.
TEST_F(ComponentsTest, AVersionOneRepositoryGainsTheSliceType) {
  std::string fresh = modelRows(db);
  // Without SLICE in the fresh model, the comparison at the end would prove nothing.
  ASSERT_NE(fresh.find("|SLICE|"), std::string::npos);
  // A repository made before slices: no SLICE type, no IsSliceOf relation.
  {
    Database d(db, Database::Mode::ReadWrite);
    // The side rows go before their relation, since they are found through its id. The last
    // statement closes the gap that SLICE leaves after MAP: with MAP at 5 and SLICE at 6, the type
    // at 7 moves to 6. The migration has to open that gap again.
    d.exec("DELETE FROM relation_side_type WHERE def_id = (SELECT id FROM relation_def WHERE "
           "name = 'IsSliceOf'); DELETE FROM relation_def WHERE name = 'IsSliceOf';"
           "DELETE FROM attribute_def WHERE type_id = 33; DELETE FROM entity_type WHERE id = 33;"
           "UPDATE entity_type SET position = position - 1 WHERE position > "
           "(SELECT position FROM entity_type WHERE name = 'MAP');");
  }
  setSchemaVersion(db, "1");
  RegisterWorkspaceComponents();
  bool mute = true;
  // Created through the registry and not directly, so the test covers the migration list that
  // registration builds.
  auto upgrade = ComponentRegistry::instance().create(SchemaUpgrade::ProgId);
  EXPECT_EQ(callMethod(upgrade, "StartUpgrade", {Variant(db.string()), Variant(mute)}).toInt32(),
            SchemaUpgrade::Upgraded);
  EXPECT_EQ(schemaVersion(db), "2");
  // Equal texts mean that positions, attributes and relation sides came back too, not just the
  // type's row.
  EXPECT_EQ(modelRows(db), fresh);
}

// Goes through the results of StartUpgrade on one repository, resetting the stored version before
// each case that needs another one.
TEST_F(ComponentsTest, UpgradeComparesTheSchemaVersion) {
  const std::string current = std::to_string(suite::repository::kSchemaVersion);
  bool mute = true;
  EXPECT_EQ(SchemaUpgrade().StartUpgrade(db, mute), SchemaUpgrade::UpToDate);

  // Newer than the installation: refused, the file is left alone.
  setSchemaVersion(db, "99");
  EXPECT_EQ(SchemaUpgrade().StartUpgrade(db, mute), SchemaUpgrade::Newer);
  EXPECT_EQ(schemaVersion(db), "99");

  // Older, with a migration: migrated in one step and stamped.
  int older = suite::repository::kSchemaVersion - 1;
  setSchemaVersion(db, std::to_string(older));
  // A default SchemaUpgrade has no migrations, so the older version is reported and stays in the
  // file.
  EXPECT_EQ(SchemaUpgrade().StartUpgrade(db, mute), SchemaUpgrade::NoMigration);
  EXPECT_EQ(schemaVersion(db), std::to_string(older));
  SchemaUpgrade withMigration({{older, "CREATE TABLE migrated(x);"}});
  EXPECT_EQ(withMigration.StartUpgrade(db, mute), SchemaUpgrade::Upgraded);
  EXPECT_EQ(schemaVersion(db), current);
  EXPECT_TRUE(Database(db, Database::Mode::ReadOnly).tableExists("migrated"));

  // A failing migration leaves the repository as it was.
  setSchemaVersion(db, std::to_string(older));
  // The second CREATE fails because the first has already made the table. That half is missing
  // afterwards shows that the first statement was undone as well.
  SchemaUpgrade failing({{older, "CREATE TABLE half(x); CREATE TABLE half(x);"}});
  EXPECT_ANY_THROW(failing.StartUpgrade(db, mute));
  EXPECT_EQ(schemaVersion(db), std::to_string(older));
  EXPECT_FALSE(Database(db, Database::Mode::ReadOnly).tableExists("half"));

  // Not a repository: nothing to upgrade; opening it says why.
  writeFile(dir / "plain.mdb", "not a database");
  EXPECT_EQ(SchemaUpgrade().StartUpgrade(dir / "plain.mdb", mute), SchemaUpgrade::UpToDate);
  // A file that does not exist gets the same answer, here through the automation call.
  EXPECT_EQ(callMethod(std::make_shared<SchemaUpgrade>(), "StartUpgrade",
                       {Variant((dir / "none.mdb").string()), Variant(true)})
                .toInt32(),
            SchemaUpgrade::UpToDate);
}

// Follows three objects through the state utility: A and B are invalidated and unregistered, while
// C, which A includes, must outlive them.
TEST_F(ComponentsTest, ObjectStatesResetVerificationAndRemoveUnregisteredObjects) {
  auto ws = std::make_shared<RepositoryHolder>(db);
  DispatchPtr repo = ws->repository();
  DispatchPtr a = makeObject(
      repo, "A.cbl", "COBOL",
      {{"ParseStatus", Variant(int32_t(1))}, {"Source", Variant("Sources/COBOL/A.cbl")}});
  // Taken from the folder dir/ws, this Source leads to dir/outside.cbl, the file that must survive
  // Unregister.
  DispatchPtr b =
      makeObject(repo, "B.cbl", "COBOL",
                 {{"ParseStatus", Variant(int32_t(2))}, {"Source", Variant("../outside.cbl")}});
  DispatchPtr c = makeObject(repo, "C.cpy", "COPYBOOK", {{"ParseStatus", Variant(int32_t(1))}});
  callMethod(a, "AddRelation", {Variant("Includes"), getProperty(c, "Id")});
  writeFile(dir / "ws/Sources/COBOL/A.cbl", "a");
  writeFile(dir / "outside.cbl", "keep");

  auto states = MakeObjectStateUtility(ws);
  std::string folder = (dir / "ws").string();
  Collection ids;
  // One entry is an id and the other the object itself, so both forms are tested.
  ids.add(getProperty(a, "Id"));
  ids.add(Variant(b));
  states->Invalidate(ids, folder);
  // Looks the object up by id on each call, so the value comes from the repository and not from
  // the handles above.
  auto status = [&](const char* id) {
    return callMethod(callMethod(repo, "ObjectFromId", {Variant(id)}).toObject(), "Value",
                      {Variant("ParseStatus")})
        .toInt32();
  };
  // Read now, because A and B are gone after Unregister while A's id is still needed for the last
  // check.
  std::string aId = getProperty(a, "Id").toText(), bId = getProperty(b, "Id").toText(),
              cId = getProperty(c, "Id").toText();
  EXPECT_EQ(status(aId.c_str()), 0);
  EXPECT_EQ(status(bId.c_str()), 0);
  // C was not in the list, and being included by an invalidated object does not reset it.
  EXPECT_EQ(status(cId.c_str()), 1);
  states->AfterSourceCopy(Variant(cId), folder);
  EXPECT_EQ(status(cId.c_str()), 0);
  // Back to 1 first; otherwise the 0 left by AfterSourceCopy would hide an AfterSync that does
  // nothing.
  callMethod(c, "BeginUpdate");
  callMethod(c, "SetValue", {Variant("ParseStatus"), Variant(int32_t(1))});
  callMethod(c, "Update");
  states->AfterSync(Variant(c), folder);
  EXPECT_EQ(status(cId.c_str()), 0);

  states->Unregister(ids, folder);
  EXPECT_FALSE(callMethod(repo, "ObjectExists", {Variant("COBOL"), Variant("A.cbl")}).toBool());
  EXPECT_FALSE(callMethod(repo, "ObjectExists", {Variant("COBOL"), Variant("B.cbl")}).toBool());
  EXPECT_FALSE(fs::exists(dir / "ws/Sources/COBOL/A.cbl"));
  EXPECT_EQ(readFile(dir / "outside.cbl"),
            "keep"); // a Source that leaves the folder is not followed
  DispatchPtr kept = callMethod(repo, "ObjectFromId", {Variant(cId)}).toObject();
  // The relation was added from A as Includes; asked from C's side it must be gone along with A.
  EXPECT_FALSE(callMethod(kept, "HasRelation", {Variant(aId), Variant("IsIncludedIn")}).toBool());
}
