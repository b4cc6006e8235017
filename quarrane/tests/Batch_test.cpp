// The quarrane executable in batch mode, run in a folder of its own like a user would.
#include "suite/modeltable/tests/TempDir.h"

#include "platform/db/Sqlite.h"
#include "suite/modeltable/ZjfFormat.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace {

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

struct RunResult {
  int status = -1;
  std::string out, err;
};

// The build's home, where quarrane is; a test may point KESTRION_HOME at a home of its own.
const std::string kBuildHome = std::getenv("KESTRION_HOME") ? std::getenv("KESTRION_HOME") : "";

// Runs quarrane in the folder with the arguments, capturing its output.
RunResult quarrane(const std::filesystem::path& cwd, std::vector<std::string> args) {
  std::string bin = kBuildHome + "/Bin/quarrane";
  args.insert(args.begin(), bin);
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  std::filesystem::path out = cwd / ".stdout", err = cwd / ".stderr";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(cwd); // the child starts in the folder
  pid_t pid = 0;
  RunResult r;
  if (posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv.data(), environ) == 0) {
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  std::filesystem::current_path(here);
  posix_spawn_file_actions_destroy(&fa);
  r.out = readFile(out);
  r.err = readFile(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return r;
}

// Runs quarrane in the folder with every file it writes limited to the given size: past it the
// process is killed in the middle of its write (SIGXFSZ), or, with the signal ignored, the write
// fails. Returns the wait status.
int quarraneLimited(const std::filesystem::path& cwd, std::vector<std::string> args,
                    rlim_t fileSize, bool killAtTheLimit) {
  std::string bin = kBuildHome + "/Bin/quarrane";
  args.insert(args.begin(), bin);
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0)
      _exit(126);
    rlimit size{fileSize, fileSize}, core{0, 0};
    setrlimit(RLIMIT_FSIZE, &size);
    setrlimit(RLIMIT_CORE, &core);
    signal(SIGXFSZ, killAtTheLimit ? SIG_DFL : SIG_IGN);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execve(bin.c_str(), argv.data(), environ);
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return st;
}

// The files of a folder whose names start with the prefix, other than the prefix itself.
std::vector<std::string> filesBeside(const std::filesystem::path& dir, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string f = e.path().filename().string();
    if (f != name && f.find(name) != std::string::npos)
      out.push_back(f);
  }
  return out;
}

void makeSample(const std::filesystem::path& dir) {
  for (const char* name : {"Sample.zjf", "Sample.mdb"}) {
    platform::db::Database db(dir / name, platform::db::Database::Mode::Create);
    db.exec(
        readFile(std::filesystem::path(QUARRANE_TEST_DIR "/data") / (std::string(name) + ".sql")));
  }
}

const char* kDumps[] = {"Sample.zjf.xml",
                        "Sample.zjf.Relationships.xml",
                        "Sample.zjf.Constructs.xml",
                        "Sample.zjf.Dependencies.xml",
                        "Sample.zjf.ControlDep.xml",
                        "Sample.zjf.PortValues.xml",
                        "Sample.zjf.Settings.xml"};

} // namespace

TEST(QuarraneBatch, DumpWritesTheGoldenFiles) {
  TempDir dir;
  makeSample(dir.path);
  std::ofstream(dir / "Sample.zjf.ExtRel.xml") << "stale"; // the table is empty now
  for (int run = 0; run < 2; ++run) {                      // a second run gives the same files
    RunResult r = quarrane(dir.path, {"Sample.zjf", "-quiet", "-dump", "-log"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    for (const char* name : kDumps)
      EXPECT_EQ(readFile(dir / name),
                readFile(std::filesystem::path(QUARRANE_TEST_DIR "/golden") / name))
          << name;
    EXPECT_FALSE(std::filesystem::exists(dir / "Sample.zjf.ExtRel.xml"));
    EXPECT_FALSE(std::filesystem::exists(dir / "Sample.zjf.ControlFlow.xml"));
  }
  // -log without -verify appends one empty line per run.
  EXPECT_EQ(readFile(dir / "Sample.zjf.log"), "\r\n\r\n");
  std::filesystem::remove(dir / "Sample.zjf.xml");
  EXPECT_EQ(quarrane(dir.path, {"Sample.zjf", "-quiet", "-dumpzjf"}).status, 0);
  EXPECT_EQ(readFile(dir / "Sample.zjf.xml"),
            readFile(std::filesystem::path(QUARRANE_TEST_DIR "/golden/Sample.zjf.xml")));
  // A full path is used as it is, from any folder.
  std::filesystem::create_directory(dir / "elsewhere");
  EXPECT_EQ(
      quarrane(dir / "elsewhere", {(dir / "Sample.zjf").string(), "-quiet", "-dumpzjf"}).status, 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
}

TEST(QuarraneBatch, QuietMessagesGoToTheLogInStepOrder) {
  TempDir dir;
  RunResult r = quarrane(dir.path, {"missing.zjf", "-dump", "-log", "-quiet", "-TGID"});
  EXPECT_EQ(r.status, 1);
  // The file that cannot be opened is also said where the caller sees it.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Missing or incorrect input file " + (dir / "missing.zjf").string() + "\n");
  EXPECT_EQ(readFile(dir / "missing.zjf.log"),
            "Missing or incorrect input file " + (dir / "missing.zjf").string() +
                "\r\n"
                "\r\n"
                "Error occured during dumping: No table file is open\r\n");
}

TEST(QuarraneBatch, OptionsAreCaseSensitiveAndUsageEndsTheRun) {
  TempDir dir;
  makeSample(dir.path);
  // The text's bare carriage returns end lines on a terminal; -h and --help are /? too.
  for (const char* help : {"/?", "-h", "--help"}) {
    RunResult usage = quarrane(dir.path, {"Sample.zjf", "-dump", help});
    EXPECT_EQ(usage.status, 0) << help;
    EXPECT_EQ(usage.out, "Format of comand line: <quarrane> <zjf filename> <options> \n"
                         "   <options>: \n"
                         "           -dump to generate xml files;\n"
                         "           -verify to verify file;\n"
                         "           -log  to create log file;\n"
                         "           -quiet to hide all windows;\n")
        << help;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "Sample.zjf.xml"));
  // "-Quiet" is no option: the message is shown (on standard error here) and nothing is logged.
  RunResult loud = quarrane(dir.path, {"missing.zjf", "-Quiet", "-Log", "-dumpzjf"});
  EXPECT_EQ(loud.status, 1);
  EXPECT_NE(loud.err.find("Missing or incorrect input file "), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.zjf.log"));
}

TEST(QuarraneBatch, ModelNameCannotLeaveTheModelFolder) {
  TempDir dir;
  makeSample(dir.path);
  {
    platform::db::Database db(dir / "Sample.zjf", platform::db::Database::Mode::ReadWrite);
    db.exec("UPDATE Settings SET Value = '../../Data/Registry' WHERE Name = 'ModelName'");
  }
  RunResult r = quarrane(dir.path, {"Sample.zjf", "-quiet", "-dumpzjf", "-TGID", "S1-S3"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(readFile(dir / "Sample.zjf.log"),
            "Can not open model database: Invalid model name '../../Data/Registry'Line:0Quarrane"
            " - Model Error\r\n");
  // The entities are still loaded and dumped; renumbering never touches the file.
  EXPECT_EQ(readFile(dir / "Sample.zjf.xml"),
            readFile(std::filesystem::path(QUARRANE_TEST_DIR "/golden/Sample.zjf.xml")));
}

TEST(QuarraneBatch, VerifyLogAppendsTheReport) {
  TempDir dir;
  makeSample(dir.path);
  RunResult r = quarrane(dir.path, {"Sample.zjf", "-log", "-verify", "-quiet"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir / "Sample.zjf.log"),
            "--------------------Verification: TGS--------------------\r\n"
            "[2, S4], 4 '': (3, 8) \r\n"
            "      unknown entity type: VARI\"ABLE\r\n"
            "--------------------Verification: TGR--------------------\r\n"
            "Relationship 'USES': [1, S3], [2, S4] \r\n"
            "      [2,S4] of type 'VARI\"ABLE' must have or inherit type 'VARIABLE'\r\n"
            "--------------------Verification: TGA--------------------\r\n"
            "Attribute 'Note': [1, S3] \r\n"
            "      unknown attribute 'Note'\r\n"
            "Attribute 'Picture': [2, SA] \r\n"
            "      unknown attribute 'Picture'\r\n"
            "--------------------Verification: TGP--------------------\r\n"
            "File 'EMPREC.cpy': [2] \r\n"
            "      incorrect field 'ModuleName'\r\n"
            "--------------------Verification: MDB-file---------------\r\n"
            "--------------------MDB: Relationships ------------------\r\n"
            "--------------------MDB: ExternalRelationships ----------\r\n"
            "--------------------MDB: Constructs -------------------\r\n"
            "--------------------MDB: Dependencies -----------------\r\n"
            "--------------------MDB: TGL ------------------------\r\n"
            "--------------------MDB: Calls ------------------------\r\n"
            "-------------------------------------------------------------------\r\n"
            "5 error(s) found\r\n"
            "\r\n");
  // A file without its model definition: the open's message, then the verifier's line.
  {
    platform::db::Database db(dir / "Sample.zjf", platform::db::Database::Mode::ReadWrite);
    db.exec("UPDATE Settings SET Value = 'Absent' WHERE Name = 'ModelName'");
  }
  std::filesystem::remove(dir / "Sample.zjf.log");
  quarrane(dir.path, {"Sample.zjf", "-quiet", "-verify", "-log"});
  EXPECT_EQ(readFile(dir / "Sample.zjf.log"),
            "Can not open model database: File was not foundLine:0Quarrane - Model Error\r\n"
            "Error: cann't verify database because TGModel is empty\r\n"
            "\r\n");
}

TEST(QuarraneBatch, AFifoFolderOrDeviceGivenAsTheFileIsRefusedAtOnce) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir.path / "Pipe.zjf").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.path / "Folder.zjf");
  for (std::string name : {"Pipe.zjf", "Folder.zjf", "/dev/zero"}) {
    RunResult r = quarrane(dir.path, {name, "-quiet", "-verify", "-log"});
    EXPECT_EQ(r.status, 1) << name;
    std::string path = name[0] == '/' ? name : (dir.path / name).string();
    std::string log = name[0] == '/' ? "" : readFile(dir.path / (name + ".log"));
    if (name[0] != '/')
      EXPECT_EQ(log.rfind("Missing or incorrect input file " + path + "\r\n", 0), 0u) << log;
  }
  // A FIFO where the side database belongs is never opened; the run ends.
  makeSample(dir.path);
  std::filesystem::remove(dir.path / "Sample.mdb");
  ASSERT_EQ(::mkfifo((dir.path / "Sample.mdb").c_str(), 0600), 0);
  RunResult side = quarrane(dir.path, {"Sample.zjf", "-quiet", "-verify", "-log", "-dump"});
  EXPECT_EQ(side.status, 0);
  EXPECT_NE(readFile(dir.path / "Sample.zjf.log").find("MDB-file:Sample.mdb - not found!\r\n"),
            std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir.path / "Sample.zjf.xml"));
}

TEST(QuarraneBatch, ADumpThatIsKilledOrCannotBeWrittenLeavesTheEarlierDump) {
  TempDir dir;
  {
    suite::modeltable::ZjfWriter w(dir / "big.zjf");
    w.setting("ModelName", "Cobol");
    for (int i = 1; i <= 3000; ++i) {
      suite::modeltable::EntityRow e;
      e.entityId = "S" + std::to_string(i);
      e.entityType = "PARAGRAPH";
      e.caption = "A caption long enough to make the dump larger than the limit";
      w.entity(e);
    }
  }
  const std::string old = "<?xml version=\"1.0\"?>\r\n<Table>\r\n</Table>\r\n";
  std::ofstream(dir / "big.zjf.xml", std::ios::binary) << old;
  // Killed in the middle of the dump: the earlier dump stands under its name, and the partial
  // new one only under a name of its own.
  int st = quarraneLimited(dir.path, {"big.zjf", "-quiet", "-dumpzjf"}, 40000, true);
  ASSERT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGXFSZ) << st;
  EXPECT_EQ(readFile(dir / "big.zjf.xml"), old);
  for (const std::string& f : filesBeside(dir.path, "big.zjf.xml"))
    EXPECT_EQ(f.rfind(".big.zjf.xml.tmp.", 0), 0u) << f;
  // A write that fails: the earlier dump stays, the new file goes, and the log says both.
  st = quarraneLimited(dir.path, {"big.zjf", "-quiet", "-dumpzjf"}, 40000, false);
  ASSERT_TRUE(WIFEXITED(st)) << st;
  EXPECT_EQ(WEXITSTATUS(st), 1);
  EXPECT_EQ(readFile(dir / "big.zjf.xml"), old);
  EXPECT_EQ(readFile(dir / "big.zjf.log"),
            "Error occured during dumping: Can not write the dump file big.zjf.xml: File too "
            "large; the file there is left from an earlier dump\r\n");
  // Without the limit the dump takes the old one's place and keeps its mode.
  std::filesystem::permissions(dir / "big.zjf.xml", std::filesystem::perms(0640));
  for (const auto& e : std::filesystem::directory_iterator(dir.path))
    if (e.path().filename().string().rfind(".big.zjf.xml.tmp.", 0) == 0)
      std::filesystem::remove(e.path());
  RunResult r = quarrane(dir.path, {"big.zjf", "-quiet", "-dumpzjf"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(readFile(dir / "big.zjf.xml"), old);
  EXPECT_EQ(filesBeside(dir.path, "big.zjf.xml"), std::vector<std::string>{});
  EXPECT_EQ(std::filesystem::status(dir / "big.zjf.xml").permissions(),
            std::filesystem::perms(0640));
}

TEST(QuarraneBatch, ExitCodes) {
  TempDir dir;
  makeSample(dir.path);
  std::filesystem::copy_file(dir / "Sample.zjf", dir / "Rootless.zjf");
  std::filesystem::create_directories(dir / "home/Model/Tessagram");
  {
    platform::db::Database db(dir / "Rootless.zjf", platform::db::Database::Mode::ReadWrite);
    db.exec("UPDATE Settings SET Value = 'Rootless' WHERE Name = 'ModelName'");
  }
  // A model definition of the installation that has no TESSAGRAMMODEL cannot be verified against.
  std::filesystem::copy_file(kBuildHome + "/Model/Tessagram/Cobol.xml",
                             dir / "home/Model/Tessagram/Cobol.xml");
  std::ofstream(dir / "home/Model/Tessagram/Rootless.xml") << "<OTHERMODEL/>";
  setenv("KESTRION_HOME", (dir / "home").c_str(), 1);
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"Sample.zjf", "-quiet", "-verify", "-log"}, 0}, // findings are no failure
      {{"Sample.zjf", "-quiet", "/?"}, 0},
      {{"missing.zjf", "-quiet", "-verify"}, 1},
      {{"Rootless.zjf", "-quiet", "-verify"}, 1},
      {{}, 2},
      // Without a display a file without steps has nothing to run: the browser needs one.
      {{"Sample.zjf"}, 2},
      {{"Sample.zjf", "-Verify"}, 2},
  };
  for (const Case& c : cases) {
    RunResult r = quarrane(dir.path, c.args);
    EXPECT_EQ(r.status, c.status) << (c.args.empty() ? "no arguments" : c.args.front()) << r.err;
  }
  setenv("KESTRION_HOME", kBuildHome.c_str(), 1);
  // Without a window the report goes to standard output.
  RunResult shown = quarrane(dir.path, {"Sample.zjf", "-verify"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out.rfind("--------------------Verification: TGS--------------------\n", 0), 0u);
  EXPECT_NE(shown.out.find("\n5 error(s) found\n"), std::string::npos) << shown.out;
}

TEST(QuarraneBatch, DumpsWriteNumbersAsStoredAndSideViews) {
  TempDir dir;
  makeSample(dir.path);
  {
    platform::db::Database db(dir / "Sample.zjf", platform::db::Database::Mode::ReadWrite);
    db.exec("UPDATE TGS SET FromRow = 'x&y', ToRow = NULL WHERE EntityId = 'S1'");
    platform::db::Database side(dir / "Sample.mdb", platform::db::Database::Mode::ReadWrite);
    side.exec(
        "CREATE VIEW ControlFlow AS SELECT 'S1' AS FromTGID, 'S2' AS ToTGID, 'next' AS Label");
  }
  RunResult r = quarrane(dir.path, {"Sample.zjf", "-quiet", "-dump"});
  EXPECT_EQ(r.status, 0) << readFile(dir / "Sample.zjf.log");
  std::string entities = readFile(dir / "Sample.zjf.xml");
  size_t s1 = entities.find(" Id=\"S1\" ");
  ASSERT_NE(s1, std::string::npos);
  std::string line = entities.substr(s1, entities.find('\n', s1) - s1);
  EXPECT_NE(line.find(" FromRow=\"x&amp;y\" "), std::string::npos) << line;
  EXPECT_EQ(line.find(" ToRow="), std::string::npos) << line;
  EXPECT_EQ(readFile(dir / "Sample.zjf.ControlFlow.xml"),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
            "<Table Name = \"ControlFlow\">\r\n"
            "   <row FromTGID=\"S1\" ToTGID=\"S2\" Label=\"next\"  />\r\n"
            "</Table>\r\n");
}
