// The source registrar.
#include "suite/components/registrar/SourceRegistrar.h"

#include "platform/automation/CrashPoint.h"
#include "suite/components/workspace/SourceCopier.h"
#include "suite/repository/ObjectRepository.h"
#include "suite/services/FileServices.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <optional>

namespace suite::components {

using namespace platform::automation;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kRegistrarError = static_cast<int32_t>(0x80040120);
constexpr const char* kSource = "SourceRegistrar";

std::string textValue(const DispatchPtr& object, const char* attribute) {
  Variant v = callMethod(object, "Value", {Variant(attribute)});
  return v.isNull() ? std::string() : v.toText();
}

// The object of the type with that name, or null.
DispatchPtr objectNamed(const DispatchPtr& repository, const std::string& type,
                        const std::string& name) {
  if (name.empty() ||
      !callMethod(repository, "ObjectExists", {Variant(type), Variant(name)}).toBool())
    return nullptr;
  return callMethod(repository, "FindObject", {Variant(type), Variant(name)}).toObject();
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t b = text.find_first_not_of(' ', i);
    if (b == std::string::npos)
      break;
    size_t e = text.find(' ', b);
    out.push_back(text.substr(b, e == std::string::npos ? std::string::npos : e - b));
    i = e == std::string::npos ? text.size() : e;
  }
  return out;
}

} // namespace

std::string WorkspaceCopyPath(const std::string& workspaceFolder, const std::string& source) {
  if (source.empty())
    throw KsError(kRegistrarError, kSource, "The object has no workspace copy of its source");
  fs::path relative(source);
  bool climbs = false;
  for (const fs::path& part : relative)
    climbs = climbs || part == "..";
  if (relative.is_absolute() || relative.has_root_name() || climbs)
    throw KsError(kRegistrarError, kSource,
                  "The source '" + source + "' does not lie inside the workspace folder");
  return workspaceFolder + "/" + source;
}

void AnnounceToHandler(const DispatchPtr& workspace, const DispatchPtr& object) {
  try {
    DispatchPtr type = getProperty(object, "EntityType").toObject();
    std::string progId = getProperty(type, "HandlerProgID").toText();
    if (progId.empty())
      return;
    DispatchPtr handler = ComponentRegistry::instance().create(progId);
    std::vector<Variant> args{Variant(workspace), Variant(object)};
    callMethod(handler, "OnObjectRegister", std::span<Variant>(args));
  } catch (const std::exception&) {
    // a handler that is missing or fails does not undo the registration
  }
}

DispatchPtr SourceRegistrar::repository() const {
  if (!workspace_)
    throw KsError(err::ObjectRequired, kSource, "The registrar has no workspace");
  return getProperty(workspace_, "Repository").toObject();
}

std::string SourceRegistrar::workspaceDir() const {
  if (!workspace_)
    throw KsError(err::ObjectRequired, kSource, "The registrar has no workspace");
  return getProperty(workspace_, "WorkspaceDir").toText();
}

std::string SourceRegistrar::EntityTypeOf(const std::string& path) {
  message_.clear();
  std::string name = fs::path(path).filename().string();
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) {
    std::string extension = name.substr(dot);
    DispatchPtr model = getProperty(repository(), "Model").toObject();
    DispatchPtr types = getProperty(model, "EntityTypes").toObject();
    int32_t count = getProperty(types, "Count").toInt32();
    for (int32_t i = 1; i <= count; ++i) {
      DispatchPtr type = callMethod(types, "Item", {Variant(i)}).toObject();
      for (const std::string& e : words(getProperty(type, "Extensions").toText()))
        if (equalsIgnoreCase(e, extension))
          return getProperty(type, "Name").toText();
    }
  }
  message_ = "No entity type registers files like '" + name + "'";
  return "";
}

bool SourceRegistrar::chooseTarget(const DispatchPtr& repo, const std::string& type,
                                   const std::string& name, int32_t options, DispatchPtr& target) {
  target.reset();
  DispatchPtr existing = objectNamed(repo, type, name);
  if (existing && !textValue(existing, "Source").empty()) {
    if (!(options & Complete))
      message_ = type + " '" + name + "' is already registered";
    return false;
  }
  if (options & Complete) {
    target = existing;
    size_t dot = name.find_last_of('.');
    if (!target && dot != std::string::npos && dot > 0) {
      DispatchPtr byBase = objectNamed(repo, type, name.substr(0, dot));
      if (byBase && textValue(byBase, "Source").empty())
        target = byBase;
    }
  } else if (existing) {
    message_ = type + " '" + name + "' is already registered";
    return false;
  }
  if (!target && !(options & NewObjects)) {
    message_ = "There is no " + type + " object without a source for '" + name + "'";
    return false;
  }
  return true;
}

DispatchPtr SourceRegistrar::Register(const std::string& path, const std::string& entityType,
                                      int32_t options) {
  message_.clear();
  DispatchPtr repo = repository();
  std::string name = fs::path(path).filename().string();
  std::error_code ec;
  if (!suite::services::FileServices::IsValidFileName(name) || !fs::is_regular_file(path, ec)) {
    message_ = "File '" + path + "' does not exist";
    return nullptr;
  }
  std::string type = entityType;
  if (type.empty() || type == "*") {
    type = EntityTypeOf(path);
    if (type.empty())
      return nullptr;
  }
  DispatchPtr model = getProperty(repo, "Model").toObject();
  Variant found = callMethod(model, "EntityTypeByName", {Variant(type)});
  DispatchPtr typeObject = found.isObject() ? found.object() : nullptr;
  if (!typeObject)
    throw KsError(kRegistrarError, kSource, "Unknown entity type '" + type + "'");
  type = getProperty(typeObject, "Name").toText();

  DispatchPtr target;
  if (!chooseTarget(repo, type, name, options, target))
    return nullptr;

  // The copy is written under a temporary name first; the object, its values, its project
  // relation and the copy's rename to its own name are then one transaction, so a failure or a
  // kill at any moment leaves either the whole registration or none of it (at most a temporary
  // file, never an object without its source or its project).
  std::string source = "Sources/" + type + "/" + name;
  fs::path copy = fs::path(workspaceDir()) / source;
  fs::path temporary;
  if (options & CopySource) {
    try {
      temporary = SourceCopier::CopyToTemporary(path, copy, workspaceDir());
    } catch (const std::exception& e) {
      auto* ks = dynamic_cast<const KsError*>(&e);
      message_ = "File '" + path +
                 "' cannot be copied: " + (ks ? ks->description() : std::string(e.what()));
      return nullptr;
    }
  }
  CrashPoint("register-copied");
  bool renamed = false, replaced = false;
  // Alone, the registration is a transaction of its own; in a group, a savepoint of the group's.
  std::optional<suite::repository::Savepoint> change;
  try {
    change.emplace(connection());
    // Another job may have registered the file while this one copied it: the choice is made
    // again under the write lock, and this job's copy is dropped if nothing is left to do.
    if (!chooseTarget(repo, type, name, options, target)) {
      change.reset();
      if (!temporary.empty())
        fs::remove(temporary, ec);
      return nullptr;
    }
    if (!target)
      target = callMethod(repo, "CreateObject", {Variant(name), Variant(type)}).toObject();
    callMethod(target, "BeginUpdate");
    if (options & CopySource)
      callMethod(target, "SetValue", {Variant("Source"), Variant(source)});
    callMethod(
        target, "SetValue",
        {Variant("OriginalSource"), Variant(fs::absolute(path).lexically_normal().string())});
    callMethod(target, "Update");
    std::string project = getProperty(workspace_, "ProjectID").toText();
    if (!project.empty() &&
        !callMethod(target, "HasRelation", {Variant(project), Variant("BelongsTo")}).toBool())
      callMethod(target, "AddRelation", {Variant("BelongsTo"), Variant(project)});
    CrashPoint("register-written");
    if (!temporary.empty()) {
      // Renamed where no file of its name is (the usual case, told without a look first);
      // else over the earlier file, which is then known to be replaced.
      std::error_code renameError;
      if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, copy.c_str(), RENAME_NOREPLACE) !=
          0) {
        if (errno == EEXIST) {
          replaced = true;
          fs::rename(temporary, copy, renameError);
        } else if (errno == EINVAL || errno == ENOSYS) {
          // a file system that cannot rename without replacing
          replaced = fs::exists(copy, ec);
          fs::rename(temporary, copy, renameError);
        } else {
          renameError = std::error_code(errno, std::generic_category());
        }
      }
      if (renameError) {
        change.reset();
        fs::remove(temporary, ec);
        message_ =
            "File '" + path + "' cannot be copied: " + copy.string() + ": " + renameError.message();
        return nullptr;
      }
      renamed = true;
    }
    CrashPoint("register-renamed");
    change->release();
  } catch (...) {
    change.reset(); // rolls back what the registration wrote
    // Only this job's own file is removed: its temporary copy, or the copy it renamed into
    // place for an object that was then not registered.
    if (!temporary.empty() && !renamed)
      fs::remove(temporary, ec);
    if (renamed && !replaced)
      fs::remove(copy, ec);
    throw;
  }
  CrashPoint("register-committed");
  if (grouped_) {
    if (renamed)
      groupCopies_.push_back({copy.string(), replaced});
    groupObjects_.push_back(target);
  } else {
    AnnounceToHandler(workspace_, target);
  }
  return target;
}

platform::db::Database& SourceRegistrar::connection() const {
  auto repo = std::dynamic_pointer_cast<suite::repository::ObjectRepository>(repository());
  if (!repo)
    throw KsError(kRegistrarError, kSource, "The workspace's repository cannot be written here");
  return repo->store()->db();
}

void SourceRegistrar::BeginGroup() {
  if (grouped_)
    throw KsError(kRegistrarError, kSource, "A group of registrations is already open");
  connection().beginImmediate();
  grouped_ = true;
  groupCopies_.clear();
  groupObjects_.clear();
}

std::vector<DispatchPtr> SourceRegistrar::CommitGroup() {
  if (!grouped_)
    return {};
  grouped_ = false;
  try {
    connection().exec("COMMIT");
  } catch (...) {
    try {
      connection().exec("ROLLBACK");
    } catch (...) {
    }
    removeGroupCopies();
    groupObjects_.clear();
    throw;
  }
  CrashPoint("register-group-committed");
  groupCopies_.clear();
  std::vector<DispatchPtr> objects = std::move(groupObjects_);
  groupObjects_.clear();
  for (const DispatchPtr& object : objects)
    AnnounceToHandler(workspace_, object);
  return objects;
}

void SourceRegistrar::RollbackGroup() {
  if (!grouped_)
    return;
  grouped_ = false;
  try {
    auto& db = connection();
    if (!db.autocommit())
      db.exec("ROLLBACK");
  } catch (...) {
  }
  removeGroupCopies();
  groupObjects_.clear();
}

// Only the group's own files go: a copy that replaced an earlier file of its name stays, as a
// single registration leaves it.
void SourceRegistrar::removeGroupCopies() {
  std::error_code ec;
  for (const PlacedCopy& c : groupCopies_)
    if (!c.replaced)
      fs::remove(c.path, ec);
  groupCopies_.clear();
}

void SourceRegistrar::Remove(const DispatchPtr& object) {
  message_.clear();
  if (!object)
    throw KsError(err::ObjectRequired, kSource, "Object required");
  std::string source = textValue(object, "Source");
  std::string folder = workspaceDir();
  std::string id = getProperty(object, "Id").toText();
  callMethod(repository(), "DeleteObject", {Variant(id)});
  // Only a copy inside the workspace is removed; a source recorded elsewhere is left alone.
  try {
    std::error_code ec;
    fs::remove(WorkspaceCopyPath(folder, source), ec);
  } catch (const KsError&) {
  }
}

Variant SourceRegistrar::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  using T = MemberTable<SourceRegistrar>;
  using A = T::Args;
  static const T table =
      T().property(
             "Message", [](SourceRegistrar& r) { return Variant(r.Message()); },
             [](SourceRegistrar& r, const Variant& v) { r.SetMessage(v.toText()); })
          .property(
              "Workspace", [](SourceRegistrar& r) { return Variant(r.workspace_); },
              [](SourceRegistrar& r, const Variant& v) { r.SetWorkspace(v.toObject()); })
          .method("EntityTypeOf", 1, 1,
                  [](SourceRegistrar& r, A a) { return Variant(r.EntityTypeOf(a[0].toText())); })
          .method("Register", 3, 3,
                  [](SourceRegistrar& r, A a) {
                    return Variant(r.Register(a[0].toText(), a[1].toText(), a[2].toInt32()));
                  })
          .method("Remove", 1, 1, [](SourceRegistrar& r, A a) {
            r.Remove(a[0].toObject());
            return Variant();
          });
  return table.invoke(*this, member, kind, args);
}

void RegisterRegistrarComponents(ComponentRegistry& registry) {
  registry.registerBuiltin(SourceRegistrar::ClassName,
                           [] { return std::make_shared<SourceRegistrar>(); });
}

} // namespace suite::components
