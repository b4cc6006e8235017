// The Report command: a report component that the global options name, its method and whether it
// takes a parameter word, read for each run.
#include "strandel/commands/Executor.h"

#include "platform/automation/ComponentRegistry.h"
#include "strandel/host/RunLog.h"
#include "strandel/workspace/KSWorkSpace.h"
#include "strandel/workspace/OptionPaths.h"
#include "suite/services/StringUtility.h"

namespace strandel::commands {

using namespace platform::automation;
using suite::services::StringUtility;
namespace host = strandel::host;

void Executor::MakeReport(const std::string& name, const std::string& arguments) {
  // Reads an entry under the report's own name: for a report "Stock", "ActiveX" is taken from
  // "GTV/Reports/Stock/ActiveX". Nothing is cached, so a changed option counts from the next run.
  auto option = [&](const char* entry) {
    if (!Ws().GlobalOptions)
      return std::string();
    return strandel::workspace::GetOption(Ws().GlobalOptions->Dom(),
                                          "GTV/Reports/" + name + "/" + entry);
  };
  std::string progId = option("ActiveX"), method = option("Method"), param = option("Param");
  if (progId.empty()) {
    host::LogLine("*ERROR* Unknown report");
    return;
  }
  // The file name starts as the whole argument text, and the split replaces it only when the
  // report has a Param entry; without one, word stays empty.
  std::string word, fileName = arguments;
  if (!param.empty())
    StringUtility::SplitFirst(arguments, " ", word, fileName);
  // The check may rewrite fileName, so it must come before the argument list is built from it.
  if (!CheckReportFile(fileName))
    return;
  DispatchPtr component = ComponentRegistry::instance().create(progId);
  std::vector<Variant> args;
  args.emplace_back(Ws().Handle());
  if (!word.empty())
    args.emplace_back(word);
  args.emplace_back(fileName);
  // A slot for the component's message, kept last so that args.back() finds it with or without the
  // word.
  args.emplace_back("");
  Variant result = component->invoke(method, CallKind::Method, args);
  Ws().SetReturnCode(result.toInt32());
  int32_t rc = Ws().ReturnCode();
  if (rc == 0)
    host::LogLine(fileName + " has been prepared");
  else
    host::LogLine(fileName + " (" + Ws().TranslateReturnCode(rc) + ") " + args.back().toText());
}

} // namespace strandel::commands
