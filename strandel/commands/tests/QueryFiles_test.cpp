// QDL files and script query descriptions, as jobs run them through Strandel's entry: a workspace
// with a few objects whose names hold commas, quotes and script text, a QDL file of several
// queries found through StrandelQdl, and every writer's output checked byte for byte.
#include "../../host/tests/HostFixture.h"
#include "strandel/host/Host.h"
#include "strandel/host/ServiceHelpers.h"
#include "strandel/runner/JobRunner.h"
#include "suite/repository/RepositoryDatabase.h"
#include "suite/services/SystemInformation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

namespace {

// Pasted unescaped into a double-quoted script literal, this text would close the literal, call
// ErrorRecord and open a new literal. It serves both as an object name and as the job parameter
// evil, so stored data and parameters are both tried.
const char* kEvil = "x\" & Cuter.ErrorRecord(\"run\") & \"";

// Creates missing parent folders and replaces an earlier file. Binary mode keeps the line ends as
// given, and the temporary stream is closed at the end of the statement, so the file is complete
// when the function returns.
void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Five queries in document order, the second one inside a section. "Name:[Prm.alias]" and
// "Lines:Size" rename output fields, and a type may be a pattern, here one that matches CL. No
// RULE object is created, so "rules" finds nothing. "mine" sets the switch that limits a query to
// the project in scope. "evil" compares the name with the same text twice, once from a parameter
// and once written out in the attribute.
const char* kQdl = R"(<?xml version="1.0"?>
<!-- Reports of the weekly job -->
<queries>
  <query name="programs">
    <object type="PROGRAM" fields="Name,Language" cond="Language = '[Prm.lang]'"/>
  </query>
  <section>
    <query name="it's &quot;sources&quot;">
      <object type="^C[[A-Z]$" fields="Name,Lines:Size">
        <related selector="Produces" fields="Type">
          <object type="PROGRAM" fields="Name:[Prm.alias],Language"/>
        </related>
      </object>
    </query>
  </section>
  <query name="rules"><object type="RULE" fields="Name"/></query>
  <query name="mine"><object switch="true" type="" fields="Type,Name"/></query>
  <query name="evil">
    <object type="PROGRAM" fields="Name"
      cond="Name = '[Prm.evil]' or Name = 'x&quot; &amp; Cuter.ErrorRecord(&quot;run&quot;) &amp; &quot;'"/>
  </query>
</queries>
)";

// Prepares a workspace for each test by running a real job and then adding objects directly
// through the database. The tests run further jobs and compare the log and the output files.
class QueryFiles : public strandel::host::testing::HostTest {
protected:
  void SetUp() override {
    // The base class goes first because the paths below need root_. The environment is set before
    // the first job runs; HOST turns up again in the notes of the ERD output.
    HostTest::SetUp();
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("COMPUTERNAME", "HOST", 1);
    ::setenv("StrandelQdl", (root_ / "qdl").c_str(), 1);
    strandel::runner::RegisterComponents();
    // Connects the host's entry to the job runner. This and the registration above have to precede
    // the first runJob below.
    strandel::host::Hooks().runJob = strandel::runner::RunJob;
    writeFile(root_ / "qdl" / "reports.qdl", kQdl);
    writeFile(root_ / "bad.qdl", "<queries>\n  <query name=\"a\">\n</queries>\n");
    fs::create_directories(root_ / "out");
    // Creates the database that populate() opens and the FOLDER object Main that it looks up.
    // Close ends the job's use of the workspace before populate() opens the same database.
    runJob("Create [Prm.ws]\r\nProject Main\r\nClose\r\n");
    populate();
  }
  // Environment variables belong to the whole process, so without this a later test would still
  // search this test's QDL folder.
  void TearDown() override {
    ::unsetenv("StrandelQdl");
    ::unsetenv("COMPUTERNAME");
    HostTest::TearDown();
  }

  // CL sources and the PROGRAMs they produce; the PAYROLL pair belongs to the project Main.
  void populate() {
    suite::repository::RepositoryDatabase db;
    ASSERT_EQ(db.open(root_ / "ws" / "Tamsel.mdb", "test"), 0) << db.lastError();
    auto& r = *db.repository();
    std::string main = r.findObject("FOLDER", "Main")->idText();
    // Creates an object with a single attribute, set between beginUpdate and update, and returns
    // it so that relations can be added by ID.
    auto object = [&r](const char* type, const std::string& name, const char* attribute,
                       platform::automation::Variant value) {
      auto o = r.createObject(name, type);
      o->beginUpdate();
      o->setValue(attribute, value);
      o->update();
      return o;
    };
    // The order of creation matters: the expected outputs list the records in this order, for
    // example PAY before the script-text name before ORDERS.
    auto payroll = object("CL", "PAYROLL.clp", "Lines", int32_t(12));
    auto orders = object("CL", "ORDERS.clle", "Lines", int32_t(3));
    auto pay = object("PROGRAM", "PAY,\"ROLL\"", "Language", "CL");
    // This program has no relations. It therefore appears when programs are listed, but neither in
    // the project's query nor in the one that follows Produces.
    object("PROGRAM", kEvil, "Language", "CL");
    // The language holds characters that XML has to escape, and it differs from CL, so the query
    // filtered by lang=CL leaves this program out.
    auto ord = object("PROGRAM", "ORDERS", "Language", "RPG<&>");
    payroll->addRelation("Produces", pay->idText());
    orders->addRelation("Produces", ord->idText());
    payroll->addRelation("BelongsTo", main);
    pay->addRelation("BelongsTo", main);
    db.close();
  }

  // Runs the text as a job through the host's entry and returns the log. The name=value arguments
  // are what the job and the QDL files read as [Prm.name]; "alias=Program" turns
  // "Name:[Prm.alias]" into "Name:Program".
  std::string runJob(const std::string& text) {
    writeFile(root_ / "job.sj", text);
    strandel::host::Main({(root_ / "job.sj").string(), logPath_.string(),
                          "ws=" + (root_ / "ws").string(), "out=" + (root_ / "out").string(),
                          "bad=" + (root_ / "bad.qdl").string(), "lang=CL", "alias=Program",
                          std::string("evil=") + kEvil});
    return logText();
  }
  std::string out(const std::string& name) { return readFile(root_ / "out" / name); }
  // The time is a constant, so these comparisons depend on the job running under a fixed clock.
  std::string L(const std::string& text) { return "14:03:07 " + text + "\r\n"; }
  // Nine blanks take the place of the time and its blank, "14:03:07 ", so note lines align with
  // the text of log lines.
  std::string N(const std::string& text) { return "         " + text + "\r\n"; }
};

TEST_F(QueryFiles, QueriesOfAFileRunIntoEveryWriter) {
  std::string qdl = (root_ / "qdl" / "reports.qdl").string();
  std::string o = (root_ / "out").string();
  // The plain QDL line names neither query nor output. In the next call the query name "*" runs
  // all five queries, and the "*" in the path is replaced by the query's number. The last argument
  // switches expansion of bracketed expressions on, with 1 working like True. Doubled quotes give
  // a script literal a quote inside the query name.
  std::string log = runJob(
      "Open [Prm.ws]\r\n"
      "Project Main\r\n"
      "QDL reports\r\n"
      "ok = Cuter.ExecuteQDL(\"reports\", \"*\", \"[Prm.out]/all.*.xml\", \"\", True)\r\n"
      "Log all ran: [ok]\r\n"
      "Cuter.ExecuteQDL \"reports\", \"mine\", \"[Prm.out]/mine.erd\", \"\", True\r\n"
      "Cuter.ExecuteQDL \"reports\", \"programs\", \"[Prm.out]/programs.TXT\", \"\", 1\r\n"
      "Cuter.ExecuteQDL \"reports\", \"programs\", \"[Prm.out]/raw.csv\", \"\", False\r\n"
      "Cuter.ExecuteQDL \"reports\", \"it's \"\"sources\"\"\", \"[Prm.out]/s.csv\", \"\", 1\r\n"
      "Close\r\n");

  // The first query, found through StrandelQdl, into the file beside it.
  EXPECT_THAT(log, HasSubstr(L(">QDL reports") + L(qdl + ".csv has been prepared")));
  // Fields are put in quotes, and quotes inside them are doubled. ORDERS is missing because its
  // language is not CL.
  EXPECT_EQ(readFile(qdl + ".csv"), "\"Name\",\"Language\"\r\n"
                                    "\"PAY,\"\"ROLL\"\"\",\"CL\"\r\n"
                                    "\"x\"\" & Cuter.ErrorRecord(\"\"run\"\") & \"\"\",\"CL\"\r\n");

  // Every query numbered; the one without records writes nothing.
  EXPECT_THAT(log, HasSubstr(L(o + "/all.1.xml has been prepared") +
                             L(o + "/all.2.xml has been prepared") + L("Nothing to fetch") +
                             L(o + "/all.4.xml has been prepared") +
                             L(o + "/all.5.xml has been prepared") + L(">Log all ran: True")));
  // An empty query still uses up its number, so the next file is all.4.xml, and it does not turn
  // the overall result into False.
  EXPECT_FALSE(fs::exists(root_ / "out" / "all.3.xml"));
  // The related program's fields come first, then the relation's Type, then the fields of the
  // outer CL object. The quotes in the query name are escaped in the attribute, while those in
  // element text stay as they are.
  EXPECT_EQ(out("all.2.xml"), "<recordset file=\"" + o +
                                  "/all.2.xml\" name=\"it's &quot;sources&quot;\">\r\n"
                                  "  <record>\r\n"
                                  "    <Program>PAY,\"ROLL\"</Program>\r\n"
                                  "    <Language>CL</Language>\r\n"
                                  "    <Type>Produces</Type>\r\n"
                                  "    <Name>PAYROLL.clp</Name>\r\n"
                                  "    <Size>12</Size>\r\n"
                                  "  </record>\r\n"
                                  "  <record>\r\n"
                                  "    <Program>ORDERS</Program>\r\n"
                                  "    <Language>RPG&lt;&amp;&gt;</Language>\r\n"
                                  "    <Type>Produces</Type>\r\n"
                                  "    <Name>ORDERS.clle</Name>\r\n"
                                  "    <Size>3</Size>\r\n"
                                  "  </record>\r\n"
                                  "</recordset>\r\n");
  // A parameter and an attribute holding script text stay text.
  EXPECT_EQ(out("all.5.xml"),
            "<recordset file=\"" + o +
                "/all.5.xml\" name=\"evil\">\r\n"
                "  <record>\r\n"
                "    <Name>x\" &amp; Cuter.ErrorRecord(\"run\") &amp; \"</Name>\r\n"
                "  </record>\r\n"
                "</recordset>\r\n");

  // The default scope is the current project.
  std::string user = suite::services::SystemInformation::UserName();
  // The Type field becomes the element name and Name its attribute. Just the PAYROLL pair appears,
  // since those two objects have a BelongsTo relation to Main.
  EXPECT_EQ(out("mine.erd"), "<?xml version='1.0' encoding='UTF-8'?><ERD Name=\"mine\" "
                             "Creator=\"Strandel " +
                                 strandel::host::VersionCaption() + "\" Notes=\"Created by " +
                                 user +
                                 " on HOST\"><Repository><Objects events=\"false\" "
                                 "mode=\"refresh\"><CL Name=\"PAYROLL.clp\"/><PROGRAM "
                                 "Name=\"PAY,&quot;ROLL&quot;\"/></Objects></Repository>"
                                 "<Interface ReturnCode=\"0\"/></ERD>");

  // The extension selects the text writer even in capitals. A column is as wide as its longest
  // value, 33 characters for the script-text name, followed by two blanks; the last column is not
  // padded.
  EXPECT_EQ(out("programs.TXT"), "programs QDL Query\r\n"
                                 "\r\n"
                                 "Name                               Language\r\n"
                                 "---------------------------------  --------\r\n"
                                 "PAY,\"ROLL\"                         CL\r\n"
                                 "x\" & Cuter.ErrorRecord(\"run\") & \"  CL\r\n"
                                 "\r\n"
                                 "Generated by Strandel\r\n");

  // Without expansion the bracket is part of the condition, which then matches nothing.
  EXPECT_THAT(log, HasSubstr(L("Cuter.ExecuteQDL \"reports\", \"programs\", \"[Prm.out]/raw.csv\", "
                               "\"\", False") +
                             L("Nothing to fetch")));
  EXPECT_FALSE(fs::exists(root_ / "out" / "raw.csv"));
  // A name with both quote kinds chooses its query.
  EXPECT_THAT(log, HasSubstr(L(o + "/s.csv has been prepared")));
  EXPECT_THAT(log, Not(HasSubstr("*FAIL*")));
  // Makes sure the loop below has files to look at; over an empty folder it would pass without
  // checking anything.
  EXPECT_TRUE(fs::is_empty(root_ / "out") == false);
  // Output goes through temporary files with ".part-" in their names, and none may remain after a
  // successful run.
  for (const auto& entry : fs::directory_iterator(root_ / "out"))
    EXPECT_THAT(entry.path().string(), Not(HasSubstr(".part-")));

  // Python's csv module reads the names with commas and quotes back unchanged.
  std::string script = root_.string() + "/read.py";
  // Opening with newline='' leaves the line ends to the csv module, as it requires. The JSON form
  // shows where each field starts and ends, which plain printing would blur for a name with a
  // comma.
  writeFile(script, "import csv, json, sys\n"
                    "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                    "    print(json.dumps(list(csv.reader(f))))\n");
  std::string command = "python3 " + script + " '" + qdl + ".csv' > " + root_.string() + "/rows";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(readFile(root_ / "rows"), "[[\"Name\", \"Language\"], [\"PAY,\\\"ROLL\\\"\", \"CL\"], "
                                      "[\"x\\\" & Cuter.ErrorRecord(\\\"run\\\") & \\\"\", "
                                      "\"CL\"]]\n");
}

// The faults show at different stages: while loading the file, finding the query, reading its
// description, checking attributes or writing. The job has to go on after each, so a single log
// covers them.
TEST_F(QueryFiles, FilesAndQueriesThatCannotBeRunAreLoggedAndGiveFalse) {
  // The "bracket" query opens a bracket in one attribute and closes it in the next, which must not
  // be read as one expression spanning both.
  writeFile(root_ / "qdl" / "faults.qdl",
            "<q><query name=\"digit\"><object type=\"CL\" fields=\"Name:1st\"/></query>"
            "<query name=\"field\"><object type=\"CL\" fields=\"Nope\"/></query>"
            "<query name=\"element\"><object type=\"CL\"><objekt/></object></query>"
            "<query name=\"bracket\"><object type=\"[CL\" fields=\"Name]\"/></query></q>");
  // Stands for the result of an earlier run. The XML writer rejects the field name 1st, and this
  // content has to survive that.
  writeFile(root_ / "out" / "digit.xml", "the last good output\r\n");
  // Files nested without bound: deep around the query, and deep inside its description.
  std::string deep;
  // Here the nesting lies outside the query, so the query is valid and has to run. A search that
  // called itself once per level would go 200000 calls deep.
  for (int i = 0; i < 200000; ++i)
    deep += "<a>";
  deep += "<query name=\"deep\"><object type=\"CL\" fields=\"Name\"/></query>";
  for (int i = 0; i < 200000; ++i)
    deep += "</a>";
  writeFile(root_ / "qdl" / "deep.qdl", deep);
  std::string nested = "<q><query>";
  // Here the description itself is nested, two elements per round. This is refused with an error
  // once it passes 100 elements.
  for (int i = 0; i < 100000; ++i)
    nested += "<object type=\"CL\"><related selector=\"*&gt;\">";
  for (int i = 0; i < 100000; ++i)
    nested += "</related></object>";
  writeFile(root_ / "qdl" / "nested.qdl", nested + "</query></q>");
  std::string log =
      runJob("Open [Prm.ws]\r\n"
             "Cuter.ExecuteQDL \"faults\", \"digit\", \"[Prm.out]/digit.xml\", \"\", True\r\n"
             "Cuter.ExecuteQDL \"faults\", \"field\", \"[Prm.out]/f.csv\", \"\", True\r\n"
             "Cuter.ExecuteQDL \"faults\", \"element\", \"[Prm.out]/e.csv\", \"\", True\r\n"
             "Cuter.ExecuteQDL \"faults\", \"bracket\", \"[Prm.out]/b.csv\", \"\", True\r\n"
             "Cuter.ExecuteQDL \"deep\", \"deep\", \"[Prm.out]/deep.csv\", \"\", True\r\n"
             "QDL nested\r\n"
             "QDL [Prm.bad]\r\n"
             "ok = Cuter.ExecuteQDL(\"reports\", \"nope\", \"\", \"\", True)\r\n"
             "Log nope: [ok]\r\n"
             "QDL missing\r\n"
             "Close\r\n");
  std::string bad = (root_ / "bad.qdl").string();
  // A writer that fails midway leaves the earlier output as it was, and no temporary file.
  EXPECT_THAT(log, HasSubstr(L("*FAIL* The field name '1st' is not an XML name")));
  EXPECT_EQ(out("digit.xml"), "the last good output\r\n");
  // The failed queries may leave neither f.csv, e.csv and b.csv nor a temporary file; digit.xml
  // was written above, and deep.csv comes from the query that succeeds.
  for (const auto& entry : fs::directory_iterator(root_ / "out"))
    EXPECT_THAT(entry.path().filename().string(), ::testing::AnyOf("digit.xml", "deep.csv"));
  EXPECT_THAT(log, HasSubstr(L("*FAIL* 'Nope' is not an attribute of CL")));
  EXPECT_EQ(out("deep.csv"), "\"Name\"\r\n\"PAYROLL.clp\"\r\n\"ORDERS.clle\"\r\n");
  EXPECT_THAT(
      log, HasSubstr(L(">QDL nested") + L("*FAIL* The object description is nested deeper than 100 "
                                          "elements")));
  EXPECT_THAT(log, HasSubstr(L("*FAIL* An object element holds related elements, not 'objekt'")));
  // "Name]" is a text without expressions; "[CL" holds no "]" and stays as it is.
  EXPECT_THAT(log, HasSubstr(L("*FAIL* '[CL' is neither an entity type nor a valid regular "
                               "expression")));
  EXPECT_THAT(log, HasSubstr(L(">QDL " + bad) + L("Unable to load xml-file '" + bad + "':") +
                             N("Start-end tags mismatch") + N("Line: 3")));
  // An unknown query name is logged and gives the script False instead of ending the job, so the
  // Log line after it still runs.
  EXPECT_THAT(
      log, HasSubstr(L("*FAIL* The QDL file holds no query named 'nope'") + L(">Log nope: False")));
  // The name was given without an extension; the message shows it with .qdl added.
  EXPECT_THAT(log, HasSubstr(L(">QDL missing") + L("Unable to load xml-file 'missing.qdl':") +
                             N("File was not found")));
}

TEST_F(QueryFiles, HomeFolderIsSearchedAfterStrandelQdl) {
  // "both" lies in StrandelQdl and in the home folder, "home" only in the home folder.
  fs::path home = fs::path(std::getenv("KESTRION_HOME")) / "Scripts" / "GTV" / "QDL";
  // The process ID keeps the names apart when several test runs share one home folder.
  std::string both = "qdl-both-" + std::to_string(::getpid());
  std::string onlyHome = "qdl-home-" + std::to_string(::getpid());
  const char* cl = "<q><query><object type=\"CL\" fields=\"Name\"/></query></q>";
  writeFile(home / (both + ".qdl"), cl);
  writeFile(home / (onlyHome + ".qdl"), cl);
  // This copy asks for PROGRAM while the home copy of the same name asks for CL, so the rows in
  // env.csv reveal which file was used.
  writeFile(root_ / "qdl" / (both + ".qdl"),
            "<q><query><object type=\"PROGRAM\" fields=\"Name\"/></query></q>");
  // One name comes without .qdl and one with it, so both spellings are looked up. The empty query
  // name picks the file's single, unnamed query.
  runJob("Open [Prm.ws]\r\n"
         "Cuter.ExecuteQDL \"" +
         onlyHome +
         "\", \"\", \"[Prm.out]/home.csv\", \"\", True\r\n"
         "Cuter.ExecuteQDL \"" +
         both +
         ".qdl\", \"\", \"[Prm.out]/env.csv\", \"\", True\r\n"
         "Close\r\n");
  fs::remove(home / (both + ".qdl"));
  fs::remove(home / (onlyHome + ".qdl"));
  EXPECT_EQ(out("home.csv"), "\"Name\"\r\n\"PAYROLL.clp\"\r\n\"ORDERS.clle\"\r\n");
  // Three program names mean the StrandelQdl copy was read; the home copy would have given the two
  // CL sources, as in home.csv.
  EXPECT_EQ(out("env.csv"), "\"Name\"\r\n\"PAY,\"\"ROLL\"\"\"\r\n\"" +
                                std::string("x\"\" & Cuter.ErrorRecord(\"\"run\"\") & \"\"") +
                                "\"\r\n\"ORDERS\"\r\n");
}

// Runs the list descriptions against real data, where the query descriptions tests look at the
// calls alone.
TEST_F(QueryFiles, ScriptDescriptionsBuildExecutedQueries) {
  // The first query has its switch on and Main as its scope, so ORDERS is left out although a
  // source produces it too. IsProducedBy follows the stored Produces relation from the program's
  // side, which brings in Lines, 12 for PAYROLL.clp. The last description gives "rel" ten
  // arguments, so Object gets an empty reference and the error ends the job before the next line.
  std::string log = runJob(
      "Open [Prm.ws]\r\n"
      "q = Cuter.QDL(\"Main\", (\"obj\", True, \"PROGRAM\", \"Name\", \"\", (\"rel\", "
      "\"IsProducedBy\", \"\", (\"obj\", \"CL\", \"Lines\"))))\r\n"
      "while not q.EOF\r\n"
      "  Log [q.Fields(\"Name\").Text] from [q.Fields(\"Lines\").Text]\r\n"
      "  q.MoveNext\r\n"
      "wend\r\n"
      "all = Cuter.CreateQDL(\"\", (\"PROGRAM\", \"Name\"))\r\n"
      "Log all first: [all.Fields(\"Name\").Text]\r\n"
      "bad = Cuter.CreateQDL(\"\", (\"obj\", \"CL\", \"Name\", \"\", (\"rel\", 1, 2, 3, 4, 5, "
      "6, 7, 8, 9, 10)))\r\n"
      "Log not reached\r\n"
      "Close\r\n");
  EXPECT_THAT(log, HasSubstr(L(">Log PAY,\"ROLL\" from 12") + L(">Log all first: PAY,\"ROLL\"")));
  EXPECT_THAT(log, HasSubstr("Object received an empty reference"));
  // An assignment from Cuter.QDL is not echoed to the log, unlike the ExecuteQDL statement whose
  // echo another test expects.
  EXPECT_THAT(log, Not(HasSubstr("Cuter.QDL")));
  EXPECT_THAT(log, Not(HasSubstr("not reached")));
}

} // namespace
