// The job runner: finds a job file, creates the job's workspace, executor and script engine, binds
// the script variables (Cuter, Me, KSWS, Options, True, False, Nix, _, the Prm parameters), wraps
// the job text so that every line it outputs goes to Executor.Exec, runs it and reports the end.
#pragma once

#include "platform/automation/Dispatch.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace strandel::commands {
class Executor;
}

namespace strandel::runner {

using platform::automation::DispatchPtr;
using platform::automation::Variant;

// Registers the components a job uses, gives the run log a console of its own copy of the
// terminal (so a StdOut redirection never takes log lines with it) and makes Strandel's entry run
// jobs through RunJob. Call once before strandel::host::Main.
void Install();
// The components alone (tests that build their own host).
void RegisterComponents();

// What a run with an empty job name does with its executor: shows the immediate window, which
// returns when it is closed. None: no text is run.
using ImmediateWindowFn = std::function<void(const std::shared_ptr<strandel::commands::Executor>&)>;
void SetImmediateWindow(ImmediateWindowFn show);

// params: the job's parameters; Prm.Count is bound for an empty list too (to 0).
void RunJob(const std::string& jobName, const std::vector<std::string>& params);
// Creates ScriptEngine and binds the variables of a run, parameters last.
void SetupEngine(const std::shared_ptr<strandel::commands::Executor>& executor,
                 const std::vector<std::string>* params);
void BindParameters(const DispatchPtr& engine, const std::vector<std::string>* params);
// Runs typed text through the job wrapper on the current run's engine, its variables kept.
void RunImmediate(const std::string& text);
// The job file of a name ("" when there is none): ".sj" is added to a name without extension,
// which is tried as given, in $StrandelScripts, in <home>/Scripts and in <home>/Scripts/GTV.
std::string FindJobFile(const std::string& name);
// Returns its argument; without one, the value of an omitted argument.
Variant MissingArg(const Variant& value = Variant::missing());
// The text the engine runs: the output stream to Cuter.Exec, the job text, the stream closed.
std::string JobWrapper(const std::string& text);

} // namespace strandel::runner
