// Workspace commands: Open, Create, Close, Delete and Project. They move the job's workspace object
// between no workspace, a workspace open and a workspace with a current project, and keep the
// script's Project.Name and Project.ID current.
#include "strandel/commands/Executor.h"

#include "strandel/host/KSWSGlobals.h"
#include "strandel/host/RunLog.h"
#include "strandel/workspace/KSWorkSpace.h"
#include "suite/services/FileServices.h"

#include <filesystem>

namespace strandel::commands {

using namespace platform::automation;
using suite::services::FileServices;
namespace host = strandel::host;
namespace fs = std::filesystem;

namespace {

bool samePlace(const std::string& a, const std::string& b) {
  std::error_code ea, eb;
  fs::path pa = fs::weakly_canonical(fs::absolute(a), ea);
  fs::path pb = fs::weakly_canonical(fs::absolute(b), eb);
  return !ea && !eb && pa == pb;
}

bool isRootFolder(const std::string& folder) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(folder), ec);
  return ec || p == p.root_path();
}

} // namespace

void Executor::SetProjectVariables(const std::string& name, const Variant& id) {
  DispatchPtr engine = host::Globals().ScriptEngine;
  if (!engine)
    return;
  callMethod(engine, "UpdateVar", {Variant("Project.Name"), Variant(name)});
  callMethod(engine, "UpdateVar", {Variant("Project.ID"), id});
}

void Executor::ReadLegacyMask() {
  if (LegacyMask != 0)
    return;
  DispatchPtr model = getProperty(Repository(), "Model").toObject();
  DispatchPtr kinds = getProperty(model, "EntityKinds").toObject();
  LegacyMask = callMethod(kinds, "Item", {Variant("LEGACY")}).toInt32();
}

std::vector<std::string> Executor::LegacyTypes() {
  std::vector<std::string> names;
  if (LegacyMask == 0)
    return names;
  DispatchPtr model = getProperty(Repository(), "Model").toObject();
  DispatchPtr types = getProperty(model, "EntityTypes").toObject();
  int32_t count = getProperty(types, "Count").toInt32();
  for (int32_t i = 1; i <= count; ++i) {
    DispatchPtr type = callMethod(types, "Item", {Variant(i)}).toObject();
    if (getProperty(type, "Flags").toInt32() & LegacyMask)
      names.push_back(getProperty(type, "Name").toText());
  }
  return names;
}

void Executor::CloseCmd() {
  Registrar.reset();
  Ws().CloseWorkspace();
  SetProjectVariables("", Variant(int16_t(0)));
  Updated = false;
}

void Executor::OpenCmd(const std::string& folder) {
  CloseCmd();
  if (!FileServices::FileExists(folder + "/Tamsel.mdb")) {
    host::LogLine("Workspace '" + folder + "' does not exist. It will be created.");
    CreateCmd(folder);
    return;
  }
  auto& ws = Ws();
  std::string path = folder;
  if (!ws.OpenWorkSpace(path)) {
    ws.CloseWorkspace(); // whatever the attempt left half open
    host::LogLine("*ERROR* Cannot open workspace");
    host::LogLine(ws.Feedback);
    return;
  }
  Updated = false;
  // Set before the project is chosen: a failure there must not leave the later commands working
  // on the previous workspace's folder. The workspace gave back the folder made absolute.
  WorkspaceFolder = path;
  std::string project = ws.WorkspaceName();
  // A Create that was cut short (killed) leaves a repository without the workspace's first
  // project; the open completes it and says so.
  DispatchPtr folders =
      callMethod(Repository(), "Objects", {Variant("FOLDER"), Variant(""), Variant("")}).toObject();
  bool noProject = getProperty(folders, "EOF").toBool();
  folders.reset();
  if (noProject) {
    std::string name = project;
    if (ws.NewProject(name))
      host::LogLine("Workspace '" + folder + "' had no project. Project " + name +
                    " has been created.");
    else
      host::LogLine(ws.Feedback);
  }
  if (!callMethod(Repository(), "ObjectExists", {Variant("FOLDER"), Variant(project)}).toBool())
    project.clear();
  ProjectCmd(project);
  callMethod(ws.Log(), "SeriesStart", {Variant("")});
  GatherContext();
  Notifications.push_back("Workspace " + folder);
  ReadLegacyMask();
}

void Executor::CreateCmd(const std::string& folder) {
  CloseCmd();
  if (FileServices::FileExists(folder + "/Tamsel.mdb")) {
    host::LogLine("Workspace '" + folder + "' already exists.");
    OpenCmd(folder);
    return;
  }
  auto& ws = Ws();
  std::string path = folder;
  if (!ws.NewWorkspace(path)) {
    ws.CloseWorkspace(); // whatever the attempt left half open
    host::LogLine("*ERROR* Cannot create workspace");
    host::LogLine(ws.Feedback);
    return;
  }
  Updated = false;
  WorkspaceFolder = path;
  std::string project = ws.WorkspaceName();
  ProjectCmd(project);
  callMethod(ws.Log(), "SeriesStart", {Variant("")});
  GatherContext();
  Notifications.push_back("Workspace " + folder);
  ReadLegacyMask();
}

void Executor::DeleteCmd(const std::string& folder) {
  auto cannot = [&] { host::LogLine("Workspace '" + folder + "' cannot be completely deleted."); };
  // Only a workspace folder is deleted, and never the open one: a mistyped folder must not take
  // other files with it.
  if (folder.empty() || isRootFolder(folder)) {
    cannot();
    return;
  }
  if (!FileServices::FolderExists(folder)) {
    host::LogLine("Workspace '" + folder + "' does not exist.");
    FileServices::DeleteFile(folder + ".ksp");
    return;
  }
  bool isOpen = workspace_ && !workspace_->WorkspaceDir().empty() &&
                samePlace(workspace_->WorkspaceDir(), folder);
  if (!FileServices::FileExists(folder + "/Tamsel.mdb") || isOpen) {
    cannot();
    return;
  }
  if (!FileServices::DeleteFolder(folder))
    cannot();
  FileServices::DeleteFile(folder + ".ksp");
}

void Executor::ProjectCmd(std::string& name) {
  auto& ws = Ws();
  ws.CloseProject();
  DispatchPtr repository = Repository();
  if (name.empty()) {
    DispatchPtr cursor =
        callMethod(repository, "Objects", {Variant("FOLDER"), Variant(""), Variant("")}).toObject();
    DispatchPtr first = getProperty(cursor, "Current").toObject();
    name = callMethod(first, "Value", {Variant("Name")}).toText();
    ws.ChangeProject(name);
    host::LogLine("Current project " + name);
  } else if (callMethod(repository, "ObjectExists", {Variant("FOLDER"), Variant(name)}).toBool()) {
    ws.ChangeProject(name);
  } else if (ws.NewProject(name)) {
    host::LogLine("Project " + name + " has been created.");
  } else {
    host::LogLine("*ERROR* Cannot create project " + name);
    host::LogLine(ws.Feedback);
    name.clear();
  }
  // Without a project there is no folder object to take the id of.
  Variant id(int32_t(0));
  if (!name.empty())
    id = Variant(callMethod(repository, "FolderNumericId", {Variant(name)}).toInt32());
  SetProjectVariables(name, id);
}

} // namespace strandel::commands
