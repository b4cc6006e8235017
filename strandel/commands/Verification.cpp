// Verification: Verify, VerifyX, BulkVerify and the script member Verify. Each object goes through
// one step: poll, the verification component, the workspace's return code, a report line, an
// Object journal element, a metering row and the counter; the command ends with its totals. The
// steps go in groups of one transaction (VerificationGroup): a step's line, element, row and
// count follow its group's commit.
#include "strandel/commands/Executor.h"
#include "strandel/commands/StepHelpers.h"
#include "strandel/commands/TextTrim.h"

#include "platform/automation/ComponentRegistry.h"
#include "platform/automation/CrashPoint.h"
#include "strandel/host/Journal.h"
#include "strandel/host/KSWSGlobals.h"
#include "strandel/host/Metering.h"
#include "strandel/host/RequestService.h"
#include "strandel/host/RunLog.h"
#include "strandel/workspace/KSWorkSpace.h"
#include "strandel/workspace/ReturnCodes.h"
#include "strandel/workspace/ServiceHelpers.h"
#include "suite/components/executor/SourceReadAhead.h"
#include "suite/repository/ObjectRepository.h"
#include "suite/services/StringUtility.h"

#include <chrono>
#include <filesystem>
#include <optional>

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

// Feeds the read-ahead of sources with the objects of a walk, a little ahead of the one being
// verified: their Source files as the verification finds them (an object without a Source inside
// the workspace, or of a type that is not verified, is left for the verification to report).
class WalkReadAhead {
public:
  WalkReadAhead(strandel::workspace::KSWorkSpace& ws, const DispatchPtr& repository,
                const std::vector<std::string>& ids)
      : ws_(ws), repo_(std::dynamic_pointer_cast<suite::repository::ObjectRepository>(repository)),
        ids_(ids), folder_(ws.WorkspaceDir()) {
    if (repo_ && ws_.GlobalOptions)
      ahead_.emplace();
  }
  void Reached(size_t index) {
    constexpr size_t kAhead = suite::components::SourceReadAhead::kAhead;
    // Fed half the lead at a time, so the reader wakes once for many files.
    if (!ahead_ || fed_ >= index + kAhead / 2)
      return;
    for (; fed_ < ids_.size() && fed_ < index + kAhead; ++fed_) {
      try {
        auto object = repo_->objectFromId(ids_[fed_]);
        const std::string& type = object->type().name;
        if (!strandel::workspace::IsVerifiable(ws_.GlobalOptions->Dom(), type))
          continue;
        Variant value = object->value("Source");
        std::string source = value.isNull() ? std::string() : value.toText();
        if (auto relative = suite::components::SourceWithinWorkspace(source))
          ahead_->Add(folder_ / *relative, type, source);
      } catch (const std::exception&) {
        // gone since the walk began, or of a type without a Source
      }
    }
  }

private:
  strandel::workspace::KSWorkSpace& ws_;
  std::shared_ptr<suite::repository::ObjectRepository> repo_;
  const std::vector<std::string>& ids_;
  std::filesystem::path folder_;
  size_t fed_ = 0;
  std::optional<suite::components::SourceReadAhead> ahead_;
};

} // namespace

// The verifications of a command share one transaction per group (at most kObjects objects or
// kTime since its first), each object's in a savepoint of its own, so many objects cost few
// commits and each object's verification is still whole or not at all. A kill loses at most the
// open group, whose objects are simply not yet marked verified. What a step reports (its
// metering row, its line, its journal element, its notes and its count) waits for the group's
// commit; a group that cannot be committed is reported and its objects counted as failed.
class VerificationGroup {
public:
  static constexpr size_t kObjects = 500;
  static constexpr std::chrono::milliseconds kTime{100};

  VerificationGroup(strandel::workspace::KSWorkSpace& ws, const DispatchPtr& repository,
                    host::Counter& counter)
      : ws_(ws), counter_(counter) {
    if (auto repo = std::dynamic_pointer_cast<suite::repository::ObjectRepository>(repository))
      store_ = repo->store();
  }
  ~VerificationGroup() {
    host::HoldLines({});
    try {
      if (store_)
        store_->rollbackGroup(); // only after a failure that the walk could not commit past
    } catch (...) {
    }
  }
  VerificationGroup(const VerificationGroup&) = delete;
  VerificationGroup& operator=(const VerificationGroup&) = delete;

  // The verification component, created once for the command.
  const DispatchPtr& Component() {
    if (!component_)
      component_ = ComponentRegistry::instance().create(kVerificationProgId);
    return component_;
  }

  // Runs the component on one object inside the group: in its own savepoint, undone when the
  // step raises.
  template <class Fn> void Change(Fn&& run) {
    // Inside a transaction that the job itself opened, the component runs as it would alone.
    if (!store_ || !store_->isOpen() || (!store_->inGroup() && !store_->db().autocommit())) {
      run();
      return;
    }
    if (!store_->inGroup()) {
      store_->beginGroup();
      started_ = std::chrono::steady_clock::now();
      holdLines();
    }
    suite::repository::Savepoint change(store_->db());
    // A poll inside the component must not commit the group around the open savepoint.
    host::HoldLines({});
    try {
      run();
    } catch (...) {
      holdLines();
      throw;
    }
    holdLines();
    store_->setGroupTransactionOpen(false); // a transaction the component left open ends here
    change.release();
    platform::automation::CrashPoint("verify-written");
  }
  void Abandoned() {
    if (store_)
      store_->setGroupTransactionOpen(false);
  }

  // What one object's step reports.
  struct Report {
    std::string name, entity, returnCodeText, failure;
    int32_t returnCode = 0;
    int32_t milliseconds = 0;
    bool crashed = false;
  };
  void Add(Report report) {
    reports_.push_back(std::move(report));
    if (!store_ || !store_->inGroup())
      Commit(); // nothing waits for a commit: the lines go out at once
    else
      holdLines();
  }

  void CommitIfDue() {
    if (store_ && store_->inGroup() &&
        (reports_.size() >= kObjects || std::chrono::steady_clock::now() - started_ >= kTime))
      Commit();
  }

  // Commits the open group, then writes and counts its reports. A stop seen by one of their
  // lines is raised once all are written: their objects are verified.
  void Commit() {
    host::HoldLines({});
    std::vector<Report> reports = std::move(reports_);
    reports_.clear();
    if (store_ && store_->inGroup()) {
      try {
        store_->commitGroup();
      } catch (const std::exception& e) {
        ws_.SetReturnCode(strandel::workspace::rc::Failure);
        host::LogLine("ERROR: the verification of " + std::to_string(reports.size()) +
                      " object(s) could not be committed: " + describe(e));
        for (const Report& r : reports)
          if (r.returnCode != strandel::workspace::rc::Skipped)
            counter_.Count(strandel::workspace::rc::Failure);
        return;
      }
      platform::automation::CrashPoint("verify-group-committed");
    }
    bool stopped = false;
    for (Report& r : reports) {
      try {
        Write(r);
      } catch (const std::exception& e) {
        auto* ks = dynamic_cast<const KsError*>(&e);
        if (ks && ks->number() == err::StopRequest) {
          stopped = true;
          continue; // the step's other lines are left out, as when its own line saw the stop
        }
        host::LogNote(describe(e));
        host::LogNote(r.name + " - internal crash");
        r.returnCode = strandel::workspace::rc::Failure;
      }
      counter_.Count(r.returnCode);
    }
    if (stopped)
      throw KsError(err::StopRequest, "StopRequest", "StopRequest");
  }

  // Runs a walk over the objects of a command. Should it fail, what the group holds is still
  // committed and reported as far as it can be; the failure is what the walk raises.
  template <class Fn> void Walk(Fn&& walk) {
    try {
      walk();
    } catch (...) {
      try {
        Commit();
      } catch (...) {
      }
      throw;
    }
  }

private:
  static std::string describe(const std::exception& e) {
    auto* ks = dynamic_cast<const KsError*>(&e);
    return ks ? ks->description() : std::string(e.what());
  }

  void holdLines() {
    host::HoldLines([this] { Commit(); });
  }

  static void Write(const Report& r) {
    if (r.crashed) {
      host::LogNote(r.failure);
      host::LogNote(r.name + " - internal crash");
      return;
    }
    if (r.returnCode == strandel::workspace::rc::Skipped)
      return;
    host::MeteringRow(r.milliseconds, r.name);
    host::LogLine(r.name + " (" + r.returnCodeText + ")");
    host::JournalElement("Object", {Variant("name"), Variant(r.name), Variant("entity"),
                                    Variant(r.entity), Variant("rc"), Variant(r.returnCode),
                                    Variant("")});
    if (r.returnCode == strandel::workspace::rc::Failure)
      host::LogNote("*FAIL* " + r.failure);
  }

  strandel::workspace::KSWorkSpace& ws_;
  host::Counter& counter_;
  std::shared_ptr<suite::repository::Store> store_;
  DispatchPtr component_;
  std::vector<Report> reports_;
  std::chrono::steady_clock::time_point started_;
};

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

bool Executor::VerifyObject(const DispatchPtr& object, VerificationGroup& group) {
  auto& ws = Ws();
  std::string typeName = getProperty(getProperty(object, "EntityType").toObject(), "Name").toText();
  if (!ws.GlobalOptions || !strandel::workspace::IsVerifiable(ws.GlobalOptions->Dom(), typeName))
    return false;
  VerificationGroup::Report report;
  try {
    report.name = getProperty(object, "Name").toText();
    int32_t start = tick();
    // A component that sets no return code has failed; it never inherits the previous object's.
    ws.SetReturnCode(strandel::workspace::rc::Failure);
    const DispatchPtr& component = group.Component();
    std::vector<Variant> args{Variant(ws.Handle()), Variant("VerifyAll"),
                              getProperty(object, "Id")};
    group.Change([&] { callMethod(component, "Run", std::span<Variant>(args)); });
    report.returnCode = ws.ReturnCode();
    if (report.returnCode != strandel::workspace::rc::Skipped) {
      report.milliseconds = host::TickDifference(start, tick());
      report.entity = typeName;
      report.returnCodeText = ws.TranslateReturnCode();
      if (report.returnCode == strandel::workspace::rc::Failure)
        report.failure = getProperty(component, "ErrMsg").toText();
    }
  } catch (const std::exception& e) {
    group.Abandoned();
    auto* ks = dynamic_cast<const KsError*>(&e);
    // A stop seen inside the step is no crash of the object: it ends the step.
    if (ks && ks->number() == err::StopRequest)
      throw;
    // A crashed object is a failed one: counted so, the totals never report a run that failed
    // everywhere as "failed - 0".
    report.crashed = true;
    report.failure = ks ? ks->description() : std::string(e.what());
    report.returnCode = strandel::workspace::rc::Failure;
    ws.SetReturnCode(strandel::workspace::rc::Failure);
  }
  group.Add(std::move(report));
  return true;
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

void Executor::VerifyEntity(const std::string& entity, int32_t number, VerificationGroup& group) {
  DispatchPtr repository = Repository();
  group.Walk([&] {
    const std::vector<std::string> ids = CollectIds(
        callMethod(repository, "Objects", {Variant(entity), Variant(Ws().ProjectID()), Variant("")})
            .toObject());
    WalkReadAhead ahead(Ws(), repository, ids);
    for (size_t index = 0; index < ids.size(); ++index) {
      const std::string& id = ids[index];
      if (host::PollRequests(kStepLabel))
        break;
      ahead.Reached(index);
      DispatchPtr object = strandel::workspace::RepositoryObjectFromID(repository, id);
      if (!object)
        continue; // removed since the walk began
      labelledStep([&] {
        if (MatchesStatus(object, number))
          VerifyObject(object, group);
        group.CommitIfDue();
      });
    }
    labelledStep([&] { group.Commit(); });
  });
}

void Executor::VerifyCmd(const std::string& entity, const std::string& word) {
  JournalStep journal("Verify",
                      {Variant("entity"), Variant(entity), Variant("cond"), Variant(word)});
  host::MeteringRow(0, "Verify command");
  host::Counter counter;
  VerificationGroup group(Ws(), Repository(), counter);
  int32_t number = StatusNumber(word);
  if (entity == "*") {
    for (const std::string& type : VerifiableTypes()) {
      if (host::Globals().StopRequested)
        break;
      VerifyEntity(type, number, group);
    }
  } else {
    VerifyEntity(entity, number, group);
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
  } else {
    VerificationGroup group(ws, Repository(), counter);
    if (entity == "*") {
      for (const std::string& type : VerifiableTypes()) {
        if (host::Globals().StopRequested)
          break;
        VerifyXEntity(type, condition, group);
      }
    } else {
      VerifyXEntity(entity, condition, group);
    }
  }
  Summary(counter);
  journal.close();
}

void Executor::VerifyXEntity(const std::string& entity, const std::string& condition,
                             VerificationGroup& group) {
  auto& ws = Ws();
  std::shared_ptr<Collection> selected;
  SelectObjects(selected, entity, condition, "");
  if (ws.Bulk)
    InvalidateSelected(*selected);
  DispatchPtr repository = Repository();
  group.Walk([&] {
    while (!selected->empty()) {
      for (size_t i = 1; i <= selected->count();) {
        if (host::PollRequests("")) {
          group.Commit();
          return;
        }
        DispatchPtr object =
            strandel::workspace::RepositoryObjectFromID(repository, selected->item(i).toText());
        if (!object) {
          selected->remove(i);
          continue;
        }
        if (belongsTo(object, ws.ProjectID())) {
          VerifyObject(object, group);
          group.CommitIfDue();
          selected->remove(i);
          continue;
        }
        ++i;
      }
      // The project changes and the lines below follow what this project's pass verified.
      group.Commit();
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
      // A project that cannot be made current (its folder name is refused, or the change does
      // not reach it) would bring the same object back for ever: it is reported and dropped.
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
  });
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
  VerificationGroup group(ws, repository, counter);
  group.Walk([&] {
    for (const Variant& item : objects.items()) {
      if (host::PollRequests(kStepLabel))
        break;
      DispatchPtr object = strandel::workspace::RepositoryObjectFromID(repository, item.toText());
      if (!object)
        continue;
      // The project changes after what the group verified in the current one is committed.
      if (!belongsTo(object, ws.ProjectID()))
        labelledStep([&] { group.Commit(); });
      try {
        SwitchToObjectProject(object);
      } catch (const KsError& e) {
        if (e.number() == err::StopRequest)
          throw;
        // an object whose project cannot be made current is verified in the current one
      } catch (const std::exception&) {
      }
      labelledStep([&] {
        VerifyObject(object, group);
        group.CommitIfDue();
      });
    }
    labelledStep([&] { group.Commit(); });
  });
  Summary(counter);
  journal.close();
}

} // namespace strandel::commands
