/*
 * Exercises the browser core without a window: each test writes small table files and model
 * definitions into its own temporary folder, drives the Browser and reads back grid cells, status
 * and messages. The fixture ties these together, with a user interface that records message boxes
 * instead of showing them. Its generated entities have ids that follow from their row number, so a
 * test can compute what a loaded row must hold. Where a test changes a table, a second file object
 * reads the disk to tell changes in memory from saved ones.
 */
#include "quarrane/browser/Browser.h"

#include "quarrane/browser/Main.h"
#include "suite/modeltable/ZjfFormat.h"

#include "suite/modeltable/tests/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace quarrane::browser;
using suite::modeltable::EntityRow;
using suite::modeltable::ZjfWriter;

namespace {

// Records the messages a window would show.
struct RecordingUi : Ui {
  std::vector<std::string> messages;
  // The icon is dropped, so tests compare the texts and their order only.
  void messageBox(const std::string& text, Icon) override { messages.push_back(text); }
};

// The globals and the user interface are declared before the Browser because its initializer uses
// them. The TempDir is held by reference, so a test must create it first.
struct Fixture {
  TempDir& dir;
  QuarraneGlobals g;
  RecordingUi ui;
  Browser b{g, ui};
  explicit Fixture(TempDir& d) : dir(d) {
    // Each test runs in its own process, so the product home can point at the test's folder.
    setenv("KESTRION_HOME", dir.path.c_str(), 1);
    // An output stream creates no folders, so this one must exist before model() writes into it.
    std::filesystem::create_directories(dir / "Model/Tessagram");
  }
  // Entity i gets the id "S" plus i in base 36 and sequence number i, so row 10 reads "SA" and row
  // 1001 "SRT". Types alternate from ODD, and entities after the first have S1 as parent. The full
  // path is returned.
  std::string write(const std::string& name, int entities, const std::string& model = "M") {
    ZjfWriter w(dir / name);
    w.setting("ModelName", model).setting("CreatedTime", "today").setting("ByteSize", "12");
    w.file("1", "A.cbl");
    for (int i = 1; i <= entities; ++i) {
      EntityRow e;
      e.entityId = "S" + ToBase36(i);
      e.entityType = i % 2 ? "ODD" : "EVEN";
      e.seqNo = i;
      if (i > 1)
        e.parentId = "S1";
      w.entity(e);
    }
    return (dir / name).string();
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before a load
  // reads it.
  void model(const std::string& text) { std::ofstream(dir / "Model/Tessagram/M.xml") << text; }
  // Rows 1..n hold their entities' ids.
  int64_t filledRows() const {
    // Counts rows with an id, which can be fewer than the grid's rows: the row count covers
    // entities whose cells are still to be loaded.
    int64_t n = 0;
    for (int64_t i = 1; i < b.fgTGS.rows(); ++i)
      n += !b.fgTGS.text(i, 1).empty();
    return n;
  }
};

} // namespace

TEST(Browser, SmallFileIsLoadedByTheFirstChunk) {
  TempDir dir;
  Fixture f(dir);
  // With a definition present, opening has nothing to report, which the empty message list below
  // relies on.
  f.model("<TESSAGRAMMODEL/>");
  std::string name = f.write("small.zjf", 3);
  f.b.Open_File(name, true);
  EXPECT_TRUE(f.ui.messages.empty());
  // The header and three entities.
  EXPECT_EQ(f.b.fgTGS.rows(), 4);
  EXPECT_TRUE(f.b.allLoaded());
  EXPECT_EQ(f.b.status, "Ready");
  EXPECT_TRUE(f.b.menusEnabled);
  EXPECT_EQ(f.b.caption, name + " - Quarrane");
  EXPECT_EQ(f.b.fgTGS.text(0, 15), "Parent");
  EXPECT_EQ(f.b.fgTGS.text(1, 15), "");
  EXPECT_EQ(f.b.fgTGS.text(2, 15), "S1");
  EXPECT_EQ(f.b.fgTGS.text(3, 14), "3");
  ASSERT_TRUE(f.b.LoadSettings());
  // The settings grid has its own order: ModelName was written first, yet CreatedTime stands in
  // row 1.
  EXPECT_EQ(f.b.fgSettings.text(1, 0), "CreatedTime");
  EXPECT_EQ(f.b.fgSettings.text(3, 1), "12");
  ASSERT_TRUE(f.b.LoadTGP());
  EXPECT_EQ(f.b.fgTGP.rows(), 2);
  EXPECT_EQ(f.b.fgTGP.text(1, 1), "A.cbl");
}

TEST(Browser, ChunksFollowTheLoadWindow) {
  TempDir dir;
  Fixture f(dir);
  f.b.Open_File(f.write("mid.zjf", 5000), true);
  // The first chunk fills rows 1 to 1001, and nextRow is the first row after it.
  EXPECT_EQ(f.b.nextRow(), 1002);
  EXPECT_EQ(f.filledRows(), 1001);
  // d is the distance from the top row to nextRow, 1002 - 200 = 802; the limit for loading lies
  // between this and the 402 of the next check.
  EXPECT_FALSE(f.b.needsLoad(200)); // d = 802
  EXPECT_TRUE(f.b.needsLoad(600));  // d = 402
  f.b.fgTGS.topRow = 600;
  f.b.fgTGS_Scroll();
  EXPECT_EQ(f.b.nextRow(), 2002);
  EXPECT_EQ(f.filledRows(), 2001);
  // The rows on both sides of the chunk border show that none was skipped or loaded twice.
  for (int64_t row : {1, 1001, 1002, 2001})
    EXPECT_EQ(f.b.fgTGS.text(row, 1), "S" + ToBase36(row)) << row;
  // A far read loads around the row it asks for, rows and entities in step.
  EXPECT_EQ(f.b.GetTGSTextMatrix(4500, 1), "S" + ToBase36(4500));
  // While a load is marked as running, a far read must not start another one; it returns the cell
  // as it is, still empty.
  f.b.bLoading = true;
  EXPECT_EQ(f.b.GetTGSTextMatrix(3300, 1), "");
  f.b.bLoading = false;
  f.b.mnuLoad_Click();
  EXPECT_TRUE(f.b.allLoaded());
  EXPECT_EQ(f.filledRows(), 5000);
  EXPECT_EQ(f.b.fgTGS.text(5000, 1), "S" + ToBase36(5000));
  EXPECT_EQ(f.b.status, "Ready");
}

TEST(Browser, FullLoadFillsTheRowsThatFarScrollsPassedOver) {
  TempDir dir;
  Fixture f(dir);
  f.b.Open_File(f.write("far.zjf", 20000), true);
  // Scrolling far down and then partly back leaves gaps between the loaded ranges, so the highest
  // loaded row says nothing about the rows above it.
  for (int64_t top : {5000, 3000}) {
    f.b.fgTGS.topRow = top;
    f.b.fgTGS_Scroll();
  }
  EXPECT_EQ(f.b.fgTGS.text(1500, 1), ""); // passed over by both scroll loads
  f.b.mnuLoad_Click();
  EXPECT_TRUE(f.b.allLoaded());
  EXPECT_EQ(f.b.status, "Ready");
  EXPECT_EQ(f.filledRows(), 20000);
  // Row 1002 is the first one after the opening chunk, and the others are spread over gaps and
  // scrolled ranges, so entities placed at a wrong offset would show.
  for (int64_t row : {1, 1002, 1500, 1998, 2999, 4000, 6003, 20000})
    EXPECT_EQ(f.b.fgTGS.text(row, 1), "S" + ToBase36(row)) << row;
}

TEST(Browser, WindowGridStopsAtItsRowLimit) {
  TempDir dir;
  Fixture f(dir);
  // Set before opening, so that the load runs to its end at once.
  f.b.fullLoadChecked = true;
  f.b.Open_File(f.write("big.zjf", 22000), true);
  // The header and 21874 entities: the last 126 of the 22000 stay out, and the load still counts
  // as complete.
  EXPECT_EQ(f.b.fgTGS.rows(), 21875);
  EXPECT_TRUE(f.b.allLoaded());
  EXPECT_EQ(f.b.fgTGS.text(21874, 1), "S" + ToBase36(21874));
}

TEST(Browser, OpenReportsFailuresInTheirOrder) {
  TempDir dir;
  Fixture f(dir);
  // The relative names below resolve against the current folder. fileName becomes absolute, while
  // the caption keeps the name as given.
  std::filesystem::current_path(dir.path);
  f.b.Open_File("missing.zjf", false);
  EXPECT_EQ(f.b.fileName, (dir / "missing.zjf").string());
  EXPECT_EQ(f.b.caption, "Quarrane");
  f.write("bad-model.zjf", 2, "../../escape");
  f.b.Open_File("bad-model.zjf", false);
  EXPECT_EQ(f.b.caption, "bad-model.zjf - Quarrane");
  EXPECT_EQ(f.b.fgTGS.rows(), 3); // the entities load all the same
  f.write("no-model.zjf", 2, "Absent");
  f.b.Open_File("no-model.zjf", false);
  f.model("<TESSAGRAMMODEL>\n<ENTITY ID='A'>\n</TESSAGRAMMODEL>");
  f.write("broken-model.zjf", 2);
  f.b.Open_File("broken-model.zjf", false);
  // A definition that fails to parse leaves no document behind.
  EXPECT_FALSE(f.g.gModelDoc);
  // The whole list is compared, so an additional message or a changed order fails as well. The
  // parts of a message are joined without separators.
  EXPECT_EQ(f.ui.messages,
            (std::vector<std::string>{
                "Missing or incorrect input file " + (dir / "missing.zjf").string(),
                "Can not open model database: Invalid model name '../../escape'Line:0Quarrane - "
                "Model Error",
                "Can not open model database: File was not foundLine:0Quarrane - Model Error",
                "Can not open model database: Premature end of data in tag TESSAGRAMMODEL line "
                "1Line:3Quarrane - Model Error"}));
}

TEST(Browser, ModelDefinitionIsValidatedOnlyAgainstADeclaredDtd) {
  TempDir dir;
  Fixture f(dir);
  std::ofstream(dir / "Model/Tessagram/M.dtd") << "<!ELEMENT TESSAGRAMMODEL (ENTITY*)>\n"
                                                  "<!ELEMENT ENTITY EMPTY>\n"
                                                  "<!ATTLIST ENTITY ID CDATA #REQUIRED>\n";
  std::string name = f.write("m.zjf", 1);
  f.model("<?xml version='1.0'?>\n<!DOCTYPE TESSAGRAMMODEL SYSTEM 'M.dtd'>\n"
          "<TESSAGRAMMODEL><ENTITY ID='A'/></TESSAGRAMMODEL>");
  f.b.Open_File(name, true);
  EXPECT_TRUE(f.g.gModelDoc);
  // Well-formed, but without the ID that the DTD requires, so validation fails and the document
  // loaded before is dropped.
  f.model("<?xml version='1.0'?>\n<!DOCTYPE TESSAGRAMMODEL SYSTEM 'M.dtd'>\n"
          "<TESSAGRAMMODEL><ENTITY/></TESSAGRAMMODEL>");
  EXPECT_NE(f.b.LoadModelDefinition().find("Quarrane - Model Error"), std::string::npos);
  EXPECT_FALSE(f.g.gModelDoc);
  // M.dtd still lies beside the file. Without a DOCTYPE it is not applied, so the unknown OTHER
  // and the missing ID pass.
  f.model("<TESSAGRAMMODEL><ENTITY/><OTHER/></TESSAGRAMMODEL>"); // no DTD: well-formed is enough
  EXPECT_EQ(f.b.LoadModelDefinition(), "");
}

TEST(Browser, ModelDefinitionIsReadAsItsDtdSays) {
  TempDir dir;
  Fixture f(dir);
  std::ofstream(dir / "Model/Tessagram/M.dtd")
      << "<!ENTITY prog 'PROG'>\n"
         "<!ELEMENT TESSAGRAMMODEL (ENTITY*)>\n"
         "<!ELEMENT ENTITY (REL*)>\n<!ATTLIST ENTITY ID CDATA #REQUIRED>\n"
         "<!ELEMENT REL EMPTY>\n<!ATTLIST REL RELNAME CDATA #REQUIRED SIDE (0|1) '0'>\n";
  // Case differs from the file's name: found all the same.
  f.b.Open_File(f.write("m.zjf", 1, "m"), true);
  f.model("<?xml version='1.0'?>\n<!DOCTYPE TESSAGRAMMODEL SYSTEM 'M.dtd'>\n"
          "<TESSAGRAMMODEL>\n  <ENTITY ID='&prog;'>\n    <REL RELNAME='CALLS'/>\n  </ENTITY>\n"
          "</TESSAGRAMMODEL>");
  ASSERT_EQ(f.b.LoadModelDefinition(), "");
  pugi::xml_node root = f.g.gModelDoc->child("TESSAGRAMMODEL");
  // The DTD supplies both values: the entity prog expands to PROG, and SIDE, absent from the text,
  // takes its default 0.
  EXPECT_EQ(std::string(root.child("ENTITY").attribute("ID").value()), "PROG");
  EXPECT_EQ(std::string(root.child("ENTITY").child("REL").attribute("SIDE").value()), "0");
  EXPECT_EQ(root.first_child(), root.child("ENTITY")); // white space is no child
  // What is not well-formed is refused with the parser's reason and line.
  struct Case {
    const char* text;
    const char* line;
  } cases[] = {{"<TESSAGRAMMODEL>\n<ENTITY ID='A' ID='B'/></TESSAGRAMMODEL>", "Line:2"},
               {"<TESSAGRAMMODEL>\n\n<ENTITY ID='A&B'/></TESSAGRAMMODEL>", "Line:3"},
               {"<TESSAGRAMMODEL><ENTITY ID='a<b'/></TESSAGRAMMODEL>", "Line:1"}};
  // These texts have no DOCTYPE, so they fail on form alone: a repeated attribute, a bare "&" and
  // a "<" inside a value. Their line breaks differ to show that the reported line follows the
  // error.
  for (const Case& c : cases) {
    f.model(c.text);
    std::string error = f.b.LoadModelDefinition();
    EXPECT_NE(error.find(std::string(c.line) + "Quarrane - Model Error"), std::string::npos)
        << c.text << ": " << error;
    EXPECT_FALSE(f.g.gModelDoc) << c.text;
  }
}

TEST(Browser, RenumberingFromIds) {
  // Renumbering adds one to the base-36 part after the "S", from the row with the given id
  // downwards. A bare "S" counts as 0 and becomes S1, SZ (35) becomes S10 and S1I (54) becomes
  // S1J. Ids with "a" or "-" have no base-36 value and stay, and an id that is absent or empty
  // changes nothing.
  struct Case {
    std::vector<std::string> ids, from, expected;
  } cases[] = {
      {{"S", "SZ", "S1I"}, {"S"}, {"S1", "S10", "S1J"}},
      {{"S1", "S2", "S3"}, {"S2", "S3"}, {"S1", "S4", "S5"}}, // rows below both: twice
      {{"S1", "Sa", "S-2", "S9"}, {"S1"}, {"S2", "Sa", "S-2", "SA"}},
      {{"S1", "S2"}, {"S7"}, {"S1", "S2"}},
      {{"S1", "S2"}, {""}, {"S1", "S2"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Fixture f(dir);
    {
      // The enclosing block ends the writer before the browser opens the file.
      ZjfWriter w(dir / "r.zjf");
      for (const auto& id : c.ids) {
        EntityRow e;
        e.entityId = id;
        w.entity(e);
      }
    }
    f.b.Open_File((dir / "r.zjf").string(), true);
    // Each id is looked up in the grid as the previous one left it, so the order of the list
    // matters.
    for (const auto& id : c.from)
      f.b.RenumberFrom(id);
    std::vector<std::string> got;
    for (int64_t i = 1; i < f.b.fgTGS.rows(); ++i)
      got.push_back(f.b.fgTGS.text(i, 1));
    EXPECT_EQ(got, c.expected) << c.ids.front() << " from " << c.from.front();
  }
}

TEST(Browser, RelationsAndAttributesOfTheSelectedRow) {
  TempDir dir;
  Fixture f(dir);
  {
    ZjfWriter w(dir / "g.zjf");
    for (const char* id : {"S1", "S2", "S3"}) {
      EntityRow e;
      e.entityId = id;
      e.caption = std::string("cap ") + id;
      w.entity(e);
    }
    // S1 is the left side of both R relations and the right side of Q. Q is written second but
    // listed last, since the left relations come first.
    w.relation("R", "S1", "S2").relation("Q", "S3", "S1").relation("R", "S1", "S3");
    w.attribute("S1", "A", "  padded  ");
  }
  f.b.Open_File((dir / "g.zjf").string(), true);
  f.b.fgTGS.rowSel = 1;
  ASSERT_TRUE(f.b.LoadTGR());
  ASSERT_EQ(f.b.fgTGR.rows(), 4);
  EXPECT_EQ(f.b.fgTGR.text(1, 1), "Left");
  // Columns 3 and 4 show the other end of the relation, here S3 and its caption.
  EXPECT_EQ(f.b.fgTGR.text(2, 3), "S3");
  EXPECT_EQ(f.b.fgTGR.text(3, 0), "Q");
  EXPECT_EQ(f.b.fgTGR.text(3, 1), "Right");
  EXPECT_EQ(f.b.fgTGR.text(3, 4), "cap S3");
  ASSERT_TRUE(f.b.LoadTGA());
  EXPECT_EQ(f.b.fgTGA.text(1, 1), "padded");
  f.b.fgTGS.rowSel = 2;
  ASSERT_TRUE(f.b.LoadTGA());
  // An entity without attributes still leaves one empty row under the header.
  EXPECT_EQ(f.b.fgTGA.rows(), 2);
  EXPECT_EQ(f.b.fgTGA.text(1, 0), "");
  // The selected entity is identified by its id in the grid, so blanking that cell leaves nothing
  // to load.
  f.b.fgTGS.setText(2, 1, "");
  EXPECT_FALSE(f.b.LoadTGR());
}

TEST(Browser, DeleteEntityReloadsFullyAndSaveWritesTheFile) {
  TempDir dir;
  Fixture f(dir);
  f.model("<TESSAGRAMMODEL/>");
  std::string name = f.write("d.zjf", 2500);
  f.b.fullLoadChecked = true;
  f.b.Open_File(name, true);
  f.b.fgTGS.rowSel = 2;
  f.b.deleteEntityCommand();
  EXPECT_TRUE(f.b.allLoaded());
  // The header and 2499 entities; S3 has moved up into the deleted row.
  EXPECT_EQ(f.b.fgTGS.rows(), 2500);
  EXPECT_EQ(f.filledRows(), 2499);
  EXPECT_EQ(f.b.fgTGS.text(2, 1), "S3");
  f.b.fgTGS.setText(3, 1, "");
  f.b.fgTGS.rowSel = 3;
  f.b.deleteEntityCommand(); // an empty id does nothing
  suite::modeltable::ModelTableFile disk;
  disk.open(name);
  // Deleting works on the open table only; the file keeps its 2500 entities until the save
  // command.
  EXPECT_EQ(disk.entityCount(), 2500);
  disk.close();
  f.b.saveCommand();
  disk.open(name);
  EXPECT_EQ(disk.entityCount(), 2499);
  EXPECT_TRUE(f.ui.messages.empty());
}

TEST(Browser, UpgradeReportsAFailure) {
  TempDir dir;
  Fixture f(dir);
  std::ofstream(dir / "text.zjf") << "no database";
  // The failed upgrade is reported as a message and does not prevent the next one.
  f.b.upgradeCommand((dir / "text.zjf").string());
  ASSERT_EQ(f.ui.messages.size(), 1u);
  EXPECT_EQ(f.ui.messages[0], "Error occured during upgrading of ZJF-file: not a model-table file");
  {
    ZjfWriter w(dir / "old.zjf", 1);
    EntityRow e;
    e.entityId = "S1";
    w.entity(e);
  }
  f.b.upgradeCommand((dir / "old.zjf").string());
  // The command also opens the upgraded file: the globals hold it and the grid is filled without a
  // call to Open_File.
  EXPECT_EQ(f.g.gTableFile->version(), 2);
  EXPECT_EQ(f.b.fgTGS.text(1, 1), "S1");
}

TEST(Browser, MainRenumbersTheGridFromEachIdOfTheList) {
  TempDir dir;
  Fixture f(dir);
  f.model("<TESSAGRAMMODEL/>");
  const std::string name = f.write("t.zjf", 4);
  StartupHooks hooks;
  // Exit code 0 also requires that no failure was reported on the way. The "-" splits the list
  // into S2 and S3, which are applied in turn.
  EXPECT_EQ(Main({name, "-quiet", "-TGID", "S2-S3"}, f.b, hooks), 0);
  std::vector<std::string> ids;
  for (int64_t i = 1; i < f.b.fgTGS.rows(); ++i)
    ids.push_back(f.b.fgTGS.text(i, 1));
  // From S2: S3, S4, S5; then from the row that now reads S3: S4, S5, S6.
  EXPECT_EQ(ids, (std::vector<std::string>{"S1", "S4", "S5", "S6"}));
  EXPECT_EQ(f.b.fgTGS.text(2, 2), "EVEN"); // only the ids change
  // A separate file object reads the disk, where S2 must still exist.
  suite::modeltable::ModelTableFile disk;
  disk.open(name);
  EXPECT_TRUE(disk.findEntity("S2")); // the file is not changed
}

TEST(Browser, GridShowsWhatIsStored) {
  TempDir dir;
  Fixture f(dir);
  {
    ZjfWriter w(dir / "s.zjf");
    EntityRow e;
    e.fileId = "1:x";
    e.entityId = "S1";
    w.entity(e);
    // Puts text and NULL straight into the table, so that the grid is tested on values other than
    // plain numbers.
    w.database().exec("UPDATE TGS SET FromRow = 'abc', ToRow = NULL");
  }
  f.b.Open_File((dir / "s.zjf").string(), true);
  EXPECT_EQ(f.b.fgTGS.text(1, 0), "1:x"); // FileId and EntityId as stored, not split at ":"
  EXPECT_EQ(f.b.fgTGS.text(1, 1), "S1");
  EXPECT_EQ(f.b.fgTGS.text(1, 4), "abc");
  EXPECT_EQ(f.b.fgTGS.text(1, 5), "0");
  EXPECT_EQ(f.b.fgTGS.text(1, 6), "");
}
