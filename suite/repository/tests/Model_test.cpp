// The installation's model, the model checks, and creating repositories from it.
#include "RepositoryFixture.h"

#include "platform/automation/ComponentRegistry.h"
#include "suite/repository/RepositoryCreator.h"
#include "suite/repository/RepositoryErrors.h"

#include <fstream>

namespace suite::repository::testing {
namespace {

namespace pa = platform::automation;

// A test folder removed however the test ends.
struct Scratch {
  // Created together with the Scratch object. Declare the Scratch before any database opened in
  // the folder: locals are destroyed in reverse order, so the database is gone before the folder
  // is removed.
  std::filesystem::path path = makeTestFolder();
  ~Scratch() { std::filesystem::remove_all(path); }
};

// Checks the installed model file for the types, attributes, relations and kinds listed here. A
// row with an empty list still requires the type to exist and to start with the standard
// attributes, so dropping or renaming an entry in the model file fails here by name.
TEST(RepositoryModel, InstallationModelHasWhatTheCommandsName) {
  RepositoryModel model(loadModelFile(modelFile()));
  struct Row {
    const char* type;
    std::vector<const char*> attributes;
  } rows[] = {
      {"FOLDER", {"Name", "Source"}},
      {"PROGRAM", {"ParseStatus", "Language", "Sid", "Tessagram"}},
      {"DDL", {"ParseStatus", "Source", "OriginalSource", "Lines"}},
      {"COBOL",
       {"Name", "Created", "Modified", "CreatedBy", "ModifiedBy", "Source", "OriginalSource"}},
      {"TABLE", {}},
      {"MAP", {}},
      {"RULE", {"Validated", "Modified"}},
      {"RULEIO", {}},
      {"RULELOG", {}},
      {"RULECOND", {}},
      {"RULESETCALL", {}},
      {"DOCUMENT", {}},
      {"COPYBOOK", {}},
      {"JCL", {}},
      {"PLI", {}},
      {"NATURAL", {}},
      {"CL", {}},
      {"RPG", {}},
      {"BMS", {}},
  };
  for (const auto& row : rows) {
    auto type = model.entityType(row.type);
    // ASSERT rather than EXPECT, because the pointer is dereferenced in the lines that follow.
    ASSERT_TRUE(type) << row.type;
    for (const char* a : row.attributes)
      EXPECT_TRUE(type->attribute(a)) << row.type << "." << a;
    // The standard attributes come first, in their order.
    EXPECT_EQ(type->data().attributes.at(0).name, "Name");
    // Positions 0 and 4 pin both ends of the standard block. With fewer than five attributes, at()
    // throws instead of reading past the end.
    EXPECT_EQ(type->data().attributes.at(4).name, "ModifiedBy");
  }
  for (const char* rel : {"BelongsTo", "IsDefinedInDdl", "RefersTo"})
    EXPECT_TRUE(model.relationDefinition(rel)) << rel;
  EXPECT_TRUE(model.relationKindCode("R_PRODUCE"));
  ASSERT_TRUE(model.entityKindMask("LEGACY") && model.entityKindMask("KNOWLEDGE"));
  // Kinds are bits in the type's flags, so membership is tested with a mask. COBOL must carry the
  // LEGACY bit, RULE the KNOWLEDGE bit, and PROGRAM neither of them.
  EXPECT_NE(model.entityType("COBOL")->flags() & *model.entityKindMask("LEGACY"), 0);
  EXPECT_NE(model.entityType("RULE")->flags() & *model.entityKindMask("KNOWLEDGE"), 0);
  EXPECT_EQ(model.entityType("PROGRAM")->flags() &
                (*model.entityKindMask("LEGACY") | *model.entityKindMask("KNOWLEDGE")),
            0);
}

TEST(RepositoryModel, SourceTypesRegisterByExtensionInAnyCase) {
  RepositoryModel model(loadModelFile(modelFile()));
  // A null type means that the lookup must return no type. This covers an unregistered extension
  // (readme.txt) as well as a name without one (noext). Several extensions may lead to one type,
  // as .rpg, .rpgle and .SqlRpgle do for RPG.
  std::pair<const char*, const char*> rows[] = {
      {"PAYROLL.cbl", "COBOL"}, {"X.COB", "COBOL"}, {"C.cpy", "COPYBOOK"}, {"J.jcl", "JCL"},
      {"p.PLI", "PLI"},         {"p.pl1", "PLI"},   {"n.nat", "NATURAL"},  {"a.clp", "CL"},
      {"a.CLLE", "CL"},         {"a.cl", "CL"},     {"r.rpg", "RPG"},      {"r.rpgle", "RPG"},
      {"r.SqlRpgle", "RPG"},    {"t.ddl", "DDL"},   {"t.sql", "DDL"},      {"m.bms", "BMS"},
      {"readme.txt", nullptr},  {"noext", nullptr},
  };
  for (auto [file, type] : rows) {
    auto t = model.entityTypeForFile(file);
    if (type) {
      ASSERT_TRUE(t) << file;
      EXPECT_EQ(t->name(), type) << file;
    } else {
      EXPECT_FALSE(t) << file;
    }
  }
}

TEST(RepositoryModel, InvalidModelsAreRefusedWithTheirFault) {
  // A sound beginning shared by the rows, with the root element left open. A row adds its faulty
  // part and the closing tag, so the fault lies in what the row adds.
  const std::string head =
      R"(<RepositoryModel><EntityKinds><Kind name="LEGACY" mask="1"/></EntityKinds>
    <RelationKinds><Kind name="R_USE" code="4"/></RelationKinds>
    <StandardAttributes><Attribute name="Name" type="TEXT"/></StandardAttributes>)";
  // The rows also fix some finer points. "A" and "a" count as the same type name, so letter case
  // does not make names distinct. In the row with the unknown type 'B' both sides are named S as
  // well, so the type check has to report before the check for side names used twice.
  std::pair<std::string, const char*> rows[] = {
      {"<Nothing/>", "no RepositoryModel"},
      {head + "</RepositoryModel>", "no entity types"},
      {head +
           R"(<EntityTypes><EntityType name="A" id="1" kinds="NOPE"/></EntityTypes></RepositoryModel>)",
       "unknown kind 'NOPE'"},
      {head +
           R"(<EntityTypes><EntityType name="A" id="1"/><EntityType name="a" id="2"/></EntityTypes></RepositoryModel>)",
       "appears twice"},
      {head + R"(<EntityTypes><EntityType name="A B" id="1"/></EntityTypes></RepositoryModel>)",
       "not a valid name"},
      {head +
           R"(<EntityTypes><EntityType name="A" id="1"><Attribute name="X" type="BLOB"/></EntityType></EntityTypes></RepositoryModel>)",
       "unknown type 'BLOB'"},
      {head +
           R"(<EntityTypes><EntityType name="A" id="1" main="Missing"/></EntityTypes></RepositoryModel>)",
       "unknown main attribute"},
      {head + R"(<EntityTypes><EntityType name="A" id="1"/></EntityTypes><RelationDefinitions>
         <Relation name="R" kind="R_USE"><Side index="0" name="S" types="A"/><Side index="1" name="S" types="B"/></Relation>
         </RelationDefinitions></RepositoryModel>)",
       "unknown entity type 'B'"},
      {head + R"(<EntityTypes><EntityType name="A" id="1"/></EntityTypes><RelationDefinitions>
         <Relation name="R" kind="R_USE"><Side index="0" name="S" types="A"/><Side index="1" name="S" types="A"/></Relation>
         </RelationDefinitions></RepositoryModel>)",
       "used twice"},
      {head + R"(<EntityTypes><EntityType name="A" id="1"/></EntityTypes><RelationDefinitions>
         <Relation name="R" kind="R_USE"><Side index="0" name="S" types="A"/></Relation>
         </RelationDefinitions></RepositoryModel>)",
       "needs the sides 0 and 1"},
  };
  for (const auto& [text, fault] : rows) {
    try {
      loadModelText(text, "test.xml");
      ADD_FAILURE() << "accepted: " << text;
    } catch (const pa::KsError& e) {
      // Model faults share one error number, so callers tell them apart by the description. It
      // must hold the fault and the source name passed to loadModelText, here test.xml.
      EXPECT_EQ(e.number(), rerr::ModelInvalid);
      EXPECT_NE(e.description().find(fault), std::string::npos) << e.description();
      EXPECT_NE(e.description().find("test.xml"), std::string::npos);
    }
  }
}

// Creates a repository and opens it again, comparing the stored model with the one loaded from the
// model file.
TEST(RepositoryCreator, MakesARepositoryThatCarriesItsModel) {
  Scratch scratch;
  const auto& folder = scratch.path;
  auto file = createRepository(folder, modelFile());
  EXPECT_EQ(file, folder / "Tamsel.mdb");
  // The model lives in the file: the repository opens without the model file.
  RepositoryDatabase db;
  ASSERT_EQ(db.open(file, "x"), 0) << db.lastError();
  auto model = db.repository()->model();
  EXPECT_EQ(model->entityTypes().size(), loadModelFile(modelFile()).entityTypes.size());
  EXPECT_TRUE(model->entityType("RULE")->attribute("Validated"));
  // Closed before the folder is counted, because SQLite may keep journal files beside an open
  // database and they would be counted too.
  db.close();
  // Only the repository is left in the folder.
  size_t entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(folder))
    ++entries;
  EXPECT_EQ(entries, 1u);
}

// Goes through the refusals of createRepository and checks after them that the disk is as it was:
// the existing file keeps its size, the missing folder is not created, and a bad model leaves no
// half-made repository.
TEST(RepositoryCreator, RefusesExistingFilesMissingFoldersAndBadModels) {
  Scratch scratch;
  const auto& folder = scratch.path;
  createRepository(folder, modelFile());
  auto size = std::filesystem::file_size(folder / "Tamsel.mdb");
  EXPECT_THROW(createRepository(folder, modelFile()), pa::KsError);
  EXPECT_EQ(std::filesystem::file_size(folder / "Tamsel.mdb"), size);
  EXPECT_THROW(createRepository(folder / "missing", modelFile()), pa::KsError);
  EXPECT_FALSE(std::filesystem::exists(folder / "missing"));

  // An empty folder of its own, so the calls below fail because of the model and not because a
  // Tamsel.mdb already exists.
  auto other = folder / "other";
  std::filesystem::create_directory(other);
  // The elements are never closed, so this is not even well-formed XML; none.xml does not exist at
  // all.
  std::ofstream(folder / "bad.xml") << "<RepositoryModel><EntityTypes>";
  EXPECT_THROW(createRepository(other, folder / "bad.xml"), pa::KsError);
  EXPECT_THROW(createRepository(other, folder / "none.xml"), pa::KsError);
  EXPECT_TRUE(std::filesystem::is_empty(other));
}

// Goes through the registry by component name, as a caller without the C++ types would. Create
// gets only the folder here, with no model file named.
TEST(RepositoryCreator, IsAComponentCalledByName) {
  Scratch scratch;
  const auto& folder = scratch.path;
  pa::ComponentRegistry registry;
  registerRepositoryComponents(registry);
  auto creator = registry.create("TsnApi.RepositoryCreator");
  pa::callMethod(creator, "Create", {pa::Variant(folder.string())});
  EXPECT_TRUE(std::filesystem::exists(folder / "Tamsel.mdb"));
  auto db = registry.create("TsnApi.RepositoryDatabase");
  // Open reports its result through the last argument, so the arguments live in a vector that can
  // be read after the call. The slot starts at -1, so the 0 checked below must have been written
  // by Open.
  std::vector<pa::Variant> args{pa::Variant((folder / "Tamsel.mdb").string()),
                                pa::Variant("Tamsel NT"), pa::Variant(""), pa::Variant(int32_t(0)),
                                pa::Variant(int32_t(-1))};
  pa::callMethod(db, "Open", std::span<pa::Variant>(args));
  EXPECT_EQ(args[4].toInt32(), 0);
  pa::callMethod(db, "Close");
}

} // namespace
} // namespace suite::repository::testing
