// One job run from banner to release.
#include "strandel/runner/JobRunner.h"

#include "platform/automation/ComponentRegistry.h"
#include "platform/automation/Home.h"
#include "platform/console/Console.h"
#include "platform/script/ScriptEngine.h"
#include "strandel/commands/Executor.h"
#include "strandel/host/Host.h"
#include "strandel/host/KSWSGlobals.h"
#include "strandel/host/RequestService.h"
#include "strandel/host/RunLog.h"
#include "strandel/host/ServiceHelpers.h"
#include "strandel/workspace/KSWorkSpace.h"
#include "suite/components/executor/ExecutorComponents.h"
#include "suite/components/launcher/Launcher.h"
#include "suite/components/queryreport/QueryReport.h"
#include "suite/components/reports/ReportComponents.h"
#include "suite/components/rules/RuleCaller.h"
#include "suite/components/slices/Slices.h"
#include "suite/components/workspace/ObjectStates.h"
#include "suite/components/workspace/WorkspaceComponents.h"
#include "suite/repository/RepositoryCreator.h"
#include "suite/services/FileServices.h"
#include "suite/services/ProductEnvironment.h"
#include "suite/services/StringUtility.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace strandel::runner {

using namespace platform::automation;
using strandel::commands::Executor;
using strandel::workspace::KSWorkSpace;
namespace host = strandel::host;
namespace fs = std::filesystem;

namespace {

constexpr const char* kOptionsProgId = "Dravoth.MirvoOptions";

// Strips spaces and tabs only, so line ends stay. Text that is all blanks gives an empty string,
// which lets "x=" bind an empty value.
std::string trimBlanks(std::string_view text) {
  size_t b = text.find_first_not_of(" \t");
  if (b == std::string_view::npos)
    return {};
  size_t e = text.find_last_not_of(" \t");
  return std::string(text.substr(b, e - b + 1));
}

// The workspace's own lines go to the run log.
struct RunLogHost : strandel::workspace::WorkspaceHost {
  void LogLine(std::string_view text) override { host::LogLine(text); }
};

// The static object outlives every run, so the pointer handed to KSWorkSpace::Create stays valid.
RunLogHost& runLogHost() {
  static RunLogHost h;
  return h;
}

// Errors from the engine pass through to the caller. SetupEngine lets them end the run, while
// BindParameters catches them for each name.
void updateVar(const DispatchPtr& engine, const std::string& name, Variant value) {
  callMethod(engine, "UpdateVar", {Variant(name), std::move(value)});
}

// Holds an empty function until SetImmediateWindow is called, so RunJob tests it before calling
// it.
ImmediateWindowFn& immediateWindow() {
  static ImmediateWindowFn show;
  return show;
}

// write may take only part of the text, so the loop drops what was written and goes on with the
// rest.
void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR)
        continue;
      // Other errors drop the rest of the text and the job goes on. Because main ignores SIGPIPE,
      // a reader that has gone shows up here as a failed write and does not end the process.
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

} // namespace

void SetImmediateWindow(ImmediateWindowFn show) {
  immediateWindow() = std::move(show);
}

// Must run before SetupEngine, which creates the script engine and the options object by their
// ProgIds.
void RegisterComponents() {
  auto& registry = ComponentRegistry::instance();
  platform::script::registerScriptEngine(registry);
  suite::repository::registerRepositoryComponents(registry);
  suite::components::RegisterWorkspaceComponents();
  suite::components::registerExecutorComponents(registry);
  suite::components::registerQueryReport(registry);
  suite::components::registerLauncher(registry);
  suite::components::registerSliceComponents(registry);
  suite::components::registerReportComponents(registry);
  suite::components::registerRuleCaller(registry);
}

void Install() {
  RegisterComponents();
  host::Hooks().runJob = RunJob;
  // The terminal as it is now: later redirections of standard output do not move the log.
  static int terminal = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  // The copy is made once, on the first call of Install, and is numbered 3 or higher to keep clear
  // of the standard descriptors. If standard output was closed, fcntl gives -1 and the console
  // hook is left as it was.
  if (terminal >= 0) {
    host::Hooks().makeConsole = [] {
      return std::make_unique<platform::console::Console>(
          [](std::string_view text) { writeAll(terminal, text); }, ::isatty(terminal) == 1);
    };
  }
}

// Exactly two lines stand before the job text, and RunJob subtracts 2 from the engine's line
// number to match. The line break after the text keeps "close Stream" on its own line when the job
// file does not end with one.
std::string JobWrapper(const std::string& text) {
  return "Stream = Cuter service \"Exec\"\r\noutput Stream\r\n" + text + "\r\nclose Stream";
}

Variant MissingArg(const Variant& value) {
  return value;
}

std::string FindJobFile(const std::string& jobName) {
  using suite::services::FileServices;
  std::string name = jobName;
  std::string extension;
  FileServices::SplitPath(name, nullptr, nullptr, &extension);
  if (extension.empty())
    name += ".sj";
  // The order is the priority, since the first existing file wins: "nightly" is tried as
  // nightly.sj in the current folder, then under $StrandelScripts, then in the two product
  // folders. The result can be relative, and RunJob makes it absolute.
  std::vector<std::string> candidates{name};
  const char* scripts = std::getenv("StrandelScripts");
  // A set but empty folder names no folder: "/" + name would search the root folder.
  candidates.push_back(scripts && *scripts ? std::string(scripts) + "/" + name : name);
  std::string home = suite::services::ProductEnvironment::ProductHome().string();
  candidates.push_back(home + "/Scripts/" + name);
  candidates.push_back(home + "/Scripts/GTV/" + name);
  for (const std::string& candidate : candidates)
    if (FileServices::FileExists(candidate))
      return candidate;
  return "";
}

// "a = 1" as the first parameter gives Prm.a = "1" and Prm1 = "1"; a plain "b" as the second gives
// an empty Prm.b and Prm2 = "b". A null list binds nothing, not even Prm.Count.
void BindParameters(const DispatchPtr& engine, const std::vector<std::string>* params) {
  if (!params)
    return;
  // A parameter the engine cannot take as a name is left out; the others are still bound.
  auto bind = [&](const std::string& name, Variant value) {
    try {
      updateVar(engine, name, std::move(value));
    } catch (const std::exception&) {
    }
  };
  // Counts the parameters passed in, including those whose name the engine refuses.
  bind("Prm.Count", Variant(static_cast<int32_t>(params->size())));
  for (size_t i = 0; i < params->size(); ++i) {
    const std::string& p = (*params)[i];
    // Positions start at 1. The position is bound apart from the name, so a value whose name is
    // refused can still be read by its number.
    std::string index = "Prm" + std::to_string(i + 1);
    std::string name, value;
    if (suite::services::StringUtility::SplitFirst(p, "=", name, value)) {
      bind("Prm." + trimBlanks(name), Variant(trimBlanks(value)));
      bind(index, Variant(trimBlanks(value)));
    } else {
      // Without "=" the text itself is the name. It is bound untrimmed and with an empty value, so
      // a script can tell a plain parameter from a name=value pair.
      bind("Prm." + p, Variant());
      bind(index, Variant(p));
    }
  }
}

void SetupEngine(const std::shared_ptr<Executor>& executor,
                 const std::vector<std::string>* params) {
  auto& g = host::Globals();
  // Kept in the globals because RunImmediate and the error report in RunJob look the engine up
  // there.
  g.ScriptEngine = ComponentRegistry::instance().create(platform::script::kScriptEngineProgId);
  DispatchPtr engine = g.ScriptEngine;
  // A loop without batch lines still serves the requests (a stop among them).
  if (auto* script = dynamic_cast<platform::script::ScriptEngine*>(engine.get()))
    script->setPollHook(host::ScriptPoll());
  // Clearing comes before the binding; the other way round it could take the new variables with
  // it.
  callMethod(engine, "ClearMemory");
  // The first line that JobWrapper adds refers to Cuter, so wrapped text depends on this binding.
  updateVar(engine, "Cuter", Variant(executor));
  updateVar(engine, "Me", Variant(executor));
  const auto& ws = executor->Workspace();
  // Without a workspace KSWS is still bound, to a null object, so the name is known to the script.
  updateVar(engine, "KSWS", ws ? Variant(ws->Handle()) : Variant(DispatchPtr()));
  updateVar(engine, "Options", Variant(ComponentRegistry::instance().create(kOptionsProgId)));
  // True and False are bound as lower-case texts, not as boolean values.
  updateVar(engine, "True", Variant("true"));
  updateVar(engine, "False", Variant("false"));
  updateVar(engine, "Nix", MissingArg());
  updateVar(engine, "_", MissingArg());
  BindParameters(engine, params);
}

// Works only between SetupEngine and the release at the end of RunJob; outside a run the engine is
// null and the call throws. Errors in the typed text go to the caller, as nothing is caught here.
void RunImmediate(const std::string& text) {
  DispatchPtr engine = host::Globals().ScriptEngine;
  if (!engine)
    throw KsError(err::ObjectRequired, "RunImmediate", "No job is running");
  letProperty(engine, "ProgramText", Variant(JobWrapper(text)));
  callMethod(engine, "Run");
}

// Errors raised from the creation of the workspace onwards end up in the log and in a "failed"
// notice, not with the caller. The return type is void, so a caller cannot tell a failed job from
// a finished one.
void RunJob(const std::string& jobName, const std::vector<std::string>& params) {
  using host::LogRaw;
  LogRaw("ZVP Strandel. " + host::VersionCaption() + "  (build " + host::CurrentBuildText() + ")");
  LogRaw("");
  if (!host::CheckVersion()) {
    LogRaw("WARNING!!! The version does not correspond to the build installed. It can cause a "
           "problem.");
    LogRaw("");
  }
  LogRaw("Date: " + host::ShortDateText() + "    Computer: " + host::ComputerName());
  LogRaw("Cmd:  " + host::CommandLineText());
  std::string path;
  if (!jobName.empty()) {
    path = FindJobFile(jobName);
    if (path.empty()) {
      // A folder, FIFO or device of that name is never read (it could block the job for ever).
      std::error_code ec;
      // Both spellings are tested because FindJobFile may have added ".sj" to the name. The
      // error_code overload keeps exists from throwing.
      bool special = fs::exists(jobName, ec) || fs::exists(jobName + ".sj", ec);
      // The return comes before the workspace, the engine and the first broadcast exist, so there
      // is nothing to release and no notice is sent.
      LogRaw("Job file '" + jobName + (special ? "' is not a regular file" : "' does not exist"));
      return;
    }
    // The full path is shown in brackets only when it differs from the given name by more than
    // letter case.
    path = fs::absolute(path).lexically_normal().string();
    LogRaw(equalsIgnoreCase(path, jobName) ? "Job:  " + jobName
                                           : "Job:  " + jobName + " (" + path + ")");
    LogRaw("");
  }

  auto& g = host::Globals();
  // Declared outside the try block so that the release steps after the catch can still reach them.
  std::shared_ptr<KSWorkSpace> ws;
  std::shared_ptr<Executor> executor;
  try {
    ws = KSWorkSpace::Create(&runLogHost());
    g.CurrentWorkspace = ws;
    // The callback holds the workspace weakly, so it does not become another owner. Once the
    // workspace is gone it returns null.
    std::weak_ptr<KSWorkSpace> weakWs = ws;
    executor = std::make_shared<Executor>(
        ws, [weakWs]() -> std::shared_ptr<suite::services::ObjectStateUtility> {
          auto w = weakWs.lock();
          return w ? suite::components::MakeObjectStateUtility(w->Handle()) : nullptr;
        });
    SetupEngine(executor, &params);
    host::Broadcast("Strandel started on computer " + host::ComputerName() + ". Job: " + jobName);
    DispatchPtr engine = g.ScriptEngine;
    if (!jobName.empty()) {
      // Loading by path comes first so that the engine knows the script's name, which the error
      // report prints. The loaded text is then read back and replaced by its wrapped form.
      callMethod(engine, "LoadProgram", {Variant(path)});
      std::string text = getProperty(engine, "ProgramText").toText();
      letProperty(engine, "ProgramText", Variant(JobWrapper(text)));
      callMethod(engine, "Run");
    } else if (immediateWindow()) {
      immediateWindow()(executor);
    }
    callMethod(engine, "ClearMemory");
    // A job ended by a stop file reaches this line too, because the stop returns from Run without
    // an exception.
    host::LogLine("---Finished---");
    host::Broadcast("Strandel finished on computer " + host::ComputerName());
  } catch (const std::exception& e) {
    // A KsError supplies its own source and description. Other exceptions are reported under the
    // source "Strandel" with their what() text.
    auto* ks = dynamic_cast<const KsError*>(&e);
    std::string message = "[" + (ks ? ks->source() : std::string("Strandel")) + "] " +
                          (ks ? ks->description() : std::string(e.what()));
    // The engine is still null when creating the workspace or the engine failed; the message then
    // goes out without a position.
    if (DispatchPtr engine = g.ScriptEngine) {
      try {
        std::string script = getProperty(engine, "CurrentScriptName").toText();
        int32_t line = getProperty(engine, "CurrentLineNumber").toInt32() - 2;
        message = fs::path(script).filename().string() + ", Line " + std::to_string(line) +
                  ": \r\n" + getProperty(engine, "CurrentLine").toText() + "\r\n" + message;
      } catch (const std::exception&) {
        // the report goes out without the position
      }
    }
    try {
      host::LogLine("*ERROR* " + message);
    } catch (const std::exception&) {
      // a stop arriving with the report changes nothing: the run is over
    }
    host::Broadcast("Strandel failed on computer " + host::ComputerName());
  }
  // Every release is attempted, whatever the others do.
  try {
    // The engine goes first, while the executor and the workspace that its variables refer to are
    // still alive.
    g.ScriptEngine.reset();
  } catch (...) {
  }
  g.CurrentWorkspace.reset();
  executor.reset();
  // Null when Create threw. End is called here while this function still holds a reference to the
  // workspace.
  if (ws)
    ws->End();
  ws.reset();
}

} // namespace strandel::runner
