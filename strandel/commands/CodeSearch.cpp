// The code search members: the search through the workspace's search daemon, and the details and
// metrics reports of the code-search engine. The report file check is the one the report
// components' files have.
#include "strandel/commands/Executor.h"
#include "strandel/commands/ReportFiles.h"

#include "platform/automation/ComponentRegistry.h"
#include "strandel/host/RunLog.h"
#include "strandel/workspace/KSWorkSpace.h"
#include "suite/services/FileServices.h"

#include <algorithm>
#include <filesystem>

namespace strandel::commands {

using namespace platform::automation;
using suite::services::FileServices;
namespace host = strandel::host;

namespace {

// Only the letters A to Z change, whatever the locale, which is enough for the plain extensions it
// is compared with.
std::string lowerCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The extension of a path's file part, without its dot; "" when there is none.
std::string extensionOf(const std::string& path) {
  // The file part is taken first, so a dot in a folder name never counts: "out.v2/report" has no
  // extension.
  std::string name = std::filesystem::path(path).filename().string();
  size_t dot = name.rfind('.');
  // The last dot decides, so "a.b.XML" gives "XML". A name that only starts with a dot, such as
  // ".xml", has no extension, and neither has one that ends in its only dot.
  return dot == std::string::npos || dot == 0 ? "" : name.substr(dot + 1);
}

} // namespace

// The tests stop at the first failure with one log line, and fileName is rewritten only when all
// of them pass. The extensions must be given in lower case and without a dot, because only the
// file's own extension is lowered before the comparison.
bool detail::CheckReportFileName(std::string& fileName,
                                 std::initializer_list<const char*> extensions) {
  if (fileName.empty()) {
    host::LogLine("Filename is not specified.");
    return false;
  }
  // Only the file part is tested here; the folder part is taken as given.
  if (!FileServices::IsValidFileName(std::filesystem::path(fileName).filename().string())) {
    host::LogLine("Incorrect filename: '" + fileName + "'");
    return false;
  }
  std::string ext = lowerCase(extensionOf(fileName));
  if (std::find(extensions.begin(), extensions.end(), ext) == extensions.end()) {
    host::LogLine("Unknown file format");
    return false;
  }
  // The path is resolved against the current directory as text only, so the report need not exist
  // yet. Callers log and pass on this absolute form.
  fileName = std::filesystem::absolute(fileName).lexically_normal().string();
  return true;
}

// An earlier report of the same name is deleted before the engine runs, so that a failed run does
// not leave the old report looking like the new one. Nothing is deleted when the name fails the
// check.
bool Executor::CheckReportFile(std::string& fileName) {
  if (!detail::CheckReportFileName(fileName,
                                   {"htm", "html", "xls", "rtf", "doc", "txt", "csv", "xml"}))
    return false;
  FileServices::DeleteFile(fileName);
  return true;
}

// All five parameters go in and come back: the daemon may change its arguments in place, and the
// values left in args are copied to the caller after the call.
void Executor::RunMoltraneSearch(std::string& criteria, std::string& model, std::string& listName,
                                 std::string& category, bool& accumulate) {
  DispatchPtr daemon = Ws().Daemon("TGSearchEngine");
  if (!daemon)
    throw KsError(err::ObjectRequired, "Executor.MoltraneSearch",
                  "The search daemon TGSearchEngine is not available: the Daemons list of the "
                  "global options names none, or its component cannot be created");
  // The order is the daemon's argument order, and the indexes used below depend on it. The sixth
  // slot starts empty and brings back the message that ends the log line.
  std::vector<Variant> args{Variant(criteria), Variant(model),      Variant(listName),
                            Variant(category), Variant(accumulate), Variant("")};
  Variant rc = daemon->invoke("ExecSearch", CallKind::Method, args);
  criteria = args[0].toText();
  model = args[1].toText();
  listName = args[2].toText();
  category = args[3].toText();
  accumulate = args[4].toBool();
  // The code is stored in the workspace first and then read back, so the log line translates what
  // the workspace holds.
  Ws().SetReturnCode(rc.toInt32());
  int32_t code = Ws().ReturnCode();
  host::LogLine(listName + " (" + Ws().TranslateReturnCode(code) + ") " + args[5].toText());
}

namespace {

// Only code 0 logs the report as prepared; any other code, positive ones included, logs its
// translation and the engine's message.
void logReportResult(strandel::workspace::KSWorkSpace& ws, const Variant& rc,
                     const std::string& fileName, const std::string& message) {
  ws.SetReturnCode(rc.toInt32());
  int32_t code = ws.ReturnCode();
  if (code == 0)
    host::LogLine(fileName + " has been prepared");
  else
    host::LogLine(fileName + " (" + ws.TranslateReturnCode(code) + ") " + message);
}

} // namespace

// Only fileName can change for the caller, to its absolute form; the other arguments are copied
// into args and not read back. A refused file name returns before the engine is created and leaves
// the workspace's return code as it was.
void Executor::MakeMoltraneDetails(std::string& model, std::string& listName, std::string& category,
                                   std::string& fileName, std::string& attrs) {
  if (!CheckReportFile(fileName))
    return;
  DispatchPtr engine = ComponentRegistry::instance().create("Truvaskel.MoltraneEngine");
  std::vector<Variant> args{
      Variant(Ws().Handle()), Variant(model), Variant(listName), Variant(category),
      Variant(fileName),      Variant(attrs), Variant("")};
  Variant rc = engine->invoke("DetailsReport", CallKind::Method, args);
  // Slot 6, the last of the seven, is where the engine leaves its message.
  logReportResult(Ws(), rc, fileName, args[6].toText());
}

// This works as the details report does, with five arguments, so the message is in slot 4.
void Executor::MakeMoltraneMetrics(std::string& model, std::string& category,
                                   std::string& fileName) {
  if (!CheckReportFile(fileName))
    return;
  DispatchPtr engine = ComponentRegistry::instance().create("Truvaskel.MoltraneEngine");
  std::vector<Variant> args{Variant(Ws().Handle()), Variant(model), Variant(category),
                            Variant(fileName), Variant("")};
  Variant rc = engine->invoke("MetricsReport", CallKind::Method, args);
  logReportResult(Ws(), rc, fileName, args[4].toText());
}

} // namespace strandel::commands
