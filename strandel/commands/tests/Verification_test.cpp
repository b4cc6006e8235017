// Verification and object selection over a real workspace: two projects, CL sources in each and
// one in none, and a recording verification component that answers with chosen return codes.
#include "strandel/commands/Executor.h"

#include "../../host/tests/HostFixture.h"
#include "platform/automation/ComponentRegistry.h"
#include "platform/script/ScriptEngine.h"
#include "strandel/host/Journal.h"
#include "strandel/host/KSWSGlobals.h"
#include "strandel/host/RunLog.h"
#include "strandel/workspace/KSWorkSpace.h"
#include "strandel/workspace/ReturnCodes.h"
#include "suite/components/workspace/WorkspaceComponents.h"
#include "suite/repository/ObjectRepository.h"
#include "suite/repository/RepositoryCreator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>

using namespace strandel::commands;
using namespace platform::automation;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

namespace {

// A code that makes the component raise instead of setting a return code.
constexpr int32_t kCrash = 999;

// Return codes by object name; a name without one gets no return code at all. With writes on,
// each object's Lines is set to 42 first (in a transaction of the component's, as the real one
// does), whatever follows; with a drop name set, Stop.flg is dropped into the workspace at it.
struct RecordingVerification : Dispatch {
  std::vector<std::string>* calls;
  std::map<std::string, int32_t>* codes;
  bool* writes;
  std::string* dropStopAt;
  Variant invoke(std::string_view member, CallKind, std::span<Variant> args) override {
    if (equalsIgnoreCase(member, "ErrMsg"))
      return Variant("recorded failure");
    DispatchPtr ws = args[0].toObject();
    DispatchPtr repository = getProperty(ws, "Repository").toObject();
    DispatchPtr object = callMethod(repository, "ObjectFromId", {args[2]}).toObject();
    std::string name = getProperty(object, "Name").toText();
    calls->push_back(name + "@" + getProperty(ws, "ProjectName").toText() + ":" + args[1].toText());
    if (*writes) {
      DispatchPtr database = getProperty(repository, "Database").toObject();
      callMethod(database, "BeginTrans");
      callMethod(object, "BeginUpdate");
      callMethod(object, "SetValue", {Variant("Lines"), Variant(int32_t(42))});
      callMethod(object, "Update");
      callMethod(database, "CommitTrans");
    }
    if (name == *dropStopAt)
      std::ofstream(getProperty(ws, "WorkspaceDir").toText() + "/Stop.flg") << "";
    auto it = codes->find(name);
    if (it != codes->end() && it->second == kCrash)
      throw KsError(0x80040123, "Verification", "the component crashed");
    if (it != codes->end())
      letProperty(ws, "ReturnCode", Variant(it->second));
    return {};
  }
  std::string typeName() const override { return "Verification"; }
};

struct RecordingStates : suite::services::ObjectStateUtility {
  std::vector<std::string>* invalidated;
  void AfterSourceCopy(const Variant&, std::string&) override {}
  void AfterSync(const Variant&, std::string&) override {}
  void Invalidate(const Collection& objects, std::string&) override {
    for (const Variant& v : objects.items())
      invalidated->push_back(v.toText());
  }
  void Unregister(const Collection&, std::string&) override {}
};

class Verification : public strandel::host::testing::HostTest {
protected:
  void SetUp() override {
    HostTest::SetUp();
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    auto& registry = ComponentRegistry::instance();
    platform::script::registerScriptEngine(registry);
    suite::repository::registerRepositoryComponents(registry);
    suite::components::RegisterWorkspaceComponents();
    registry.registerFactory("Dravoth.Verification", [this] {
      auto v = std::make_shared<RecordingVerification>();
      v->calls = &calls_;
      v->codes = &codes_;
      v->writes = &writes_;
      v->dropStopAt = &dropStopAt_;
      return v;
    });
    strandel::host::OpenLog(logPath_.string());

    ws_ = strandel::workspace::KSWorkSpace::Create();
    strandel::host::Globals().CurrentWorkspace = ws_;
    std::string folder = (root_ / "ws").string();
    ASSERT_TRUE(ws_->NewWorkspace(folder)) << ws_->Feedback;
    std::string p2 = "P2";
    ASSERT_TRUE(ws_->NewProject(p2)) << ws_->Feedback;
    p2Id_ = ws_->ProjectID();
    std::string p1 = "ws";
    ws_->ChangeProject(p1);
    p1Id_ = ws_->ProjectID();
    addSource("A1.clp", p1Id_, 1);
    addSource("A2.clp", p1Id_, 0);
    addSource("B1.clp", p2Id_, 1);
    addSource("N.clp", "", 1);
    addSource("NoSource.clp", p1Id_, 1, false);
    executor_ = std::make_shared<Executor>(ws_, [this] {
      auto states = std::make_shared<RecordingStates>();
      states->invalidated = &invalidated_;
      return states;
    });
  }
  void TearDown() override {
    ComponentRegistry::instance().unregisterFactory("Dravoth.Verification");
    executor_.reset();
    strandel::host::Globals().CurrentWorkspace.reset();
    ws_->End();
    ws_.reset();
    strandel::host::CloseLog();
    HostTest::TearDown();
  }

  void addSource(const std::string& name, const std::string& project, int status,
                 bool withSource = true) {
    DispatchPtr o =
        callMethod(ws_->Repository(), "CreateObject", {Variant(name), Variant("CL")}).toObject();
    callMethod(o, "BeginUpdate");
    if (withSource)
      callMethod(o, "SetValue", {Variant("Source"), Variant("Sources/CL/" + name)});
    callMethod(o, "SetValue", {Variant("ParseStatus"), Variant(int32_t(status))});
    callMethod(o, "Update");
    if (!project.empty())
      callMethod(o, "AddRelation", {Variant("BelongsTo"), Variant(project)});
    ids_[name] = getProperty(o, "Id").toText();
  }

  std::shared_ptr<strandel::workspace::KSWorkSpace> ws_;
  std::shared_ptr<Executor> executor_;
  std::string p1Id_, p2Id_;
  std::map<std::string, std::string> ids_;
  std::vector<std::string> calls_;
  std::map<std::string, int32_t> codes_{
      {"A1.clp", 0}, {"A2.clp", 1}, {"B1.clp", 2}, {"N.clp", 0}, {"NoSource.clp", 0}};
  std::vector<std::string> invalidated_;
  bool writes_ = false;
  std::string dropStopAt_;

  // The Lines value of each named object ("" for none), as another connection reads it.
  std::vector<std::string> linesOf(std::initializer_list<const char*> names) {
    platform::db::Database db(root_ / "ws" / "Tamsel.mdb", platform::db::Database::Mode::ReadOnly);
    auto st = db.prepare("SELECT v.v FROM value v JOIN attribute a ON a.id = v.attribute_id "
                         "JOIN object o ON o.id = v.object_id "
                         "WHERE a.name = 'Lines' AND o.name = ?1");
    std::vector<std::string> out;
    for (const char* name : names) {
      st.bind(1, std::string_view(name));
      out.push_back(st.step() ? st.getText(0) : "");
      st.reset();
    }
    return out;
  }
  sqlite3* repositoryHandle() {
    auto repo = std::dynamic_pointer_cast<suite::repository::ObjectRepository>(ws_->Repository());
    return repo->store()->db().handle();
  }
};

TEST_F(Verification, VerifyWalksTheCurrentProjectByStatusWord) {
  struct Case {
    std::string line;
    std::vector<std::string> calls;
  } cases[] = {
      {"Verify CL *", {"A1.clp@ws:VerifyAll", "A2.clp@ws:VerifyAll", "NoSource.clp@ws:VerifyAll"}},
      {"Verify CL", {"A2.clp@ws:VerifyAll"}},
      {"Verify CL  S", {"A1.clp@ws:VerifyAll", "NoSource.clp@ws:VerifyAll"}},
      {"Verify CL E", {}},
  };
  for (const Case& c : cases) {
    calls_.clear();
    EXPECT_TRUE(executor_->Exec(c.line));
    EXPECT_EQ(calls_, c.calls) << c.line;
  }
  std::string log = logText();
  EXPECT_THAT(log, HasSubstr("A2.clp (warnings)\r\n"));
  EXPECT_THAT(log, HasSubstr("There is nothing to verify\r\n"));
  EXPECT_EQ(ws_->ProjectName(), "ws");
}

TEST_F(Verification, ComponentThatSetsNoReturnCodeCountsAsFailed) {
  codes_.erase("A2.clp");
  EXPECT_TRUE(executor_->Exec("Verify CL *"));
  std::string log = logText();
  // A1 succeeded just before; A2 does not inherit its code.
  EXPECT_THAT(log, HasSubstr("A1.clp (success)\r\n"));
  EXPECT_THAT(log, HasSubstr("A2.clp (failure)\r\n         *FAIL* recorded failure\r\n"));
  EXPECT_THAT(log, HasSubstr("  successful  - 2\r\n"));
  EXPECT_THAT(log, HasSubstr("  failed      - 1\r\n"));
}

TEST_F(Verification, ACrashedObjectCountsAsFailed) {
  codes_["A2.clp"] = kCrash;
  EXPECT_TRUE(executor_->Exec("Verify CL *"));
  std::string log = logText();
  EXPECT_THAT(log, HasSubstr("         the component crashed\r\n"
                             "         A2.clp - internal crash\r\n"));
  EXPECT_THAT(log, HasSubstr("  successful  - 2\r\n         "
                             "  with errors - 0\r\n         "
                             "  failed      - 1\r\n"));

  // A run that crashed on every object says so instead of "nothing to verify".
  for (auto& [name, code] : codes_)
    code = kCrash;
  EXPECT_TRUE(executor_->Exec("Verify CL *"));
  log = logText();
  EXPECT_THAT(log, HasSubstr("  successful  - 0\r\n         "
                             "  with errors - 0\r\n         "
                             "  failed      - 3\r\n"));
}

TEST_F(Verification, EachObjectOfAGroupIsWholeOrNotAtAll) {
  // A2's component writes, then crashes: its write is undone, its neighbours' in the same
  // group stay, and each is counted as before.
  writes_ = true;
  codes_["A2.clp"] = kCrash;
  EXPECT_TRUE(executor_->Exec("Verify CL *"));
  EXPECT_THAT(linesOf({"A1.clp", "A2.clp", "NoSource.clp"}), ElementsAre("42", "", "42"));
  std::string log = logText();
  EXPECT_THAT(log, HasSubstr("A1.clp (success)\r\n"));
  EXPECT_THAT(log, HasSubstr("         the component crashed\r\n"
                             "         A2.clp - internal crash\r\n"));
  EXPECT_THAT(log, HasSubstr("  successful  - 2\r\n         "
                             "  with errors - 0\r\n         "
                             "  failed      - 1\r\n"));
}

TEST_F(Verification, AGroupThatCannotBeCommittedIsReportedAndCountedAsFailed) {
  writes_ = true;
  // Every commit of the repository's connection fails from here on.
  sqlite3_commit_hook(repositoryHandle(), [](void*) { return 1; }, nullptr);
  EXPECT_TRUE(executor_->Exec("Verify CL *"));
  sqlite3_commit_hook(repositoryHandle(), nullptr, nullptr);
  EXPECT_EQ(calls_.size(), 3u);
  // Nothing of the group is kept, and nothing of it is reported as verified.
  EXPECT_THAT(linesOf({"A1.clp", "A2.clp", "NoSource.clp"}), ElementsAre("", "", ""));
  std::string log = logText();
  EXPECT_THAT(log, HasSubstr("ERROR: the verification of 3 object(s) could not be committed: "));
  EXPECT_THAT(log, Not(HasSubstr("(success)")));
  EXPECT_THAT(log, Not(HasSubstr("(warnings)")));
  EXPECT_THAT(log, HasSubstr("  successful  - 0\r\n         "
                             "  with errors - 0\r\n         "
                             "  failed      - 3\r\n"));
  EXPECT_EQ(ws_->ReturnCode(), strandel::workspace::rc::Failure);

  // The connection is usable afterwards: the next verification commits.
  calls_.clear();
  EXPECT_TRUE(executor_->Exec("Verify CL *"));
  EXPECT_THAT(linesOf({"A1.clp", "A2.clp", "NoSource.clp"}), ElementsAre("42", "42", "42"));
}

TEST_F(Verification, InsideTheJobsOwnTransactionObjectsAreVerifiedAsAlone) {
  // The job holds a transaction of its own: no group is opened around it, and the lines go out
  // object by object; what was written is the job's to commit.
  DispatchPtr database = getProperty(ws_->Repository(), "Database").toObject();
  callMethod(database, "BeginTrans");
  codes_["NoSource.clp"] = 2;
  EXPECT_TRUE(executor_->Exec("Verify CL *"));
  callMethod(database, "CommitTrans");
  std::string log = logText();
  EXPECT_THAT(log, HasSubstr("A1.clp (success)\r\n"));
  EXPECT_THAT(log, HasSubstr("NoSource.clp (errors)\r\n"));
  EXPECT_THAT(log, Not(HasSubstr("internal crash")));
  EXPECT_THAT(log, HasSubstr("  successful  - 2\r\n         "
                             "  with errors - 1\r\n"));
}

TEST_F(Verification, AStopInsideAGroupFollowsTheLinesOfWhatWasVerified) {
  // A2's verification drops Stop.flg: the poll before the next object sees it. What the group
  // verified is committed and its lines come first, then the stop's.
  writes_ = true;
  dropStopAt_ = "A2.clp";
  EXPECT_TRUE(executor_->Exec("Verify CL *")); // the stop ends the step, not the line
  EXPECT_THAT(calls_, ElementsAre("A1.clp@ws:VerifyAll", "A2.clp@ws:VerifyAll"));
  EXPECT_THAT(linesOf({"A1.clp", "A2.clp", "NoSource.clp"}), ElementsAre("42", "42", ""));
  std::string log = logText();
  size_t a1 = log.find("A1.clp (success)"), a2 = log.find("A2.clp (warnings)"),
         flag = log.find("'Stop.flg' has been detected."),
         aborted = log.find("Verification was aborted");
  ASSERT_NE(aborted, std::string::npos) << log;
  EXPECT_LT(a1, a2);
  EXPECT_LT(a2, flag);
  EXPECT_LT(flag, aborted);
  EXPECT_THAT(log, Not(HasSubstr("Status of the Verification step:")));
}

TEST_F(Verification, VerifyXGoesFromProjectToProjectAndReturns) {
  EXPECT_TRUE(executor_->Exec("VerifyX CL *"));
  // Selected objects need their main attribute (Source): NoSource.clp is not among them.
  EXPECT_THAT(calls_,
              ElementsAre("A1.clp@ws:VerifyAll", "A2.clp@ws:VerifyAll", "B1.clp@P2:VerifyAll"));
  std::string log = logText();
  EXPECT_THAT(log, HasSubstr("15 'N.clp' is not connected to any project and cannot be verified."));
  EXPECT_EQ(log.find("is not connected"), log.rfind("is not connected"));
  EXPECT_THAT(log, HasSubstr("  successful  - 2\r\n"));
  EXPECT_THAT(log, HasSubstr("  with errors - 1\r\n"));
  EXPECT_EQ(ws_->ProjectName(), "ws");
}

TEST_F(Verification, VerifyXKeepsTheFurtherConditionInsideTheStatusCondition) {
  // Without brackets the "or" would also pick B1.clp, whose status is 1 but which is not named.
  EXPECT_TRUE(executor_->Exec("VerifyX CL S Name = 'A2.clp' or Name = 'A1.clp'  "));
  EXPECT_THAT(calls_, ElementsAre("A1.clp@ws:VerifyAll"));
  calls_.clear();
  EXPECT_TRUE(executor_->Exec("VerifyX CL * Name = 'A2.clp' or Name = 'B1.clp'"));
  EXPECT_THAT(calls_, ElementsAre("A2.clp@ws:VerifyAll", "B1.clp@P2:VerifyAll"));
}

TEST_F(Verification, ConditionsThatFailSelectNothingAndSayWhy) {
  struct Case {
    const char* line;
    const char* note;
  } cases[] = {
      {"VerifyX CL * Bogus > 3", "*Error* No CL objects are selected: Invalid condition"},
      // The rest of the line cannot close the status condition's bracket and undo it.
      {"VerifyX CL S Name = 'X') or (Name = 'A1.clp'",
       "*Error* No CL objects are selected: the brackets of the condition"},
      {"VerifyX CL S (Name = 'A1.clp'", "the brackets of the condition"},
      {"BulkVerify CL (Lines > 3", "*Error* No CL objects are selected: Invalid condition"},
  };
  for (const Case& c : cases) {
    calls_.clear();
    EXPECT_TRUE(executor_->Exec(c.line)) << c.line;
    EXPECT_TRUE(calls_.empty()) << c.line;
    std::string log = logText();
    std::string tail = log.substr(log.rfind(c.line));
    EXPECT_THAT(tail, HasSubstr(c.note)) << c.line;
  }
  // A bracket inside a quoted text is text; balanced brackets run.
  EXPECT_TRUE(BracketsBalanced("(Name = 'a)b') and (Lines > 1)"));
  EXPECT_FALSE(BracketsBalanced(")("));
  EXPECT_FALSE(BracketsBalanced("Name = 'open"));
  calls_.clear();
  EXPECT_TRUE(executor_->Exec("VerifyX CL S (Name = 'A1.clp')"));
  EXPECT_THAT(calls_, ElementsAre("A1.clp@ws:VerifyAll"));
}

TEST_F(Verification, VerifyXDropsAnObjectWhoseProjectCannotBeMadeCurrent) {
  // A project whose name cannot be a folder cannot be made current; the object must be reported
  // once, not tried again for ever.
  DispatchPtr folder =
      callMethod(ws_->Repository(), "CreateObject", {Variant("bad/name"), Variant("FOLDER")})
          .toObject();
  addSource("U.clp", getProperty(folder, "Id").toText(), 1);
  EXPECT_TRUE(executor_->Exec("VerifyX CL S Name = 'U.clp'"));
  EXPECT_TRUE(calls_.empty());
  std::string log = logText();
  EXPECT_THAT(log,
              HasSubstr("15 'U.clp' cannot be reached in its project and cannot be verified."));
  EXPECT_THAT(log, HasSubstr("There is nothing to verify"));
}

TEST_F(Verification, FailingStepClosesItsJournalElement) {
  strandel::host::OpenJournal((root_ / "journal.xml").string());
  ws_->Bulk = true;
  executor_ = std::make_shared<Executor>(ws_, [] { return nullptr; });
  auto objects = Collection::make();
  EXPECT_THROW(executor_->Verify(*objects), KsError);
  // The echo's Cmd element stays open for the next line to close; the step's own is closed.
  EXPECT_THAT(strandel::host::Globals().JournalStack, ElementsAre("Log", "Cmd"));
  ws_->Bulk = false;
}

TEST_F(Verification, BulkVerifyInvalidatesFirstAndRestoresBulk) {
  EXPECT_TRUE(executor_->Exec("BulkVerify CL  S "));
  // Objects without a source are not selected; the current project only.
  EXPECT_THAT(invalidated_, ElementsAre(ids_["A1.clp"]));
  EXPECT_THAT(calls_, ElementsAre("A1.clp@ws:VerifyAll"));
  EXPECT_FALSE(ws_->Bulk);
  EXPECT_THAT(logText(), HasSubstr("Invalidated 1 object(s)\r\n"));

  // The object-state service fails: the line fails, Bulk is still put back.
  executor_ = std::make_shared<Executor>(ws_, [] { return nullptr; });
  EXPECT_FALSE(executor_->Exec("BulkVerify CL *"));
  EXPECT_FALSE(ws_->Bulk);
}

TEST_F(Verification, ScriptVerifyTakesEachObjectToItsProject) {
  auto objects = Collection::make();
  for (const char* name : {"B1.clp", "N.clp", "A1.clp"})
    objects->add(Variant(ids_[name]), ids_[name]);
  objects->add(Variant(p1Id_), p1Id_); // a FOLDER: not verifiable, passed over
  executor_->Verify(*objects);
  EXPECT_THAT(calls_,
              ElementsAre("B1.clp@P2:VerifyAll", "N.clp@P2:VerifyAll", "A1.clp@ws:VerifyAll"));
  EXPECT_EQ(ws_->ProjectName(), "ws");
  EXPECT_THAT(logText(), HasSubstr("  successful  - 2\r\n"));
}

TEST_F(Verification, CollectSelectsByStatusFromEveryProjectAndFromListFiles) {
  auto ids = [](const Collection& c) {
    std::vector<std::string> out;
    for (const Variant& v : c.items())
      out.push_back(v.toText());
    return out;
  };
  EXPECT_THAT(ids(*executor_->Collect("CL", "S")),
              ElementsAre(ids_["A1.clp"], ids_["B1.clp"], ids_["N.clp"], ids_["NoSource.clp"]));
  EXPECT_THAT(ids(*executor_->Collect("CL", "U")), ElementsAre(ids_["A2.clp"]));
  EXPECT_EQ(executor_->Collect("*", "*")->count(), 5u);
  std::ofstream(root_ / "list.txt") << "CL  B1.clp \nCL Nothing.clp\nPROGRAM A1.clp\nCL A2.clp\n";
  EXPECT_THAT(ids(*executor_->Collect("*", "@" + (root_ / "list.txt").string())),
              ElementsAre(ids_["B1.clp"], ids_["A2.clp"]));
  std::ofstream(root_ / "names.txt") << "A1.clp\nA1.clp\nMissing\n";
  EXPECT_THAT(ids(*executor_->Collect("CL", "@" + (root_ / "names.txt").string())),
              ElementsAre(ids_["A1.clp"]));
  EXPECT_EQ(executor_->Collect("CL", "@" + (root_ / "absent.txt").string())->count(), 0u);
}

TEST_F(Verification, EntityNameAndOptionsProperties) {
  EXPECT_EQ(executor_->EntityName("15"), "CL");
  EXPECT_EQ(executor_->EntityName("999"), "*Unknown*");
  EXPECT_EQ(Executor(nullptr).EntityName("15"), "*Unknown*");

  executor_->SetWorkspaceOption("GTV/Slice", "kept");
  EXPECT_EQ(executor_->WorkspaceOption("GTV/Slice"), "kept");
  EXPECT_EQ(executor_->UserOption("No/Such/Path"), "");
  EXPECT_EQ(executor_->LookupOption("Workspace", "GTV", "Slice"), "kept");
  EXPECT_THROW(executor_->LookupOption("Workspace", "GTV", "No'such\"option"), KsError);
  EXPECT_THROW(executor_->LookupOption("Workspace", "Nowhere", "Slice"), KsError);
  ws_->CloseProject();
  EXPECT_THROW(executor_->ProjectOption("GTV/Slice"), KsError);
}

TEST_F(Verification, GatherContextWritesTheProjectSection) {
  executor_->GatherContext();
  std::ifstream in(root_ / "ws.ksp", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_THAT(text, HasSubstr("[Project]\r\n"));
  EXPECT_THAT(text, HasSubstr("Release=7.4\r\n"));
  EXPECT_THAT(text, HasSubstr("Build=7.4.00.1500\r\n"));
  EXPECT_THAT(text, HasSubstr("User="));
}

} // namespace
