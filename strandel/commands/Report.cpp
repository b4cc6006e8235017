// The Report command: the report component that the global options name for the report runs
// into a report file, and its return code is logged with its text and the component's message.
#include "strandel/commands/Executor.h"
#include "strandel/commands/TextTrim.h"

#include "platform/automation/ComponentRegistry.h"
#include "strandel/host/RunLog.h"
#include "strandel/workspace/KSWorkSpace.h"
#include "strandel/workspace/OptionPaths.h"
#include "suite/services/FileServices.h"
#include "suite/services/StringUtility.h"

#include <algorithm>
#include <array>
#include <filesystem>

namespace strandel::commands {

using namespace platform::automation;
using suite::services::FileServices;
namespace host = strandel::host;

// Runs its checks from cheap to final and touches nothing until they have passed: a refused name
// keeps its text, and a file already under it stays. On success the caller's string holds the full
// path, which MakeReport then hands to the component and logs.
bool Executor::CheckReportFile(std::string& fileName) {
  if (fileName.empty()) {
    host::LogLine("Filename is not specified.");
    return false;
  }
  std::string name = std::filesystem::path(fileName).filename().string();
  if (!FileServices::IsValidFileName(name)) {
    host::LogLine("Incorrect filename: '" + fileName + "'");
    return false;
  }
  // The extension is compared whole: "xhtml" or "txt2" is no report extension.
  std::string ext;
  FileServices::SplitPath(name, nullptr, nullptr, &ext);
  // Only this copy is lowered, so "List.HTML" passes and keeps its own spelling on disk. The
  // lambda takes unsigned char because std::tolower is undefined for negative values, which bytes
  // above 127 can be in a plain char.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static constexpr std::array<std::string_view, 8> kExtensions = {"htm", "html", "xls", "rtf",
                                                                  "doc", "txt",  "csv", "xml"};
  if (std::find(kExtensions.begin(), kExtensions.end(), ext) == kExtensions.end()) {
    host::LogLine("Unknown file format");
    return false;
  }
  // A relative name is resolved against the current folder and its dots are folded as text: in
  // "/work", "out/../list.html" becomes "/work/list.html".
  fileName = std::filesystem::absolute(fileName).lexically_normal().string();
  // The old report goes before the component runs, so a run that fails cannot leave the previous
  // output looking like its own.
  FileServices::DeleteFile(fileName);
  return true;
}

void Executor::MakeReport(const std::string& reportName, const std::string& arguments) {
  auto& ws = Ws();
  // Without global options each entry reads as empty, so the run ends as an unknown report instead
  // of reaching through a null pointer.
  auto option = [&](const char* key) {
    return ws.GlobalOptions ? strandel::workspace::GetOption(
                                  ws.GlobalOptions->Dom(), "GTV/Reports/" + reportName + "/" + key)
                            : std::string();
  };
  std::string progId = option("ActiveX");
  std::string method = option("Method");
  std::string param = option("Param");
  if (reportName.empty() || progId.empty()) {
    host::LogLine("*ERROR* Unknown report");
    return;
  }
  std::string word, fileName;
  // Param is only a switch here; its text is not passed on. When it is set, "ALL out/list.html"
  // gives the word "ALL" and the file "out/list.html"; otherwise the whole argument text is the
  // file name, blanks included.
  if (!param.empty()) {
    suite::services::StringUtility::SplitFirst(arguments, " ", word, fileName);
    fileName = detail::trimBlanks(fileName);
  } else {
    fileName = arguments;
  }
  if (!CheckReportFile(fileName))
    return;
  DispatchPtr component = ComponentRegistry::instance().create(progId);
  std::vector<Variant> args;
  // The word decides the argument list: four arguments with it, three without. The empty text
  // stays last in both, as args.back() is read as the component's message after the call.
  if (!word.empty())
    args = {Variant(ws.Handle()), Variant(word), Variant(fileName), Variant("")};
  else
    args = {Variant(ws.Handle()), Variant(fileName), Variant("")};
  Variant result = callMethod(component, method, std::span<Variant>(args));
  ws.SetReturnCode(result.toInt32());
  if (ws.ReturnCode() == 0)
    host::LogLine(fileName + " has been prepared");
  else
    host::LogLine(fileName + " (" + ws.TranslateReturnCode() + ") " + args.back().toText());
}

} // namespace strandel::commands
