// Method launching (Exec and BackMethod, GenCopy, GenRPGCopy, GenScreen) and decision resolution
// (ResolveDecisions): the launcher component runs one method on each selected object, and every
// object is reported with its return code.
#include "strandel/commands/Executor.h"
#include "strandel/commands/StepHelpers.h"

#include "platform/automation/ComponentRegistry.h"
#include "platform/xml/Xml.h"
#include "strandel/host/Journal.h"
#include "strandel/host/KSWSGlobals.h"
#include "strandel/host/Metering.h"
#include "strandel/host/RequestService.h"
#include "strandel/host/RunLog.h"
#include "strandel/workspace/KSWorkSpace.h"
#include "strandel/workspace/ReturnCodes.h"
#include "strandel/workspace/ServiceHelpers.h"

namespace strandel::commands {

using namespace platform::automation;
namespace host = strandel::host;
namespace rc = strandel::workspace::rc;

namespace {

constexpr const char* kLauncherProgId = "Dravoth.Launcher";
constexpr const char* kGenerationLabel = "Generation";
constexpr const char* kDecisionLabel = "Decision Resolution";

using detail::JournalStep;
using detail::tick;

std::string typeNameOf(const DispatchPtr& object) {
  return getProperty(getProperty(object, "EntityType").toObject(), "Name").toText();
}

// The launcher's Run on one object; the outcome is in the workspace's ReturnCode.
DispatchPtr runLauncher(strandel::workspace::KSWorkSpace& ws, const std::string& method,
                        const Variant& objectId) {
  // A launcher that sets no return code has failed; it never inherits the previous object's.
  ws.SetReturnCode(rc::Failure);
  DispatchPtr launcher = ComponentRegistry::instance().create(kLauncherProgId);
  std::vector<Variant> args{Variant(ws.Handle()), Variant(method), objectId};
  callMethod(launcher, "Run", std::span<Variant>(args));
  return launcher;
}

} // namespace

bool Executor::LaunchObject(const std::string& method, const DispatchPtr& object) {
  auto& ws = Ws();
  std::string typeName = typeNameOf(object);
  std::string launch;
  if (!ws.GlobalOptions ||
      !strandel::workspace::InventoryMethod(ws.GlobalOptions->Dom(), method, typeName, launch))
    return false;
  std::string name;
  try {
    name = getProperty(object, "Name").toText();
    int32_t start = tick();
    DispatchPtr launcher = runLauncher(ws, launch, getProperty(object, "Id"));
    int32_t code = ws.ReturnCode();
    if (code == rc::Skipped)
      return true;
    host::MeteringRow(tick() - start, name);
    host::LogLine(name + " (" + ws.TranslateReturnCode() + ")");
    host::JournalElement("Object", {Variant("name"), Variant(name), Variant("entity"),
                                    Variant(typeName), Variant("rc"), Variant(code), Variant("")});
    if (ws.ReturnCode() == rc::Failure)
      host::LogNote("*FAIL* " + getProperty(launcher, "ErrMsg").toText());
    return true;
  } catch (const std::exception& e) {
    auto* ks = dynamic_cast<const KsError*>(&e);
    // A stop seen by one of the step's log lines is no crash of the object: it ends the step.
    if (ks && ks->number() == err::StopRequest)
      throw;
    host::LogNote(ks ? ks->description() : std::string(e.what()));
    host::LogNote(name + " - internal crash");
    // A crashed object is a failed one, as in verification.
    ws.SetReturnCode(rc::Failure);
    return true;
  }
}

void Executor::LaunchMethod(const std::string& method, const std::string& entity,
                            const std::string& rest, host::Counter& counter) {
  auto& ws = Ws();
  std::string found;
  if (!ws.GlobalOptions ||
      !strandel::workspace::InventoryMethod(ws.GlobalOptions->Dom(), method, entity, found))
    return;
  std::string condition = StatusCondition(rest);
  DispatchPtr repository = Repository();
  DispatchPtr cursor = detail::objectOrNull(
      condition.empty()
          ? callMethod(repository, "Objects",
                       {Variant(entity), Variant(ws.ProjectID()), Variant("")})
          : callMethod(repository, "ObjectsWhere",
                       {Variant(entity), Variant(condition), Variant(ws.ProjectID())}));
  if (!cursor)
    return;
  // The launcher writes: the loop walks the ids read first, not the open cursor.
  for (const std::string& id : CollectIds(cursor)) {
    if (host::PollRequests(kGenerationLabel))
      break;
    DispatchPtr object = strandel::workspace::RepositoryObjectFromID(repository, id);
    if (!object)
      continue; // removed since the walk began
    std::string main =
        getProperty(getProperty(object, "EntityType").toObject(), "MainAttributeName").toText();
    Variant value = callMethod(object, "Value", {Variant(main)});
    if (!value.isNull() && !value.toText().empty()) {
      try {
        if (LaunchObject(method, object))
          counter.Count(ws.ReturnCode());
      } catch (const KsError& e) {
        if (e.number() == err::StopRequest)
          host::LogLine(std::string(kGenerationLabel) + " was aborted");
        throw;
      }
    }
  }
}

void Executor::ExecMethodCmd(const std::string& method, const std::string& entity,
                             const std::string& rest) {
  JournalStep journal(method, {Variant("entity"), Variant(entity), Variant("cond"), Variant(rest)});
  host::MeteringRow(0, method + " command");
  host::Counter counter;
  LaunchMethod("=" + method, entity, rest, counter);
  if (counter.IsZero()) {
    Notify("There is nothing to process");
  } else {
    Notify("Status of the step:");
    counter.Notify(*this, "");
  }
  journal.close();
}

void Executor::GenerateCmd(const std::string& word, const std::string& entity,
                           const std::string& rest) {
  auto& ws = Ws();
  JournalStep journal(word, {Variant("entity"), Variant(entity), Variant("cond"), Variant(rest)});
  host::MeteringRow(0, word + " command");
  host::Counter counter;
  if (entity != "*") {
    LaunchMethod(word, entity, rest, counter);
  } else {
    if (!ws.GlobalOptions)
      throw KsError(err::ObjectRequired, "Executor.GenerateCmd", "The global options are not open");
    // The word is a quoted literal: whatever the table passes, it can only name an entry.
    std::string xpath =
        "//CASE[@ID='Inventory']/LIST/CASE/TEXT[@NAME=" + platform::xml::xpathLiteral(word) + "]";
    // The entity types first: the options may change while the objects are launched.
    std::vector<std::string> types;
    for (const pugi::xpath_node& node : ws.GlobalOptions->Dom().select_nodes(xpath.c_str()))
      types.push_back(node.node().parent().attribute("NAME").value());
    for (const std::string& type : types) {
      if (host::Globals().StopRequested)
        break;
      LaunchMethod(word, type, rest, counter);
    }
  }
  if (counter.IsZero()) {
    Notify("There is nothing to generate");
  } else {
    Notify("Status of the Generation step:");
    counter.Notify(*this, "");
  }
  journal.close();
}

void Executor::ResolveDecisionsCmd() {
  auto& ws = Ws();
  host::Counter counter;
  DispatchPtr repository;
  std::vector<std::string> ids;
  try {
    repository = Repository();
    // The launcher writes: the loop walks the ids read first, not the open cursor.
    ids =
        CollectIds(callMethod(repository, "Objects", {Variant("PROGRAM"), Variant(""), Variant("")})
                       .toObject());
  } catch (const std::exception& e) {
    auto* ks = dynamic_cast<const KsError*>(&e);
    host::LogLine(ks ? ks->description() : std::string(e.what()));
    return;
  }
  // From here on a step that fails is passed over and the command goes on with the next one.
  auto step = [](auto&& fn) {
    try {
      fn();
    } catch (const std::exception&) {
    }
  };
  for (const std::string& id : ids) {
    bool stop = true;
    try {
      stop = host::PollRequests(kDecisionLabel);
    } catch (const std::exception&) {
      stop = true; // the stop error of the poll ends the loop; the totals are still written
    }
    if (stop)
      break;
    DispatchPtr program = strandel::workspace::RepositoryObjectFromID(repository, id);
    if (!program)
      continue; // removed since the walk began
    step([&] { runLauncher(ws, "ResolveDecision", Variant(id)); });
    int32_t code = ws.ReturnCode();
    counter.Count(code);
    if (code != rc::Skipped)
      step([&] {
        host::LogLine(getProperty(program, "Name").toText() + " (" + ws.TranslateReturnCode() +
                      ")");
      });
    if (code == rc::Errors)
      step([&] {
        host::LogLine("Please, re-verify program with 'Perform Program Analysis' option");
      });
  }
  step([&] { counter.Notify(*this, "Status of the Decision Resolution step:"); });
  if (counter.CntErr > 0)
    step([&] { Notify("  Please, re-verify programs with 'Perform Program Analysis' option"); });
}

} // namespace strandel::commands
