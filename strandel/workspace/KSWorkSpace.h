// KSWorkSpace: the job host's model of the workspace a job works on. It owns the repository
// connection, the four options documents, the workspace log, the return code of the last outside
// operation and the daemons. The job runner creates one per job and binds it to the script as KSWS;
// outside components are handed it and call back into it by member name.
//
// Layout of a workspace <ws>: <ws>/Tamsel.mdb (its presence makes a folder a workspace),
// <ws>/Options.Workspace.xml and <ws>/KSOptions.dtd, <ws>/Projects/<project>/ with
// Options.Project.xml and KSOptions.dtd, and <ws>.ksp beside the folder.
#pragma once

#include "platform/automation/Dispatch.h"
#include "strandel/host/KSWSGlobals.h"
#include "strandel/workspace/Daemons.h"
#include "suite/services/OptionsManager.h"
#include "suite/services/ProjectFile.h"

#include <functional>
#include <memory>
#include <string>

namespace strandel::workspace {

using platform::automation::DispatchPtr;
using platform::automation::Variant;

// Where the workspace object writes its run-log lines; without one they go to the host's run log.
class WorkspaceHost {
public:
  virtual ~WorkspaceHost() = default;
  // A time-stamped run-log line.
  virtual void LogLine(std::string_view text) = 0;
};

class KSWorkSpace : public platform::automation::Dispatch, public strandel::host::HostWorkspace {
public:
  using RepositoryFactory = std::function<DispatchPtr()>;

  // Runs the creation steps: home folder, workspace log (Festrun3.KSLog; when it cannot be
  // created this raises its error), mode flag, Global and User options. The repository class is
  // created by the factory, by default the registry's TsnApi.RepositoryDatabase.
  static std::shared_ptr<KSWorkSpace> Create(WorkspaceHost* host = nullptr,
                                             RepositoryFactory repositoryFactory = {});
  // The end of the object: closes the workspace (options saved, repository closed), saves the
  // User options, closes the log and ends the daemons. Never raises.
  ~KSWorkSpace() override;
  // The same end, for callers that want it at a known moment; later calls do nothing.
  void End();

  // Public fields.
  std::shared_ptr<suite::services::OptionsDocument> GlobalOptions;
  std::shared_ptr<suite::services::OptionsDocument> WorkspaceOptions;
  std::shared_ptr<suite::services::OptionsDocument> ProjectOptions;
  std::shared_ptr<suite::services::OptionsDocument> UserOptions;
  std::shared_ptr<suite::services::ProjectFile> TsnFlags;
  DispatchPtr Methods; // the methods-interface object; nothing in the job host calls it
  bool BatchMode = true;
  std::string Feedback;
  bool Bulk = false;
  bool MuteUpgrade = true;

  // The members outside components call back.
  void Initiate(const Variant& form) {}
  void Terminate();
  void Trace(std::string_view msg);
  DispatchPtr ProjectObject();
  const std::string& ProjectID() const { return projectId_; }
  const std::string& ProjectName() const { return projectName_; }
  void Unload() {}
  bool CancelPressed() const { return false; }
  void NotifyResourceModified(const Variant& resource) {}
  DispatchPtr Repository();

  std::string GetTamselName(int32_t kind) const;
  std::string WorkspaceName() const override { return workspaceName_; }
  const std::string& WorkspaceDir() const override { return workspaceDir_; }
  std::string UserName() const;
  suite::services::OptionsManager& Options() const;
  const Variant& ToolData() const { return toolData_; }
  void SetToolData(Variant data) { toolData_ = std::move(data); }

  // Life cycle. The folder and project name are by reference, as callers pass their variables.
  bool OpenWorkSpace(std::string& folder);
  bool NewWorkspace(std::string& folder);
  bool CreateWorkspace(std::string& folder);
  void CloseWorkspace();
  void ChangeProject(std::string& name);
  bool NewProject(std::string& name);
  void CloseProject();

  void AppendLog(std::string toolId, std::string methodId, int32_t returnCode, std::string objectId,
                 std::string message);
  const DispatchPtr& Log() const { return log_; }

  int32_t ReturnCode() const { return returnCode_; }
  void SetReturnCode(int32_t rc) { returnCode_ = rc; }
  std::string TranslateReturnCode() const;
  std::string TranslateReturnCode(int32_t rc) const;
  void ComputeWorstRetCode(int32_t rc, int32_t& commonRC, bool& wasCancelled) const;

  bool EnhancedMode() const { return enhancedMode_; }
  void SetEnhancedMode(bool value) { enhancedMode_ = value; }

  void CallDaemons();
  void KillDaemons();
  DispatchPtr Daemon(std::string_view name);

  // The object that components and scripts are handed: it forwards every call here but does not
  // keep this object alive, so a component that holds it cannot stop the end of the workspace.
  DispatchPtr Handle();

  platform::automation::Variant invoke(std::string_view member, platform::automation::CallKind kind,
                                       std::span<platform::automation::Variant> args) override;
  std::string typeName() const override { return "KSWorkSpace"; }

  KSWorkSpace(WorkspaceHost* host, RepositoryFactory factory); // use Create

private:
  void initialise();
  void LoadOptions(const std::string& kind, const std::string& folder);
  void SaveOptions(const std::string& kind) noexcept;
  DispatchPtr repositoryDatabase();
  pugi::xml_node globalDom() const;

  WorkspaceHost* host_;
  RepositoryFactory repositoryFactory_;
  DispatchPtr repositoryDatabase_;
  DispatchPtr handle_;
  std::string home_;
  std::string workspaceDir_;
  std::string workspaceName_;
  std::string projectName_;
  std::string projectId_;
  Daemons daemons_;
  bool enhancedMode_ = false;
  Variant toolData_;
  DispatchPtr log_;
  int32_t returnCode_ = 0;
  bool ended_ = false;
};

} // namespace strandel::workspace
