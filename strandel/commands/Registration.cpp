// Source registration commands: Add, Refresh, Update, Sync and Closure keep the registered source
// objects in step with folders of source files through the source registrar, the source reader
// and copier, the object-state service and the entity types' handler components.
#include "strandel/commands/Executor.h"

#include "platform/automation/ComponentRegistry.h"
#include "strandel/host/RunLog.h"
#include "strandel/workspace/KSWorkSpace.h"
#include "strandel/workspace/ServiceHelpers.h"
#include "suite/components/registrar/SourceRegistrar.h"
#include "suite/services/FileServices.h"
#include "suite/services/StringUtility.h"

#include <chrono>
#include <filesystem>
#include <mutex>

namespace strandel::commands {

using namespace platform::automation;
using suite::services::FileServices;
namespace host = strandel::host;
namespace fs = std::filesystem;

namespace {

std::string textValue(const DispatchPtr& object, const char* attribute) {
  Variant v = callMethod(object, "Value", {Variant(attribute)});
  return v.isNull() ? std::string() : v.toText();
}

std::string typeNameOf(const DispatchPtr& object) {
  return getProperty(getProperty(object, "EntityType").toObject(), "Name").toText();
}

std::string describe(const std::exception& e) {
  auto* ks = dynamic_cast<const KsError*>(&e);
  return ks ? ks->description() : std::string(e.what());
}

bool folderMissing(const std::string& folder) {
  if (folder.empty() || FileServices::FolderExists(folder))
    return false;
  host::LogLine("Directory '" + folder + "' does not exist");
  return true;
}

// The files of a folder that registration takes: hidden names (".gitkeep", editor swap files)
// are not sources.
std::vector<std::string> sourceFiles(const std::string& pattern) {
  std::vector<std::string> names = FileServices::ListEntries(pattern, FileServices::Files);
  std::erase_if(names, [](const std::string& name) { return name.starts_with('.'); });
  return names;
}

void setOriginalSource(const DispatchPtr& object, const std::string& path) {
  // Paths are compared exactly: on this file system two spellings are two files.
  if (textValue(object, "OriginalSource") == path)
    return;
  callMethod(object, "BeginUpdate");
  callMethod(object, "SetValue", {Variant("OriginalSource"), Variant(path)});
  callMethod(object, "Update");
}

} // namespace

DispatchPtr Executor::NewRegistrar() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    suite::components::RegisterRegistrarComponents(ComponentRegistry::instance());
  });
  DispatchPtr registrar =
      ComponentRegistry::instance().create(suite::components::SourceRegistrar::ClassName);
  // The registrar is created without arguments; it reaches the repository, the workspace folder
  // and the current project through the workspace it is given here.
  Variant workspace(Ws().Handle());
  registrar->invoke("Workspace", CallKind::Set, std::span<Variant>(&workspace, 1));
  return registrar;
}

std::shared_ptr<suite::services::ObjectStateUtility> Executor::ObjectStates() {
  auto states = objectStates_ ? objectStates_() : nullptr;
  if (!states)
    throw KsError(err::CannotCreate, "Executor", "The object-state service is not available");
  return states;
}

void Executor::AddCmd(const std::string& entity, std::string& folder, int32_t extra) {
  Repository(); // raises when no workspace is open
  if (folder.empty())
    folder = LookupOption("Workspace", "Registration", "DefSourceDir");
  if (!FileServices::FolderExists(folder)) {
    host::LogLine("Directory '" + folder + "' does not exist");
    return;
  }
  Registrar = NewRegistrar();
  // The registrations go in groups of one transaction each (so many files cost few commits);
  // each registration is a savepoint of its own, so it still happens whole or not at all, and
  // a kill loses at most the open group, whose files the next Add registers. The detail lines,
  // the count and the handlers' announcements of a group follow its commit.
  auto* registrar = dynamic_cast<suite::components::SourceRegistrar*>(Registrar.get());
  if (registrar)
    registrar->RemoveAbandonedTemporaryFolders();
  constexpr size_t kGroupObjects = 500;
  constexpr auto kGroupTime = std::chrono::milliseconds(100);
  int32_t count = 0;
  std::vector<std::string> groupLines;
  int32_t groupCount = 0;
  auto groupStart = std::chrono::steady_clock::now();
  auto commitGroup = [&] {
    if (!registrar || !registrar->inGroup())
      return;
    try {
      registrar->CommitGroup();
    } catch (const std::exception& e) {
      groupLines.clear();
      int32_t lost = groupCount;
      groupCount = 0;
      host::LogLine("ERROR: the registration of " + std::to_string(lost) +
                    " object(s) could not be committed: " + describe(e));
      return;
    }
    count += groupCount;
    groupCount = 0;
    std::vector<std::string> lines = std::move(groupLines);
    groupLines.clear();
    for (const std::string& line : lines)
      host::LogLine(line);
  };
  try {
    auto names = std::make_shared<const std::vector<std::string>>(sourceFiles(folder + "/*"));
    if (registrar)
      registrar->CopyAhead(folder, names, entity);
    for (size_t index = 0; index < names->size(); ++index) {
      const std::string& name = (*names)[index];
      if (registrar)
        registrar->CopiedUpTo(index);
      if (registrar && !registrar->inGroup()) {
        registrar->BeginGroup();
        groupStart = std::chrono::steady_clock::now();
      }
      ActionText = "Register " + name;
      std::vector<Variant> args{Variant(folder + "/" + name), Variant(entity), Variant(extra + 3)};
      Variant object = callMethod(Registrar, "Register", std::span<Variant>(args));
      if (object.isObject() && object.object()) {
        if (getProperty(Registrar, "Message").toText().empty()) {
          if (registrar) {
            ++groupCount;
            if (DetailedLog)
              groupLines.push_back(entity + " " + name);
          } else {
            ++count;
            if (DetailedLog)
              host::LogLine(entity + " " + name);
          }
        }
        letProperty(Registrar, "Message", Variant(""));
      }
      std::string message = getProperty(Registrar, "Message").toText();
      if (!message.empty())
        host::LogLine(message);
      if (registrar && (static_cast<size_t>(groupCount) >= kGroupObjects ||
                        std::chrono::steady_clock::now() - groupStart >= kGroupTime))
        commitGroup();
    }
    commitGroup();
  } catch (...) {
    // What the group registered before the failure stays, as it would have one by one.
    try {
      commitGroup();
    } catch (...) {
    }
    if (registrar) {
      registrar->RollbackGroup();
      registrar->DropTemporaryFolder();
    }
    if (count > 0)
      Updated = true;
    throw;
  }
  if (registrar)
    registrar->DropTemporaryFolder();
  host::LogLine(std::to_string(count) + " object(s) have been registered");
  if (count > 0)
    Updated = true;
}

void Executor::RefreshCmd(const std::string& entity, const std::string& folder) {
  if (folderMissing(folder))
    return;
  if (entity == "*") {
    for (const std::string& type : LegacyTypes())
      RefreshCmd(type, folder);
    return;
  }
  int32_t count = 0;
  DispatchPtr repository = Repository();
  for (const std::string& id : CollectIds(
           callMethod(repository, "Objects", {Variant(entity), Variant(""), Variant("")}).toObject()))
    if (DispatchPtr object = strandel::workspace::RepositoryObjectFromID(repository, id))
      if (RefreshObject(object, folder))
        ++count;
  host::LogLine(std::to_string(count) + " object(s) have been refreshed");
  if (count > 0)
    Updated = true;
}

bool Executor::RefreshObject(const DispatchPtr& object, const std::string& folder) {
  bool result = false;
  std::string name = getProperty(object, "Name").toText();
  ActionText = "Refresh " + name;
  try {
    std::string type = typeNameOf(object);
    std::string source = textValue(object, "Source");
    std::string original = folder.empty() ? textValue(object, "OriginalSource")
                                          : folder + "/" + fs::path(source).filename().string();
    if (!FileServices::FileExists(original)) {
      host::LogLine("Cannot refresh object " + name +
                    ". Original source file does not exist: " + original);
      return false;
    }
    // The copy is built from repository data, so it is kept inside the workspace.
    std::string copy = suite::components::WorkspaceCopyPath(WorkspaceFolder, source);
    DispatchPtr workspace = Ws().Handle();
    if (!strandel::workspace::CallReadSource(workspace, type, original, copy)) {
      strandel::workspace::CallCopySource(workspace, type, original, copy);
      ObjectStates()->AfterSourceCopy(Variant(object), WorkspaceFolder);
      suite::components::AnnounceToHandler(workspace, object);
      result = true;
      if (DetailedLog)
        host::LogLine(type + " " + name);
    }
    setOriginalSource(object, original);
  } catch (const std::exception& e) {
    host::LogNote("*Error* " + describe(e));
  }
  return result;
}

void Executor::UpdateCmd(const std::string& entity, const std::string& folder) {
  if (folderMissing(folder))
    return;
  RefreshCmd(entity, folder);
  std::string addFolder = folder;
  AddCmd(entity, addFolder, suite::components::SourceRegistrar::Complete);
}

void Executor::SyncCmd(const std::string& entity, const std::string& folder) {
  if (folderMissing(folder))
    return;
  RefreshCmd(entity, folder);
  std::string addFolder = folder;
  // With "*" the registrar gives each file only the types whose extensions match it.
  AddCmd(entity, addFolder, suite::components::SourceRegistrar::Complete);
  // The ids first: the loop writes, so it walks what it read at its start.
  auto markMissing = [&](const std::string& type) {
    DispatchPtr repository = Repository();
    for (const std::string& id : CollectIds(
             callMethod(repository, "Objects", {Variant(type), Variant(""), Variant("")})
                 .toObject())) {
      DispatchPtr object = strandel::workspace::RepositoryObjectFromID(repository, id);
      if (!object)
        continue;
      std::string original =
          folder.empty() ? textValue(object, "OriginalSource")
                         : folder + "/" + fs::path(textValue(object, "Source")).filename().string();
      if (!FileServices::FileExists(original))
        ObjectStates()->AfterSync(Variant(object), WorkspaceFolder);
    }
  };
  if (entity != "*") {
    markMissing(entity);
    return;
  }
  for (const std::string& type : LegacyTypes())
    markMissing(type);
}

void Executor::ClosureCmd(const std::string& entity, std::string& folder) {
  Repository(); // raises when no workspace is open
  if (folder.empty())
    folder = LookupOption("Workspace", "Registration", "DefSourceDir");
  if (!FileServices::FolderExists(folder)) {
    host::LogLine("Directory '" + folder + "' does not exist");
    return;
  }
  if (entity == "*") {
    for (const std::string& type : LegacyTypes())
      ClosureCmd(type, folder);
    return;
  }
  Registrar = NewRegistrar();
  int32_t count = 0;
  DispatchPtr repository = Repository();
  for (const std::string& id :
       CollectIds(callMethod(repository, "ObjectsWhere",
                             {Variant(entity), Variant("Source = ''"), Variant("")})
                      .toObject()))
    if (DispatchPtr object = strandel::workspace::RepositoryObjectFromID(repository, id))
      if (ClosureObject(object, folder))
        ++count;
  host::LogLine(std::to_string(count) + " object(s) have been registered");
  if (count > 0)
    Updated = true;
}

bool Executor::ClosureObject(const DispatchPtr& object, const std::string& folder) {
  std::string name = getProperty(object, "Name").toText();
  std::string base, extension;
  if (!suite::services::StringUtility::SplitLast(name, ".", base, extension))
    base = name;
  std::string type = typeNameOf(object);
  for (const std::string& file : sourceFiles(folder + "/" + base + ".*")) {
    ActionText = "Register " + file;
    std::vector<Variant> args{Variant(folder + "/" + file), Variant(type),
                              Variant(int32_t(suite::components::SourceRegistrar::CopySource |
                                              suite::components::SourceRegistrar::Complete))};
    Variant registered = callMethod(Registrar, "Register", std::span<Variant>(args));
    std::string message = getProperty(Registrar, "Message").toText();
    if (!registered.isObject() || !registered.object()) {
      if (!message.empty())
        host::LogLine(message);
      continue;
    }
    if (message.empty()) {
      if (DetailedLog)
        host::LogLine(type + " " + file);
      return true;
    }
  }
  return false;
}

} // namespace strandel::commands
