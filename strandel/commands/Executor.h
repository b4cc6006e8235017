// Executor: the object a job run creates beside its workspace and binds to the script as Cuter and
// Me. Every line the job outputs reaches Exec, which polls the request service, echoes the line
// and dispatches it through the command table; the object-set members (Collect, Merge, Verify) are
// called by scripts directly. The command operations are virtual so that tests can record them.
#pragma once

#include "platform/automation/Collection.h"
#include "platform/automation/Dispatch.h"
#include "strandel/host/Counter.h"
#include "suite/services/ObjectStateUtility.h"

#include <pugixml.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace strandel::workspace {
class KSWorkSpace;
}

namespace strandel::commands {

using platform::automation::Collection;
using platform::automation::DispatchPtr;
using platform::automation::Variant;

// The status numbers of the verification status words.
namespace status {
constexpr int32_t Any = -1;
constexpr int32_t Unverified = 0;
constexpr int32_t Successful = 1;
constexpr int32_t Error = 2;
constexpr int32_t Relaxed = 3;
} // namespace status

int32_t StatusNumber(std::string_view word);
std::string StatusCondition(std::string_view word);
// The condition Collect selects with: "!" and its words give "ParseStatus = 0" (never-verified
// objects whose status is null are not among them).
std::string CollectCondition(std::string_view word);
// Whether a ParseStatus value has the number; null and "" read as 0, and a value that is not a
// whole number never matches (except for Any).
bool StatusValueMatches(const Variant& parseStatus, int32_t number);
// Whether the brackets of a condition pair up (those inside quoted texts do not count).
bool BracketsBalanced(std::string_view condition);
// The pattern with every "*" of its file part (after the last "/") replaced by the name.
std::string FilePartReplaced(const std::string& pattern, const std::string& name);
// The run-log note of a selection that selects nothing because its condition failed.
void SelectionNote(std::string_view entity, std::string_view reason);

// The verifications of one command in groups of one transaction each (Verification.cpp).
class VerificationGroup;

class Executor : public platform::automation::Dispatch, public strandel::host::NotifyTarget {
public:
  using ObjectStatesFactory = std::function<std::shared_ptr<suite::services::ObjectStateUtility>()>;

  // Clears the stop flag and builds the list of verifiable entity types. The workspace may be
  // null only for callers that use no workspace member.
  explicit Executor(std::shared_ptr<strandel::workspace::KSWorkSpace> workspace,
                    ObjectStatesFactory objectStates = {});
  ~Executor() override;

  // Fields.
  int32_t LegacyMask = 0;
  int32_t KnowledgeMask = 0;
  std::string WorkspaceFolder;
  std::vector<std::string> Notifications;
  bool Updated = false;
  bool DetailedLog = false;
  std::string ActionText;
  DispatchPtr Registrar;

  const std::shared_ptr<strandel::workspace::KSWorkSpace>& Workspace() const { return workspace_; }

  // Public members.
  void Notify(const std::string& text) override;
  std::string ProjectID() const;
  std::string ProjectOption(std::string_view path) const;
  void SetProjectOption(std::string_view path, std::string_view value);
  std::string WorkspaceOption(std::string_view path) const;
  void SetWorkspaceOption(std::string_view path, std::string_view value);
  std::string UserOption(std::string_view path) const;
  void SetUserOption(std::string_view path, std::string_view value);
  std::string EntityName(std::string_view description) const;
  bool Exec(const std::string& cmd);
  static std::string TrimDir(std::string_view dirName);
  std::shared_ptr<Collection> Collect(const std::string& entity, const std::string& cond);
  std::shared_ptr<Collection> Merge(std::shared_ptr<Collection>& dst, const Variant& src);
  void Verify(const Collection& objects);
  // Object-set members (ObjectSets.cpp).
  void Include(const Collection& objects);
  void Exclude(const Collection& objects);
  void Invalidate(const Collection& objects);
  void Unregister(const Collection& objects);
  void Populate(const std::string& fileName);
  void ErrorRecord(const std::string& msg);

  // The command operations of the table.
  virtual void MeteringCmd(const std::string& argument);
  virtual void ConCmd();
  virtual void JournalCmd(const std::string& fileName);
  virtual void NotifyCmd(const std::string& fileName);
  virtual void StdOutCmd(std::string& fileName);
  virtual void VerifyCmd(const std::string& entity, const std::string& word);
  virtual void VerifyXCmd(const std::string& entity, const std::string& tail);
  virtual void BulkVerifyCmd(const std::string& entity, const std::string& rest);

  // ---- Workspace, registration and operation-list commands (WorkspaceCommands.cpp,
  // Registration.cpp, OperationLists.cpp) ----
  virtual void OpenCmd(const std::string& folder);
  virtual void CreateCmd(const std::string& folder);
  virtual void CloseCmd();
  virtual void DeleteCmd(const std::string& folder);
  virtual void ProjectCmd(std::string& name);
  virtual void AddCmd(const std::string& entity, std::string& folder, int32_t extra);
  virtual void RefreshCmd(const std::string& entity, const std::string& folder);
  virtual void UpdateCmd(const std::string& entity, const std::string& folder);
  virtual void SyncCmd(const std::string& entity, const std::string& folder);
  virtual void ClosureCmd(const std::string& entity, std::string& folder);
  virtual void RunRIOList(const std::string& listFile, bool& updated);
  // True when the object's workspace copy was replaced, or the object was registered.
  bool RefreshObject(const DispatchPtr& object, const std::string& folder);
  bool ClosureObject(const DispatchPtr& object, const std::string& folder);
  // ---- end of the workspace, registration and operation-list commands ----

  // ---- Method launching and decision resolution (Launching.cpp) ----
  virtual void ExecMethodCmd(const std::string& method, const std::string& entity,
                             const std::string& rest);
  virtual void GenerateCmd(const std::string& word, const std::string& entity,
                           const std::string& rest);
  virtual void ResolveDecisionsCmd();
  // Runs the launcher on one object; false when its entity type has no such method, so it is not
  // counted. An object whose step failed is counted as failed.
  bool LaunchObject(const std::string& method, const DispatchPtr& object);
  // ---- end of method launching and decision resolution ----

  // ---- Domain slices (Domain.cpp) and the DBA command (Slices.cpp) ----
  virtual void DomainCmd(const std::string& word, const std::string& language,
                         const std::string& pattern);
  virtual void DBACmd(const std::string& pointFile);
  // A new instance of the component that the global options name under the key, and its action.
  // Raises when the options have no such entry.
  DispatchPtr ComponentProgID(const std::string& key, std::string& action);
  // Whether the project options enable conversion for the language; raises without the switch.
  bool ConversionEnabled(const std::string& language);
  static std::string ExpandSlicePattern(std::string_view pattern, std::string_view name);
  // ---- end of domain slices ----
  // ---- Compaction and index rebuild (Compaction.cpp) ----
  virtual void CompactCmd(const std::string& folder);
  virtual void CompressCmd(const std::string& folder);
  virtual void OptimizeDBCmd();
  void OptimizeIndexes(const DispatchPtr& database);
  void CleanKnowledge();
  static void DeleteMatchingFiles(const std::string& pattern);
  void CompactRepository(std::string& folder);
  // ---- end of compaction ----

  // ---- Query files and query descriptions (QueryFiles.cpp, QueryDescriptions.cpp) ----
  // Runs one query ("" the first, a name, or "*" every query) of a QDL file into an output file
  // whose extension chooses the writer; true when the queries ran. Errors are logged as
  // "*FAIL* " lines and give false.
  bool RunQDLFile(const std::string& fileName, const std::string& queryName, std::string outputName,
                  const std::string& folderName, bool expand);
  // True when the query had records and its output was written.
  bool RunQDLQuery(const pugi::xml_node& queryElement, const std::string& queryName,
                   const std::string& outputName, const std::string& folderName, bool expand);
  // The executed query that a script's description builds, over the folder ("" the whole
  // repository).
  DispatchPtr BuildQDL(const std::string& folderName, const Variant& description);
  // ---- end of the query members ----

  // ---- Reports: DDL order, code search, diagrams, impact reports, screen maps (DdlOrder.cpp,
  // CodeSearch.cpp, Diagrams.cpp, ImpactReports.cpp, ScreenMaps.cpp, ReportMembers.cpp) ----
  // The texts "DDL#" & ID of the DDLs of the scope ("" the whole repository, else a folder's id
  // text) in dependency order, each keyed by itself.
  std::shared_ptr<Collection> OrderDDLs(const std::string& scope);
  // The Report command: the report name and its arguments.
  virtual void MakeReport(const std::string& name, const std::string& arguments);
  // The report file check: a valid name with one of the report extensions, made absolute, an
  // older file of that name deleted.
  bool CheckReportFile(std::string& fileName);
  void RunMoltraneSearch(std::string& criteria, std::string& model, std::string& listName,
                         std::string& category, bool& accumulate);
  void MakeMoltraneDetails(std::string& model, std::string& listName, std::string& category,
                           std::string& fileName, std::string& attrs);
  void MakeMoltraneMetrics(std::string& model, std::string& category, std::string& fileName);
  // The Diagram command: the type word and its arguments.
  virtual void MakeDiagrams(const std::string& type, const std::string& arguments);
  void MakeTiveskaDiagrams(std::string pattern);
  void MakeFlowcharts(std::string& pattern);
  void MakeBatchAppDiagram(std::string& pattern);
  void MakeQuickDiagram(std::string& arguments);
  // The executed query of the current project's programs whose source type the pattern (a
  // regular expression) matches: rows of the source's Type and ID and the program's Name.
  DispatchPtr SelectSourcePrograms(const std::string& typePattern);
  bool CheckDiagramPattern(std::string& pattern);
  // The output pattern check of the diagrams and the screen maps, with the extensions known.
  bool CheckOutputPattern(std::string& pattern,
                          const std::function<bool(const std::string&)>& known);
  // The impact report of one object: its checks (object, direction, file, position), then the
  // impact engine; the file name becomes absolute.
  void ImpactReport(std::string& entity, std::string& objName, std::string& tgid,
                    std::string& direction, std::string& fileName);
  bool CheckImpactFile(std::string& fileName);
  bool ParsePosition(const std::string& position, std::string& text1, int32_t& number1,
                     int32_t& number2, std::string& text2);
  // The ExportScreens command: the output pattern.
  virtual void ExportScreenMaps(const std::string& argument);
  void ExportScreenMap(const std::string& name, const std::string& file);
  bool CheckScreenPattern(std::string& pattern);
  // The script members of the reports; false when the member is none of them.
  bool InvokeReportMember(std::string_view member, platform::automation::CallKind kind,
                          std::span<Variant> args, Variant& result);
  // ---- end of the reports ----

  // ---- Business rules commands (Rules.cpp) ----
  virtual void ValidateBusinessRules(const std::string& rest);
  // Every error of the validation is logged as "ERROR: " and its description.
  void ValidateProjectRules(const std::string& projectId);
  virtual void ExportBusinessRules(const std::string& fileName);
  virtual void ImportBusinessRules(const DispatchPtr& self, const std::string& rest);
  void ImportRuleFile(const DispatchPtr& self, const std::string& path, std::string& action,
                      strandel::host::Counter& counter);
  // ---- end of the business rules commands ----

  // Writes the workspace context into the workspace's project file (after Open and Create).
  void GatherContext();
  // The VALUE of an option of one options document; raises when any part is missing.
  std::string LookupOption(std::string_view scope, std::string_view sectionId,
                           std::string_view optionName) const;

  // Object selection.
  static bool MatchesStatus(const DispatchPtr& object, int32_t number);
  void SelectObjects(std::shared_ptr<Collection>& collection, const std::string& entity,
                     const std::string& condition, const std::string& projectId);
  std::vector<std::string> VerifiableTypes() const;
  // The id texts of a cursor's objects, read to its end. A loop that writes walks these rather
  // than the open cursor: it then sees the objects as they were at its start and holds no read
  // snapshot that another process's commit would leave its own writes unable to pass.
  static std::vector<std::string> CollectIds(const DispatchPtr& cursor);

  // The per-object verification step, in the open group of the command's verifications (which
  // writes its lines and counts it once committed); false when the object was not verified (not
  // verifiable), so it is not counted. An object whose step failed is counted as failed.
  bool VerifyObject(const DispatchPtr& object, VerificationGroup& group);
  bool SwitchToObjectProject(const DispatchPtr& object);

  Variant invoke(std::string_view member, platform::automation::CallKind kind,
                 std::span<Variant> args) override;
  std::string typeName() const override { return "Executor"; }

private:
  void MakeProgramDiagrams(std::string pattern, bool flowcharts);
  // ---- Helpers of the workspace, registration and operation-list commands ----
  void SetProjectVariables(const std::string& name, const Variant& id);
  std::vector<std::string> LegacyTypes();
  void ReadLegacyMask();
  DispatchPtr NewRegistrar();
  std::shared_ptr<suite::services::ObjectStateUtility> ObjectStates();
  bool RIOAddFile(const DispatchPtr& registrar, std::string& path);
  bool RIOCopySource(const DispatchPtr& object, std::string& path);
  // ---- end of the helpers ----
  void IncludeOrExclude(const Collection& objects, bool include);
  // The count line and the object-state service, without the script line's echo.
  void InvalidateObjects(const Collection& objects);
  void UnregisterObjects(const Collection& objects);
  void ImportErdFile(const std::string& fileName);
  std::string FolderScope(const std::string& folderName) const;
  static std::string EvalScriptText(const std::string& literal);
  void VerifyEntity(const std::string& entity, int32_t number, VerificationGroup& group);
  void VerifyXEntity(const std::string& entity, const std::string& condition,
                     VerificationGroup& group);
  void Summary(const strandel::host::Counter& counter);
  void LaunchMethod(const std::string& method, const std::string& entity, const std::string& rest,
                    strandel::host::Counter& counter);
  void InvalidateSelected(const Collection& objects);
  void EchoScriptLine();
  DispatchPtr Repository() const;
  strandel::workspace::KSWorkSpace& Ws() const;
  bool DispatchLine(const std::string& word, const std::string& tail);

  std::shared_ptr<strandel::workspace::KSWorkSpace> workspace_;
  ObjectStatesFactory objectStates_;
};

} // namespace strandel::commands
