// Impact reports: the checks of an ImpactSubtree call and the impact engine's report.
#include "strandel/commands/Executor.h"
#include "strandel/commands/ReportFiles.h"

#include "platform/automation/ComponentRegistry.h"
#include "strandel/host/RunLog.h"
#include "strandel/workspace/KSWorkSpace.h"
#include "suite/services/FileServices.h"
#include "suite/services/StringUtility.h"

#include <charconv>
#include <filesystem>

namespace strandel::commands {

using namespace platform::automation;
using suite::services::FileServices;
using suite::services::StringUtility;
namespace host = strandel::host;

namespace {

// Accepts only text that is a whole decimal number: from_chars skips no blanks and takes no plus
// sign, and the end check refuses trailing characters. For "12x" the result is false although
// value already holds 12, so callers must not use value after a false; a number beyond 32 bits
// leaves it unchanged.
bool toInt32(const std::string& text, int32_t& value) {
  const char* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && at == end && !text.empty();
}

} // namespace

// The name is passed on by reference, so any change the shared check makes to it carries through
// to the file ImpactReport deletes and hands to the engine.
bool Executor::CheckImpactFile(std::string& fileName) {
  // The older report is deleted by ImpactReport once every check has passed.
  return detail::CheckReportFileName(fileName, {"mdb", "xml"});
}

// On false the two texts are untouched, but the numbers may already have been overwritten. Errors
// thrown while splitting end in the same log line and false as a mismatch.
bool Executor::ParsePosition(const std::string& position, std::string& text1, int32_t& number1,
                             int32_t& number2, std::string& text2) {
  try {
    std::vector<std::string> parts = StringUtility::ParseByPattern(position, "(|,,)");
    // The size test comes first because it guards the indexing. The first part is ignored, and an
    // empty second part is accepted while an empty last one is not.
    if (parts.size() == 5 && toInt32(parts[2], number1) && toInt32(parts[3], number2) &&
        !parts[4].empty()) {
      text1 = parts[1];
      text2 = parts[4];
      return true;
    }
  } catch (const std::exception&) {
    // a position that does not fit the template
  }
  host::LogLine("Incorrect posision: " + position);
  return false;
}

// Each check returns before anything is deleted or created, and the workspace return code is set
// here only once the engine has answered.
void Executor::ImpactReport(std::string& entity, std::string& objName, std::string& tgid,
                            std::string& direction, std::string& fileName) {
  DispatchPtr repository = Repository();
  if (!callMethod(repository, "ObjectExists", {Variant(entity), Variant(objName)}).toBool()) {
    host::LogLine("Object " + entity + "." + objName + " doesnot exist in the repository");
    return;
  }
  DispatchPtr object =
      callMethod(repository, "FindObject", {Variant(entity), Variant(objName), Variant(int32_t(0))})
          .toObject();
  std::string id = getProperty(object, "Id").toText();
  int16_t code;
  if (direction == "0" || direction == "b" || direction == "B") {
    code = 0;
  } else if (direction == "1" || direction == "f" || direction == "F") {
    code = 1;
  } else {
    host::LogLine("Wrong Direction" + direction);
    return;
  }
  if (!CheckImpactFile(fileName))
    return;
  std::string text1, text2;
  int32_t number1 = 0, number2 = 0;
  // A leading parenthesis selects the position form; any other text, even an empty one, goes to
  // the engine as tgid.
  bool byPosition = !tgid.empty() && tgid[0] == '(';
  if (byPosition && !ParsePosition(tgid, text1, number1, number2, text2))
    return;
  // Only now, with every check passed, does the older report go.
  FileServices::DeleteFile(fileName);
  try {
    FileServices::CreateFolder(std::filesystem::path(fileName).parent_path());
  } catch (const std::exception&) {
    // a folder that cannot be made fails the engine's write, which says so
  }
  DispatchPtr engine = ComponentRegistry::instance().create("Ulmestra.ImpactEngine");
  Variant result;
  std::string message;
  if (byPosition) {
    // The arguments need a named vector because the engine's message is read back from the last
    // slot, index 8, after the call.
    std::vector<Variant> args{Variant(Ws().Handle()), Variant(id),       Variant(text1),
                              Variant(number1),       Variant(number2),  Variant(text2),
                              Variant(code),          Variant(fileName), Variant("")};
    result = engine->invoke("SaveReportByPos", CallKind::Method, args);
    message = args[8].toText();
  } else {
    std::vector<Variant> args{Variant(Ws().Handle()), Variant(id),       Variant(tgid),
                              Variant(code),          Variant(fileName), Variant("")};
    result = engine->invoke("SaveReport", CallKind::Method, args);
    // The engine may replace the id in its argument slot, so the caller's tgid is updated from it;
    // the position form leaves tgid as it was.
    tgid = args[2].toText();
    message = args[5].toText();
  }
  Ws().SetReturnCode(result.toInt32());
  int32_t rc = Ws().ReturnCode();
  if (rc == 0)
    host::LogLine(fileName + " has been prepared");
  else
    host::LogLine(std::filesystem::path(fileName).filename().string() + " (" +
                  Ws().TranslateReturnCode(rc) + ") " + message);
}

} // namespace strandel::commands
