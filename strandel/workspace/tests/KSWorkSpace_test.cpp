// The workspace object's life cycle over a stand-in repository that can be told to fail.
#include "strandel/workspace/KSWorkSpace.h"

#include "platform/automation/ComponentRegistry.h"
#include "platform/db/Sqlite.h"
#include "platform/xml/Xml.h"
#include "strandel/workspace/OptionPaths.h"
#include "strandel/workspace/tests/FakeRepository.h"
#include "strandel/workspace/tests/TestFolder.h"
#include "suite/components/workspace/WorkspaceComponents.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace strandel::workspace;
using namespace strandel::workspace::testing;
using namespace platform::automation;
namespace fs = std::filesystem;

namespace {
struct RecordingHost : WorkspaceHost {
  std::vector<std::string> lines;
  void LogLine(std::string_view text) override { lines.emplace_back(text); }
};

// Answers StartUpgrade with a chosen result.
class FixedUpgrade : public Dispatch {
public:
  explicit FixedUpgrade(int32_t result) : result_(result) {}
  Variant invoke(std::string_view member, CallKind, std::span<Variant> args) override {
    if (!equalsIgnoreCase(member, "StartUpgrade"))
      raiseNotSupported("Upgrade", member);
    // The upgrade has to be started with exactly two arguments; their contents are not checked.
    EXPECT_EQ(args.size(), 2u);
    return Variant(result_);
  }
  std::string typeName() const override { return "Upgrade"; }

private:
  int32_t result_;
};

// Gives each test a workspace over fakes, with the user's home and configuration folders moved
// into the temporary folder. The state and the host are declared before the workspace, which
// refers to both, so they also outlive it.
struct WorkspaceTest : TempFolderTest {
  FakeState state;
  RecordingHost host;
  // Read each time the factory runs, so a test can change it between two opens. The default 1 lets
  // an open go on without a log line.
  int32_t upgradeResult = 1;
  std::shared_ptr<KSWorkSpace> ws;

  void SetUp() override {
    TempFolderTest::SetUp();
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("HOME", (dir / "home").c_str(), 1);
    suite::components::RegisterWorkspaceComponents();
    ComponentRegistry::instance().registerFactory(
        "Ebrovant.Upgrade", [this] { return std::make_shared<FixedUpgrade>(upgradeResult); });
    // Has to come after the environment is set, because creation already writes the user options
    // into the configuration folder.
    ws = create();
  }
  void TearDown() override {
    // The workspace goes first: its end saves options into the temporary folder, which must still
    // exist then.
    ws.reset();
    ComponentRegistry::instance().unregisterFactory("Ebrovant.Upgrade");
    TempFolderTest::TearDown();
  }
  // Each repository the workspace asks for is a new fake, but all of them report into the same
  // state.
  std::shared_ptr<KSWorkSpace> create() {
    return KSWorkSpace::Create(&host,
                               [this] { return std::make_shared<FakeRepositoryDatabase>(state); });
  }
  // A folder with an (empty) SQLite repository file.
  std::string makeWorkspace(const std::string& name) {
    fs::path folder = dir / name;
    fs::create_directories(folder);
    // The file is a real database although the repository objects are faked, since the workspace
    // log is written into it. SQLite writes a new file only when there is something to store,
    // hence the table.
    platform::db::Database db(folder / "Tamsel.mdb", platform::db::Database::Mode::Create);
    db.exec("CREATE TABLE IF NOT EXISTS meta (k TEXT)");
    return folder.string();
  }
  // The cast holds because create() supplies nothing but fakes. Call it only with a workspace
  // open, as the fake refuses its repository otherwise.
  FakeObjectRepository& objects() { return static_cast<FakeObjectRepository&>(*ws->Repository()); }
};
} // namespace

// No workspace is opened here: the files, both option documents and the starting flags must come
// from creation alone.
TEST_F(WorkspaceTest, CreationLoadsGlobalAndUserOptionsIntoTheUserFolder) {
  fs::path user = dir / "config/Kestrion";
  EXPECT_TRUE(fs::exists(user / "Options.User.xml"));
  EXPECT_TRUE(fs::exists(user / "KSOptions.dtd"));
  ASSERT_TRUE(ws->GlobalOptions);
  EXPECT_TRUE(ws->GlobalOptions->Dom().select_node("//CASE[@ID='Inventory']"));
  ASSERT_TRUE(ws->UserOptions);
  EXPECT_EQ(ws->ToolData().toText(), "OK");
  EXPECT_TRUE(ws->BatchMode);
  EXPECT_TRUE(ws->MuteUpgrade);
  EXPECT_FALSE(ws->Bulk);
  EXPECT_EQ(ws->ReturnCode(), 0);
}

// Pins the number of each place, since callers and scripts pass plain integers. A project is
// needed as well as a workspace, or the kinds that name the project would have nothing to show.
TEST_F(WorkspaceTest, LayoutNamesEveryPlaceByKind) {
  std::string folder = makeWorkspace("Alpha");
  ASSERT_TRUE(ws->OpenWorkSpace(folder)) << ws->Feedback;
  std::string project = "Main";
  ASSERT_TRUE(ws->NewProject(project)) << ws->Feedback;
  std::string home = std::getenv("KESTRION_HOME");
  // Trailing slashes are cut so that the expected paths hold no double slash; the length test
  // keeps a lone "/" from becoming empty.
  while (home.size() > 1 && home.back() == '/')
    home.pop_back();
  // Kind 5 is a name beside the workspace folder, not inside it: the folder's path with ".ksp"
  // added. Kind 15 is the project's id as the fake builds it. Numbers without a place, such as 12,
  // 0, 18 and -1, give an empty text and no error.
  const struct {
    int32_t kind;
    std::string expected;
  } cases[] = {
      {1, home + "/Data"},
      {14, home + "/Data"},
      {2, home + "/Model/Repository"},
      {3, home},
      {4, folder},
      {10, folder},
      {5, folder + ".ksp"},
      {6, "Alpha"},
      {7, "Main"},
      {8, (dir / "home").string()},
      {9, (dir / "config/Kestrion").string()},
      {11, folder + "/Projects/Main"},
      {13, home + "/Templates"},
      {15, "FOLDER#1"},
      {16, home + "/Model"},
      {17, home + "/Scripts"},
      {12, ""},
      {0, ""},
      {18, ""},
      {-1, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ws->GetTamselName(c.kind), c.expected) << c.kind;
}

TEST_F(WorkspaceTest, OpenFailuresLeaveTheirReason) {
  std::string open = makeWorkspace("Open");
  ASSERT_TRUE(ws->OpenWorkSpace(open));
  // A marker that shows whether the next call touches the feedback: an empty folder name is
  // refused without a message.
  ws->Feedback = "before";
  std::string empty;
  EXPECT_FALSE(ws->OpenWorkSpace(empty));
  EXPECT_EQ(ws->Feedback, "before");
  std::string bare = (dir / "Bare").string();
  fs::create_directories(bare);
  EXPECT_FALSE(ws->OpenWorkSpace(bare));
  EXPECT_EQ(ws->Feedback, "Workspace repository does not exist.");
  EXPECT_EQ(ws->WorkspaceDir(), open); // the open workspace stays open
  EXPECT_EQ(ws->WorkspaceName(), "Open");

  // Now the repository file exists and the upgrade passes, so the refusal comes from the
  // repository's own Open.
  state.openResult = 1;
  std::string other = makeWorkspace("Other");
  EXPECT_FALSE(ws->OpenWorkSpace(other));
  EXPECT_EQ(ws->Feedback, "Repository initialization failed");
}

// Result 1 opens silently, 3 and 35 open and log the upgrade, and 2 refuses without a message.
// Other results, such as 4 and 0, refuse with an error text.
TEST_F(WorkspaceTest, UpgradeResultsDecideTheOpen) {
  std::string folder = makeWorkspace("Up");
  const struct {
    int32_t result;
    bool opened;
    const char* feedback;
    bool logged;
  } cases[] = {{1, true, "kept", false},
               {3, true, "kept", true},
               {35, true, "kept", true},
               {2, false, "kept", false},
               {4, false, "Error upgrading workspace", false},
               {0, false, "Error upgrading workspace", false}};
  for (const auto& c : cases) {
    upgradeResult = c.result;
    // Set anew each round, since an error text from one case would otherwise be taken for the
    // result of the next. The host's lines add up in the same way.
    ws->Feedback = "kept";
    host.lines.clear();
    EXPECT_EQ(ws->OpenWorkSpace(folder), c.opened) << c.result;
    EXPECT_EQ(ws->Feedback, c.feedback) << c.result;
    EXPECT_EQ(host.lines,
              c.logged ? std::vector<std::string>{"The workspace has been successfully upgraded"}
                       : std::vector<std::string>{})
        << c.result;
  }
}

// Covers both directions: the first open copies the template and its DTD into the folder, and a
// change made only in the document in memory reaches the file at close.
TEST_F(WorkspaceTest, WorkspaceOptionsComeFromTheTemplateAndAreSavedAtClose) {
  std::string folder = makeWorkspace("Opt");
  ASSERT_TRUE(ws->OpenWorkSpace(folder));
  EXPECT_TRUE(fs::exists(folder + "/Options.Workspace.xml"));
  EXPECT_TRUE(fs::exists(folder + "/KSOptions.dtd"));
  SetOption(ws->WorkspaceOptions->Dom(), "GTV/Slice", "Domain");
  ws->CloseWorkspace();
  EXPECT_FALSE(ws->WorkspaceOptions);
  EXPECT_EQ(ws->WorkspaceName(), "");

  // With the DTD gone, a second copy of the template would give itself away by bringing it back.
  fs::remove(folder + "/KSOptions.dtd");
  ASSERT_TRUE(ws->OpenWorkSpace(folder));
  EXPECT_FALSE(fs::exists(folder + "/KSOptions.dtd")); // present options: no new copy
  EXPECT_EQ(GetOption(ws->WorkspaceOptions->Dom(), "GTV/Slice"), "Domain");
}

// Opening merges the options with their template and closing saves them; neither step may alter a
// file that already matches the template.
TEST_F(WorkspaceTest, OptionsLoadedAndSavedUnchangedStayByteIdentical) {
  std::string folder = makeWorkspace("Same");
  ASSERT_TRUE(ws->OpenWorkSpace(folder));
  ws->CloseWorkspace();
  std::string home = std::getenv("KESTRION_HOME");
  EXPECT_EQ(readFile(folder + "/Options.Workspace.xml"),
            readFile(home + "/Templates/Options/Options.Workspace.xml"));
}

TEST_F(WorkspaceTest, ProjectsAreCreatedOnceAndMadeCurrent) {
  std::string folder = makeWorkspace("Proj");
  ASSERT_TRUE(ws->OpenWorkSpace(folder));
  std::string name = "Main";
  ASSERT_TRUE(ws->NewProject(name)) << ws->Feedback;
  EXPECT_EQ(ws->ProjectName(), "Main");
  EXPECT_EQ(ws->ProjectID(), "FOLDER#1");
  // The project's folder is stored relative to the workspace, with a forward slash, and not as a
  // full path.
  EXPECT_EQ(objects().find("Main")->values_["Source"], "Projects/Main");
  EXPECT_TRUE(fs::exists(folder + "/Projects/Main/Options.Project.xml"));
  EXPECT_TRUE(fs::exists(folder + "/Projects/Main/KSOptions.dtd"));

  // Names are matched without regard to case, but the project keeps the spelling it was created
  // with.
  std::string same = "MAIN";
  ws->ChangeProject(same);
  EXPECT_EQ(ws->ProjectName(), "Main");
  // Asking for an existing project counts as success and adds no second object.
  std::string again = "Main";
  EXPECT_TRUE(ws->NewProject(again));
  EXPECT_EQ(objects().objects.size(), 1u);

  // Names are limited to 50 characters. The argument is shortened in place, so the caller's
  // string, the project name and the folder on disk agree afterwards.
  std::string longName(60, 'p');
  ASSERT_TRUE(ws->NewProject(longName));
  EXPECT_EQ(longName, std::string(50, 'p'));
  EXPECT_EQ(ws->ProjectName(), longName);
  EXPECT_TRUE(fs::is_directory(folder + "/Projects/" + longName));
  // The limit counts characters, not bytes: 49 letters and one two-byte character are 50
  // characters in 51 bytes, so only "tail" is dropped.
  std::string accented = std::string(49, 'a') + "\xc3\xa9" + "tail"; // cut inside no character
  ASSERT_TRUE(ws->NewProject(accented));
  EXPECT_EQ(accented, std::string(49, 'a') + "\xc3\xa9");
}

TEST_F(WorkspaceTest, ProjectOptionsAreSavedWhenAnotherProjectBecomesCurrent) {
  std::string folder = makeWorkspace("Switch");
  ASSERT_TRUE(ws->OpenWorkSpace(folder));
  std::string a = "A", b = "B";
  ASSERT_TRUE(ws->NewProject(a));
  // Changed in memory only, so the mark can be in A's file later only if creating B saved A first.
  ws->ProjectOptions->Dom().document_element().append_child("CASE").append_attribute("ID") = "Mine";
  ASSERT_TRUE(ws->NewProject(b));
  EXPECT_NE(readFile(folder + "/Projects/A/Options.Project.xml").find("ID=\"Mine\""),
            std::string::npos);
  ws->CloseProject();
  EXPECT_EQ(ws->ProjectName(), "");
  EXPECT_EQ(ws->ProjectID(), "");
  EXPECT_FALSE(ws->ProjectOptions);
  ws->CloseProject(); // no project: nothing fails
}

TEST_F(WorkspaceTest, ProjectNamesThatCouldLeaveTheProjectsFolderAreRefused) {
  std::string folder = makeWorkspace("Bad");
  ASSERT_TRUE(ws->OpenWorkSpace(folder));
  for (std::string name : {"", "..", ".", "a/b", "../x", "x/../../y", "bad:name"}) {
    // NewProject takes its argument by reference and may change it, so a copy is passed and the
    // original is kept for the expected message.
    std::string n = name;
    EXPECT_FALSE(ws->NewProject(n)) << name;
    EXPECT_EQ(ws->Feedback, "Invalid project name '" + name + "'");
  }
  // A refused name is stopped before anything is stored: no repository object and not even the
  // Projects folder.
  EXPECT_TRUE(objects().objects.empty());
  EXPECT_FALSE(fs::exists(folder + "/Projects"));
  EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST_F(WorkspaceTest, FailedRepositoryCreationRemovesOnlyAFolderItMade) {
  std::string folder = makeWorkspace("Fail");
  ASSERT_TRUE(ws->OpenWorkSpace(folder));
  // The fake still creates the object and then refuses its first SetValue, so the failure comes in
  // the middle of creating the project.
  state.failCreate = true;
  std::string fresh = "Fresh";
  EXPECT_FALSE(ws->NewProject(fresh));
  // The text of the repository's error is appended to the workspace's own message.
  EXPECT_EQ(ws->Feedback, "Error creating a project in the repository. update refused");
  EXPECT_FALSE(fs::exists(folder + "/Projects/Fresh"));

  // A folder that was there keeps its files, and they are never overwritten.
  writeFile(folder + "/Projects/Kept/Options.Project.xml", "<KSOPTIONS/>");
  writeFile(folder + "/Projects/Kept/notes.txt", "mine");
  std::string kept = "Kept";
  EXPECT_FALSE(ws->NewProject(kept));
  EXPECT_EQ(readFile(folder + "/Projects/Kept/notes.txt"), "mine");
  EXPECT_EQ(readFile(folder + "/Projects/Kept/Options.Project.xml"), "<KSOPTIONS/>");
  // The missing DTD is supplied to the existing folder, and it stays there although the project
  // could not be created.
  EXPECT_TRUE(fs::exists(folder + "/Projects/Kept/KSOptions.dtd"));
  EXPECT_EQ(ws->ProjectName(), "");
}

TEST_F(WorkspaceTest, EndOfTheObjectClosesTheWorkspace) {
  std::string folder = makeWorkspace("End");
  ASSERT_TRUE(ws->OpenWorkSpace(folder));
  std::string project = "P";
  ASSERT_TRUE(ws->NewProject(project));
  // This change and the next one are left unsaved, so the files can hold them only if the object's
  // end writes them.
  SetOption(ws->WorkspaceOptions->Dom(), "GTV/Slice", "AtEnd");
  ws->UserOptions->Dom().document_element().append_child("CASE").append_attribute("ID") = "Seen";
  // Kept beyond the workspace's life on purpose, to be used again in the last check.
  DispatchPtr handle = ws->Handle();
  // Drops the calls made while opening, so that the list holds just what the end of the object
  // causes.
  state.calls.clear();
  ws.reset();
  EXPECT_EQ(state.calls, (std::vector<std::string>{"Close", "Workspace"}));
  // The call list does not tell reading Workspace from assigning it; the null pointer shows that
  // the repository is left without one.
  EXPECT_EQ(state.workspace, nullptr);
  pugi::xml_document saved;
  ASSERT_TRUE(platform::xml::loadFile(saved, folder + "/Options.Workspace.xml"));
  EXPECT_EQ(GetOption(saved, "GTV/Slice"), "AtEnd");
  EXPECT_NE(readFile(dir / "config/Kestrion/Options.User.xml").find("Seen"), std::string::npos);
  EXPECT_TRUE(fs::exists(folder + "/Projects/P/Options.Project.xml"));
  // A component that kept the handle finds no workspace, rather than a dangling one.
  EXPECT_THROW(getProperty(handle, "WorkspaceName"), KsError);
}

TEST_F(WorkspaceTest, ScriptsReachTheMembersByName) {
  std::string folder = makeWorkspace("Late");
  // Arguments are kept in named vectors where a by-reference parameter is to be inspected after
  // the call.
  std::vector<Variant> args{Variant(folder)};
  EXPECT_TRUE(ws->invoke("openworkspace", CallKind::Method, args).toBool());
  std::vector<Variant> name{Variant(std::string(55, 'n'))};
  EXPECT_TRUE(ws->invoke("NewProject", CallKind::Method, name).toBool());
  EXPECT_EQ(name[0].toText(), std::string(50, 'n')); // written back
  EXPECT_EQ(getProperty(ws, "ProjectName").toText(), std::string(50, 'n'));

  // Without an argument the translation uses the current ReturnCode, here 2; with an argument it
  // uses that value instead.
  letProperty(ws, "ReturnCode", Variant(int32_t(2)));
  EXPECT_EQ(callMethod(ws, "TranslateReturnCode").toText(), "errors");
  EXPECT_EQ(callMethod(ws, "TranslateReturnCode", {Variant(int32_t(-5))}).toText(), "skipped");
  // The second and third arguments are changed by the call. Folding -3 into a worst code of 1
  // leaves -3 there and sets the flag, so the worst code is not simply the highest number.
  std::vector<Variant> fold{Variant(int32_t(-3)), Variant(int32_t(1)), Variant(false)};
  ws->invoke("ComputeWorstRetCode", CallKind::Method, fold);
  EXPECT_EQ(fold[1].toInt32(), -3);
  EXPECT_TRUE(fold[2].toBool());
  letProperty(ws, "ToolData", Variant("tool"));
  EXPECT_EQ(getProperty(ws, "ToolData").toText(), "tool");
  EXPECT_FALSE(getProperty(ws, "CancelPressed").toBool());
  EXPECT_EQ(callMethod(ws, "GetTamselName", {Variant(int32_t(6))}).toText(), "Late");
  // Compares pointers: the script receives the repository's own object and no copy of it.
  EXPECT_EQ(getProperty(ws, "ProjectObject").toObject(), objects().objects.at(0));
  try {
    callMethod(ws, "NoSuchMember");
    FAIL();
  } catch (const KsError& e) {
    EXPECT_EQ(e.number(), err::NotSupported);
  }
}

TEST_F(WorkspaceTest, AppendLogWritesTheWorkspaceLogInTheRepository) {
  std::string folder = makeWorkspace("Logged");
  ASSERT_TRUE(ws->OpenWorkSpace(folder));
  // Spelled in lower case on purpose, next to "EndSeries" below: the method names are recognised
  // in either case.
  ws->AppendLog("startseries", "VerifyAll", 0, "", "");
  ws->AppendLog("Verify", "VerifyAll", 2, "CL#4", "two errors");
  // Ends the open series, storing the return code and the finishing time. The series keeps the
  // name it got at the start, although an empty one is passed here.
  ws->AppendLog("EndSeries", "", 2, "", "");
  ws->CloseWorkspace();
  platform::db::Database db(folder + "/Tamsel.mdb", platform::db::Database::Mode::ReadOnly);
  // The last column turns "has a finishing time" into 1 or 0, so the test does not depend on the
  // clock.
  auto series =
      db.prepare("SELECT Method, ReturnCode, Finished IS NOT NULL FROM WorkspaceLogSeries");
  ASSERT_TRUE(series.step());
  EXPECT_EQ(series.getText(0), "VerifyAll");
  EXPECT_EQ(series.getInt(1), 2);
  EXPECT_EQ(series.getInt(2), 1);
  auto entry = db.prepare("SELECT Series, ReturnCode, ObjectId, Message FROM WorkspaceLogEntry");
  ASSERT_TRUE(entry.step());
  EXPECT_EQ(entry.getInt(0), 1);
  EXPECT_EQ(entry.getInt(1), 2);
  EXPECT_EQ(entry.getText(2), "CL#4");
  EXPECT_EQ(entry.getText(3), "two errors");
  // Of the three calls only the middle one makes an entry; the start and the end are kept in the
  // series row.
  EXPECT_FALSE(entry.step());
}

TEST_F(WorkspaceTest, AFailingLogOpenLeavesFeedbackButOpens) {
  std::string folder = makeWorkspace("NoLog");
  fs::path db = folder + "/Tamsel.mdb";
  // The log stand-in cannot open a file that is not a database; the open goes on without it.
  ws.reset();
  ComponentRegistry::instance().registerFactory("Festrun3.KSLog", [] {
    struct RefusingLog : Dispatch {
      Variant invoke(std::string_view m, CallKind, std::span<Variant>) override {
        // False for OpenDB and true for every other member, so that opening the log is the one
        // thing that fails.
        return Variant(!equalsIgnoreCase(m, "OpenDB"));
      }
      std::string typeName() const override { return "KSLog"; }
    };
    return std::make_shared<RefusingLog>();
  });
  ws = create();
  // The registration covers just the create() above and is taken back before the open under test.
  ComponentRegistry::instance().unregisterFactory("Festrun3.KSLog");
  EXPECT_TRUE(ws->OpenWorkSpace(folder));
  EXPECT_EQ(ws->Feedback, "Error during Workspace Log opening");
}

TEST_F(WorkspaceTest, DaemonsStartWithTheFirstOpenAndEndWithTheObject) {
  std::vector<std::string> events;
  // Lists each member called on it. For Start it also reads the name from the workspace it is
  // given, which shows that the workspace is already usable when daemons start.
  struct Recorder : Dispatch {
    std::vector<std::string>& events;
    explicit Recorder(std::vector<std::string>& e) : events(e) {}
    Variant invoke(std::string_view m, CallKind, std::span<Variant> args) override {
      events.emplace_back(m);
      if (equalsIgnoreCase(m, "Start"))
        events.push_back(getProperty(args[0].toObject(), "WorkspaceName").toText());
      return {};
    }
    std::string typeName() const override { return "Daemon"; }
  };
  // The factory and the recorder hold a reference to the local list, so the workspace must end and
  // the factory be removed before the test returns.
  ComponentRegistry::instance().registerFactory(
      "WorkspaceTest.Daemon", [&events] { return std::make_shared<Recorder>(events); });
  // The entry goes into the loaded options in memory, before the first open, because that is when
  // the list's daemons are started. ActiveX names the registered component, and NAME is what
  // Daemon() looks up without regard to case.
  pugi::xml_node list = ws->GlobalOptions->Dom().select_node("//LIST[@ID='Daemons']").node();
  pugi::xml_node entry = list.append_child("CASE");
  entry.append_attribute("NAME") = "Watcher";
  pugi::xml_node text = entry.append_child("TEXT");
  text.append_attribute("NAME") = "ActiveX";
  text.append_attribute("VALUE") = "WorkspaceTest.Daemon";

  std::string first = makeWorkspace("First"), second = makeWorkspace("Second");
  ASSERT_TRUE(ws->OpenWorkSpace(first));
  ASSERT_TRUE(ws->OpenWorkSpace(second));
  // The second open adds no event: the running daemon is neither started again nor told of the
  // change.
  EXPECT_EQ(events, (std::vector<std::string>{"Start", "First"}));
  EXPECT_NE(ws->Daemon("WATCHER"), nullptr);
  ws.reset();
  EXPECT_EQ(events, (std::vector<std::string>{"Start", "First", "DeInit"}));
  ComponentRegistry::instance().unregisterFactory("WorkspaceTest.Daemon");
}

TEST_F(WorkspaceTest, AnOlderOptionsFileGetsNewTemplateEntriesAndKeepsItsValues) {
  std::string folder = makeWorkspace("Older");
  // An options file holding one value and lacking the Reports list that the template has. Opening
  // must add the list without resetting Slice to the template's value.
  writeFile(folder + "/Options.Workspace.xml", "<?xml version=\"1.0\"?>\n<KSOPTIONS>\n"
                                               "\t<CASE ID=\"GTV\">\n"
                                               "\t\t<TEXT NAME=\"Slice\" VALUE=\"Mine\" />\n"
                                               "\t</CASE>\n</KSOPTIONS>\n");
  ASSERT_TRUE(ws->OpenWorkSpace(folder));
  EXPECT_EQ(GetOption(ws->WorkspaceOptions->Dom(), "GTV/Slice"), "Mine");
  EXPECT_TRUE(ws->WorkspaceOptions->Dom().select_node("//*[@ID='GTV']//LIST[@NAME='Reports']"));
  EXPECT_EQ(ws->WorkspaceOptions->TemplatePath(),
            fs::path(ws->GetTamselName(13)) / "Options/Options.Workspace.xml");
}
