// The ERD importer against real repositories: what Ostrel's writer exports comes back whole, and
// every refusal names its element and line and leaves the repository exactly as it was.
#include "suite/components/erd/ErdImporter.h"

#include "ostrel/ErdWriter.h"
#include "suite/repository/RepositoryCreator.h"
#include "suite/repository/RepositoryDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <unistd.h>

namespace {

namespace pa = platform::automation;
namespace fs = std::filesystem;
namespace sr = suite::repository;
using pa::Variant;
using suite::components::ErdImporter;
using ::testing::HasSubstr;

// The bytes come back unchanged because the stream is binary, which lets two exports be compared
// exactly. A file that cannot be opened gives an empty string, not an error.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each test gets two fresh repositories made from one model file: from is filled and exported, to
// takes the import. Sharing the model matters, because an entity type known to only one of them
// would be refused by the other.
class ErdImport : public ::testing::Test {
protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test name keep tests that run at the same time out of each other's
    // folders. The removal that follows clears whatever an earlier run with the same id left
    // behind.
    root = fs::temp_directory_path() / ("erd-" + std::to_string(getpid()) + "-" + info->name());
    fs::remove_all(root);
    // The installation's model with one more type, for the value types it has no attribute of.
    std::string model = readFile(sr::defaultModelFile());
    // A replace of length 0 inserts the new type just before the closing tag. If the model had no
    // such tag, find would return npos and replace would throw, so the tests cannot run on without
    // METRIC.
    model.replace(model.find("</EntityTypes>"), 0,
                  "<EntityType name=\"METRIC\" id=\"90\" kinds=\"DERIVED\" main=\"Name\" "
                  "handler=\"\"><Attribute name=\"Weight\" type=\"NUMERIC\"/><Attribute "
                  "name=\"Final\" type=\"BOOLEAN\"/><Attribute name=\"Seen\" type=\"Timestamp\"/>"
                  "</EntityType>");
    fs::create_directories(root);
    modelFile = root / "Model.xml";
    // The temporary stream is closed at the end of this statement, so the model is completely on
    // disk before createRepository reads it below.
    std::ofstream(modelFile) << model;
    for (auto* ws : {&source, &target}) {
      *ws = root / (ws == &source ? "A" : "B");
      fs::create_directories(*ws);
      sr::createRepository(*ws, modelFile);
    }
    // A failed ASSERT here ends SetUp and gtest skips the test body, but TearDown still runs.
    ASSERT_EQ(from.open(source / "Tamsel.mdb", "test"), 0);
    ASSERT_EQ(to.open(target / "Tamsel.mdb", "test"), 0);
  }
  void TearDown() override {
    // Both databases are closed before their folder is deleted, so no open file lies under the
    // tree being removed.
    from.close();
    to.close();
    fs::remove_all(root);
  }

  std::shared_ptr<sr::RepositoryObject>
  make(sr::RepositoryDatabase& db, const char* type, const std::string& name,
       std::vector<std::pair<const char*, Variant>> values = {}) {
    // createObject takes the name first and the type second, the reverse of this helper's own
    // parameters. The values are then set together between beginUpdate and update.
    auto obj = db.repository()->createObject(name, type);
    obj->beginUpdate();
    for (auto& [k, v] : values)
      obj->setValue(k, v);
    obj->update();
    return obj;
  }

  fs::path exportAll(sr::RepositoryDatabase& db, const std::string& file) {
    fs::path path = root / file;
    // Every export gets the same four strings, so they cannot make two documents differ when their
    // bytes are compared.
    ostrel::ErdWriter writer(*db.repository(), {"Ostrel 7.4.1500", "tester", "HOST", "b"});
    writer.CreateErdDocument(path);
    // Objects are written type by type in the order of the model, then in cursor order. The byte
    // comparison of two exports depends on both repositories yielding the same order.
    for (const auto& type : db.repository()->model()->entityTypes())
      for (auto cursor = db.repository()->objects(type->name(), ""); !cursor->eof();
           cursor->moveNext())
        writer.WriteObject(*cursor->current(), nullptr);
    writer.save();
    return path;
  }

  // Every object with its values (the stamps left out) and every relation, by type and name.
  std::set<std::string> contents(sr::RepositoryDatabase& db) {
    // Names stand in for ids, since the same object may have another id in another repository, and
    // the set makes row order irrelevant. A value row reads like COBOL pay.cbl Lines=-42; quote
    // keeps the text '1' apart from the number 1.
    std::set<std::string> out;
    auto st = db.repository()->store()->db().prepare(
        "SELECT t.name || ' ' || o.name || coalesce(' ' || a.name || '=' || quote(v.v), '') "
        "FROM object o JOIN entity_type t ON t.id = o.type_id "
        "LEFT JOIN value v ON v.object_id = o.id LEFT JOIN attribute a ON a.id = v.attribute_id "
        "WHERE a.name IS NULL OR a.name NOT IN ('Created', 'Modified', 'CreatedBy', 'ModifiedBy') "
        "UNION ALL SELECT t0.name || ' ' || o0.name || ' ' || d.name || ' ' || t1.name || ' ' || "
        "o1.name FROM relation r JOIN relation_def d ON d.id = r.def_id "
        "JOIN object o0 ON o0.id = r.obj0 JOIN entity_type t0 ON t0.id = o0.type_id "
        "JOIN object o1 ON o1.id = r.obj1 JOIN entity_type t1 ON t1.id = o1.type_id");
    while (st.step())
      out.insert(st.getText(0));
    return out;
  }

  // The rows of the three data tables, stamps included: a refused import must leave them all.
  std::vector<std::string> rows(sr::RepositoryDatabase& db) {
    // Raw ids are kept here because the comparison is of one repository with itself, before and
    // after. A vector also counts repeated rows, and quote turns a null value into the word NULL,
    // where plain concatenation would lose the whole row.
    std::vector<std::string> out;
    auto st = db.repository()->store()->db().prepare(
        "SELECT 'o' || id || type_id || name FROM object UNION ALL "
        "SELECT 'v' || object_id || ' ' || attribute_id || ' ' || quote(v) FROM value UNION ALL "
        "SELECT 'r' || obj0 || ' ' || def_id || ' ' || obj1 FROM relation");
    while (st.step())
      out.push_back(st.getText(0));
    return out;
  }

  // The importer belongs to the caller, who reads Message from it afterwards. Overwrite is on so
  // that a document would really change existing values if its import were not rolled back.
  int32_t importText(const std::string& text, ErdImporter& importer) {
    importer.SetRepository(to.repository());
    importer.Overwrite = true;
    return importer.ImportText(text, nullptr);
  }

  fs::path root, modelFile, source, target;
  sr::RepositoryDatabase from, to;
};

TEST_F(ErdImport, WhatOstrelExportsComesBackWhole) {
  // The name holds characters that XML must escape. The tab and line break in Tessagram survive
  // only as character references, since an XML parser turns literal ones in an attribute into
  // blanks.
  auto cbl = make(from, "COBOL", "pay & <roll>.cbl",
                  {{"Source", Variant("Sources/COBOL/pay.cbl")},
                   {"Lines", Variant(int32_t(-42))},
                   {"Tessagram", Variant("tab\there \"quoted\"\nline")}});
  auto pgm = make(from, "PROGRAM", "PAYROLL", {{"Language", Variant("COBOL")}});
  auto sub = make(from, "PROGRAM", "SUB");
  auto rule =
      make(from, "RULE", "R1", {{"Validated", Variant::date(pa::makeDate(2026, 3, 4, 5, 6, 7))}});
  make(from, "METRIC", "m",
       {{"Weight", Variant(2.5)},
        {"Final", Variant(true)},
        {"Seen", Variant::date(pa::makeDate(2025, 1, 2))}});
  // PAYROLL and SUB call each other, so whichever is written first names a partner that comes
  // later in the document. These four calls are the 4 that RelationsAdded must report.
  cbl->addRelation("Produces", pgm->idText());
  pgm->addRelation("Calls", sub->idText());
  sub->addRelation("Calls", pgm->idText());
  pgm->addRelation("ProducesRule", rule->idText());
  auto file = exportAll(from, "a.xml");

  ErdImporter importer;
  importer.SetRepository(to.repository());
  importer.Overwrite = true;
  ASSERT_EQ(importer.ImportFile(file.string(), nullptr), 0) << importer.Message();
  EXPECT_EQ(importer.Message(), "");
  EXPECT_EQ(contents(to), contents(from));
  EXPECT_EQ(importer.RelationsAdded(), 4);
  // A second import of the same file finds every object and relation already there.
  ASSERT_EQ(importer.ImportFile(file.string(), nullptr), 0);
  // The counters cover the last import alone: zero shows that they started again and nothing was
  // added, where a running total would still show 4 relations.
  EXPECT_EQ(importer.ObjectsCreated(), 0);
  EXPECT_EQ(importer.RelationsAdded(), 0);
  // And the export of the imported repository is the same document.
  EXPECT_EQ(readFile(exportAll(to, "b.xml")), readFile(file));

  // The same through a loaded document.
  sr::RepositoryDatabase third;
  // A third, empty repository is needed because to already holds everything, so an import into it
  // would prove nothing. It uses the same model file, without which METRIC would be unknown.
  fs::create_directories(root / "C");
  sr::createRepository(root / "C", modelFile);
  ASSERT_EQ(third.open(root / "C" / "Tamsel.mdb", "test"), 0);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(file.c_str()));
  importer.SetRepository(third.repository());
  ASSERT_EQ(importer.ImportDocument(doc, nullptr), 0) << importer.Message();
  EXPECT_EQ(contents(third), contents(from));
  // This repository is local to the test, so it is closed here, before TearDown deletes the folder
  // it lies in.
  third.close();
}

TEST_F(ErdImport, RelationsReadFromEitherSideAndExistingValuesFollowTheSetting) {
  // MAIN exists with Language CL while the document says RPG, so the value found after each import
  // tells which side won.
  make(to, "PROGRAM", "MAIN", {{"Language", Variant("CL")}});
  const std::string doc =
      "<?xml version=\"1.0\"?>\n<ERD><Repository><Objects>\n"
      "<PROGRAM Name=\"SUB\"><IsCalledBy Entity=\"PROGRAM\" Name=\"MAIN\"/></PROGRAM>\n"
      "<PROGRAM Name=\"MAIN\" Language=\"RPG\">"
      "<BelongsTo Entity=\"FOLDER\" Name=\"Main\"/></PROGRAM>\n"
      "</Objects></Repository></ERD>\n";
  ErdImporter importer;
  importer.SetRepository(to.repository());
  importer.Overwrite = false;
  ASSERT_EQ(importer.ImportText(doc, nullptr), 0) << importer.Message();
  auto main = to.repository()->findObject("PROGRAM", "MAIN");
  EXPECT_EQ(main->value("Language").toText(), "CL");
  // The document states this relation only from the called side, as IsCalledBy under SUB. It must
  // be found from the caller as Calls.
  EXPECT_TRUE(main->hasRelation(to.repository()->findObject("PROGRAM", "SUB")->idText(), "Calls"));
  // A partner named nowhere else (here a project, which a whole export leaves out) is made.
  EXPECT_TRUE(
      main->hasRelation(to.repository()->findObject("FOLDER", "Main")->idText(), "BelongsTo"));
  // The same importer and document run again with only the setting changed, so the change from CL
  // to RPG can come from nothing else.
  importer.Overwrite = true;
  ASSERT_EQ(importer.ImportText(doc, nullptr), 0);
  EXPECT_EQ(to.repository()->findObject("PROGRAM", "MAIN")->value("Language").toText(), "RPG");
}

TEST_F(ErdImport, RefusalsNameTheElementAndLineAndChangeNothing) {
  make(to, "PROGRAM", "KEEP", {{"Language", Variant("CL")}});
  const std::string head =
      "<?xml version=\"1.0\"?>\n<ERD><Repository><Objects>\n"
      "<PROGRAM Name=\"NEW\" Language=\"C\"/>\n<PROGRAM Name=\"KEEP\" Language=\"X\"/>\n";
  const std::string tail = "\n</Objects></Repository></ERD>";
  // The message is matched as a substring, so a case may give only the part that matters to it.
  struct Case {
    std::string body, message;
  } cases[] = {
      {"<COBOL Name=\"a\" Lines=\"12x\"/>",
       "The value '12x' of Lines is not a INTEGER value (element COBOL, line 5, object 3)"},
      {"<METRIC Name=\"m\" Weight=\"heavy\"/>", "is not a NUMERIC value (element METRIC, line 5"},
      {"<METRIC Name=\"m\" Final=\"maybe\"/>", "is not a BOOLEAN value"},
      {"<RULE Name=\"r\" Validated=\"yesterday\"/>", "is not a TIMESTAMP value"},
      {"<GADGET Name=\"g\"/>", "Unknown entity type 'GADGET' (element GADGET, line 5, object 3)"},
      {"<PROGRAM Name=\"p\" Colour=\"red\"/>", "Entity type PROGRAM has no attribute 'Colour'"},
      {"<PROGRAM/>", "PROGRAM object without a Name (element PROGRAM, line 5"},
      {"<PROGRAM Name=\"p\">\n<Eats Entity=\"PROGRAM\" Name=\"KEEP\"/></PROGRAM>",
       "Entity type PROGRAM has no relation side 'Eats' (element Eats, line 6, object 3)"},
      {"<PROGRAM Name=\"p\"><Calls Entity=\"COBOL\" Name=\"x\"/></PROGRAM>",
       "Relation Calls does not connect PROGRAM with COBOL (element Calls, line 5"},
      {"<PROGRAM Name=\"p\"><Calls Entity=\"PROGRAM\" Name=\"\"/></PROGRAM>",
       "Relation Calls names no object"},
      {"<PROGRAM Name=\"p\"><Calls Entity=\"PROGRAM\"/></PROGRAM>", "without Entity and Name"},
      {"<PROGRAM Name=\"p\"><Calls Entity=\"PROGRAM\" Name=\"NEW\"><X/></Calls></PROGRAM>",
       "Element X cannot stand inside a relation"},
      {"<PROGRAM Name=\"p\">", "The document is not well-formed"},
      {"<PROGRAM Name=\"p\" Name=\"q\"/>", "not well-formed: Attribute Name redefined (line 5)"},
  };
  // The snapshot is taken after KEEP is made and before the first case. Each case is compared with
  // it, so a change left behind shows up at the case that caused it.
  const auto before = rows(to);
  for (const Case& c : cases) {
    ErdImporter importer;
    EXPECT_EQ(importText(head + c.body + tail, importer), ErdImporter::Refused) << c.body;
    EXPECT_THAT(importer.Message(), HasSubstr(c.message)) << c.body;
    EXPECT_EQ(rows(to), before) << c.body;
  }
  // These texts are complete documents, used without the head and tail, so their line numbers
  // count from 1.
  struct Whole {
    std::string text, message;
  } wholes[] = {
      {"", "not well-formed"},
      {"<Other/>", "The document element is Other, not ERD (element Other, line 1)"},
      {"<ERD><Repository/></ERD>", "The document has no /ERD/Repository/Objects element"},
      {"<!DOCTYPE ERD [<!ENTITY a \"aaaaaaaa\">]><ERD/>", "document type declaration"},
  };
  for (const Whole& w : wholes) {
    ErdImporter importer;
    EXPECT_EQ(importText(w.text, importer), ErdImporter::Refused) << w.text;
    EXPECT_THAT(importer.Message(), HasSubstr(w.message)) << w.text;
  }
  EXPECT_EQ(rows(to), before);

  // Files: a missing one, a folder, and the file name in the message of a refused one.
  ErdImporter importer;
  importer.SetRepository(to.repository());
  EXPECT_EQ(importer.ImportFile((root / "none.xml").string(), nullptr), ErdImporter::NotReadable);
  EXPECT_THAT(importer.Message(), HasSubstr("File not found: "));
  // A folder does exist, so it gets a message of its own, though the return code is the same as
  // for a missing file.
  EXPECT_EQ(importer.ImportFile(root.string(), nullptr), ErdImporter::NotReadable);
  EXPECT_THAT(importer.Message(), HasSubstr("is not a file"));
  std::ofstream(root / "bad.xml")
      << "<ERD><Repository><Objects><X Name='1'/></Objects></Repository></ERD>";
  EXPECT_EQ(importer.ImportFile((root / "bad.xml").string(), nullptr), ErdImporter::Refused);
  EXPECT_THAT(importer.Message(),
              HasSubstr("bad.xml: Unknown entity type 'X' (element X, line 1, object 1)"));
  // This importer has no workspace, no repository and a null host, so nothing can supply a
  // repository. The expected code is NoRepository even though the document also lacks its Objects
  // element.
  ErdImporter orphan;
  EXPECT_EQ(orphan.ImportText("<ERD/>", nullptr), ErdImporter::NoRepository);
}

} // namespace
