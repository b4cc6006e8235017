// Strandel's entry: the command line, the log target, the command slot, then one job or the
// launcher. The job runner and the launcher window are reached through Hooks(), which the runner
// library fills in.
#pragma once

#include <string>
#include <vector>

namespace strandel::host {

// args are the process arguments after the program name. Strandel sets no exit code; errors it
// does not handle (the "Create Log" error) leave as exceptions.
int Main(const std::vector<std::string>& args);

// The command mailslot "Strandel\Cmd" (and its UDP listener when peers are configured). A failure
// is logged as "CreateMailslot: " and the program goes on without it.
void CreateCmdSlot();

void RunJob(const std::string& jobName, const std::vector<std::string>& params);

// The arguments Main was given, and as one text (those holding blanks quoted).
const std::vector<std::string>& CommandLineArgs();
std::string CommandLineText();

} // namespace strandel::host
