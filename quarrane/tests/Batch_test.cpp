// The quarrane executable in batch mode, run in a folder of its own like a user would.
#include "suite/modeltable/tests/TempDir.h"

#include "platform/db/Sqlite.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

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

// Runs quarrane in the folder with the arguments, capturing its output.
RunResult quarrane(const std::filesystem::path& cwd, std::vector<std::string> args) {
  std::string bin = std::string(std::getenv("KESTRION_HOME")) + "/Bin/quarrane";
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
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(readFile(dir / "missing.zjf.log"),
            "Missing or incorrect input file " + (dir / "missing.zjf").string() +
                "\r\n"
                "\r\n"
                "Error occured during dumping: No table file is open\r\n");
}

TEST(QuarraneBatch, OptionsAreCaseSensitiveAndUsageEndsTheRun) {
  TempDir dir;
  makeSample(dir.path);
  RunResult usage = quarrane(dir.path, {"Sample.zjf", "-dump", "/?"});
  EXPECT_EQ(usage.status, 0);
  EXPECT_EQ(usage.out, "Format of comand line: <quarrane> <zjf filename> <options> \r"
                       "   <options>: \r"
                       "           -dump to generate xml files;\r"
                       "           -verify to verify file;\r"
                       "           -log  to create log file;\r"
                       "           -quiet to hide all windows;\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "Sample.zjf.xml"));
  // "-Quiet" is no option: the message is shown (on standard error here) and nothing is logged.
  RunResult loud = quarrane(dir.path, {"missing.zjf", "-Quiet", "-Log"});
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
}
