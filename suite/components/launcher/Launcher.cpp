// The launcher stand-in: decision resolution of CL programs through the analysis host.
#include "suite/components/launcher/Launcher.h"

#include "platform/automation/ComponentRun.h"
#include "platform/automation/Home.h"
#include "suite/services/FileServices.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

// Resolves one repository object to its CL or RPG source, runs the analysis host on that source
// and files the host's lines under the workspace. Control goes from invoke to Run, which accepts
// one method name, and on to ResolveDecision, which makes its checks before RunProgram starts a
// process. The captured output is split, written through a temporary file and reduced to a return
// code by DecisionReturnCode. The text of a failure is kept in errMsg_, which scripts read back as
// ErrMsg.
extern char** environ;

namespace suite::components {

using namespace platform::automation;
namespace fs = std::filesystem;

namespace {

// Returned when a PROGRAM has no Sid, or when the source's type is neither RPG nor CL. errMsg_ is
// not set for it.
constexpr int32_t kSkipped = -5;
constexpr int32_t kFailure = -1;

// The size test comes first because substr throws when the start position wraps below zero.
bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A final newline adds no empty line, but empty lines in between are kept: "a\r\n\nb" gives "a",
// "" and "b". Empty text gives no lines.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  return lines;
}

std::string entityTypeName(const DispatchPtr& object) {
  return getProperty(getProperty(object, "EntityType").toObject(), "Name").toText();
}

// A relative path inside the workspace folder, or "" when it would lead out of it.
fs::path insideWorkspace(const fs::path& folder, const std::string& source) {
  fs::path relative(source);
  if (source.empty() || relative.is_absolute())
    return {};
  // Whole components are compared, so "a..b.clp" passes, while "x/../y.clp" is refused even though
  // it would stay inside.
  for (const auto& part : relative)
    if (part == "..")
      return {};
  return folder / relative;
}

void writeLines(const fs::path& file, const std::vector<std::string>& lines) {
  fs::create_directories(file.parent_path());
  // The temporary name keeps the target's folder, so the rename stays within one file system and
  // replaces an older result in one step.
  fs::path tmp = file;
  tmp += ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines)
      out << line << "\n";
    // Buffered bytes may fail only when they are written out, so the stream is flushed before its
    // state is tested.
    out.flush();
    if (!out) {
      // The error_code overload keeps a failed removal from throwing in place of the KsError
      // below.
      std::error_code ec;
      fs::remove(tmp, ec);
      throw KsError(err::InvalidCall, "Launcher", "Cannot write " + file.string());
    }
  }
  fs::rename(tmp, file);
}

} // namespace

// The early returns leave exitCode at its initial -1. Otherwise both streams are drained to their
// end before the process is waited for.
ProgramRun RunProgram(const fs::path& program, const std::vector<std::string>& args) {
  ProgramRun run;
  int out[2], err[2];
  // Close-on-exec keeps the original pipe ends out of the program; the dup2 copies made for
  // descriptors 1 and 2 do not carry the flag.
  if (::pipe2(out, O_CLOEXEC) != 0)
    return run;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  // These pointers refer into the strings of argv, so argv must not change between here and the
  // spawn.
  std::vector<char*> pointers;
  for (std::string& a : argv)
    pointers.push_back(a.data());
  pointers.push_back(nullptr);
  pid_t pid = 0;
  int spawned = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
  // The parent's write ends are closed right after this. While they stayed open, read would not
  // report end of file and the loop below would not finish.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  // posix_spawn returns the error number itself, so strerror gets that value and not errno.
  if (spawned != 0) {
    ::close(out[0]);
    ::close(err[0]);
    run.err = std::string("cannot start ") + argv[0] + ": " + std::strerror(spawned);
    return run;
  }
  // Both pipes are read together, so that neither can fill up and stop the program.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&run.out, &run.err};
  int open = 2;
  char buffer[4096];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // POLLHUP also leads to a read, since bytes may still be waiting after the writer has
      // closed; the read that returns 0 is what ends the stream.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll ignores negative descriptors, so the other stream can go on alone.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // Descriptors are still open here only if poll failed and the loop was left early.
  for (pollfd& f : fds)
    if (f.fd >= 0)
      ::close(f.fd);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

int32_t DecisionReturnCode(const std::vector<std::string>& lines, int exitCode) {
  if (exitCode != 0)
    return 2;
  // The closing brace is part of the match: "&X = {} partial" gives 1, while "&PGM = {partial}
  // complete" stays 0.
  for (const std::string& line : lines)
    if (endsWith(line, "} partial") || endsWith(line, "} dead"))
      return 1;
  return 0;
}

// The checks run from the object to its source, the output name, the source path and the host, so
// nothing is started or written until they have passed.
int32_t Launcher::ResolveDecision(const DispatchPtr& workspace, std::string_view objectId) {
  DispatchPtr repository = getProperty(workspace, "Repository").toObject();
  DispatchPtr object =
      callMethod(repository, "ObjectFromId", {Variant(std::string(objectId))}).toObject();
  std::string programName = getProperty(object, "Name").toText();
  DispatchPtr source = object;
  if (equalsIgnoreCase(entityTypeName(object), "PROGRAM")) {
    std::string sid = callMethod(object, "Value", {Variant("Sid")}).toText();
    if (sid.empty())
      return kSkipped;
    source = callMethod(repository, "ObjectFromId", {Variant(sid)}).toObject();
  } else {
    // A source object is named like its file, so "ROUTE.clp" becomes "ROUTE" and shares the output
    // file of the program of that name.
    programName = fs::path(programName).stem().string();
  }
  std::string language = entityTypeName(source);
  const bool rpg = equalsIgnoreCase(language, "RPG");
  if (!rpg && !equalsIgnoreCase(language, "CL"))
    return kSkipped;
  // The name comes from the repository and becomes part of the output path, so it is checked
  // before it is used there.
  if (!suite::services::FileServices::IsValidFileName(programName + ".txt")) {
    errMsg_ = "The program name '" + programName + "' cannot name a file";
    return kFailure;
  }
  fs::path folder = getProperty(workspace, "WorkspaceDir").toText();
  std::string sourcePath = callMethod(source, "Value", {Variant("Source")}).toText();
  fs::path file = insideWorkspace(folder, sourcePath);
  if (file.empty()) {
    errMsg_ = "Source path is not inside the workspace: " + sourcePath;
    return kFailure;
  }
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    errMsg_ = "Source file not found: " + file.string();
    return kFailure;
  }
  fs::path host = productHome() / "Bin" / "analysis-host";
  if (!fs::is_regular_file(host, ec)) {
    errMsg_ = "The analysis host is not installed: " + host.string();
    return kFailure;
  }
  ProgramRun run = RunProgram(host, {rpg ? "rpg-resolve" : "cl-resolve", file.string()});
  // Only a negative code stops here. A positive one goes on, so the lines the host did print are
  // still written before 2 is returned.
  if (run.exitCode < 0) {
    errMsg_ = run.err.empty() ? "The analysis host ended abnormally" : run.err;
    return kFailure;
  }
  std::vector<std::string> lines = splitLines(run.out);
  writeLines(folder / "Output" / "Decisions" / (programName + ".txt"), lines);
  int32_t rc = DecisionReturnCode(lines, run.exitCode);
  if (rc == 2) {
    std::vector<std::string> errors = splitLines(run.err);
    errMsg_ = errors.empty() ? "The analysis host reported errors" : errors.front();
  }
  return rc;
}

int32_t Launcher::Run(const DispatchPtr& workspace, std::string_view method,
                      std::string_view objectId) {
  // The workspace and errMsg_ are handed over with the step. The tests expect the workspace's
  // ReturnCode to equal the result, and a repository error to come back as -1 with its text in
  // ErrMsg.
  return RunComponentStep(workspace, errMsg_, [&] {
    if (equalsIgnoreCase(method, "ResolveDecision"))
      return ResolveDecision(workspace, objectId);
    errMsg_ = "Method '" + std::string(method) + "' is not available";
    return kFailure;
  });
}

Variant Launcher::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  using T = MemberTable<Launcher>;
  // The table is static and therefore built once, on the first call; the launcher is passed in
  // with each call.
  static const T table =
      T().method("Run", 3, 3,
                 [](Launcher& l, T::Args a) {
                   return Variant(l.Run(a[0].toObject(), a[1].toText(), a[2].toText()));
                 })
          .property("ErrMsg", [](Launcher& l) { return Variant(l.errMsg_); });
  return table.invoke(*this, member, kind, args);
}

void registerLauncher(ComponentRegistry& registry) {
  registry.registerBuiltin(Launcher::ProgId, [] { return std::make_shared<Launcher>(); });
}

} // namespace suite::components
