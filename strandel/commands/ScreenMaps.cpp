// The ExportScreens command: every MAP object of the current project into its own RTF or DOC
// file, through the screen-map viewer.
#include "strandel/commands/Executor.h"

#include "platform/automation/ComponentRegistry.h"
#include "strandel/host/KSWSGlobals.h"
#include "strandel/host/Metering.h"
#include "strandel/host/RunLog.h"
#include "strandel/workspace/KSWorkSpace.h"
#include "suite/services/FileServices.h"

namespace strandel::commands {

using namespace platform::automation;
using suite::services::FileServices;
namespace host = strandel::host;

namespace {

int32_t tick() {
  auto& clock = host::Hooks().clock;
  return clock ? clock->Tick() : 0;
}

std::string describe(const std::exception& e) {
  if (auto* ks = dynamic_cast<const KsError*>(&e))
    return ks->description();
  return e.what();
}

} // namespace

bool Executor::CheckScreenPattern(std::string& pattern) {
  // The extension compares whole: "tf" is no extension of ".rtf|.doc|".
  return CheckOutputPattern(pattern, [](const std::string& ext) {
    return equalsIgnoreCase(ext, "rtf") || equalsIgnoreCase(ext, "doc");
  });
}

void Executor::ExportScreenMap(const std::string& name, const std::string& file) {
  DispatchPtr viewer = ComponentRegistry::instance().create("Tervosk.BMSViewerEngine");
  try {
    DispatchPtr map =
        callMethod(Repository(), "FindObject", {Variant("MAP"), Variant(name), Variant(int32_t(0))})
            .toObject();
    std::vector<Variant> args{Variant(Ws().Handle()), Variant(map), Variant(file)};
    viewer->invoke("SaveBMStoRTF", CallKind::Method, args);
    host::LogLine(name);
  } catch (const std::exception& e) {
    host::LogLine(name + " - " + describe(e));
  }
}

void Executor::ExportScreenMaps(const std::string& argument) {
  DispatchPtr q = callMethod(Repository(), "NewQuery").toObject();
  callMethod(q, "Clear");
  Variant maps =
      callMethod(q, "Object", {Variant(true), Variant("MAP"), Variant("ID,Name"), Variant()});
  callMethod(q, "AddObject", {maps});
  callMethod(q, "Execute", {Variant(Ws().ProjectID())});
  if (getProperty(q, "EOF").toBool()) {
    host::LogLine("Nothing to export");
    callMethod(q, "Clear");
    return;
  }
  std::string pattern = argument;
  if (!CheckScreenPattern(pattern))
    return;
  std::vector<std::string> names;
  for (; !getProperty(q, "EOF").toBool(); callMethod(q, "MoveNext"))
    names.push_back(
        getProperty(callMethod(q, "Fields", {Variant("Name")}).toObject(), "Value").toText());
  q.reset();
  for (const std::string& name : names) {
    int32_t start = tick();
    // A map name makes a file name only when it can: no separator, no "..".
    if (FileServices::IsValidFileName(name) && name.find("..") == std::string::npos)
      ExportScreenMap(name, FilePartReplaced(pattern, name));
    else
      host::LogLine(name + " - the map name cannot make a file name");
    host::MeteringRow(host::TickDifference(start, tick()), name);
    // A stop that the map's own lines met was logged as its failure; the loop ends on it.
    if (host::Globals().StopRequested)
      break;
    if (auto& pump = host::Hooks().pumpEvents)
      pump();
  }
}

} // namespace strandel::commands
