// Verification: Verify, VerifyX, BulkVerify and the script member Verify. Each object goes through
// one step: poll, the verification component, the workspace's return code, a report line, an
// Object journal element, a metering row and the counter; the command ends with its totals.
#include "strandel/commands/Executor.h"
#include "strandel/commands/StepHelpers.h"
#include "strandel/commands/TextTrim.h"

#include "platform/automation/ComponentRegistry.h"
#include "strandel/host/Journal.h"
#include "strandel/host/KSWSGlobals.h"
#include "strandel/host/Metering.h"
#include "strandel/host/RequestService.h"
#include "strandel/host/RunLog.h"
#include "strandel/workspace/KSWorkSpace.h"
#include "strandel/workspace/ReturnCodes.h"
#include "strandel/workspace/ServiceHelpers.h"
#include "suite/services/StringUtility.h"

namespace strandel::commands {

using namespace platform::automation;
namespace host = strandel::host;

namespace {

constexpr const char* kVerificationProgId = "Dravoth.Verification";
constexpr const char* kStepLabel = "Verification";

using detail::JournalStep;
using detail::tick;
using detail::trimBlanks;

// Runs one object's step in a loop polled with the step label: a stop that arrived inside the
// step is reported as a stop at the loop's poll would be, then ends the step.
template <class Fn> void labelledStep(Fn&& fn) {
  try {
    fn();
  } catch (const KsError& e) {
    if (e.number() == err::StopRequest)
      host::LogLine(std::string(kStepLabel) + " was aborted");
    throw;
  }
}

// Puts the project that was current back when the command ends, however it ends.
class ProjectRestore {
public:
  explicit ProjectRestore(strandel::workspace::KSWorkSpace& ws)
      : ws_(ws), name_(ws.ProjectName()) {}
  ~ProjectRestore() {
    try {
      ws_.ChangeProject(name_);
    } catch (...) {
      // the project cannot be made current again; the next Project line chooses one
    }
  }

private:
  strandel::workspace::KSWorkSpace& ws_;
  std::string name_;
};

bool belongsTo(const DispatchPtr& object, const std::string& projectId) {
  if (projectId.empty())
    return false;
  try {
    return callMethod(object, "HasRelation", {Variant(projectId), Variant("BelongsTo")}).toBool();
  } catch (const std::exception&) {
    return false;
  }
}

std::string typeIdAndName(const DispatchPtr& object) {
  std::string typeId, name;
  try {
    typeId = getProperty(getProperty(object, "EntityType").toObject(), "Id").toText();
    name = getProperty(object, "Name").toText();
  } catch (const std::exception&) {
  }
  return typeId + " '" + name + "'";
}

} // namespace

void Executor::Summary(const host::Counter& counter) {
  if (counter.IsZero()) {
    Notify("There is nothing to verify");
  } else {
    Notify("Status of the Verification step:");
    counter.Notify(*this, "");
  }
}

void Executor::InvalidateSelected(const Collection& objects) {
  auto states = objectStates_ ? objectStates_() : nullptr;
  if (!states)
    throw KsError(err::CannotCreate, "Executor", "The object-state service is not available");
  strandel::workspace::InvalidateObjects(*states, objects, WorkspaceFolder);
  host::LogLine("Invalidated " + std::to_string(objects.count()) + " object(s)");
}

bool Executor::VerifyObject(const DispatchPtr& object) {
  auto& ws = Ws();
  std::string typeName = getProperty(getProperty(object, "EntityType").toObject(), "Name").toText();
  if (!ws.GlobalOptions || !strandel::workspace::IsVerifiable(ws.GlobalOptions->Dom(), typeName))
    return false;
  std::string name;
  try {
    name = getProperty(object, "Name").toText();
    int32_t start = tick();
    // A component that sets no return code has failed; it never inherits the previous object's.
    ws.SetReturnCode(strandel::workspace::rc::Failure);
    DispatchPtr component = ComponentRegistry::instance().create(kVerificationProgId);
    std::vector<Variant> args{Variant(ws.Handle()), Variant("VerifyAll"),
                              getProperty(object, "Id")};
    callMethod(component, "Run", std::span<Variant>(args));
    int32_t rc = ws.ReturnCode();
    if (rc == strandel::workspace::rc::Skipped)
      return true;
    host::MeteringRow(host::TickDifference(start, tick()), name);
    host::LogLine(name + " (" + ws.TranslateReturnCode() + ")");
    host::JournalElement("Object", {Variant("name"), Variant(name), Variant("entity"),
                                    Variant(typeName), Variant("rc"), Variant(rc), Variant("")});
    if (ws.ReturnCode() == strandel::workspace::rc::Failure)
      host::LogNote("*FAIL* " + getProperty(component, "ErrMsg").toText());
    return true;
  } catch (const std::exception& e) {
    auto* ks = dynamic_cast<const KsError*>(&e);
    // A stop seen by one of the step's log lines is no crash of the object: it ends the step.
    if (ks && ks->number() == err::StopRequest)
      throw;
    host::LogNote(ks ? ks->description() : std::string(e.what()));
    host::LogNote(name + " - internal crash");
    // A crashed object is a failed one: counted so, the totals never report a run that failed
    // everywhere as "failed - 0".
    ws.SetReturnCode(strandel::workspace::rc::Failure);
    return true;
  }
}

bool Executor::SwitchToObjectProject(const DispatchPtr& object) {
  auto& ws = Ws();
  if (belongsTo(object, ws.ProjectID()))
    return true;
  DispatchPtr cursor =
      callMethod(object, "RelatedObjects", {Variant("BelongsTo"), Variant("")}).toObject();
  if (!cursor || getProperty(cursor, "EOF").toBool())
    return false;
  DispatchPtr project = getProperty(cursor, "Current").toObject();
  std::string name = callMethod(project, "Value", {Variant("Name")}).toText();
  ws.ChangeProject(name);
  return true;
}

void Executor::VerifyEntity(const std::string& entity, int32_t number, host::Counter& counter) {
  auto& ws = Ws();
  DispatchPtr repository = Repository();
  for (const std::string& id : CollectIds(
           callMethod(repository, "Objects", {Variant(entity), Variant(ws.ProjectID()), Variant("")})
               .toObject())) {
    if (host::PollRequests(kStepLabel))
      break;
    DispatchPtr object = strandel::workspace::RepositoryObjectFromID(repository, id);
    if (!object)
      continue; // removed since the walk began
    labelledStep([&] {
      if (MatchesStatus(object, number) && VerifyObject(object))
        counter.Count(ws.ReturnCode());
    });
  }
}

void Executor::VerifyCmd(const std::string& entity, const std::string& word) {
  JournalStep journal("Verify",
                      {Variant("entity"), Variant(entity), Variant("cond"), Variant(word)});
  host::MeteringRow(0, "Verify command");
  host::Counter counter;
  int32_t number = StatusNumber(word);
  if (entity == "*") {
    for (const std::string& type : VerifiableTypes()) {
      if (host::Globals().StopRequested)
        break;
      VerifyEntity(type, number, counter);
    }
  } else {
    VerifyEntity(entity, number, counter);
  }
  Summary(counter);
  journal.close();
}

void Executor::VerifyXCmd(const std::string& entity, const std::string& tail) {
  auto& ws = Ws();
  JournalStep journal("Verify",
                      {Variant("entity"), Variant(entity), Variant("cond"), Variant(tail)});
  host::MeteringRow(0, "VerifyX command");
  std::string word, rest;
  suite::services::StringUtility::SplitFirst(trimBlanks(tail), " ", word, rest);
  rest = trimBlanks(rest);
  // The further condition in brackets, so that an "or" in it cannot undo the status condition.
  // Brackets that do not pair up could close that bracket and undo it: they select nothing.
  std::string condition = StatusCondition(word);
  if (!rest.empty())
    condition = condition.empty() ? rest : condition + " and (" + rest + ")";
  ProjectRestore restore(ws);
  host::Counter counter;
  if (!BracketsBalanced(rest)) {
    SelectionNote(entity, "the brackets of the condition '" + rest + "' do not pair up");
  } else if (entity == "*") {
    for (const std::string& type : VerifiableTypes()) {
      if (host::Globals().StopRequested)
        break;
      VerifyXEntity(type, condition, counter);
    }
  } else {
    VerifyXEntity(entity, condition, counter);
  }
  Summary(counter);
  journal.close();
}

void Executor::VerifyXEntity(const std::string& entity, const std::string& condition,
                             host::Counter& counter) {
  auto& ws = Ws();
  std::shared_ptr<Collection> selected;
  SelectObjects(selected, entity, condition, "");
  if (ws.Bulk)
    InvalidateSelected(*selected);
  DispatchPtr repository = Repository();
  while (!selected->empty()) {
    for (size_t i = 1; i <= selected->count();) {
      if (host::PollRequests(""))
        return;
      DispatchPtr object =
          strandel::workspace::RepositoryObjectFromID(repository, selected->item(i).toText());
      if (!object) {
        selected->remove(i);
        continue;
      }
      if (belongsTo(object, ws.ProjectID())) {
        if (VerifyObject(object))
          counter.Count(ws.ReturnCode());
        selected->remove(i);
        continue;
      }
      ++i;
    }
    if (host::PollRequests(""))
      return;
    if (selected->empty())
      break;
    DispatchPtr object =
        strandel::workspace::RepositoryObjectFromID(repository, selected->item(1).toText());
    if (!object) {
      selected->remove(1);
      continue;
    }
    // A project that cannot be made current (its folder name is refused, or the change does not
    // reach it) would bring the same object back for ever: it is reported and dropped.
    bool connected = true;
    try {
      connected = SwitchToObjectProject(object);
      if (connected && belongsTo(object, ws.ProjectID()))
        continue; // the next pass verifies the objects of that project
    } catch (const KsError& e) {
      if (e.number() == err::StopRequest)
        throw;
    } catch (const std::exception&) {
    }
    if (connected)
      host::LogLine(typeIdAndName(object) +
                    " cannot be reached in its project and cannot be verified.");
    else
      host::LogLine(typeIdAndName(object) +
                    " is not connected to any project and cannot be verified.");
    selected->remove(1);
  }
}

void Executor::BulkVerifyCmd(const std::string& entity, const std::string& rest) {
  auto& ws = Ws();
  // Bulk is back to what it was however the verification ends.
  struct BulkRestore {
    strandel::workspace::KSWorkSpace& ws;
    bool saved;
    ~BulkRestore() { ws.Bulk = saved; }
  } restore{ws, ws.Bulk};
  ws.Bulk = true;
  std::shared_ptr<Collection> selected;
  SelectObjects(selected, entity, trimBlanks(rest), ws.ProjectID());
  Verify(*selected);
}

void Executor::Verify(const Collection& objects) {
  auto& ws = Ws();
  ProjectRestore restore(ws);
  EchoScriptLine();
  JournalStep journal("Verify", {});
  host::Counter counter;
  if (ws.Bulk)
    InvalidateSelected(objects);
  DispatchPtr repository = Repository();
  for (const Variant& item : objects.items()) {
    if (host::PollRequests(kStepLabel))
      break;
    DispatchPtr object = strandel::workspace::RepositoryObjectFromID(repository, item.toText());
    if (!object)
      continue;
    try {
      SwitchToObjectProject(object);
    } catch (const KsError& e) {
      if (e.number() == err::StopRequest)
        throw;
      // an object whose project cannot be made current is verified in the current one
    } catch (const std::exception&) {
    }
    labelledStep([&] {
      if (VerifyObject(object))
        counter.Count(ws.ReturnCode());
    });
  }
  Summary(counter);
  journal.close();
}

} // namespace strandel::commands
