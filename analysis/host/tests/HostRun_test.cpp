// The analysis host run as a program on CL files: its output and exit codes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct HostResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return text;
}

// Runs the host in a folder; standard error goes to a file so neither pipe can block the other.
HostResult RunHost(const std::string& folder, const std::vector<std::string>& args) {
  std::string errPath = ::testing::TempDir() + "host-stderr-" + std::to_string(::getpid());
  int out[2];
  if (::pipe(out) != 0)
    return {};
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], 1);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, 2);
    ::close(out[0]);
    if (::chdir(folder.c_str()) != 0)
      ::_exit(127);
    std::vector<char*> argv{const_cast<char*>(ANALYSIS_HOST)};
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(ANALYSIS_HOST, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  HostResult run;
  run.out = ReadAll(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(errPath);
  std::stringstream text;
  text << err.rdbuf();
  run.err = text.str();
  ::unlink(errPath.c_str());
  return run;
}

std::string Source(const std::string& relative) {
  return std::string(KESTRION_SOURCE_DIR) + "/" + relative;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

} // namespace

TEST(HostRun, ResolvesTheDecisionsOfClFiles) {
  struct Case {
    const char* folder;
    const char* file;
    const char* err = "";
  } cases[] = {
      {"analysis/engine/cl/tests/fixtures", "Branches.clp"},
      {"analysis/engine/cl/tests/fixtures", "Overrides.clp"},
      {"analysis/engine/cl/tests/fixtures", "Loops.clp"},
      // Qualified names with variable parts, DLTOVR, LEAVE and ITERATE, a program-level
      // MONMSG; the reader's warnings go to standard error.
      {"analysis/engine/cl/tests/fixtures", "RealStyle.clp",
       "RealStyle.clp:16: warning: &LIB is declared again with the same attributes\n"
       "RealStyle.clp:44: warning: the text after ENDPGM is not read\n"},
      {"analysis/host/tests/fixtures", "Dead.clp"},
      {"analysis/host/tests/fixtures", "Pruned.clp"},
      {"analysis/host/tests/fixtures", "Partial.clp"},
      // An empty value first, control characters and bytes that are not UTF-8.
      {"analysis/host/tests/fixtures", "Values.clp"},
      // An override's value at the override; its end at DLTOVR; one that never runs.
      {"analysis/host/tests/fixtures", "Hidden.clp"},
      // What RCVF and SNDRCVF read is never constant.
      {"analysis/host/tests/fixtures", "Fields.clp"},
  };
  for (const Case& c : cases) {
    HostResult run = RunHost(Source(c.folder), {"cl-resolve", c.file});
    EXPECT_EQ(run.exitCode, 0) << c.file << "\n" << run.err;
    EXPECT_EQ(run.err, c.err) << c.file;
    std::string expected = Source("analysis/host/tests/expected/") + c.file + ".out";
    EXPECT_EQ(run.out, FileText(expected)) << c.file;
  }
}

// Free and fixed form: both branches of an IF set the target (complete), the caller's parameter
// (partial), inside an IF that is never true (dead); a subprocedure's call through its call and
// one that nothing calls.
TEST(HostRun, ResolvesTheDecisionsOfRpgFiles) {
  for (const char* file : {"RESOLVE.rpgle", "RESOLVEF.rpgle"}) {
    HostResult run = RunHost(Source("analysis/plinthar/tests/fixtures"), {"rpg-resolve", file});
    EXPECT_EQ(run.exitCode, 0) << file << "\n" << run.err;
    EXPECT_EQ(run.err, "") << file;
    std::string expected = Source("analysis/host/tests/expected/") + file + ".out";
    EXPECT_EQ(run.out, FileText(expected)) << file;
  }
}

// The values go into the options file, which the second run rewrites in place of the first's.
TEST(HostRun, WritesValuesIntoTheOptionsFile) {
  std::string folder = ::testing::TempDir() + "host-values-" + std::to_string(::getpid());
  ::mkdir(folder.c_str(), 0700);
  {
    std::ofstream(folder + "/V.rpgle") << "**free\n"
                                          "dcl-s name char(8);\n"
                                          "name = 'PGMA';\n"
                                          "if name <> *blanks;\n"
                                          "endif;\n";
    // "name" of line 4, column 4: model id 40004 is "uv8" in base 36.
    std::ofstream(folder + "/options.xml")
        << "<?xml version=\"1.0\"?>\n<ValueOnDemand><!-- asked by the user -->"
           "<Entry>Xuv8</Entry></ValueOnDemand>\n";
  }
  std::string first;
  for (int run = 0; run < 2; ++run) {
    HostResult r = RunHost(folder, {"rpg-values", "V.rpgle", "options.xml"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Value on demand analysis started..\nPGMA\n");
    std::string xml = FileText(folder + "/options.xml");
    EXPECT_NE(xml.find("<Entry>Xuv8<values completed=\"true\">"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<item value=\"'PGMA'\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<!-- asked by the user -->"), std::string::npos) << xml;
    if (run == 0)
      first = xml;
    else
      EXPECT_EQ(xml, first);
  }
  HostResult missing = RunHost(folder, {"rpg-values", "V.rpgle", "none.xml"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("none.xml: the file cannot be read"), std::string::npos)
      << missing.err;
  std::ofstream(folder + "/bad.xml") << "<ValueOnDemand><Entry>";
  HostResult bad = RunHost(folder, {"rpg-values", "V.rpgle", "bad.xml"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.out, "V.rpgle:0: error 16234: bad.xml\n");
  EXPECT_NE(bad.err.find("bad.xml: the options file cannot be read"), std::string::npos) << bad.err;
  std::remove((folder + "/bad.xml").c_str());
  std::remove((folder + "/V.rpgle").c_str());
  std::remove((folder + "/options.xml").c_str());
  ::rmdir(folder.c_str());
}

TEST(HostRun, HelpGoesToStandardOutputAndEndsWithZero) {
  for (const char* option : {"-h", "--help", "/?"}) {
    HostResult run = RunHost(Source("analysis/host/tests/fixtures"), {option});
    EXPECT_EQ(run.exitCode, 0) << option;
    EXPECT_EQ(run.out, "usage: analysis-host cl-resolve FILE\n"
                       "       analysis-host rpg-resolve FILE\n"
                       "       analysis-host rpg-values FILE OPTIONS.xml\n")
        << option;
    EXPECT_EQ(run.err, "") << option;
  }
}

TEST(HostRun, ReaderAndUsageErrorsEndWithOne) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"cl-resolve", "Unreadable.clp"}, "Unreadable.clp:3: ENDPGM inside the DO of line 2"},
      {{"cl-resolve", "Missing.clp"},
       "Missing.clp:0: the file cannot be read: No such file or directory"},
      {{"cl-resolve"}, "usage: analysis-host cl-resolve FILE"},
      {{"check", "Dead.clp"}, "usage: "},
  };
  for (const Case& c : cases) {
    HostResult run = RunHost(Source("analysis/host/tests/fixtures"), c.args);
    EXPECT_EQ(run.exitCode, 1) << c.message;
    EXPECT_EQ(run.out, "") << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

TEST(HostRun, AFolderOrFifoGivenAsTheSourceIsRefusedAtOnce) {
  std::string folder = ::testing::TempDir() + "host-special-" + std::to_string(::getpid());
  ::mkdir(folder.c_str(), 0700);
  ::mkfifo((folder + "/Pipe.clp").c_str(), 0600);
  ::mkdir((folder + "/Folder.clp").c_str(), 0700);
  for (const char* name : {"Pipe.clp", "Folder.clp", "/dev/zero"}) {
    HostResult run = RunHost(folder, {"cl-resolve", name});
    EXPECT_EQ(run.exitCode, 1) << name;
    EXPECT_EQ(run.err, std::string("analysis-host: ") + name + " is not a regular file\n");
  }
  ::unlink((folder + "/Pipe.clp").c_str());
  ::rmdir((folder + "/Folder.clp").c_str());
  ::rmdir(folder.c_str());
}
