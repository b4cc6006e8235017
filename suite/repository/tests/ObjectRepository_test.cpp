// Opening repositories, objects, values, relations and cursors against real files.
#include "RepositoryFixture.h"

#include "platform/automation/Collection.h"
#include "suite/repository/RepositoryErrors.h"

#include <fstream>
#include <set>

namespace suite::repository::testing {
namespace {

namespace pa = platform::automation;
using pa::Variant;

// Exercises repositories in real files, first through the C++ methods and at the end by member
// name, as scripts call them. Objects are made, changed between beginUpdate and update, looked up
// again by name or id text, related to one another and walked with cursors. Along the way the
// tests fix which failures raise an error, which give a result code or false, and that a refused
// change leaves nothing behind. Tests on the shared fixture start from its open repository; the
// first one makes its own folder.
TEST(RepositoryOpen, BadPathsGiveResultOneAndCreateNothing) {
  auto folder = makeTestFolder();
  std::ofstream(folder / "text.mdb") << "this is not a database, just some text in a file\n";
  {
    platform::db::Database other(folder / "plain.mdb", platform::db::Database::Mode::Create);
    other.exec("CREATE TABLE t(x)");
  }
  std::filesystem::create_directory(folder / "dir.mdb");
  // Four ways to fail: no file, a folder, a file that is not a database, and a valid SQLite
  // database without the repository's tables. Each gives result 1 and an error text instead of
  // raising.
  for (const char* name : {"missing.mdb", "dir.mdb", "text.mdb", "plain.mdb"}) {
    RepositoryDatabase db;
    EXPECT_EQ(db.open(folder / name, "Kestrion 7.4"), 1) << name;
    EXPECT_FALSE(db.isOpen());
    EXPECT_FALSE(db.lastError().empty());
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "missing.mdb"));
  std::set<std::string> left;
  for (auto& e : std::filesystem::directory_iterator(folder))
    left.insert(e.path().filename());
  // Comparing the whole folder also catches side files that a failed open might leave, not just a
  // newly created missing.mdb.
  EXPECT_EQ(left, (std::set<std::string>{"dir.mdb", "text.mdb", "plain.mdb"}));
  std::filesystem::remove_all(folder);
}

using RepositoryObjects = RepositoryTest;

// An id text is the type name, "#" and the numeric id, such as DDL#12. Lookups by type and name
// ignore letter case, and objectExists answers false for an unknown type, whereas findObject
// raises an error.
TEST_F(RepositoryObjects, IdTextsAreMadeAndFoundAgain) {
  auto obj = make("COBOL", "PAYROLL.cbl");
  EXPECT_EQ(obj->idText(), MakeObjectId("COBOL", obj->numericId()));
  EXPECT_EQ(repo().objectFromId(obj->idText())->name(), "PAYROLL.cbl");
  EXPECT_EQ(repo().findObject("cobol", "payroll.CBL")->numericId(), obj->numericId());
  EXPECT_TRUE(repo().objectExists("COBOL", "PAYROLL.cbl"));
  EXPECT_FALSE(repo().objectExists("PLI", "PAYROLL.cbl"));
  EXPECT_FALSE(repo().objectExists("NOTYPE", "PAYROLL.cbl"));
  // MakeObjectId through the database object, as scripts call it.
  Variant id = pa::callMethod(std::shared_ptr<pa::Dispatch>(&db, [](pa::Dispatch*) {}),
                              "MakeObjectId", {Variant("DDL"), Variant(int32_t(12))});
  EXPECT_EQ(id.toText(), "DDL#12");
}

TEST_F(RepositoryObjects, MissingObjectsRaiseErrorsThatNameThem) {
  auto obj = make("COBOL", "A.cbl");
  // The third row pairs the number of an existing COBOL object with the type PLI. The number alone
  // would find an object, so the type part has to be checked as well.
  struct Row {
    std::function<void()> call;
    const char* named;
  } rows[] = {
      {[&] { repo().findObject("COBOL", "B.cbl"); }, "COBOL 'B.cbl'"},
      {[&] { repo().objectFromId("COBOL#999"); }, "COBOL#999"},
      {[&] { repo().objectFromId(MakeObjectId("PLI", obj->numericId())); }, "PLI#"},
      {[&] { repo().objectFromId("no id"); }, "no id"},
      {[&] { repo().folderNumericId("Nowhere"); }, "FOLDER 'Nowhere'"},
  };
  for (const auto& row : rows) {
    try {
      row.call();
      ADD_FAILURE() << row.named;
    } catch (const pa::KsError& e) {
      EXPECT_EQ(e.number(), rerr::ObjectNotFound);
      EXPECT_NE(e.description().find(row.named), std::string::npos) << e.description();
    }
  }
  EXPECT_THROW(repo().findObject("NOTYPE", "x"), pa::KsError);
}

// Names are unique within a type, ignoring letter case: after the folder Main, the folder MAIN is
// refused but the program Main is accepted.
TEST_F(RepositoryObjects, CreationRefusesDuplicatesAndStampsTheObject) {
  auto obj = make("FOLDER", "Main");
  EXPECT_THROW(make("FOLDER", "MAIN"), pa::KsError);
  EXPECT_THROW(make("FOLDER", ""), pa::KsError);
  EXPECT_NO_THROW(make("PROGRAM", "Main"));
  EXPECT_TRUE(obj->value("Created").isDate());
  // A loose lower bound rules out a zero or unset date without tying the test to the clock.
  EXPECT_GT(obj->value("Created").toDouble(), 40000);
  EXPECT_FALSE(obj->isNull("ModifiedBy"));
  EXPECT_TRUE(obj->isNull("Source"));
  EXPECT_EQ(repo().folderNumericId("main"), obj->numericId());
}

// Values take the type of their attribute, not of the Variant passed in: the number 42 comes back
// from Description as the text "42", and the text "2" from ParseStatus as the Int32 2.
TEST_F(RepositoryObjects, ValuesKeepTheirAttributeTypes) {
  auto obj = make("RULE", "R1");
  obj->beginUpdate();
  obj->setValue("Validated", Variant::date(pa::makeDate(2024, 5, 6, 7, 8, 9)));
  obj->setValue("Description", Variant(int32_t(42)));
  obj->update();
  auto prog = make("PROGRAM", "P1");
  prog->beginUpdate();
  prog->setValue("ParseStatus", Variant("2"));
  prog->setValue("Language", Variant("COBOL"));
  prog->update();
  // Looked up anew rather than read from the object that made the change.
  auto again = repo().findObject("RULE", "R1");
  EXPECT_TRUE(again->value("Validated").isDate());
  EXPECT_EQ(pa::dateText(again->value("Validated").toDouble()), "2024-05-06 07:08:09");
  EXPECT_TRUE(again->value("Description").isString());
  EXPECT_EQ(again->value("Description").toText(), "42");
  auto p = repo().findObject("PROGRAM", "P1");
  EXPECT_EQ(p->value("ParseStatus").type(), pa::VarType::Int32);
  EXPECT_EQ(p->value("ParseStatus").toInt32(), 2);
  EXPECT_EQ(p->value("Name").toText(), "P1");
  // Setting null or an empty number removes the value.
  p->beginUpdate();
  p->setValue("ParseStatus", Variant(""));
  p->setValue("Language", Variant::null());
  p->update();
  p = repo().findObject("PROGRAM", "P1");
  EXPECT_TRUE(p->isNull("ParseStatus"));
  EXPECT_TRUE(p->isNull("Language"));
  EXPECT_THROW(p->value("NoSuchAttribute"), pa::KsError);
  EXPECT_THROW(p->setValue("ParseStatus", Variant("not a number")), pa::KsError);
}

// An update applies as a whole. The new name "a.CBL" clashes with A.cbl, so Source, set in the
// same update, must not be stored either.
TEST_F(RepositoryObjects, RenamingToATakenNameChangesNothing) {
  make("COBOL", "A.cbl");
  auto b = make("COBOL", "B.cbl");
  b->beginUpdate();
  b->setValue("Name", Variant("a.CBL"));
  b->setValue("Source", Variant("Sources/COBOL/B.cbl"));
  EXPECT_THROW(b->update(), pa::KsError);
  auto again = repo().findObject("COBOL", "B.cbl");
  EXPECT_TRUE(again->isNull("Source"));
}

// A relation can be named from either end: BelongsTo from the program on side 0, Contains from the
// folder on side 1. Both names lead to the same stored relation.
TEST_F(RepositoryObjects, RelationsBySideAndDefinitionName) {
  auto folder = make("FOLDER", "Main");
  auto prog = make("PROGRAM", "P1");
  auto table = make("TABLE", "T1");
  auto ddl = make("DDL", "d.ddl");
  prog->addRelation("BelongsTo", folder->idText());
  prog->addRelation("BelongsTo", folder->idText()); // once is enough
  EXPECT_TRUE(prog->hasRelation(folder->idText(), "BelongsTo"));
  EXPECT_FALSE(table->hasRelation(folder->idText(), "BelongsTo"));
  // An empty id text is answered with false, not with an error.
  EXPECT_FALSE(prog->hasRelation("", "BelongsTo"));
  // The folder stands on side 1, whose name is Contains.
  EXPECT_TRUE(folder->hasRelation(prog->idText(), "Contains"));
  table->addRelation("IsDefinedInDdl", ddl->idText());
  EXPECT_TRUE(ddl->hasRelation(table->idText(), "DefinesTable"));
  // The model says which types each side takes.
  EXPECT_THROW(ddl->addRelation("IsDefinedInDdl", table->idText()), pa::KsError);
  EXPECT_THROW(prog->addRelation("NoSuchRelation", folder->idText()), pa::KsError);
  EXPECT_THROW(prog->addRelation("BelongsTo", "FOLDER#999"), pa::KsError);

  auto cursor = folder->relatedObjects("Contains", "");
  ASSERT_FALSE(cursor->eof());
  EXPECT_EQ(cursor->current()->name(), "P1");
  cursor->moveNext();
  EXPECT_TRUE(cursor->eof());
  // The condition applies to the partner objects, here the program P1, not to the folder that is
  // asked.
  EXPECT_TRUE(folder->relatedObjects("Contains", "Name = 'other'")->eof());
  cursor = prog->relatedObjects("BelongsTo", "");
  ASSERT_FALSE(cursor->eof());
  EXPECT_EQ(cursor->current()->idText(), folder->idText());

  prog->removeRelation("BelongsTo", folder->idText());
  EXPECT_FALSE(prog->hasRelation(folder->idText(), "BelongsTo"));
  // Deleting an object takes its relations with it, so the DDL must no longer report the table.
  repo().deleteObject(table->idText());
  EXPECT_FALSE(ddl->hasRelation(table->idText(), "DefinesTable"));
  EXPECT_FALSE(repo().objectExists("TABLE", "T1"));
}

TEST_F(RepositoryObjects, CursorsNeitherSkipNorRepeatWhileTheLoopChangesObjects) {
  auto folder = make("FOLDER", "Main");
  auto other = make("FOLDER", "Other");
  const int n = 700; // more than one batch
  {
    // One transaction around the whole setup, because SQLite would otherwise commit the many small
    // writes one by one, which is slow.
    platform::db::Transaction tx(db.repository()->store()->db());
    for (int i = 0; i < n; ++i) {
      auto obj = make("PROGRAM", numbered("P", i).c_str());
      obj->addRelation("BelongsTo", (i % 2 ? other : folder)->idText());
    }
    tx.commit();
  }
  std::set<std::string> seen;
  int visits = 0;
  // Setting ParseStatus to 1 takes the current object out of the condition while the cursor is
  // still running. A cursor that fetched its next batch by row offset would then skip as many
  // objects as had dropped out, so it must continue from a position that the updates do not move.
  for (auto c = repo().objectsWhere("PROGRAM", "(ParseStatus = 0 or ParseStatus = null)", "");
       !c->eof(); c->moveNext()) {
    auto obj = c->current();
    ++visits;
    seen.insert(obj->name());
    obj->beginUpdate();
    obj->setValue("ParseStatus", Variant(int32_t(1)));
    obj->update();
    // A new object created in the loop comes after every object there was.
    if (visits == 1)
      make("PROGRAM", "Late");
  }
  // The two counts work together: 701 visits and 701 distinct names mean that no object was
  // skipped and none came twice. The extra one is Late.
  EXPECT_EQ(visits, n + 1);
  EXPECT_EQ(seen.size(), static_cast<size_t>(n + 1));
  // Since <> also selects missing values, an empty result proves that every program was updated,
  // Late included.
  EXPECT_TRUE(repo().objectsWhere("PROGRAM", "ParseStatus <> 1", "")->eof());

  int inMain = 0;
  for (auto c = repo().objects("PROGRAM", folder->idText()); !c->eof(); c->moveNext())
    ++inMain;
  // Even numbers went to Main and odd ones to Other, so 350 of the 700 count. Late belongs to no
  // folder and is left out of the scope.
  EXPECT_EQ(inMain, n / 2);
  EXPECT_THROW(repo().objects("PROGRAM", "PROGRAM#1"), pa::KsError);
  EXPECT_THROW(repo().objects("NOTYPE", ""), pa::KsError);
}

// The database object must not own its workspace. Once the last outside reference goes, the
// collection is freed and the property gives a null object.
TEST_F(RepositoryObjects, WorkspaceIsHeldWithoutKeepingItAlive) {
  // The fixture owns db, so this pointer gets a deleter that does nothing; an ordinary one would
  // destroy the member a second time.
  pa::DispatchPtr d(&db, [](pa::Dispatch*) {});
  auto workspace = pa::Collection::make();
  pa::letProperty(d, "Workspace", Variant(workspace));
  EXPECT_EQ(pa::getProperty(d, "Workspace").toObject(), workspace);
  std::weak_ptr<pa::Collection> weak = workspace;
  workspace.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_FALSE(pa::getProperty(d, "Workspace").object());
}

// Walks the object model by member name alone, from the database down to relation sides, so
// renaming a published member fails here even when the C++ callers still compile.
TEST_F(RepositoryObjects, EverythingIsReachableByName) {
  pa::DispatchPtr d(&db, [](pa::Dispatch*) {});
  auto repository = pa::getProperty(d, "Repository").toObject();
  // CreateObject takes the name first and then the type, the reverse of the fixture's make.
  auto folder =
      pa::callMethod(repository, "CreateObject", {Variant("Main"), Variant("FOLDER")}).toObject();
  pa::callMethod(folder, "BeginUpdate");
  pa::callMethod(folder, "SetValue", {Variant("Source"), Variant("Projects/Main")});
  pa::callMethod(folder, "Update");
  auto cursor = pa::callMethod(repository, "Objects", {Variant("FOLDER"), Variant(""), Variant("")})
                    .toObject();
  ASSERT_FALSE(pa::getProperty(cursor, "EOF").toBool());
  auto current = pa::getProperty(cursor, "Current").toObject();
  EXPECT_EQ(pa::callMethod(current, "Value", {Variant("Source")}).toText(), "Projects/Main");
  auto type = pa::getProperty(current, "EntityType").toObject();
  EXPECT_EQ(pa::getProperty(type, "Name").toText(), "FOLDER");
  EXPECT_EQ(pa::getProperty(type, "MainAttributeName").toText(), "Source");
  auto model = pa::getProperty(repository, "Model").toObject();
  auto kinds =
      std::dynamic_pointer_cast<pa::Collection>(pa::getProperty(model, "EntityKinds").toObject());
  EXPECT_EQ(kinds->item("KNOWLEDGE").toInt32(), 2);
  auto defs = std::dynamic_pointer_cast<pa::Collection>(
      pa::getProperty(model, "RelationDefinitions").toObject());
  auto def = defs->item("BelongsTo").toObject();
  auto side = pa::callMethod(def, "Side", {Variant(int32_t(1))}).toObject();
  EXPECT_EQ(pa::getProperty(side, "Name").toText(), "Contains");
  EXPECT_EQ(pa::getProperty(side, "Index").toInt32(), 1);
  auto sides =
      std::dynamic_pointer_cast<pa::Collection>(pa::getProperty(type, "RelationSides").toObject());
  // The folder type lists Contains because it stands on side 1 of BelongsTo.
  EXPECT_TRUE(sides->hasKey("Contains"));
  // An unknown type name gives a Variant that is still an object but holds a null pointer, so
  // callers must test the object itself and not just the Variant's kind.
  EXPECT_TRUE(pa::callMethod(model, "EntityTypeByName", {Variant("nothing")}).isObject());
  EXPECT_FALSE(pa::callMethod(model, "EntityTypeByName", {Variant("nothing")}).object());
  pa::callMethod(cursor, "MoveNext");
  EXPECT_TRUE(pa::getProperty(cursor, "EOF").toBool());
  // A closed repository raises instead of touching a closed connection.
  pa::callMethod(d, "Close");
  EXPECT_THROW(pa::callMethod(current, "Value", {Variant("Source")}), pa::KsError);
}

} // namespace
} // namespace suite::repository::testing
