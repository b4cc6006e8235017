// The exporter against real repositories: the ERD bytes (golden file), the relation closure, list
// files, argument errors and exit codes, refused names and text, and the notification program.
#include "ostrel/Exporter.h"

#include "suite/repository/RepositoryCreator.h"
#include "suite/repository/RepositoryDatabase.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Runs the exporter against repositories built in temporary folders and compares files, printed
// text, notifications and exit codes. The fixture creates a fresh workspace and destination per
// test, fills the repository through its own connection and calls Main in this process with a
// captured output stream. The OstrelProgram tests start the built program instead, since
// environment, inherited descriptors and the real notifier show only there. In both cases the
// files are read back from disk after the run.
extern char** environ;

namespace ostrel {
namespace {

namespace pa = platform::automation;
namespace fs = std::filesystem;
using pa::Variant;
using suite::repository::RepositoryObject;

// Binary mode keeps the bytes as they are for exact comparison. A file that cannot be opened reads
// as "".
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Holds one repository connection, which tests use to build data and which run gives up while the
// exporter works. The output and notified members collect what a failing run reports.
class OstrelExport : public ::testing::Test {
protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Process id and test name together keep test processes that run side by side out of each
    // other's folders. Leftovers of an earlier run with the same id are removed first.
    root = fs::temp_directory_path() / ("ostrel-" + std::to_string(getpid()) + "-" + info->name());
    fs::remove_all(root);
    ws = root / "Main";
    dest = root / "out";
    fs::create_directories(ws);
    fs::create_directories(dest);
    suite::repository::createRepository(ws, suite::repository::defaultModelFile());
    ASSERT_EQ(db.open(ws / "Tamsel.mdb", "test"), 0);
    // A fixed identity keeps the user, machine and build of the test run out of the compared
    // bytes.
    env.identity = {"Ostrel 7.4.1500", "tester", "HOST", "7.4.00.1500"};
    output = std::tmpfile();
    env.out = output;
    // With a callback set, the exporter does not start the notification program, and the messages
    // can be compared.
    env.notify = [this](const std::string& text) { notified.push_back(text); };
  }
  void TearDown() override {
    // The database is closed before its folder is removed. The capture file comes from tmpfile and
    // disappears when it is closed.
    db.close();
    std::fclose(output);
    fs::remove_all(root);
  }

  // Creates an object and stores its values in a single update. The type comes first here, while
  // createObject takes the name first.
  std::shared_ptr<RepositoryObject> make(const char* type, const char* name,
                                         std::vector<std::pair<const char*, Variant>> values = {}) {
    auto obj = db.repository()->createObject(name, type);
    obj->beginUpdate();
    for (auto& [k, v] : values)
      obj->setValue(k, v);
    obj->update();
    return obj;
  }

  // Calls Main with the fixture's connection closed and opens it again afterwards, so a test can
  // run several exports and go on using db.
  int run(std::vector<std::string> args) {
    db.close(); // the exporter opens the repository itself
    int code = Main(args, env);
    db.open(ws / "Tamsel.mdb", "test");
    return code;
  }

  std::string printed() {
    // The stream is both written and read, and C requires a flush or a reposition between the two.
    // Reading starts at the beginning, so the text of all runs since the stream was last emptied
    // is returned.
    std::fflush(output);
    std::rewind(output);
    std::string text;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, output)) > 0)
      text.append(buf, n);
    return text;
  }

  std::vector<std::string> files() {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dest))
      out.push_back(e.path().filename());
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path root, ws, dest;
  suite::repository::RepositoryDatabase db;
  RunEnvironment env;
  std::FILE* output = nullptr;
  std::vector<std::string> notified;
};

// Compares a whole export byte for byte, so any change to the objects, values or relations below
// needs a matching golden file.
TEST_F(OstrelExport, WholeRepositoryMatchesTheGoldenFile) {
  auto main = make("FOLDER", "Main", {{"Source", Variant("Projects/Main")}});
  // Zero and empty text stand beside ordinary values here, so the golden file also settles how
  // those two are written.
  auto cbl = make("COBOL", "PAYROLL.cbl",
                  {{"Source", Variant("Sources/COBOL/PAYROLL.cbl")},
                   {"OriginalSource", Variant("/src/PAYROLL.cbl")},
                   {"ParseStatus", Variant(int32_t(1))},
                   {"Lines", Variant(int32_t(0))},
                   {"Tessagram", Variant("")}});
  // The Tessagram value carries markup characters, a quote and a tab, which the writer has to
  // escape inside an attribute.
  auto payroll = make("PROGRAM", "PAYROLL",
                      {{"Language", Variant("COBOL")},
                       {"Sid", Variant(cbl->idText())},
                       {"ParseStatus", Variant(int32_t(0))},
                       {"Tessagram", Variant("a<&>\"b\tc")}});
  auto tax = make("PROGRAM", "TAX", {{"ParseStatus", Variant(int32_t(2))}});
  make("TABLE", "T1");
  // The six parts of the date all differ, so exchanging two of them would change the written text.
  auto rule = make("RULE", "R1",
                   {{"Validated", Variant::date(pa::makeDate(2024, 5, 6, 7, 8, 9))},
                    {"Description", Variant("")}});
  auto doc = make("DOCUMENT", "D1");
  cbl->addRelation("BelongsTo", main->idText());
  cbl->addRelation("Produces", payroll->idText());
  payroll->addRelation("BelongsTo", main->idText());
  tax->addRelation("Calls", payroll->idText());
  tax->addRelation("RefersTo", db.repository()->findObject("TABLE", "T1")->idText());
  rule->addRelation("IsDocumentedBy", doc->idText());

  // The trailing slash must not reach the file name: the result is still Main.erd.
  ASSERT_EQ(run({ws.string() + "/", dest.string()}), 0) << printed();
  EXPECT_EQ(files(), std::vector<std::string>{"Main.erd"});
  std::string golden = readFile(fs::path(OSTREL_GOLDEN_DIR) / "Main.erd");
  EXPECT_EQ(readFile(dest / "Main.erd"), golden);
  EXPECT_EQ(printed(), "");
  EXPECT_TRUE(notified.empty());
}

TEST_F(OstrelExport, DotFolderIsNamedByTheFolderItStandsFor) {
  make("TABLE", "T1");
  auto cwd = fs::current_path();
  // The current folder belongs to the whole process, so it is restored before the checks and
  // before TearDown removes the folder.
  fs::current_path(ws);
  int code = run({".", dest.string()});
  // Both spellings lead to the folder Main, so the second run replaces the first run's file and
  // one name remains.
  int parent = run({"../Main/./", dest.string()});
  fs::current_path(cwd);
  EXPECT_EQ(code, 0) << printed();
  EXPECT_EQ(parent, 0) << printed();
  EXPECT_EQ(files(), std::vector<std::string>{"Main.erd"});
}

TEST_F(OstrelExport, TemporaryFileIsMadeNewBesideTheOutput) {
  make("TABLE", "T1");
  // A link planted where a guessable temporary name would be is neither followed nor removed.
  fs::path victim = root / "victim.txt";
  // The unnamed stream closes at the end of the statement, so the text is on disk before the
  // export starts.
  std::ofstream(victim) << "keep";
  // Main runs in this process, so this id is the very one a name built from the exporter's process
  // id would carry.
  fs::create_symlink(victim, dest / ("Main.erd.part-" + std::to_string(getpid())));
  ASSERT_EQ(run({ws.string(), dest.string()}), 0) << printed();
  EXPECT_EQ(readFile(victim), "keep");
  EXPECT_TRUE(fs::is_symlink(dest / ("Main.erd.part-" + std::to_string(getpid()))));
  EXPECT_TRUE(fs::exists(dest / "Main.erd"));
  EXPECT_EQ(files().size(), 2u); // the output and the planted link; no temporary file is left
  auto perms = fs::status(dest / "Main.erd").permissions();
  EXPECT_NE(perms & fs::perms::owner_read, fs::perms::none);
  EXPECT_NE(perms & fs::perms::group_read, fs::perms::none); // not the 0600 of a temporary file
}

TEST_F(OstrelExport, EmptyRepositoryAndUnsetComputer) {
  // Must be set before run, because the exporter hands the identity to its writer when it opens
  // the repository.
  env.identity.computer = "";
  ASSERT_EQ(run({ws.string(), dest.string()}), 0);
  // A whole export sets no source, so the Repository element has no attributes. An unset computer
  // still gives an empty Computer attribute.
  EXPECT_EQ(
      readFile(dest / "Main.erd"),
      "<?xml version=\"1.0\"?><ERD Creator=\"Ostrel 7.4.1500\" Notes=\"Created by tester on \">"
      "<Repository><Objects/></Repository><Interface ReturnCode=\"0\"/>"
      "<Statistics Build=\"7.4.00.1500\" Computer=\"\"/></ERD>");
}

// A and B call each other, which would never end if an id could enter the work list twice. A adds
// B, B adds only C, and the object without relations stays out.
TEST_F(OstrelExport, ClosureIsBreadthFirstAndWritesEachObjectOnce) {
  auto a = make("PROGRAM", "A"), b = make("PROGRAM", "B"), c = make("PROGRAM", "C");
  make("PROGRAM", "Unreached");
  a->addRelation("Calls", b->idText());
  b->addRelation("Calls", a->idText());
  b->addRelation("Calls", c->idText());
  c->addRelation("IsCalledBy", b->idText()); // the same relation from its other side: no change
  ASSERT_EQ(run({ws.string(), dest.string(), "PROGRAM#A"}), 0) << printed();
  EXPECT_EQ(files(), std::vector<std::string>{"A.erd"});
  pugi::xml_document xml;
  ASSERT_TRUE(xml.load_file((dest / "A.erd").c_str()));
  auto repository = xml.select_node("/ERD/Repository").node();
  EXPECT_EQ(std::string(repository.attribute("SourceId").value()), a->idText());
  EXPECT_EQ(std::string(repository.attribute("SourceName").value()), "A");
  std::vector<std::string> written;
  for (auto o : repository.child("Objects").children())
    written.push_back(o.attribute("Name").value());
  // Document order is work list order: the start object, then what it reaches, then what that
  // reaches.
  EXPECT_EQ(written, (std::vector<std::string>{"A", "B", "C"}));
  auto bElement = repository.child("Objects").find_child_by_attribute("Name", "B");
  std::vector<std::string> calls;
  for (auto r : bElement.children("Calls"))
    calls.push_back(r.attribute("Name").value());
  // B still names A as a partner although A's element is already written: the work list keeps
  // objects from repeating, not relations.
  EXPECT_EQ(calls, (std::vector<std::string>{"A", "C"}));
}

TEST_F(OstrelExport, ListFileStopsAtTheFirstFailingLine) {
  make("PROGRAM", "A");
  make("PROGRAM", "C");
  // CR LF endings must be stripped, or the carriage return would become part of the object's name.
  std::ofstream(root / "list.txt") << "PROGRAM#A\r\nPROGRAM#Missing\r\nPROGRAM#C\r\n";
  EXPECT_EQ(run({ws.string(), dest.string(), "@" + (root / "list.txt").string()}), 5);
  // A was saved before the second line failed and stays; C after it is not reached.
  EXPECT_EQ(files(), std::vector<std::string>{"A.erd"});
  EXPECT_EQ(printed(), "Object PROGRAM 'Missing' does not exist\n");
  EXPECT_EQ(notified, std::vector<std::string>{"Object PROGRAM 'Missing' does not exist"});

  // CR LF lines and a final line break: both objects are exported.
  std::ofstream(root / "two.txt") << "PROGRAM#A\r\nPROGRAM#C\r\n";
  EXPECT_EQ(run({ws.string(), dest.string(), "@" + (root / "two.txt").string()}), 0);
  EXPECT_EQ(files(), (std::vector<std::string>{"A.erd", "C.erd"}));
}

TEST_F(OstrelExport, ArgumentErrorsAndTheirExitCodes) {
  fs::create_directories(root / "broken");
  // A regular file of this name passes the workspace check, so the failure comes from opening it
  // and gives code 4 instead of 3.
  std::ofstream(root / "broken" / "Tamsel.mdb") << "not a database";
  std::string w = ws.string(), d = dest.string();
  // One command line with its exit code and the single line expected both in the output and in the
  // notification. The rows with two wrong folders and with "/?" plus an argument pin down the
  // order of the checks.
  struct Row {
    std::vector<std::string> args;
    int code;
    std::string line;
  } rows[] = {
      {{}, 1, "Not enough parameters"},
      {{w}, 1, "Not enough parameters"},
      {{w, "/nowhere"}, 2, "Destination directory '/nowhere' does not exist."},
      {{"/nows", "/nowhere"}, 2, "Destination directory '/nowhere' does not exist."},
      {{"/?", "x"}, 2, "Destination directory 'x' does not exist."},
      {{"/nows", d}, 3, "Workspace '/nows' does not exist."},
      {{(root / "broken").string(), d},
       4,
       "Repository initialization failed: " + (root / "broken" / "Tamsel.mdb").string() +
           ": file is not a database"},
      {{w, d, "PROGRAM"}, 5, "Object 'PROGRAM' is not given as <type>#<name>"},
      {{w, d, "NOTYPE#x"}, 5, "Unknown entity type 'NOTYPE'"},
      {{w, d, "PROGRAM#../x"}, 5, "'../x' cannot be used as a file name"},
      {{w, d, "PROGRAM#a/b"}, 5, "'a/b' cannot be used as a file name"},
      {{w, d, "@" + (root / "nolist").string()},
       5,
       "Cannot read the list file '" + (root / "nolist").string() + "'"},
  };
  for (const auto& row : rows) {
    // Reopening with "w+" empties the capture stream while the pointer stays the same, so printed
    // returns the text of this row alone.
    std::freopen(nullptr, "w+", output);
    notified.clear();
    EXPECT_EQ(run(row.args), row.code) << row.line;
    EXPECT_EQ(printed(), row.line + "\n");
    EXPECT_EQ(notified, std::vector<std::string>{row.line});
  }
  EXPECT_TRUE(files().empty());
  // From dest, "../x" would have led to x.erd in the folder above, which files() does not list.
  EXPECT_FALSE(fs::exists(root / "x.erd"));

  std::freopen(nullptr, "w+", output);
  EXPECT_EQ(run({"/?"}), 0);
  EXPECT_EQ(printed(), "            Save ZVP repository to erd-file.\n\n"
                       "Command line: Ostrel WorkspaceDir DestinationDir [Object | @ListFile]\n");
}

TEST_F(OstrelExport, TextThatXmlCannotHoldIsRefusedAndNothingIsWritten) {
  // A hex escape takes every hex digit that follows. It ends here because "t" is none; a text
  // beginning with a to f would be swallowed into the number.
  make("PROGRAM", "P", {{"Language", Variant("bad\x01text")}});
  EXPECT_EQ(run({ws.string(), dest.string()}), 5);
  EXPECT_NE(printed().find("XML cannot hold"), std::string::npos);
  // Lists every entry of the folder, so a temporary file left behind would fail here too.
  EXPECT_TRUE(files().empty());
}

TEST(OstrelExitCodes, MapTheErrorNumbers) {
  EXPECT_EQ(exitCodeFor(0), 0);
  EXPECT_EQ(exitCodeFor(2), 2);
  EXPECT_EQ(exitCodeFor(pa::err::RepositoryInit), 4);
  EXPECT_EQ(exitCodeFor(pa::err::StopRequest), 5);
  // A number with no code of its own falls to 5, as the stop request above does.
  EXPECT_EQ(exitCodeFor(438), 5);
  // The first, second and fourth numbers remain: 8, 2 and 2720.
  EXPECT_EQ(AppVersionText("8.2.00.2720.1"), "8.2.2720");
  EXPECT_EQ(AppVersionText("7.4.00.1500.1"), "7.4.1500");
}

// Runs the program with KESTRION_HOME set; returns the exit code and what it printed.
int runProgram(const std::vector<std::string>& args, const fs::path& home, const fs::path& out) {
  // The first entry is the program's own path, as argv[0]. The pointer vectors refer into these
  // strings, so the strings must not change once the pointers are taken.
  std::vector<std::string> all{OSTREL_PROGRAM};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText{"KESTRION_HOME=" + home.string()};
  // An inherited KESTRION_HOME is left out, since with two entries of one name it is not certain
  // which the program would see.
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("KESTRION_HOME=", 0) != 0)
      envText.push_back(*e);
  std::vector<char*> envp;
  for (auto& e : envText)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order they are added, so descriptor 1 must be opened before it is
  // duplicated. O_TRUNC makes the file hold the latest run only.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2); // standard error lands there too
  pid_t pid;
  int rc = posix_spawn(&pid, OSTREL_PROGRAM, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    return -1;
  int status = 0;
  // Waits for the program itself, not for a notifier that it started.
  waitpid(pid, &status, 0);
  // A program ended by a signal gives -1, as a failed start does, so neither can pass for an exit
  // code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(OstrelProgram, HelpOptionsPrintTheUsage) {
  auto root = fs::temp_directory_path() / ("ostrel-help-" + std::to_string(getpid()));
  fs::create_directories(root);
  for (const char* option : {"/?", "-h", "--help"}) {
    EXPECT_EQ(runProgram({option}, root, root / "out.txt"), 0) << option;
    EXPECT_NE(readFile(root / "out.txt").find("Command line: Ostrel WorkspaceDir DestinationDir"),
              std::string::npos)
        << option;
  }
  fs::remove_all(root);
}

// Runs the real program once with a slow script as its notifier and once with none, and expects
// its exit code and printed line not to depend on it.
TEST(OstrelProgram, StartsTheNotifierWithAnArgumentVectorAndGoesOnWithoutIt) {
  auto root = fs::temp_directory_path() / ("ostrel-program-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "home" / "Bin");
  fs::create_directories(root / "empty");
  {
    // A notifier that takes its time and echoes the message, as the stand-in does.
    std::ofstream script(root / "home" / "Bin" / "Skelvion");
    // In the script $1 is the program's name and $2 the error text. The result is written under
    // another name and then moved, so a file named "called" is complete as soon as it exists.
    script << "#!/bin/sh\necho \"$2\" >&2\nsleep 2\n"
              "for a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$(dirname \"$0\")/called.part\"\n"
              "mv \"$(dirname \"$0\")/called.part\" \"$(dirname \"$0\")/called\"\n";
  }
  // The script needs execute permission to be started. Its stream was closed at the end of the
  // block above, as Linux refuses to run a file that is open for writing.
  fs::permissions(root / "home" / "Bin" / "Skelvion", fs::perms::owner_all);
  auto start = std::chrono::steady_clock::now();
  // The destination exists and the workspace does not, so the run fails with code 3 and starts the
  // script.
  EXPECT_EQ(runProgram({"/nows", (root / "empty").string()}, root / "home", root / "out.txt"), 3);
  // Not waited for, and the error is printed once.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_EQ(readFile(root / "out.txt"), "Workspace '/nows' does not exist.\n");
  // Waits up to about 10 seconds, 100 turns of 100 ms, for a script that sleeps 2 seconds.
  for (int i = 0; i < 100 && !fs::exists(root / "home" / "Bin" / "called"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // One pair of brackets per argument shows that the message arrived whole, with its spaces and
  // quotes, and was not split by a shell.
  EXPECT_EQ(readFile(root / "home" / "Bin" / "called"),
            "[Ostrel][Workspace '/nows' does not exist.]");
  // Read again now that the script has finished, so its echo to standard error would show if it
  // had reached the program's output.
  EXPECT_EQ(readFile(root / "out.txt"), "Workspace '/nows' does not exist.\n");
  // No notifier installed: the same exit code and line.
  EXPECT_EQ(runProgram({"only-one"}, root / "empty", root / "out2.txt"), 1);
  EXPECT_EQ(readFile(root / "out2.txt"), "Not enough parameters\n");
  fs::remove_all(root);
}

} // namespace
} // namespace ostrel
