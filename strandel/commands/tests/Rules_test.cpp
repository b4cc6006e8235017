// The business rules commands over a real workspace: the document preparation of each import
// action, ImportRules' files, lines and totals, ValidateRules and ExportRules through the rule
// caller stand-in and through recording fakes.
#include "CommandFixture.h"

#include "strandel/commands/Rules.h"
#include "suite/components/rules/RuleCaller.h"

#include <gmock/gmock.h>
#include <pugixml.hpp>

using namespace strandel::commands::testing;
namespace rules = strandel::commands::rules;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

std::string erd(const std::string& objects) {
  return "<?xml version=\"1.0\"?><ERD><Repository><Objects>" + objects +
         "</Objects></Repository></ERD>";
}

pugi::xml_document load(const std::string& text) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(text.c_str()));
  return doc;
}

// "TYPE Name" of each object element, and "TYPE Name > Side Entity Name" of each reference.
std::vector<std::string> contents(pugi::xml_document& doc) {
  // Elements are visited in document order, so a comparison of the whole list also checks that
  // nothing was moved, added or left behind.
  std::vector<std::string> out;
  for (pugi::xml_node o : doc.child("ERD").child("Repository").child("Objects").children()) {
    std::string key = std::string(o.name()) + " " + o.attribute("Name").value();
    out.push_back(key);
    for (pugi::xml_node r : o.children())
      out.push_back(key + " > " + r.name() + " " + r.attribute("Entity").value() + " " +
                    r.attribute("Name").value());
  }
  return out;
}

// A rule caller that records its calls and answers as told; it may raise a stop request.
struct FakeCaller : Dispatch {
  // These are static because the registry creates the caller itself and the test holds no instance
  // to configure. They outlive each test, so SetUp has to reset them.
  static inline std::vector<std::string> calls;
  static inline int32_t exportCode = 0;
  static inline std::string message;
  static inline std::string stopAt;
  Variant invoke(std::string_view member, CallKind, std::span<Variant> args) override {
    // Recording comes before the stop, so the call that raises it is in the list too.
    calls.push_back(std::string(member) + " " + args[1].toText());
    if (!stopAt.empty() && args[1].toText() == stopAt) {
      strandel::host::Globals().StopRequested = true;
      throw KsError(err::StopRequest, "Executor", "Stopped by request");
    }
    // The third argument carries the message back to the command. ValidateRules logs it as a line
    // of its own, and ExportRules puts it after the return code of a failed export.
    args[2] = Variant(message);
    return Variant(exportCode);
  }
  std::string typeName() const override { return "Caller"; }
};

class Rules : public CommandTest {
protected:
  void SetUp() override {
    CommandTest::SetUp();
    suite::components::registerRuleCaller(ComponentRegistry::instance());
    ASSERT_EQ(run("Create " + folder_), "");
    FakeCaller::calls.clear();
    FakeCaller::exportCode = 0;
    FakeCaller::message.clear();
    FakeCaller::stopAt.clear();
  }
  void TearDown() override {
    suite::components::registerRuleCaller(ComponentRegistry::instance());
    CommandTest::TearDown();
  }
  void useFake() {
    ComponentRegistry::instance().registerBuiltin("Glemvar.Caller",
                                                  [] { return std::make_shared<FakeCaller>(); });
  }
  DispatchPtr make(const char* type, const std::string& name) {
    return callMethod(repository(), "CreateObject", {Variant(name), Variant(type)}).toObject();
  }
  DispatchPtr model() { return getProperty(repository(), "Model").toObject(); }
};

// Numbers are handed out as A 1, B 2 and X 3. The PROGRAM comes before the rule it refers to, so
// references have to be found both ahead of and behind the object renamed.
TEST_F(Rules, CreatingStampsRulesAndPartsInOrderAndFollowsTheReferences) {
  auto doc = load(erd("<PROGRAM Name=\"P\"><ProducesRule Entity=\"RULE\" Name=\"A\"/></PROGRAM>"
                      "<RULE Name=\"A\"><ProducesRulePart Entity=\"RULEIO\" Name=\"X\"/></RULE>"
                      "<RULE Name=\"B\"/><RULEIO Name=\"X\"><IsRulePartOf Entity=\"RULE\" "
                      "Name=\"A\"/></RULEIO><DOCUMENT Name=\"A\"/>"));
  // Passing true restarts the count: the stamp returned ends in 0 and the objects that follow get
  // 1, 2 and so on. Cutting off the last digit leaves the part that all names of this command
  // share.
  std::string start = rules::ProduceStamp(true);
  std::string prefix = start.substr(0, start.size() - 1);
  ASSERT_EQ(start, prefix + "0");
  ASSERT_EQ(prefix.substr(0, 1), "n");
  rules::RenameRuleObjects(doc);
  EXPECT_EQ(contents(doc), (std::vector<std::string>{
                               "PROGRAM P", "PROGRAM P > ProducesRule RULE " + prefix + "1",
                               "RULE " + prefix + "1",
                               "RULE " + prefix + "1 > ProducesRulePart RULEIO " + prefix + "3",
                               "RULE " + prefix + "2", "RULEIO " + prefix + "3",
                               "RULEIO " + prefix + "3 > IsRulePartOf RULE " + prefix + "1",
                               // another type of the same name keeps it
                               "DOCUMENT A"}));
  // A second file of the same command goes on counting; names with apostrophes are names.
  auto second = load(erd("<RULE Name=\"it's\"/><RULECOND Name=\"a']|//*['\"><IsRulePartOf "
                         "Entity=\"RULE\" Name=\"it's\"/></RULECOND>"));
  rules::RenameRuleObjects(second);
  EXPECT_EQ(contents(second),
            (std::vector<std::string>{"RULE " + prefix + "4", "RULECOND " + prefix + "5",
                                      "RULECOND " + prefix + "5 > IsRulePartOf RULE " + prefix +
                                          "4"}));
}

TEST_F(Rules, ReferencesAreFoundAtAnyDepth) {
  // Deeper than any call stack would take by recursion.
  const int depth = 200000;
  std::string nested;
  for (int i = 0; i < depth; ++i)
    nested += "<x>";
  nested += "<IsRulePartOf Entity=\"RULE\" Name=\"A\"/>";
  for (int i = 0; i < depth; ++i)
    nested += "</x>";
  auto doc = load(erd("<RULE Name=\"A\"/><RULEIO Name=\"X\">" + nested + "</RULEIO>"));
  std::string stamp = rules::ProduceStamp(true);
  rules::RenameErdObjects(doc, "RULE");
  pugi::xml_node deepest = doc.find_node(
      [](const pugi::xml_node& n) { return std::string_view(n.name()) == "IsRulePartOf"; });
  EXPECT_EQ(std::string(deepest.attribute("Name").value()),
            stamp.substr(0, stamp.size() - 1) + "1");
  // Removal has to match the reference by its new name; the old name A no longer occurs in it.
  rules::RemoveErdObject(doc, "RULE", deepest.attribute("Name").value());
  EXPECT_FALSE(doc.find_node(
      [](const pugi::xml_node& n) { return std::string_view(n.name()) == "IsRulePartOf"; }));
}

TEST_F(Rules, UpdatingDropsOnlyRulesWhoseRepositoryCopyIsNewer) {
  make("RULE", "OLD");  // Modified now: the file's 2099 stamp is later, the rule stays
  make("RULE", "NEW");  // Modified now: the file's 2020 stamp is earlier, the rule goes
  make("RULE", "it's"); // a name with an apostrophe is dropped like any other
  // ABSENT has no Validated stamp, yet that is no error here: the repository holds no rule of that
  // name, so there is nothing to compare it with.
  auto doc = load(erd(
      "<PROGRAM Name=\"P\"><ProducesRule Entity=\"RULE\" Name=\"NEW\"/></PROGRAM>"
      "<RULE Name=\"NEW\" Validated=\"2020-01-01 00:00:00\"><ProducesRulePart Entity=\"RULEIO\" "
      "Name=\"X\"/><IsDocumentedBy Entity=\"DOCUMENT\" Name=\"D\"/></RULE>"
      "<RULEIO Name=\"X\"><IsRulePartOf Entity=\"RULE\" Name=\"NEW\"/></RULEIO>"
      "<RULELOG Name=\"Y\"><IsRulePartOf Entity=\"RULE\" Name=\"NEW\"/></RULELOG>"
      "<DOCUMENT Name=\"D\"/>"
      "<RULE Name=\"OLD\" Validated=\"2099-01-01 00:00:00\"/>"
      "<RULE Name=\"ABSENT\"/>"
      "<RULE Name=\"it's\" Validated=\"2020-01-01 00:00:00\"/>"));
  // X and Y are tied to NEW in different ways: NEW lists X as its product, while Y only points
  // back at NEW through IsRulePartOf. Both directions have to be followed for neither to be left
  // over.
  rules::DropNewerRules(repository(), doc, 2);
  // The rule, what it produces, what holds it as a part and its document are gone; the program
  // that produces it stays without its reference.
  EXPECT_EQ(contents(doc),
            (std::vector<std::string>{"PROGRAM P", "RULE OLD", "RULE ABSENT"}));
}

TEST_F(Rules, UpdatingErrorsEndTheCommandThroughItsHandler) {
  // The repository has to hold R, since a rule it does not know passes even without a stamp, as
  // ABSENT does above. In the second case the 2020 stamp is older than R, so R is to be dropped,
  // and following its references runs into the unknown side.
  make("RULE", "R");
  struct Case {
    const char* objects;
    const char* error;
  } cases[] = {
      {"<RULE Name=\"R\"/>", "The rule 'R' has no Validated attribute"},
      {"<RULE Name=\"R\" Validated=\"2020-01-01 00:00:00\"><Unknown Entity=\"RULEIO\" "
       "Name=\"X\"/></RULE>",
       "'Unknown' is no relation side of RULE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.objects);
    writeFile(root_ / "in" / "r.erd", erd(c.objects));
    std::string path = (root_ / "in" / "r.erd").string();
    std::string log = run("ImportRules U " + path);
    EXPECT_THAT(log, HasSubstr(L(path + " ...") + L(std::string("Fail to import: ") + c.error)));
    // No totals may follow: the error ends the whole command, not just this file.
    EXPECT_THAT(log, Not(HasSubstr("Status of the Import step:")));
  }
}

TEST_F(Rules, ImportRulesTakesFilesByNameAndReportsTheirTotals) {
  fs::path in = root_ / "in";
  // The log must list a.erd first although b.erd is written first. a.erd also refers to IO, which
  // only b.erd defines, so a reference whose target comes in a later file must not fail the
  // import.
  writeFile(in / "b.erd", erd("<RULE Name=\"RB\"/><RULEIO Name=\"IO\"/>"));
  writeFile(in / "a.erd", erd("<RULE Name=\"RA\"><ProducesRulePart Entity=\"RULEIO\" "
                              "Name=\"IO\"/></RULE>"));
  writeFile(in / "c.erd", "<ERD><Repository>\n<Objects>\n</ERD>");
  writeFile(in / "d.txt", erd("<RULE Name=\"RD\"/>"));
  std::string pattern = (in / "*.erd").string();
  // One word: the file pattern, with the unknown (empty) action reported once.
  std::string log = run("ImportRules " + pattern);
  EXPECT_EQ(log, L("Unknown import action: ''. Assume 'Replacing'.") + L("a.erd") + L("b.erd") +
                     L("Unable to load file '" + (in / "c.erd").string() +
                       "': Start-end tags mismatch Line: 3") +
                     N("Status of the Import step:") + N("  successful  - 2") +
                     N("  with errors - 0") + N("  failed      - 1"));
  EXPECT_TRUE(exists("RULE", "RA"));
  EXPECT_TRUE(exists("RULEIO", "IO"));
  EXPECT_FALSE(exists("RULE", "RD"));
  // The actions in any case; a wildcard that matches nothing imports nothing.
  EXPECT_EQ(run("ImportRules creating " + (in / "none*.erd").string()),
            N("There is nothing to import"));
  EXPECT_EQ(run("ImportRules"), N("There is nothing to import"));
  // Creating makes new objects under fresh names; the old ones stay.
  log = run("ImportRules Originating " + (in / "a.erd").string());
  EXPECT_THAT(log, HasSubstr(L("a.erd") + N("Status of the Import step:") +
                             N("  successful  - 1")));
  DispatchPtr cursor =
      callMethod(repository(), "Objects", {Variant("RULE"), Variant(""), Variant("")}).toObject();
  // RA and RB from the first import and a new copy of RA under its stamp make 3; replacing would
  // have left 2.
  EXPECT_EQ(strandel::commands::Executor::CollectIds(cursor).size(), 3u);
}

TEST_F(Rules, ImportRulesReportsWhatTheImporterRefuses) {
  // This file is well-formed XML, so it passes the load and the refusal comes from the importer,
  // after the file's name was logged.
  writeFile(root_ / "in" / "bad.erd", erd("<NOSUCHTYPE Name=\"Q\"/>"));
  std::string log = run("ImportRules R " + (root_ / "in" / "bad.erd").string());
  EXPECT_THAT(log, HasSubstr(L("bad.erd") + L("Failed. Unknown entity type 'NOSUCHTYPE' "
                                                "(element NOSUCHTYPE, object 1)")));
  EXPECT_THAT(log, HasSubstr(N("  failed      - 1")));
}

TEST_F(Rules, ValidateRulesOfTheCurrentProjectAndOfEveryProject) {
  // The Project command makes its project current, so Other is current after the second one and
  // its id is what the plain command must pass.
  run("Project Main");
  run("Project Other");
  useFake();
  FakeCaller::message = "checked";
  std::string otherId = ws_->ProjectID();
  EXPECT_EQ(run("ValidateRules"), L("checked"));
  EXPECT_EQ(ws_->ProjectName(), "Other");
  EXPECT_EQ(FakeCaller::calls, std::vector<std::string>{"BatchRuleValidation " + otherId});
  FakeCaller::calls.clear();
  // The workspace's own folder is a project too.
  EXPECT_EQ(run("ValidateRules *"), L("Project ws") + L("checked") + L("Project Main") +
                                        L("checked") + L("Project Other") + L("checked"));
  // One call each for ws, Main and Other; afterwards the project that was current before the walk
  // must be current again.
  EXPECT_EQ(FakeCaller::calls.size(), 3u);
  EXPECT_EQ(ws_->ProjectName(), "Other");
  // A named project becomes current.
  FakeCaller::message.clear();
  EXPECT_EQ(run("ValidateRules Main"), "");
  EXPECT_EQ(ws_->ProjectName(), "Main");
}

TEST_F(Rules, AStopInsideTheValidationOfEveryProjectEndsTheWalk) {
  run("Project Main");
  std::string mainId = ws_->ProjectID();
  run("Project Other");
  useFake();
  FakeCaller::stopAt = mainId;
  std::string log = run("ValidateRules *");
  EXPECT_THAT(log, HasSubstr(L("Project Main") + L("ERROR: Stopped by request")));
  EXPECT_THAT(log, Not(HasSubstr("Project Other")));
  EXPECT_EQ(FakeCaller::calls.back(), "BatchRuleValidation " + mainId);
  EXPECT_EQ(FakeCaller::calls.size(), 2u); // the workspace's folder, then Main
}

TEST_F(Rules, ExportRulesLogsTheGivenNameAndTheReturnCode) {
  useFake();
  // The name appears in the log as it was typed, unlike a report's file, which is logged with its
  // full path.
  EXPECT_EQ(run("ExportRules out.erd"), L("out.erd has been prepared"));
  FakeCaller::exportCode = -1;
  FakeCaller::message = "no room";
  EXPECT_THAT(run("ExportRules out.erd"), HasSubstr(") no room"));
  EXPECT_EQ(ws_->ReturnCode(), -1);
}

TEST_F(Rules, TheRuleCallerValidatesAndExportsRealRules) {
  writeFile(src_ + "/PAY.clp", "PGM\r\n  CALL PGM(CALC)\r\nENDPGM\r\n");
  run("Project Main");
  run("Add * " + src_);
  run("Verify CL *");
  // Adding and verifying the source has to produce the PROGRAM object that GOOD is tied to below;
  // without it the rest of the test has nothing to work on.
  ASSERT_TRUE(object("PROGRAM", "PAY"));
  DispatchPtr good = make("RULE", "GOOD");
  DispatchPtr lone = make("RULE", "LONE");
  DispatchPtr part = make("RULEIO", "IO1");
  // Both rules belong to the project, so both are counted, but only GOOD is tied to a program,
  // which gives 1 of 2. IO1 gets no project of its own and must still be exported along with GOOD.
  for (const DispatchPtr& r : {good, lone})
    callMethod(r, "AddRelation", {Variant("BelongsTo"), Variant(ws_->ProjectID())});
  callMethod(good, "AddRelation", {Variant("IsRuleOf"), getProperty(object("PROGRAM", "PAY"), "Id")});
  callMethod(good, "AddRelation", {Variant("ProducesRulePart"), getProperty(part, "Id")});
  EXPECT_EQ(run("ValidateRules"),
            L("1 of 2 rules validated; not valid: LONE: it is the rule of no program"));
  EXPECT_FALSE(callMethod(object("RULE", "GOOD"), "IsNull", {Variant("Validated")}).toBool());
  EXPECT_TRUE(callMethod(object("RULE", "LONE"), "IsNull", {Variant("Validated")}).toBool());

  std::string out = (root_ / "rules.erd").string();
  EXPECT_EQ(run("ExportRules " + out), L(out + " has been prepared"));
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(out.c_str()));
  auto c = contents(doc);
  EXPECT_THAT(c, ::testing::Contains("RULE GOOD > ProducesRulePart RULEIO IO1"));
  EXPECT_THAT(c, ::testing::Contains("RULEIO IO1"));
  // Export does not depend on validation: LONE failed it and is written all the same.
  EXPECT_THAT(c, ::testing::Contains("RULE LONE"));
  // An export into a folder that does not exist is the component's failure, reported.
  std::string bad = (root_ / "missing" / "r.erd").string();
  EXPECT_THAT(run("ExportRules " + bad),
              HasSubstr("14:03:07 " + bad + " (failure) Cannot write " + bad));
  EXPECT_NE(ws_->ReturnCode(), 0);
}

} // namespace
