// The object-set members over a real workspace: project membership, invalidation and
// unregistration of collections, ERD import of Ostrel's exports and of list files, ErrorRecord.
#include "CommandFixture.h"

#include "ostrel/Exporter.h"

#include <gmock/gmock.h>
#include <pugixml.hpp>

#include <set>
#include <sys/stat.h>

using namespace strandel::commands::testing;
using ::testing::HasSubstr;

namespace {

class ObjectSets : public CommandTest {
protected:
  void SetUp() override {
    CommandTest::SetUp();
    ASSERT_EQ(run("Create " + folder_), "");
    engine_->currentLine = "Cuter.Member objects";
  }
  std::string make(const char* type, const std::string& name) {
    DispatchPtr o =
        callMethod(repository(), "CreateObject", {Variant(name), Variant(type)}).toObject();
    return getProperty(o, "Id").toText();
  }
  std::shared_ptr<Collection> ids(std::initializer_list<std::string> items) {
    auto c = Collection::make();
    for (const auto& id : items)
      c->add(Variant(id), id);
    return c;
  }
  bool belongs(const std::string& id) {
    DispatchPtr o = callMethod(repository(), "ObjectFromId", {Variant(id)}).toObject();
    return callMethod(o, "HasRelation", {Variant(ws_->ProjectID()), Variant("BelongsTo")}).toBool();
  }
  // Member calls log the echo and their own lines; this gives what follows the echo.
  template <class F> std::string call(F f) {
    newLog();
    f();
    std::string log = newLog();
    EXPECT_EQ(log.substr(0, log.find("\r\n") + 2), L("Cuter.Member objects"));
    return log.substr(log.find("\r\n") + 2);
  }

  // Exports a workspace with Ostrel's whole-repository export and gives the document.
  fs::path exportWorkspace(const std::string& folder, const std::string& name) {
    fs::path out = root_ / ("export-" + name);
    fs::create_directories(out);
    ostrel::RunEnvironment env;
    env.out = std::tmpfile();
    env.notify = [](const std::string&) {};
    EXPECT_EQ(ostrel::Main({folder, out.string()}, env), 0);
    std::fclose(env.out);
    return out / (fs::path(folder).filename().string() + ".erd");
  }
};

TEST_F(ObjectSets, IncludeExcludeInvalidateAndUnregisterACollection) {
  std::string a = make("CL", "A.clp"), b = make("CL", "B.clp");
  std::string p = make("PROGRAM", "P");
  auto set = ids({a, b, "CL#999999"});
  // An ID that names no object is passed over without a message.
  EXPECT_EQ(call([&] { executor_->Include(*set); }), L("Current project ws"));
  EXPECT_TRUE(belongs(a));
  EXPECT_TRUE(belongs(b));
  EXPECT_FALSE(belongs(p));
  EXPECT_EQ(call([&] { executor_->Exclude(*ids({b})); }), L("Current project ws"));
  EXPECT_TRUE(belongs(a));
  EXPECT_FALSE(belongs(b));

  setValue(object("CL", "A.clp"), "ParseStatus", Variant(int32_t(1)));
  setValue(object("CL", "B.clp"), "ParseStatus", Variant(int32_t(2)));
  struct Case {
    std::shared_ptr<Collection> objects;
    std::string line;
  } cases[] = {{ids({a}), "Invalidate 1 object"},
               {ids({a, b, p}), "Invalidate 3 objects"},
               {ids({}), "Invalidate 0 objects"}};
  for (const Case& c : cases)
    EXPECT_EQ(call([&] { executor_->Invalidate(*c.objects); }), L(c.line));
  EXPECT_EQ(value(object("CL", "A.clp"), "ParseStatus"), "0");
  EXPECT_EQ(value(object("CL", "B.clp"), "ParseStatus"), "0");

  EXPECT_EQ(call([&] { executor_->Unregister(*ids({a, p})); }), L("Unregister 2 objects"));
  EXPECT_FALSE(exists("CL", "A.clp"));
  EXPECT_FALSE(exists("PROGRAM", "P"));
  EXPECT_TRUE(exists("CL", "B.clp"));

  // Without a current project nothing is touched and the script gets the error.
  ws_->CloseProject();
  EXPECT_THROW(executor_->Include(*ids({b})), KsError);
  EXPECT_THROW(executor_->Exclude(*ids({b})), KsError);
}

TEST_F(ObjectSets, ErrorRecordWritesANoteLine) {
  newLog();
  Variant text("*FAIL* something, exactly");
  executor_->invoke("ErrorRecord", CallKind::Let, std::span<Variant>(&text, 1));
  EXPECT_EQ(newLog(), N("*FAIL* something, exactly"));
  EXPECT_THROW(executor_->invoke("ErrorRecord", CallKind::Get, {}), KsError);
}

// What a whole export holds, by type and name: attributes, and relation children by their side
// names and partners; Sid values (object id texts) and the projects' own elements left out.
std::set<std::string> erdContents(const fs::path& file) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_file(file.c_str())) << file;
  std::set<std::string> out;
  for (pugi::xml_node o : doc.child("ERD").child("Repository").child("Objects").children()) {
    std::string key = std::string(o.name()) + " " + o.attribute("Name").value();
    out.insert(key);
    for (pugi::xml_attribute a : o.attributes())
      if (std::string(a.name()) != "Sid")
        out.insert(key + " @" + a.name() + "=" + a.value());
    for (pugi::xml_node r : o.children())
      out.insert(key + " " + r.name() + " " + r.attribute("Entity").value() + " " +
                 r.attribute("Name").value());
  }
  return out;
}

TEST_F(ObjectSets, PopulateOfAnOstrelExportGivesTheSameRepository) {
  // A workspace of registered and verified sources, with the objects and relations analysis
  // derives from them.
  writeFile(src_ + "/PAYROLL.clp", "PGM\r\n  CALL PGM(PAYCALC)\r\nENDPGM\r\n");
  writeFile(src_ + "/PAYCALC.clp", "PGM\r\nENDPGM\r\n");
  writeFile(src_ + "/SCHEMA.ddl", "CREATE TABLE EMP (ID INT);\r\n");
  run("Project Main");
  run("Add * " + src_);
  // Verification derives the programs, their calls and the table of the DDL.
  run("Verify CL *");
  run("Verify DDL *");
  ASSERT_TRUE(object("PROGRAM", "PAYROLL"));
  ASSERT_TRUE(object("TABLE", "EMP"));
  make("RULE", "R1");
  setValue(object("RULE", "R1"), "Validated", Variant::date(makeDate(2026, 5, 6, 7, 8, 9)));
  setValue(object("RULE", "R1"), "Description", Variant("Pay <rule> & \"more\""));
  run("Close");
  fs::path first = exportWorkspace(folder_, "a");

  std::string other = (root_ / "empty").string();
  ASSERT_EQ(run("Create " + other), "");
  newLog();
  executor_->Populate(first.string());
  EXPECT_EQ(newLog(), L("Cuter.Member objects") + L(first.string()));
  // The project the export's BelongsTo relations name is a project to work in.
  EXPECT_EQ(value(object("FOLDER", "Main"), "Source"), "Projects/Main");
  EXPECT_EQ(run("Project Main"), "");
  EXPECT_EQ(ws_->ProjectName(), "Main");
  run("Close");
  fs::path second = exportWorkspace(other, "b");
  auto a = erdContents(first), b = erdContents(second);
  EXPECT_GT(a.size(), 20u);
  EXPECT_EQ(a, b);
}

TEST_F(ObjectSets, PopulateOfAListFileGoesOnAfterABrokenFile) {
  auto erd = [&](const std::string& name, const std::string& objects) {
    fs::path p = root_ / name;
    writeFile(p, "<?xml version=\"1.0\"?>\n<ERD><Repository><Objects>\n" + objects +
                     "\n</Objects></Repository></ERD>\n");
    return p.string();
  };
  std::string good1 = erd("one.erd", "<PROGRAM Name=\"ONE\"/>");
  std::string broken =
      erd("broken.erd", "<PROGRAM Name=\"TWO\"/>\n<PROGRAM Name=\"X\" Lines=\"1\"/>");
  std::string good2 = erd(
      "three.erd", "<PROGRAM Name=\"THREE\"><Calls Entity=\"PROGRAM\" Name=\"ONE\"/></PROGRAM>");
  std::string missing = (root_ / "missing.erd").string();
  writeFile(root_ / "list.txt",
            good1 + "\r\n" + broken + "\r\n\r\n" + missing + "\r\n" + good2 + "\r\n");
  newLog();
  executor_->Populate("@" + (root_ / "list.txt").string());
  EXPECT_EQ(
      newLog(),
      L("Cuter.Member objects") + L(good1) + L(broken) +
          L("Failed: " + broken +
            ": Entity type PROGRAM has no attribute 'Lines' (element PROGRAM, line 4, object 2)") +
          L(missing) + L("Failed: File not found: " + missing) + L(good2));
  EXPECT_TRUE(exists("PROGRAM", "ONE"));
  EXPECT_FALSE(exists("PROGRAM", "TWO")); // nothing of the broken file
  EXPECT_TRUE(exists("PROGRAM", "THREE"));

  // Outside a list file the same failure is logged as well; a missing list file imports nothing.
  newLog();
  executor_->Populate(broken);
  EXPECT_EQ(newLog(), L("Cuter.Member objects") + L(broken) +
                          L("Failed: " + broken +
                            ": Entity type PROGRAM has no attribute 'Lines' (element PROGRAM, "
                            "line 4, object 2)"));
  newLog();
  executor_->Populate("@" + missing);
  EXPECT_EQ(newLog(), L("Cuter.Member objects"));
  // A FIFO is no list file and no ERD file: nothing waits on it.
  std::string fifo = (root_ / "fifo.erd").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  newLog();
  executor_->Populate("@" + fifo);
  executor_->Populate(fifo);
  EXPECT_EQ(newLog(), L("Cuter.Member objects") + L("Cuter.Member objects") + L(fifo) +
                          L("Failed: " + fifo + " is not a file"));
}

} // namespace
