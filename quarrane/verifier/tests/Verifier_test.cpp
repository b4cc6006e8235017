/*
 * Runs the verifier end to end on small table files and compares its report line by line. A data
 * object starts as a program without findings; a test damages it, and one helper writes the model
 * definition, the table file and, if asked, the side database, opens the file in a browser and
 * returns the report, count, status, log and copied text. Stops are simulated by a user interface
 * object that raises the stop flag at a chosen event call. The tests that need several runs on one
 * verifier set it up themselves.
 */
#include "quarrane/verifier/Verifier.h"

#include "suite/modeltable/ZjfFormat.h"

#include "suite/modeltable/tests/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <functional>

using namespace quarrane;
using suite::modeltable::EntityRow;
using suite::modeltable::ZjfWriter;

namespace {

// PROG and PARA may carry Name only because they inherit BASE, and CALLS must lead from a PROG to
// a PARA. VAR stands outside that tree, and its attribute Pic is known by its key PICTURE, which
// several cases below depend on.
constexpr const char* kModel =
    "<TESSAGRAMMODEL><ATTRTYPE NAME='Name'/><ATTRTYPE NAME='Pic' KEY='PICTURE'/>"
    "<ENTITY ID='BASE'><ATTR NAME='Name'/></ENTITY>"
    "<ENTITY ID='PROG' INHERITS='BASE'><REL RELNAME='CALLS' SIDE='0'/></ENTITY>"
    "<ENTITY ID='PARA' INHERITS='BASE'><REL RELNAME='CALLS' SIDE='1'/></ENTITY>"
    "<ENTITY ID='VAR'><ATTR NAME='Pic'/></ENTITY></TESSAGRAMMODEL>";

// A clean program: S1 encloses S2, S1 calls S2, S1 has a name.
struct Data {
  std::vector<EntityRow> entities;
  // The triples hold relation name, source and target; entity, attribute name and value; FileId,
  // file name and module name.
  std::vector<std::array<std::string, 3>> relations, attributes, files;
  std::string sideSql; // the side database, when not empty
  std::string zjfSql;  // run on the table file after it is written
  std::string model = kModel;
  // S2 lies inside S1 both by selection (10 to 50 within 0 to 100) and by rows, and carries the
  // matching nest level and parent. Cases change one of these facts at a time, so the rest must
  // stay consistent or extra findings appear.
  Data() {
    EntityRow s1;
    s1.entityId = "S1";
    s1.entityType = "PROG";
    s1.seqNo = 1;
    s1.caption = "P1";
    s1.fromRow = 1;
    s1.fromCol = 8;
    s1.toRow = 10;
    s1.toCol = 72;
    s1.fromSel = 0;
    s1.toSel = 100;
    // S2 starts as a copy, so it shares the columns 8 and 72 and the FileId, which the records
    // print as 1.
    EntityRow s2 = s1;
    s2.entityId = "S2";
    s2.entityType = "PARA";
    s2.seqNo = 2;
    s2.caption = "P2";
    s2.fromRow = 2;
    s2.toRow = 5;
    s2.fromSel = 10;
    s2.toSel = 50;
    s2.nestLevel = 1;
    s2.parentId = "S1";
    entities = {s1, s2};
    relations = {{"CALLS", "S1", "S2"}};
    attributes = {{"S1", "Name", "P"}};
    files = {{"1", "A.cbl", "MOD"}};
  }
  EntityRow& e(size_t i) { return entities[i]; }
};

// The record texts of the two undamaged constructs: FileId and EntityId, SeqNo, caption, then
// start row and column, with a closing blank that the comparisons need.
const std::string kS1 = "[1, S1], 1 'P1': (1, 8) ";
const std::string kS2 = "[1, S2], 2 'P2': (2, 8) ";

struct Outcome {
  std::vector<std::string> findings; // the report without its headers and summary
  std::vector<std::string> report;
  int64_t errors = 0;
  bool result = false;
  std::string log;
  std::string status;
  std::string copied;
};

// Counts down event calls and raises the stop flag on the last one; with 4, the fourth call stops
// the run. The default of -1 never stops it. Calls made before the verifier is attached are not
// counted, because the null test comes before the decrement.
struct StopAfter : browser::Ui {
  verifier::Verifier* v = nullptr;
  int calls = -1;
  void processEvents() override {
    if (v && calls > 0 && --calls == 0)
      v->stopFlag = true;
  }
};

Outcome verify(TempDir& dir, const Data& d, int stopAfter = -1) {
  // The model definition is looked up below this folder by the ModelName setting, so M leads to
  // Model/Tessagram/M.xml.
  setenv("KESTRION_HOME", dir.path.c_str(), 1);
  std::filesystem::create_directories(dir / "Model/Tessagram");
  std::ofstream(dir / "Model/Tessagram/M.xml") << d.model;
  const std::string name = (dir / "t.zjf").string();
  {
    // The writer lives in its own block, so it is gone before the browser opens the file.
    ZjfWriter w(name);
    w.setting("ModelName", "M");
    for (const auto& f : d.files)
      w.file(f[0], f[1], f[2]);
    for (const auto& e : d.entities)
      w.entity(e);
    for (const auto& r : d.relations)
      w.relation(r[0], r[1], r[2]);
    for (const auto& a : d.attributes)
      w.attribute(a[0], a[1], a[2]);
    // Runs after the rows are in, which lets a case store values that the typed row fields cannot
    // hold, such as text in a number column.
    if (!d.zjfSql.empty())
      w.database().exec(d.zjfSql);
  }
  // The side database shares the table file's base name. Without SQL nothing is written here, so a
  // t.mdb that a test placed in the folder beforehand stays as it is.
  if (!d.sideSql.empty()) {
    platform::db::Database db(dir / "t.mdb", platform::db::Database::Mode::Create);
    db.exec(d.sideSql);
  }
  browser::QuarraneGlobals g;
  StopAfter ui;
  ui.calls = stopAfter;
  browser::Browser b(g, ui);
  g.arguments = {name};
  // In quiet mode the message about an unreadable side database goes to the log that is read back
  // below.
  g.gQuiet = true;
  b.Open_File(name, true);
  verifier::Verifier v(b);
  // Attached only after the file is open, so that the countdown covers the verification alone and
  // the call numbers used by the stop tests hold.
  ui.v = &v;
  Outcome r;
  r.result = v.DoVerify(name);
  r.report = v.report();
  r.errors = v.errorCount();
  r.status = v.status;
  r.copied = v.reportText();
  // Headers, separators and the summary are dropped, which leaves the record lines and their
  // indented details. The full report is kept beside it for tests that check the frame.
  for (const std::string& line : r.report) {
    if (line.rfind("--------------------", 0) == 0 || line.rfind("MDB-file:", 0) == 0 ||
        line == std::string(67, '-') || line == "No errors" ||
        line.find(" error(s) found") != std::string::npos)
      continue;
    r.findings.push_back(line);
  }
  // Binary mode keeps the CR LF of the log lines; when there is no log, the text is simply empty.
  std::ifstream log(name + ".log", std::ios::binary);
  r.log = std::string((std::istreambuf_iterator<char>(log)), {});
  return r;
}

using Lines = std::vector<std::string>;

} // namespace

// Fixes the order of the passes and their header lines. A side database that does not exist is
// mentioned in the report but does not count as an error.
TEST(Verifier, CleanFileHasNoErrors) {
  TempDir dir;
  Outcome r = verify(dir, Data());
  EXPECT_TRUE(r.result);
  EXPECT_EQ(r.report,
            (Lines{"--------------------Verification: TGS--------------------",
                   "--------------------Verification: TGR--------------------",
                   "--------------------Verification: TGA--------------------",
                   "--------------------Verification: TGP--------------------",
                   "--------------------Verification: MDB-file---------------",
                   "MDB-file:" + (dir / "t.mdb").string() + " - not found!", "No errors"}));
}

// Each case damages a clean program and lists the exact findings, in order. An empty list means
// that the change must be accepted, which pins the limits of a rule as firmly as a finding does.
TEST(Verifier, EachBrokenRuleIsReportedWithItsRecord) {
  struct Case {
    const char* rule;
    std::function<void(Data&)> breakIt;
    Lines findings;
  };
  const std::string sel = "[1, S2], 2 'P2': (2, 8) ";
  std::vector<Case> cases = {
      {"unknown type",
       [](Data& d) {
         // The type is trimmed and put in upper case before it is reported. The relation goes,
         // since it would be checked against the type of S2 as well.
         d.e(1).entityType = " nope ";
         d.relations.clear();
       },
       {kS2, "      unknown entity type: NOPE"}},
      {"file not in the project",
       [](Data& d) { d.e(1).fileId = "7"; },
       {"[7, S2], 2 'P2': (2, 8) ", "      no file with field 'FileId'", "[7, S2], 2 'P2': (2, 8) ",
        "      FileId '7'is not defined in project"}},
      {"negative FileId and empty EntityId",
       [](Data& d) {
         // One entity can give several findings, each repeating the record. Here the sign of the
         // FileId, the blank EntityId and the two lookups of file -1 are reported separately, four
         // in all.
         d.e(1).fileId = "-1";
         d.e(1).entityId = " ";
         d.relations.clear();
       },
       {"[-1, ], 2 'P2': (2, 8) ", "      wrong field 'FileId'", "[-1, ], 2 'P2': (2, 8) ",
        "      empty field 'EntityId'", "[-1, ], 2 'P2': (2, 8) ",
        "      no file with field 'FileId'", "[-1, ], 2 'P2': (2, 8) ",
        "      FileId '-1'is not defined in project"}},
      {"FromSel below -1",
       [](Data& d) { d.e(1).fromSel = -2; },
       {"[1, S2], 2 'P2': (2, 8) ", "      wrong field 'FromSel'"}},
      {"FromSel -1 is accepted", [](Data& d) { d.e(0).fromSel = -1; }, {}},
      {"ToSel below -1", [](Data& d) { d.e(1).toSel = -2; }, {kS2, "      wrong field 'ToSel'"}},
      {"FromRow below 0",
       [](Data& d) { d.e(1).fromRow = -1; },
       {"[1, S2], 2 'P2': (-1, 8) ", "      wrong field 'FromRow'"}},
      {"FromCol below 0",
       [](Data& d) { d.e(1).fromCol = -1; },
       {"[1, S2], 2 'P2': (2, -1) ", "      wrong field 'FromCol'"}},
      {"ToRow below 0", [](Data& d) { d.e(1).toRow = -1; }, {kS2, "      wrong field 'ToRow'"}},
      {"ToCol below 0", [](Data& d) { d.e(1).toCol = -1; }, {kS2, "      wrong field 'ToCol'"}},
      {"SeqNo below 0",
       [](Data& d) { d.e(1).seqNo = -1; },
       {"[1, S2], -1 'P2': (2, 8) ", "      wrong field 'SeqNo'"}},
      {"NestLevel below 0",
       [](Data& d) { d.e(1).nestLevel = -1; },
       {kS2, "      wrong field 'NestLevel'"}},
      {"number fields that hold no number",
       [](Data& d) {
         // The record shows the raw text abc, and NULL is reported as an empty text. OutToSel
         // gives no finding although it holds no number, because the verifier does not read it.
         d.zjfSql = "UPDATE TGS SET ToSel = 'x', FromRow = 'abc', FileEnd = NULL, "
                    "OutToSel = 'not read' WHERE EntityId = 'S2'";
       },
       {"[1, S2], 2 'P2': (abc, 8) ", "      field 'ToSel' is not a number: 'x'",
        "[1, S2], 2 'P2': (abc, 8) ", "      field 'FromRow' is not a number: 'abc'",
        "[1, S2], 2 'P2': (abc, 8) ", "      field 'FileEnd' is not a number: ''"}},
      {"FileId with a colon is its own file",
       [](Data& d) { d.e(1).fileId = "1:x"; },
       {"[1:x, S2], 2 'P2': (2, 8) ", "      no file with field 'FileId'",
        "[1:x, S2], 2 'P2': (2, 8) ", "      FileId '1:x'is not defined in project"}},
      {"FromSel before its nesting",
       [](Data& d) {
         // S2 now starts at 3, before the 5 of the S1 that encloses it, while its end at 50 still
         // lies inside.
         d.e(0).fromSel = 5;
         d.e(1).fromSel = 3;
       },
       {kS2, "      Nesting: " + kS1, "      FromSel < Nesting.FromSel"}},
      {"FromSel after ToSel",
       [](Data& d) { d.e(1).fromSel = 60; },
       {kS2, "      FromSel is greater then ToSel"}},
      {"FromSel after ToSel across files",
       [](Data& d) {
         // With FileEnd set to 1 the construct counts as ending in another file, so FromSel 60 and
         // ToSel 50 are not held against each other.
         d.e(1).fromSel = 60;
         d.e(1).fileEnd = 1;
       },
       {}},
      {"fictive entity",
       [](Data& d) {
         // An empty selection, from 10 to 10, contradicts the rows, which still run from 2 to 5.
         d.e(1).fromSel = 10;
         d.e(1).toSel = 10;
       },
       {kS2, "      Incorrect fictive entity"}},
      {"empty selection at the next column is no fictive entity",
       [](Data& d) {
         // Also an empty selection, but the positions agree with it: start and end are both in row
         // 2, and the end column 2 lies just before the start column 3.
         d.e(1).fromSel = d.e(1).toSel = 5;
         d.e(1).fromCol = 3;
         d.e(1).toCol = 2;
         d.e(1).toRow = 2;
       },
       {}},
      {"nested construct without parent",
       [](Data& d) { d.e(1).parentId.reset(); },
       {kS2, "      Nested construct has no parent"}},
      {"nested construct beyond its parent",
       [](Data& d) { d.e(1).toSel = 150; },
       {kS2, "      Nesting: " + kS1, "      ToSel > Nesting.ToSel"}},
      {"parent that is not the enclosing construct gets no range check",
       [](Data& d) {
         // ToSel 150 exceeds the 100 of S1, but the range is compared only when the parent named
         // is the enclosing construct, and here S2 names itself.
         d.e(1).toSel = 150;
         d.e(1).parentId = "S2";
       },
       {}},
      {"top level construct with parent",
       [](Data& d) {
         // S3 begins at 200, after S1 has ended at 100, so nothing encloses it and its parent must
         // be empty.
         EntityRow s3 = d.e(0);
         s3.entityId = "S3";
         s3.fromSel = 200;
         s3.toSel = 300;
         s3.parentId = "S1";
         d.entities.push_back(s3);
       },
       {"[1, S3], 1 'P1': (1, 8) ", "      Top level construct has non-empty parent"}},
      {"overlapped constructs",
       [](Data& d) {
         // S3 starts at 40, before S2 ends at 50, and runs on to 80. It is neither inside S2 nor
         // after it, and the finding names both.
         EntityRow s3 = d.e(1);
         s3.entityId = "S3";
         s3.toRow = 6;
         s3.fromSel = 40;
         s3.toSel = 80;
         d.entities.push_back(s3);
       },
       {"[1, S3], 2 'P2': (2, 8) ", "      " + kS2, "      Overlapped constructs"}},
      {"relation against its sides",
       [](Data& d) {
         // Both ends are checked on their own, so a reversed relation gives two findings.
         d.relations = {{"CALLS", "S2", "S1"}};
       },
       {"Relationship 'CALLS': [1, S2], [1, S1] ",
        "      [1,S2] of type 'PARA' must have or inherit type 'PROG'",
        "Relationship 'CALLS': [1, S2], [1, S1] ",
        "      [1,S1] of type 'PROG' must have or inherit type 'PARA'"}},
      {"one relation type between other pairs of types is checked for each pair",
       [](Data& d) {
         // The first and third relation are correct and the second is reversed. A result found for
         // PROG to PARA must not be reused for PARA to PROG merely because the relation name is
         // the same.
         d.relations = {{"CALLS", "S1", "S2"}, {"CALLS", "S2", "S1"}, {"CALLS", "S1", "S2"}};
       },
       {"Relationship 'CALLS': [1, S2], [1, S1] ",
        "      [1,S2] of type 'PARA' must have or inherit type 'PROG'",
        "Relationship 'CALLS': [1, S2], [1, S1] ",
        "      [1,S1] of type 'PROG' must have or inherit type 'PARA'"}},
      {"unknown relation",
       [](Data& d) {
         d.relations = {{" USES ", "S1", "S2"}};
       },
       {"Relationship 'USES': [1, S1], [1, S2] ",
        "      [1,S1] has incorrect relationship type 'USES'"}},
      {"relation names starting with - are not typed",
       [](Data& d) {
         d.relations = {{"-X", "S1", "S2"}};
       },
       {}},
      {"relation type differing in case goes through inheritance",
       [](Data& d) {
         // The entity type itself is accepted in lower case, but the relation check compares with
         // letter case and then asks for inheritance, and PARA does not inherit itself.
         d.e(1).entityType = "para";
         d.relations = {{"CALLS", "S1", "S2"}};
       },
       {"Relationship 'CALLS': [1, S1], [1, S2] ",
        "      [1,S2] of type 'para' must have or inherit type 'PARA'"}},
      {"unknown attribute",
       [](Data& d) {
         // The record line shows the trimmed name, the message the name as stored, with its
         // leading blank.
         d.attributes = {{"S1", " Color", "red"}};
       },
       {"Attribute 'Color': [1, S1] ", "      unknown attribute ' Color'"}},
      {"attribute found by its key only",
       [](Data& d) {
         // Pic is unknown under its name because its KEY took that place. PICTURE is found, but
         // its owner VAR is not a type that PARA has or inherits.
         d.attributes = {{"S2", "Pic", "X"}, {"S2", "PICTURE", "X"}};
       },
       {"Attribute 'Pic': [1, S2] ", "      unknown attribute 'Pic'",
        "Attribute 'PICTURE': [1, S2] ",
        "      [1,S2] of type 'PARA' must have or inherit type 'VAR'"}},
      {"one attribute on entities of other types is checked for each type",
       [](Data& d) {
         // The same attribute name passes for S1, fails for S2 and passes again, so the outcome
         // depends on the entity's type as well as on the name. VAR could not be the target of
         // CALLS, hence no relations.
         d.e(1).entityType = "VAR";
         d.relations.clear();
         d.attributes = {{"S1", "Name", "P"}, {"S2", "Name", "N"}, {"S1", "Name", "Q"}};
       },
       {"Attribute 'Name': [1, S2] ",
        "      [1,S2] of type 'VAR' must have or inherit type 'BASE'"}},
      {"inherited attribute",
       [](Data& d) {
         d.attributes = {{"S2", "name", "X"}};
       },
       {}},
      {"module names that differ",
       [](Data& d) {
         // The empty name ahead of the first named file is accepted; the empty one after it
         // differs from A and is reported.
         d.files = {
             {"1", "A.cbl", ""}, {"2", "B.cbl", "A"}, {"3", "C.cbl", "A"}, {"4", "D.cbl", ""}};
       },
       {"File 'D.cbl': [4] ", "      incorrect field 'ModuleName'"}},
      {"no module name at all",
       [](Data& d) {
         // When no file has a module name there is a single finding, placed on the first file.
         d.files = {{"1", "A.cbl", ""}, {"2", "B.cbl", ""}};
       },
       {"File 'A.cbl': [1] ", "      empty field 'ModuleName'"}},
      {"project files with an empty or a negative FileId",
       [](Data& d) {
         d.files = {{"1", "A.cbl", "MOD"}, {" ", "B.cbl", "MOD"}, {"-3", "C.cbl", "MOD"}};
       },
       {"File 'B.cbl': [] ", "      empty field 'FileId'", "File 'C.cbl': [-3] ",
        "      wrong field 'FileId'"}},
      {"file without name and repeated FileId",
       [](Data& d) {
         // Of two files with the same FileId, the later one is reported.
         d.files = {{"1", "A.cbl", "MOD"}, {"2", "", "MOD"}, {"1", "Again.cbl", "MOD"}};
       },
       {"File '': [2] ", "      empty field 'FileName'", "File 'Again.cbl': [1] ",
        "      wrong FileId '1'"}},
  };
  for (Case& c : cases) {
    TempDir dir;
    Data d;
    c.breakIt(d);
    Outcome r = verify(dir, d);
    EXPECT_TRUE(r.result) << c.rule;
    EXPECT_EQ(r.status, "Done") << c.rule;
    EXPECT_EQ(r.findings, c.findings) << c.rule;
    if (r.findings != c.findings)
      for (auto& l : r.report)
        std::cerr << c.rule << ": " << l << "\n";
    int64_t count = 0;
    // A finding is one record line plus details indented by six blanks, so counting the lines
    // without the indent gives the number of errors. The nesting findings have three lines and
    // still count once.
    for (const std::string& line : c.findings)
      count += line.rfind("      ", 0) != 0;
    EXPECT_EQ(r.errors, count) << c.rule;
    if (count > 0) {
      ASSERT_GE(r.report.size(), 2u);
      EXPECT_EQ(r.report[r.report.size() - 2], std::string(67, '-'));
      EXPECT_EQ(r.report.back(), std::to_string(count) + " error(s) found") << c.rule;
    } else {
      EXPECT_EQ(r.report.back(), "No errors") << c.rule;
    }
  }
}

// References that are NULL, empty or exactly 0 are skipped, while 00 and a 0 with a leading blank
// are looked up and missed. The TGL rows name further tables to check: the name is trimmed, and a
// table that does not exist leaves only its header. S9, 00, the blank 0, S7 and S8 make the 5
// errors.
TEST(Verifier, SideDatabaseReferences) {
  TempDir dir;
  Data d;
  d.sideSql =
      "CREATE TABLE Relationships(TGID1, TGID2, OriginTGID1, OriginTGID2, RelType);"
      "INSERT INTO Relationships VALUES('S9', '0', '', '00', 'X'), (NULL, 'S1', ' 0', 'S2', 'Y');"
      "CREATE VIEW Constructs AS SELECT 'S7' AS TGID, 'S1' AS Parent;" // a view reads as a table
      "CREATE TABLE TGL(ListId);"
      "INSERT INTO TGL VALUES('  Calls  '), ('Nope'), ('x\"; DROP TABLE TGL; --');"
      "CREATE TABLE Calls(TGID); INSERT INTO Calls VALUES('S8'), ('S1');";
  Outcome r = verify(dir, d);
  // Only the last 16 lines matter here, from the side database header to the summary.
  Lines tail(r.report.end() - 16, r.report.end());
  EXPECT_EQ(tail,
            (Lines{"--------------------Verification: MDB-file---------------",
                   "--------------------MDB: Relationships ------------------", "TGID S9 not found",
                   "TGID 00 not found", "TGID  0 not found",
                   "--------------------MDB: ExternalRelationships ----------",
                   "--------------------MDB: Constructs -------------------", "TGID S7 not found",
                   "--------------------MDB: Dependencies -----------------",
                   "--------------------MDB: TGL ------------------------",
                   "--------------------MDB: Calls ------------------------", "TGID S8 not found",
                   "--------------------MDB: Nope ------------------------",
                   "--------------------MDB: x\"; DROP TABLE TGL; -- ------------------------",
                   std::string(67, '-'), "5 error(s) found"}));
  EXPECT_EQ(r.errors, 5);
}

TEST(Verifier, UnreadableSideDatabaseIsLoggedInQuietMode) {
  TempDir dir;
  // Written before the run; the helper leaves it in place because no side SQL is given.
  std::ofstream(dir / "t.mdb") << "not a database";
  Outcome r = verify(dir, Data());
  EXPECT_EQ(r.report[r.report.size() - 2],
            "--------------------Verification: MDB-file---------------");
  EXPECT_EQ(r.log, "Could not recognize database file: " + (dir / "t.mdb").string() + "\r\n");
}

// Two failures are told apart: a definition that parses but breaks a rule, here SIDE 2, reports
// the reading error, while text that is not XML leaves no model at all. Either way the run returns
// false with a single line and no summary.
TEST(Verifier, NoModelOrAnUnreadableOneEndsTheRunWithALine) {
  TempDir dir;
  Data d;
  d.model = "<TESSAGRAMMODEL><ENTITY ID='A'><REL RELNAME='R' SIDE='2'/></ENTITY></TESSAGRAMMODEL>";
  Outcome r = verify(dir, d);
  EXPECT_FALSE(r.result);
  ASSERT_EQ(r.report.size(), 1u);
  EXPECT_EQ(r.report[0].rfind("Error: cann't read the model definition: ", 0), 0u);
  d.model = "<broken";
  Outcome none = verify(dir, d);
  EXPECT_FALSE(none.result);
  EXPECT_EQ(none.report, (Lines{"Error: cann't verify database because TGModel is empty"}));
}

TEST(Verifier, StopEndsTheRunAtItsNextTest) {
  TempDir dir;
  Data d;
  d.e(1).entityType = "nope";
  Outcome r = verify(dir, d, 4); // the stop arrives during the second entity of the TGS pass
  // The finding of the second entity is already in the report when the stop takes effect. The
  // remaining passes print no header, but the separator and the count still close the report.
  EXPECT_EQ(r.report,
            (Lines{"--------------------Verification: TGS--------------------", kS2,
                   "      unknown entity type: NOPE", std::string(67, '-'), "1 error(s) found"}));
}

TEST(Verifier, StopInTheRelationPassEndsTheRunThere) {
  TempDir dir;
  Data d;
  // The relation that starts at S2 would give a second finding, but the run stops before the
  // second entity is reached.
  d.relations = {{"USES", "S1", "S2"}, {"USES", "S2", "S1"}};
  // Two tests of the stop flag per entity in the TGS pass, one in the TGR pass: the fifth comes
  // after the relations of the first entity.
  Outcome r = verify(dir, d, 5);
  EXPECT_EQ(r.report, (Lines{"--------------------Verification: TGS--------------------",
                             "--------------------Verification: TGR--------------------",
                             "Relationship 'USES': [1, S1], [1, S2] ",
                             "      [1,S1] has incorrect relationship type 'USES'",
                             std::string(67, '-'), "1 error(s) found"}));
  EXPECT_EQ(r.status, "Cancel");
  // Copy puts every line on the clipboard, each with CR LF.
  std::string copied;
  for (const std::string& line : r.report)
    copied += line + "\r\n";
  EXPECT_EQ(r.copied, copied);
}

TEST(Verifier, StopBetweenRunsAndARunWithoutEntities) {
  TempDir dir;
  setenv("KESTRION_HOME", dir.path.c_str(), 1);
  std::filesystem::create_directories(dir / "Model/Tessagram");
  std::ofstream(dir / "Model/Tessagram/M.xml") << kModel;
  for (const char* name : {"a.zjf", "empty.zjf"}) {
    ZjfWriter w(dir / name);
    w.setting("ModelName", "M").file("1", "A.cbl", "MOD");
    if (std::string(name) == "a.zjf")
      w.entity(Data().e(0));
  }
  browser::QuarraneGlobals g;
  browser::Ui ui;
  browser::Browser b(g, ui);
  verifier::Verifier v(b);
  b.Open_File((dir / "a.zjf").string(), true);
  // A stop between runs sets the flag and the status, and the next run must clear both, or it
  // would end at its first test.
  v.StopVerify(false); // the stop panel clicked before any run
  EXPECT_TRUE(v.stopFlag);
  EXPECT_EQ(v.status, "Cancel");
  ASSERT_TRUE(v.DoVerify((dir / "a.zjf").string()));
  EXPECT_EQ(v.status, "Done");
  // Has to be a copy, because the later run adds to the verifier's own lines.
  const Lines first = v.report();
  ASSERT_EQ(first.back(), "No errors");
  EXPECT_EQ(first.front(), "--------------------Verification: TGS--------------------");
  // A file without entities: no pass runs, the earlier lines stay and the run says "No errors".
  b.Open_File((dir / "empty.zjf").string(), true);
  ASSERT_TRUE(v.DoVerify((dir / "empty.zjf").string()));
  Lines expected = first;
  expected.push_back("No errors");
  EXPECT_EQ(v.report(), expected);
  EXPECT_EQ(v.status, "Done");
  EXPECT_EQ(v.errorCount(), 0);
}

// Without the DTD this model would fail: the REL of PROG has no SIDE, which the reader rejects,
// and the ID of the second entity is a reference. The declared default supplies side 0, and the
// reference becomes PARA.
TEST(Verifier, ModelDefinitionsReadAsTheirDtdSays) {
  // An entity of the DTD names the type and the DTD gives REL its SIDE: no false findings.
  TempDir dir;
  std::filesystem::create_directories(dir / "Model/Tessagram");
  // Stored beside M.xml, since the document type names it by a relative path; the helper later
  // writes M.xml itself.
  std::ofstream(dir / "Model/Tessagram/M.dtd")
      << "<!ENTITY para 'PARA'>\n"
         "<!ELEMENT TESSAGRAMMODEL (ATTRTYPE*, ENTITY*)>\n"
         "<!ELEMENT ATTRTYPE EMPTY><!ATTLIST ATTRTYPE NAME CDATA #REQUIRED KEY CDATA #IMPLIED>\n"
         "<!ELEMENT ENTITY (ATTR|REL)*>\n"
         "<!ATTLIST ENTITY ID CDATA #REQUIRED INHERITS CDATA #IMPLIED>\n"
         "<!ELEMENT ATTR EMPTY><!ATTLIST ATTR NAME CDATA #REQUIRED>\n"
         "<!ELEMENT REL EMPTY><!ATTLIST REL RELNAME CDATA #REQUIRED SIDE (0|1) '0'>\n";
  Data d;
  d.model = "<?xml version='1.0'?>\n<!DOCTYPE TESSAGRAMMODEL SYSTEM 'M.dtd'>\n"
            "<TESSAGRAMMODEL>\n  <ATTRTYPE NAME='Name'/>\n"
            "  <ENTITY ID='PROG'>\n    <ATTR NAME='Name'/>\n    <REL RELNAME='CALLS'/>\n"
            "  </ENTITY>\n  <ENTITY ID='&para;'><REL RELNAME='CALLS' SIDE='1'/></ENTITY>\n"
            "</TESSAGRAMMODEL>";
  Outcome r = verify(dir, d);
  EXPECT_TRUE(r.result);
  EXPECT_EQ(r.findings, Lines{});
  EXPECT_EQ(r.report.back(), "No errors");
}
