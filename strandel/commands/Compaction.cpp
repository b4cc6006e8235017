// Repository compaction and index rebuild: Compact takes a workspace back to its sources and
// knowledge, Compress (CompressDB) compacts its repository file, OptimizeDB rebuilds every index
// and then compresses.
//
// The repository file is never deleted before its compacted copy has replaced it, and the
// clean-up deletes only inside the workspace folder: project folders named by the repository are
// used only when they are relative folders under Projects/ without "..".
#include "strandel/commands/Executor.h"

#include "strandel/host/RunLog.h"
#include "strandel/workspace/KSWorkSpace.h"
#include "strandel/workspace/ServiceHelpers.h"
#include "suite/repository/Database.h"
#include "suite/services/FileServices.h"

#include <filesystem>

namespace strandel::commands {

using namespace platform::automation;
using suite::services::FileServices;
namespace host = strandel::host;
namespace fs = std::filesystem;

namespace {

std::string errorText(const std::exception& e) {
  if (auto* ks = dynamic_cast<const KsError*>(&e))
    return ks->description();
  return e.what();
}

// Whether two folder names are the same folder once resolved (letter case counts on Linux).
bool sameFolder(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty())
    return false;
  std::error_code ea, eb;
  fs::path pa = fs::weakly_canonical(fs::absolute(a), ea);
  fs::path pb = fs::weakly_canonical(fs::absolute(b), eb);
  return !ea && !eb && pa == pb;
}

// A project folder as the repository names it ("Projects/<name>", either separator), resolved
// inside the workspace; empty when the text could lead anywhere else.
fs::path projectFolder(const std::string& workspace, std::string source) {
  for (char& c : source)
    if (c == '\\')
      c = '/';
  fs::path rel = fs::path(source).lexically_normal();
  if (source.empty() || rel.is_absolute() || rel.empty())
    return {};
  auto it = rel.begin();
  if (it == rel.end() || *it != "Projects" || ++it == rel.end())
    return {};
  for (const auto& part : rel)
    if (part == ".." || part == ".")
      return {};
  fs::path folder = fs::path(workspace) / rel;
  // A link below the workspace must not carry the deletion out of it.
  std::error_code ec;
  fs::path real = fs::weakly_canonical(folder, ec);
  fs::path root = fs::weakly_canonical(fs::path(workspace) / "Projects", ec);
  if (ec)
    return {};
  auto r = real.begin();
  for (auto p = root.begin(); p != root.end(); ++p, ++r)
    if (r == real.end() || *r != *p)
      return {};
  return folder;
}

} // namespace

void Executor::CompactCmd(const std::string& folder) {
  if (!FileServices::FileExists(folder + "/Tamsel.mdb")) {
    host::LogLine("Workspace '" + folder + "' does not exist.");
    return;
  }
  auto& ws = Ws();
  Registrar.reset();
  std::string path = folder;
  if (!ws.OpenWorkSpace(path)) {
    ws.CloseWorkspace();
    host::LogLine("*ERROR* Cannot open workspace");
    host::LogLine(ws.Feedback);
    return;
  }
  // The workspace gave back the folder made absolute.
  WorkspaceFolder = path;
  Updated = false;
  ReadLegacyMask();
  // Every object of the verifiable types, taken before anything is written.
  auto all = Collection::make();
  DispatchPtr repository = Repository();
  for (const std::string& type : VerifiableTypes())
    strandel::workspace::AppendRecords(
        *all,
        callMethod(repository, "Objects", {Variant(type), Variant(""), Variant("")}).toObject());
  InvalidateObjects(*all);
  CleanKnowledge();
  CloseCmd();
  for (const char* work : {"/Extracts", "/Output", "/Temp"})
    FileServices::DeleteFolder(WorkspaceFolder + work);
  FileServices::DeleteFile(WorkspaceFolder + "/LostLegacy.mdb");
  CompactRepository(WorkspaceFolder);
}

void Executor::CleanKnowledge() {
  DispatchPtr repository = Repository();
  DispatchPtr model = getProperty(repository, "Model").toObject();
  if (KnowledgeMask == 0)
    KnowledgeMask =
        callMethod(getProperty(model, "EntityKinds").toObject(), "Item", {Variant("KNOWLEDGE")})
            .toInt32();
  auto list = Collection::make();
  std::vector<fs::path> projectFolders;
  DispatchPtr types = getProperty(model, "EntityTypes").toObject();
  int32_t count = getProperty(types, "Count").toInt32();
  for (int32_t i = 1; i <= count; ++i) {
    DispatchPtr type = callMethod(types, "Item", {Variant(i)}).toObject();
    std::string name = getProperty(type, "Name").toText();
    DispatchPtr cursor =
        callMethod(repository, "Objects", {Variant(name), Variant(""), Variant("")}).toObject();
    if (!equalsIgnoreCase(name, "FOLDER")) {
      if ((getProperty(type, "Flags").toInt32() & (KnowledgeMask | LegacyMask)) == 0)
        strandel::workspace::AppendRecords(*list, cursor);
      continue;
    }
    for (; !getProperty(cursor, "EOF").toBool(); callMethod(cursor, "MoveNext")) {
      DispatchPtr folder = getProperty(cursor, "Current").toObject();
      fs::path p =
          projectFolder(WorkspaceFolder, callMethod(folder, "Value", {Variant("Source")}).toText());
      if (!p.empty())
        projectFolders.push_back(p);
    }
  }
  // The folders were read first; only now is anything deleted.
  for (const fs::path& p : projectFolders) {
    DeleteMatchingFiles((p / "*.mdb").string());
    std::error_code ec;
    for (const std::string& entry :
         FileServices::ListEntries((p / "*").string(), FileServices::Folders)) {
      fs::path sub = p / entry;
      if (fs::is_directory(fs::symlink_status(sub, ec)))
        FileServices::DeleteFolder(sub);
    }
  }
  UnregisterObjects(*list);
}

void Executor::DeleteMatchingFiles(const std::string& pattern) {
  fs::path p(pattern);
  try {
    for (const std::string& name : FileServices::ListEntries(pattern, FileServices::Files))
      FileServices::DeleteFile(p.parent_path() / name);
  } catch (const std::exception&) {
    // no match, a missing folder, a file in use: nothing to do
  }
}

void Executor::CompactRepository(std::string& folder) {
  try {
    suite::repository::compactRepositoryFile(fs::path(folder) / "Tamsel.mdb");
  } catch (const std::exception& e) {
    host::LogLine("*ERROR* Cannot compact Tamsel.mdb: " + errorText(e));
    FileServices::DeleteFile(folder + "/TamselNew.mdb");
  }
}

void Executor::CompressCmd(const std::string& argument) {
  std::string folder = argument.empty() ? WorkspaceFolder : argument;
  auto& ws = Ws();
  bool reopen = sameFolder(folder, WorkspaceFolder);
  std::string project;
  if (reopen) {
    project = ws.GetTamselName(7);
    CloseCmd();
  }
  if (!FileServices::FileExists(folder + "/Tamsel.mdb"))
    host::LogLine("Workspace '" + folder + "' does not exist.");
  else
    CompactRepository(folder);
  if (!reopen)
    return;
  std::string path = folder;
  if (ws.OpenWorkSpace(path)) {
    ProjectCmd(project);
  } else {
    ws.CloseWorkspace();
    host::LogLine("*ERROR* Cannot open workspace");
    host::LogLine(ws.Feedback);
  }
}

void Executor::OptimizeIndexes(const DispatchPtr& database) {
  // An unattended job has no one to show a message box to: a failure is a run-log line, the
  // tables after the failing one are left as they are, and the compaction still follows.
  try {
    auto tables = getProperty(database, "TableNames").toObject();
    auto names = std::dynamic_pointer_cast<Collection>(tables);
    if (!names)
      throw KsError(err::TypeMismatch, "Executor.OptimizeIndexes", "No table list");
    for (size_t i = 1; i <= names->count(); ++i)
      callMethod(database, "RebuildIndexes", {names->item(i)});
  } catch (const KsError& e) {
    if (e.number() == err::StopRequest)
      throw;
    host::LogLine("*ERROR* " + e.description());
  } catch (const std::exception& e) {
    host::LogLine("*ERROR* " + std::string(e.what()));
  }
}

void Executor::OptimizeDBCmd() {
  OptimizeIndexes(getProperty(Repository(), "Database").toObject());
  CompressCmd("");
}

} // namespace strandel::commands
