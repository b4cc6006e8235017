// The source registrar against a real repository: type by extension, the option bits, the
// workspace copy and its recorded paths, removal, and the handler announcement.
#include "suite/components/registrar/SourceRegistrar.h"

#include "suite/repository/RepositoryCreator.h"
#include "suite/repository/RepositoryDatabase.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace suite::components;
using namespace platform::automation;
namespace fs = std::filesystem;

namespace {

// The temporary stream closes at the end of its statement, so the bytes are on disk when this
// returns. Binary mode keeps line ends and lengths as given, which the byte-for-byte comparisons
// with `readFile` rely on.
void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, so a missing copy shows up as a content
// mismatch against non-empty text.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the registrar asks of the workspace object.
class FakeWorkspace : public Dispatch {
public:
  explicit FakeWorkspace(fs::path dir) : dir_(std::move(dir)) {
    fs::create_directories(dir_);
    suite::repository::createRepository(dir_, suite::repository::defaultModelFile());
    // This check is non-fatal, so construction carries on after a failed open and the recorded
    // error text explains the failures that follow.
    EXPECT_EQ(database_->open(dir_ / "Tamsel.mdb", "Tamsel NT"), 0) << database_->lastError();
    // `CreateObject` takes the name first and the type second, while `ObjectExists` takes the type
    // first. Swapping them would ask about a different object. The folder's Id becomes the project
    // that registered files must belong to.
    DispatchPtr folder =
        callMethod(repository(), "CreateObject", {Variant("Main"), Variant("FOLDER")}).toObject();
    project = getProperty(folder, "Id").toText();
  }
  // Member names match without regard to case, and the call kind and arguments are ignored. A
  // request for a member not listed here raises, so a new dependency of the registrar on its
  // workspace fails the test instead of passing silently.
  Variant invoke(std::string_view member, CallKind, std::span<Variant>) override {
    if (equalsIgnoreCase(member, "Repository"))
      return Variant(repository());
    if (equalsIgnoreCase(member, "WorkspaceDir"))
      return Variant(dir_.string());
    if (equalsIgnoreCase(member, "ProjectID"))
      return Variant(project);
    raiseNotSupported("FakeWorkspace", member);
  }
  std::string typeName() const override { return "KSWorkSpace"; }
  DispatchPtr repository() { return database_->repository(); }
  std::string project;

private:
  fs::path dir_;
  // The default initializer runs before the constructor body, which needs the database object in
  // place for `open` and `repository()`.
  std::shared_ptr<suite::repository::RepositoryDatabase> database_ =
      std::make_shared<suite::repository::RepositoryDatabase>();
};

// Each test gets its own directory, repository and registrar. The process id and test name in the
// path keep parallel runs apart, and the workspace is handed to the registrar before a test body
// can call `Register`.
struct Registrar : ::testing::Test {
  fs::path dir, src;
  std::shared_ptr<FakeWorkspace> ws;
  SourceRegistrar registrar;
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() /
          (std::string("kestrion-registrar-") + std::to_string(::getpid()) + "-" + info->name());
    // Clears what an aborted run with the same process id may have left, since stale copies would
    // distort the existence checks.
    fs::remove_all(dir);
    src = dir / "src";
    ws = std::make_shared<FakeWorkspace>(dir / "ws");
    registrar.SetWorkspace(ws);
  }
  void TearDown() override {
    // The fixture gives up its own reference before deleting the directory that holds the database
    // file.
    ws.reset();
    fs::remove_all(dir);
  }
  std::string value(const DispatchPtr& object, const char* attribute) {
    return callMethod(object, "Value", {Variant(attribute)}).toText();
  }
};

// The suffix is taken from the last path component and compared without case, so the dot in
// `dir.v1` is ignored. A name that is only a suffix, `.cbl`, has no type. `Message` must be empty
// exactly when a type was found.
TEST_F(Registrar, EntityTypeComesFromTheFileExtension) {
  struct Case {
    std::string path, type;
  } cases[] = {{"/any/PAY.CBL", "COBOL"}, {"x.clle", "CL"},  {"dir.v1/ORD.SqlRpgLe", "RPG"},
               {"/any/README", ""},       {"notes.txt", ""}, {".cbl", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(registrar.EntityTypeOf(c.path), c.type) << c.path;
    EXPECT_EQ(registrar.Message().empty(), !c.type.empty()) << c.path;
  }
}

TEST_F(Registrar, RegistersCopiesAndRecordsTheFileOnce) {
  writeFile(src / "PAY.clp", "PGM\nENDPGM\n");
  // An empty type makes the registrar derive it from the extension, here `CL`. The copy is
  // recorded relative to the workspace folder with forward slashes, the original as an absolute
  // path.
  DispatchPtr object = registrar.Register((src / "PAY.clp").string(), "", 3);
  ASSERT_TRUE(object);
  EXPECT_EQ(registrar.Message(), "");
  EXPECT_EQ(getProperty(getProperty(object, "EntityType").toObject(), "Name").toText(), "CL");
  EXPECT_EQ(value(object, "Source"), "Sources/CL/PAY.clp");
  EXPECT_EQ(value(object, "OriginalSource"), fs::absolute(src / "PAY.clp").string());
  EXPECT_EQ(readFile(dir / "ws/Sources/CL/PAY.clp"), "PGM\nENDPGM\n");
  EXPECT_TRUE(
      callMethod(object, "HasRelation", {Variant(ws->project), Variant("BelongsTo")}).toBool());

  // A second registration registers nothing; it is reported unless the caller completes.
  EXPECT_FALSE(registrar.Register((src / "PAY.clp").string(), "CL", 3));
  EXPECT_EQ(registrar.Message(), "CL 'PAY.clp' is already registered");
  // 7 is 3 with the bit of value 4 added. The duplicate still returns null, but the message stays
  // empty, so callers must read `Message` to tell a refusal from a silent skip.
  EXPECT_FALSE(registrar.Register((src / "PAY.clp").string(), "CL", 7));
  EXPECT_EQ(registrar.Message(), "");
}

// Covers both ends of a group. After the rollback the same two names register again, which shows
// that nothing of the dropped objects blocks a later attempt.
TEST_F(Registrar, AGroupIsCommittedWholeOrDroppedWithItsCopies) {
  writeFile(src / "A.clp", "PGM\nENDPGM\n");
  writeFile(src / "B.clp", std::string(200000, 'x')); // more than one copy call's buffer
  // Puts a file where B's copy will land, so the rollback meets both cases: A's copy is new and
  // must vanish, B's replaces an existing file and must remain.
  writeFile(dir / "ws/Sources/CL/B.clp", "an earlier copy");
  auto exists = [&](const char* name) {
    return callMethod(ws->repository(), "ObjectExists", {Variant("CL"), Variant(name)}).toBool();
  };
  // Dropped: neither object stays, the new copy goes, a copy it replaced stays as it was put.
  registrar.BeginGroup();
  ASSERT_TRUE(registrar.Register((src / "A.clp").string(), "CL", 3));
  ASSERT_TRUE(registrar.Register((src / "B.clp").string(), "CL", 3));
  // A refusal inside the group leaves the group's other registrations alone.
  EXPECT_FALSE(registrar.Register((src / "A.clp").string(), "CL", 3));
  EXPECT_EQ(registrar.Message(), "CL 'A.clp' is already registered");
  registrar.RollbackGroup();
  EXPECT_FALSE(exists("A.clp"));
  EXPECT_FALSE(exists("B.clp"));
  EXPECT_FALSE(fs::exists(dir / "ws/Sources/CL/A.clp"));
  EXPECT_TRUE(fs::exists(dir / "ws/Sources/CL/B.clp"));

  // Committed: both objects, both copies whole.
  registrar.BeginGroup();
  ASSERT_TRUE(registrar.Register((src / "A.clp").string(), "CL", 3));
  ASSERT_TRUE(registrar.Register((src / "B.clp").string(), "CL", 3));
  // The commit returns one entry for each successful registration in the group, and the group is
  // closed afterwards.
  EXPECT_EQ(registrar.CommitGroup().size(), 2u);
  EXPECT_FALSE(registrar.inGroup());
  EXPECT_TRUE(exists("A.clp"));
  EXPECT_TRUE(exists("B.clp"));
  EXPECT_EQ(readFile(dir / "ws/Sources/CL/B.clp"), std::string(200000, 'x'));
}

// Files are copied in the background and changed before they are registered. The expected results
// are the same however far the copier got, so the short sleep only makes it likelier that early
// copies exist to be rejected or reused.
TEST_F(Registrar, CopiesMadeAheadAreTakenOnlyWhileTheirFilesAreUnchanged) {
  // A FIFO that becomes a file, a file rewritten, one unchanged, one missing, one registered.
  fs::create_directories(src);
  // An ordinary open for reading on a FIFO without a writer blocks, so a copier that opened it
  // that way would hang on the very first name.
  ASSERT_EQ(::mkfifo((src / "A.clp").c_str(), 0600), 0);
  writeFile(src / "B.clp", "PGM\nENDPGM\n");
  writeFile(src / "C.clp", "PGM /* C */\nENDPGM\n");
  writeFile(src / "E.clp", "PGM\n");
  // E is registered before the copying starts, so its later attempt is a duplicate and its earlier
  // copy has to survive.
  ASSERT_TRUE(registrar.Register((src / "E.clp").string(), "CL", 3));
  auto names = std::make_shared<const std::vector<std::string>>(
      std::vector<std::string>{"A.clp", "B.clp", "C.clp", "D.clp", "E.clp"});
  registrar.CopyAhead(src.string(), names, "CL");
  std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the copier is likely done
  fs::remove(src / "A.clp");
  writeFile(src / "A.clp", "PGM /* A */\nENDPGM\n");
  // The text grows from 11 to 27 bytes, so a copy of the old content differs in length as well as
  // in bytes.
  writeFile(src / "B.clp", "PGM /* rewritten */\nENDPGM\n");
  registrar.BeginGroup();
  std::vector<std::string> messages;
  for (size_t i = 0; i < names->size(); ++i) {
    // Called with the index of the file about to be registered, in the order of the list given to
    // `CopyAhead`.
    registrar.CopiedUpTo(i);
    registrar.Register((src / (*names)[i]).string(), "CL", 3);
    messages.push_back(registrar.Message());
  }
  // A, B and C succeed, D is missing and E is a duplicate, which leaves three entries.
  EXPECT_EQ(registrar.CommitGroup().size(), 3u);
  registrar.DropTemporaryFolder();
  EXPECT_EQ(messages, (std::vector<std::string>{"", "", "", "File '" + (src / "D.clp").string() +
                                                                 "' does not exist",
                                                "CL 'E.clp' is already registered"}));
  // Comparing with the current source files proves that A and B carry their second content, not
  // what was there when the copying began.
  for (const char* name : {"A.clp", "B.clp", "C.clp", "E.clp"})
    EXPECT_EQ(readFile(dir / "ws/Sources/CL" / name), readFile(src / name)) << name;
  // Nothing else: a copy made ahead and not taken leaves no file.
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir / "ws/Sources/CL"))
    files += entry.is_regular_file();
  // The three new copies plus E's make four. The temporary folder was dropped before this count.
  EXPECT_EQ(files, 4u);
}

// Each case returns null with its reason in `Message`. A directory is reported like a missing
// file, and `*` asks for the type by extension just as an empty type does. With options 6 no
// object is created, so the orphan is refused and nothing is copied.
TEST_F(Registrar, RefusalsLeaveTheReasonAndNoObject) {
  writeFile(src / "notes.txt", "x");
  writeFile(src / "ORPHAN.cbl", "x");
  struct Case {
    std::string path, type;
    int32_t options;
    std::string message;
  } cases[] = {
      {(src / "missing.clp").string(), "", 3,
       "File '" + (src / "missing.clp").string() + "' does not exist"},
      {src.string(), "CL", 3, "File '" + src.string() + "' does not exist"},
      {(src / "notes.txt").string(), "*", 3, "No entity type registers files like 'notes.txt'"},
      {(src / "ORPHAN.cbl").string(), "COBOL", 6,
       "There is no COBOL object without a source for 'ORPHAN.cbl'"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(registrar.Register(c.path, c.type, c.options)) << c.path;
    EXPECT_EQ(registrar.Message(), c.message);
  }
  EXPECT_FALSE(
      callMethod(ws->repository(), "ObjectExists", {Variant("COBOL"), Variant("ORPHAN.cbl")})
          .toBool());
  EXPECT_FALSE(fs::exists(dir / "ws/Sources/COBOL/ORPHAN.cbl"));
  // A type name the repository does not know throws, unlike the refusals above, which return null.
  EXPECT_THROW(registrar.Register((src / "notes.txt").string(), "NOSUCH", 3), KsError);
}

// With options 6 the file `PAYROLL.cbl` is matched to the existing object `PAYROLL` by its name
// without the extension. The object keeps its name and gains the source path, and no second object
// named after the file appears.
TEST_F(Registrar, CompletingAttachesTheFileToTheObjectWithoutSource) {
  callMethod(ws->repository(), "CreateObject", {Variant("PAYROLL"), Variant("COBOL")});
  writeFile(src / "PAYROLL.cbl", "IDENTIFICATION DIVISION.\n");
  DispatchPtr object = registrar.Register((src / "PAYROLL.cbl").string(), "COBOL", 6);
  ASSERT_TRUE(object) << registrar.Message();
  EXPECT_EQ(getProperty(object, "Name").toText(), "PAYROLL");
  EXPECT_EQ(value(object, "Source"), "Sources/COBOL/PAYROLL.cbl");
  EXPECT_FALSE(
      callMethod(ws->repository(), "ObjectExists", {Variant("COBOL"), Variant("PAYROLL.cbl")})
          .toBool());
}

// Removal deletes the object and its workspace copy but not the original. Registering the same
// file again afterwards works.
TEST_F(Registrar, RemoveDeletesTheObjectAndItsWorkspaceCopyOnly) {
  writeFile(src / "A.rpg", "C\n");
  DispatchPtr object = registrar.Register((src / "A.rpg").string(), "", 3);
  ASSERT_TRUE(object);
  registrar.Remove(object);
  EXPECT_FALSE(
      callMethod(ws->repository(), "ObjectExists", {Variant("RPG"), Variant("A.rpg")}).toBool());
  EXPECT_FALSE(fs::exists(dir / "ws/Sources/RPG/A.rpg"));
  EXPECT_TRUE(fs::exists(src / "A.rpg"));

  // A Source pointing out of the workspace: the object goes, the file it names stays.
  DispatchPtr other = registrar.Register((src / "A.rpg").string(), "", 3);
  callMethod(other, "BeginUpdate");
  // Resolved from the `ws` folder, `../src/A.rpg` is the original file itself, so a removal that
  // followed the path unchecked would delete the user's source.
  callMethod(other, "SetValue", {Variant("Source"), Variant("../src/A.rpg")});
  callMethod(other, "Update");
  registrar.Remove(other);
  EXPECT_TRUE(fs::exists(src / "A.rpg"));
}

// `Sources/../../x` goes down one level and up two, so it escapes. `Sources/..` resolves to the
// workspace folder itself and is refused too, as are empty and absolute paths.
TEST(WorkspaceCopyPath, StaysInsideTheWorkspaceFolder) {
  EXPECT_EQ(WorkspaceCopyPath("/ws", "Sources/CL/A.clp"), "/ws/Sources/CL/A.clp");
  for (const char* bad : {"", "/etc/passwd", "../x", "Sources/../../x", "Sources/.."})
    EXPECT_THROW(WorkspaceCopyPath("/ws", bad), KsError) << bad;
}

// A handler that records what it is told.
struct RecordingHandler : Dispatch {
  // Not owned: the factory points it at the test's vector, which must outlive the handler.
  std::vector<std::string>* calls;
  Variant invoke(std::string_view member, CallKind, std::span<Variant> args) override {
    // The call is recorded before the throw below, so a failing call still counts. The announced
    // object is the second argument.
    calls->push_back(std::string(member) + ":" + getProperty(args[1].toObject(), "Name").toText());
    if (calls->size() > 1)
      throw KsError(5, "Handler", "handler failed");
    return {};
  }
  std::string typeName() const override { return "Handler"; }
};

// Plays both the object and its entity type by returning itself for `EntityType`.
// `shared_from_this` requires that a shared pointer already owns it, so create it with
// `make_shared`.
struct FakeObject : Dispatch {
  std::string progId;
  Variant invoke(std::string_view member, CallKind, std::span<Variant>) override {
    if (equalsIgnoreCase(member, "Name"))
      return Variant("OBJ");
    if (equalsIgnoreCase(member, "HandlerProgID"))
      return Variant(progId);
    if (equalsIgnoreCase(member, "EntityType"))
      return Variant(shared_from_this());
    raiseNotSupported("FakeObject", member);
  }
  std::string typeName() const override { return "RepositoryObject"; }
};

TEST(AnnounceToHandler, CallsTheTypesHandlerAndIgnoresItsErrors) {
  std::vector<std::string> calls;
  ComponentRegistry::instance().registerFactory("Test.RegistrarHandler", [&] {
    auto h = std::make_shared<RecordingHandler>();
    h->calls = &calls;
    return h;
  });
  auto object = std::make_shared<FakeObject>();
  // The first handler call succeeds, the empty and unknown ids reach no handler, and the last call
  // records itself and throws. That gives two entries and no exception escaping.
  for (const char* progId :
       {"Test.RegistrarHandler", "", "No.Such.Component", "Test.RegistrarHandler"}) {
    object->progId = progId;
    EXPECT_NO_THROW(AnnounceToHandler(nullptr, object)) << progId;
  }
  // The registry is a process-wide singleton and the factory captures a local vector by reference,
  // so leaving it registered would keep a dangling reference.
  ComponentRegistry::instance().unregisterFactory("Test.RegistrarHandler");
  EXPECT_EQ(calls, (std::vector<std::string>{"OnObjectRegister:OBJ", "OnObjectRegister:OBJ"}));
}

} // namespace
