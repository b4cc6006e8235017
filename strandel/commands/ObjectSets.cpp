// Object-set members that scripts call directly: Include and Exclude (the current project's
// BelongsTo relations), Invalidate and Unregister (the object-state service), Populate (ERD
// import) and ErrorRecord.
#include "strandel/commands/Executor.h"
#include "strandel/commands/TextTrim.h"

#include "platform/automation/ComponentRegistry.h"
#include "strandel/host/RunLog.h"
#include "strandel/workspace/KSWorkSpace.h"
#include "strandel/workspace/ServiceHelpers.h"
#include "suite/components/erd/ErdImporter.h"
#include "suite/services/FileServices.h"

#include <filesystem>
#include <mutex>

namespace strandel::commands {

using namespace platform::automation;
using suite::services::FileServices;
namespace host = strandel::host;

namespace {

std::string countText(size_t n) {
  return std::to_string(n) + " object" + (n == 1 ? "" : "s");
}

} // namespace

void Executor::IncludeOrExclude(const Collection& objects, bool include) {
  EchoScriptLine();
  auto& ws = Ws();
  DispatchPtr project = ws.ProjectID().empty() ? nullptr : ws.ProjectObject();
  if (!project)
    throw KsError(err::ObjectRequired, include ? "Executor.Include" : "Executor.Exclude",
                  "There is no current project");
  host::LogLine("Current project " + getProperty(project, "Name").toText());
  const std::string projectId = ws.ProjectID();
  DispatchPtr repository = Repository();
  // The IDs are the collection's, fixed before the first write; one that names no object, or a
  // relation change the repository refuses, is passed over without a message.
  for (size_t i = 1; i <= objects.count(); ++i) {
    try {
      DispatchPtr object = callMethod(repository, "ObjectFromId", {objects.item(i)}).toObject();
      callMethod(object, include ? "AddRelation" : "RemoveRelation",
                 {Variant("BelongsTo"), Variant(projectId)});
    } catch (const KsError& e) {
      if (e.number() == err::StopRequest)
        throw;
    } catch (const std::exception&) {
    }
  }
}

void Executor::Include(const Collection& objects) {
  IncludeOrExclude(objects, true);
}

void Executor::Exclude(const Collection& objects) {
  IncludeOrExclude(objects, false);
}

void Executor::InvalidateObjects(const Collection& objects) {
  host::LogLine("Invalidate " + countText(objects.count()));
  ObjectStates()->Invalidate(objects, WorkspaceFolder);
}

void Executor::UnregisterObjects(const Collection& objects) {
  host::LogLine("Unregister " + countText(objects.count()));
  ObjectStates()->Unregister(objects, WorkspaceFolder);
}

void Executor::Invalidate(const Collection& objects) {
  EchoScriptLine();
  InvalidateObjects(objects);
}

void Executor::Unregister(const Collection& objects) {
  EchoScriptLine();
  UnregisterObjects(objects);
}

void Executor::ImportErdFile(const std::string& fileName) {
  static std::once_flag registered;
  std::call_once(registered,
                 [] { suite::components::RegisterErdImporter(ComponentRegistry::instance()); });
  DispatchPtr importer =
      ComponentRegistry::instance().create(suite::components::ErdImporter::ClassName);
  letProperty(importer, "Overwrite", Variant(true));
  // The importer reaches the repository through the workspace; the executor is its host.
  Variant workspace(Ws().Handle());
  importer->invoke("Workspace", CallKind::Set, std::span<Variant>(&workspace, 1));
  DispatchPtr self = std::static_pointer_cast<Dispatch>(shared_from_this());
  callMethod(importer, "Import", {Variant(fileName), Variant(self)});
  host::LogLine(fileName);
  if (getProperty(importer, "ReturnCode").toInt32() < 0)
    host::LogLine("Failed: " + getProperty(importer, "Message").toText());
}

void Executor::Populate(const std::string& fileName) {
  EchoScriptLine();
  if (fileName.empty() || fileName.front() != '@') {
    ImportErdFile(fileName);
    return;
  }
  // A list file: every error is passed over, and each line is one file name.
  // A list file must be a file: a FIFO or a device would hold the job forever.
  std::vector<std::string> lines;
  try {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName.substr(1), ec))
      return;
    lines = FileServices::ReadLines(fileName.substr(1));
  } catch (const std::exception&) {
    return;
  }
  for (const std::string& line : lines) {
    std::string name = detail::trimBlanks(line);
    if (name.empty())
      continue;
    try {
      ImportErdFile(name);
    } catch (const KsError& e) {
      if (e.number() == err::StopRequest)
        throw;
    } catch (const std::exception&) {
    }
  }
}

void Executor::ErrorRecord(const std::string& msg) {
  host::LogNote(msg);
}

} // namespace strandel::commands
