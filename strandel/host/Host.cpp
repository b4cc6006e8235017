/*
 * Starts the process: keeps the arguments, opens the log, creates the command slot, then runs one
 * job or shows the launcher. Main sets the order, and the job and launcher go through Hooks(), so
 * whatever is installed there does the work. The log comes before the slot because CreateCmdSlot
 * writes its failures to it.
 */
#include "strandel/host/Host.h"

#include "strandel/host/KSWSGlobals.h"
#include "strandel/host/RunLog.h"

#include "platform/automation/KsError.h"
#include "platform/console/Console.h"
#include "platform/mailslot/MailSlot.h"
#include "suite/services/StringUtility.h"

namespace strandel::host {

namespace {
std::vector<std::string>& storedArgs() {
  static std::vector<std::string> args;
  return args;
}
} // namespace

const std::vector<std::string>& CommandLineArgs() {
  return storedArgs();
}

std::string CommandLineText() {
  return suite::services::StringUtility::JoinCommandLine(storedArgs());
}

void CreateCmdSlot() {
  auto& g = Globals();
  g.CmdSlot = std::make_unique<platform::mailslot::MailSlot>();
  try {
    g.CmdSlot->Create("Strandel\\Cmd");
  } catch (const platform::automation::KsError& e) {
    // An empty pointer records that there is no slot; a failure in the second step below keeps the
    // slot instead.
    g.CmdSlot.reset();
    LogLine("CreateMailslot: " + e.description());
    return;
  }
  try {
    g.CmdSlot->ListenToPeers(platform::mailslot::PeerConfig::fromInstallation());
  } catch (const platform::automation::KsError& e) {
    // Requests of this computer are still served.
    LogLine("CreateMailslot: " + e.description());
  } catch (const std::invalid_argument& e) {
    LogLine(std::string("CreateMailslot: Registry.ini: ") + e.what());
  }
}

void RunJob(const std::string& jobName, const std::vector<std::string>& params) {
  Hooks().runJob(jobName, params);
}

int Main(const std::vector<std::string>& args) {
  storedArgs() = args;
  // A working copy: entries are taken out of it below, while CommandLineArgs() keeps the full
  // list.
  std::vector<std::string> list = args;
  if (!list.empty() && (list.front() == "/?" || list.front() == "-h" || list.front() == "--help")) {
    ShowSyntax();
    return 0;
  }
  // Ctrl+C, Ctrl+\ and a hang-up never end a job, whatever its log goes to: the request service
  // serves a hang-up as the console's closing.
  platform::console::installControlHandler();
  if (list.size() < 2) {
    OpenLog("");
  } else {
    OpenLog(list[1]);
    // The log name sits between job and parameters: {"J", "run.log", "a"} opens run.log, then runs
    // J with {"a"}.
    list.erase(list.begin() + 1);
  }
  CreateCmdSlot();
  if (!list.empty()) {
    std::string job = list.front();
    list.erase(list.begin());
    RunJob(job, list);
    CloseLog();
    return 0;
  }
  Hooks().showLauncher();
  return 0;
}

} // namespace strandel::host
