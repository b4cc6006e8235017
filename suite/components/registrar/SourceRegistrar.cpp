// The source registrar.
#include "suite/components/registrar/SourceRegistrar.h"

#include "platform/automation/CrashPoint.h"
#include "platform/automation/HelperThread.h"
#include "suite/components/workspace/SourceCopier.h"
#include "suite/repository/ObjectRepository.h"
#include "suite/services/FileServices.h"

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The hidden folders of temporary copies in the workspace folder are named so.
constexpr std::string_view kTemporaryFolderPrefix = ".copies-";

// The message of a file whose copy could not be made.
std::string copyFailure(const std::string& path, const std::exception& e) {
  auto* ks = dynamic_cast<const KsError*>(&e);
  return "File '" + path +
         "' cannot be copied: " + (ks ? ks->description() : std::string(e.what()));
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

// The copies of a command's files, made in order on a thread of their own at most kAhead files
// ahead of the registration under way. What the copier made waits in a ring of kAhead slots:
// the slot of file i holds it from its making until the registration of file i has ended.
class SourceRegistrar::CopiesAhead {
public:
  static constexpr size_t kAhead = 32;
  CopiesAhead(std::shared_ptr<const std::vector<std::string>> names, std::string sourceFolder,
              std::string copiesFolder, std::string workspace)
      : names_(std::move(names)), sourceFolder_(std::move(sourceFolder)),
        copiesFolder_(std::move(copiesFolder)), workspace_(std::move(workspace)),
        thread_(platform::automation::StartHelperThread([this] { run(); })) {}
  ~CopiesAhead() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
    for (Slot& slot : slots_)
      drop(slot);
  }

  void reached(size_t index) {
    std::lock_guard lock(mutex_);
    if (index <= reached_)
      return;
    for (Slot& slot : slots_)
      if (slot.index < index)
        drop(slot);
    reached_ = index;
    // A waiting copier is woken once half its lead is used, not at every file.
    if (workerWaits_ && next_ <= reached_ + kAhead / 2)
      changed_.notify_all();
  }

  // The copy made ahead for path at copy, when that is the file whose registration is under
  // way and the file is still as it was copied (original: its status now): true with its
  // descriptor. Otherwise, and where the copier failed, the registration copies the file itself,
  // so what it copies and reports is what it finds then.
  bool take(const std::string& path, const fs::path& copy, const struct stat& original, int& fd) {
    std::unique_lock lock(mutex_);
    size_t i = reached_;
    if (i >= names_->size() || path != sourcePath(i) || copy != copyPath(i))
      return false;
    Slot& slot = slots_[i % kAhead];
    while (slot.index != i && !ended_) {
      mainWaits_ = true;
      changed_.wait(lock);
      mainWaits_ = false;
    }
    if (slot.index != i)
      return false;
    bool same =
        slot.fd >= 0 && suite::services::FileServices::SameFileState(slot.original, original);
    if (same)
      fd = std::exchange(slot.fd, -1);
    drop(slot);
    return same;
  }

private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  struct Slot {
    size_t index = kNone; // the file whose copy it holds (-1: none was made)
    int fd = -1;
    struct stat original {}; // the original as it was copied
  };
  static void drop(Slot& slot) {
    if (slot.fd >= 0)
      ::close(slot.fd);
    slot.fd = -1;
    slot.index = kNone;
  }
  // The paths as the command and Register make them.
  std::string sourcePath(size_t i) const { return sourceFolder_ + "/" + (*names_)[i]; }
  fs::path copyPath(size_t i) const {
    return fs::path(copiesFolder_) / fs::path((*names_)[i]).filename();
  }

  void run() {
    std::unique_lock lock(mutex_);
    while (!stop_ && next_ < names_->size()) {
      if (next_ < reached_) {
        next_ = reached_;
        continue;
      }
      if (next_ >= reached_ + kAhead) {
        workerWaits_ = true;
        changed_.wait(lock);
        workerWaits_ = false;
        continue;
      }
      size_t i = next_++;
      std::string path = sourcePath(i);
      fs::path copy = copyPath(i);
      lock.unlock();
      // Folders are left to the registration, which makes them where it copies.
      Slot made;
      made.index = i;
      try {
        made.fd = SourceCopier::CopyToUnnamed(path, copy, workspace_, false, &made.original);
      } catch (const std::exception&) {
        // the registration copies it itself and reports what fails then
      }
      lock.lock();
      if (i < reached_ || stop_)
        drop(made); // no longer wanted
      else
        std::swap(slots_[i % kAhead], made);
      if (mainWaits_)
        changed_.notify_all();
    }
    // Nothing more is made: a registration still waiting makes its own copy.
    ended_ = true;
    if (mainWaits_)
      changed_.notify_all();
  }

  const std::shared_ptr<const std::vector<std::string>> names_;
  const std::string sourceFolder_, copiesFolder_, workspace_;
  std::array<Slot, kAhead> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t reached_ = 0; // the registration under way
  size_t next_ = 0;    // the next file to copy
  bool stop_ = false, ended_ = false;
  bool mainWaits_ = false, workerWaits_ = false;
  std::thread thread_; // last: it starts once the rest is made
};

void SourceRegistrar::CopyAhead(const std::string& folder,
                                std::shared_ptr<const std::vector<std::string>> names,
                                const std::string& entityType) {
  ahead_.reset();
  if (entityType.empty() || entityType == "*" || !names || names->empty())
    return;
  DispatchPtr model = getProperty(repository(), "Model").toObject();
  Variant found = callMethod(model, "EntityTypeByName", {Variant(entityType)});
  if (!found.isObject() || !found.object())
    return; // Register reports the unknown type
  std::string type = getProperty(found.object(), "Name").toText();
  const std::string workspace = workspaceDir();
  ahead_ = std::make_unique<CopiesAhead>(std::move(names), folder,
                                         workspace + "/Sources/" + type, workspace);
}

void SourceRegistrar::CopiedUpTo(size_t index) {
  if (ahead_)
    ahead_->reached(index);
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
  struct stat original {};
  if (!suite::services::FileServices::IsValidFileName(name) ||
      ::stat(path.c_str(), &original) != 0 || !S_ISREG(original.st_mode)) {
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

  // The copy is written first: as an unnamed file of the copies' folder where the file system
  // makes them, else under a temporary name. The object, its values, its project relation and
  // the copy's naming (a link or a rename to its own name) are then one transaction, so a
  // failure or a kill at any moment leaves either the whole registration or none of it (at most
  // a temporary file, never an object without its source or its project).
  std::string source = "Sources/" + type + "/" + name;
  const std::string folder = workspaceDir();
  fs::path copy = fs::path(folder) / source;
  std::string originalPath = fs::absolute(path).lexically_normal().string();
  struct Unnamed {
    int fd = -1;
    void close() {
      if (fd >= 0)
        ::close(fd);
      fd = -1;
    }
    ~Unnamed() { close(); }
  } unnamed;
  fs::path temporary;
  auto copyToTemporary = [&] {
    temporary = SourceCopier::CopyToTemporary(path, copy, folder,
                                              temporaryFolderFor(copy.parent_path().native()));
  };
  if (options & CopySource) {
    try {
      if (!ahead_ || !ahead_->take(path, copy, original, unnamed.fd))
        unnamed.fd = SourceCopier::CopyToUnnamed(path, copy, folder);
      if (unnamed.fd < 0)
        copyToTemporary();
    } catch (const std::exception& e) {
      message_ = copyFailure(path, e);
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
    // again under the write lock, and this job's copy is dropped if nothing is left to do. A
    // group holds the write lock from its start, so its choice stands.
    if (!grouped_ && !chooseTarget(repo, type, name, options, target)) {
      change.reset();
      if (!temporary.empty())
        fs::remove(temporary, ec);
      return nullptr;
    }
    bool created = !target;
    if (created) {
      // Made with its values in one change.
      auto& objects = objectRepository();
      if (options & CopySource)
        target = objects.createObject(
            name, type, {{"Source", Variant(source)}, {"OriginalSource", Variant(originalPath)}});
      else
        target = objects.createObject(name, type, {{"OriginalSource", Variant(originalPath)}});
    } else {
      callMethod(target, "BeginUpdate");
      if (options & CopySource)
        callMethod(target, "SetValue", {Variant("Source"), Variant(source)});
      callMethod(target, "SetValue", {Variant("OriginalSource"), Variant(originalPath)});
      callMethod(target, "Update");
    }
    // A new object has no relations yet.
    std::string project = getProperty(workspace_, "ProjectID").toText();
    if (!project.empty() &&
        (created ||
         !callMethod(target, "HasRelation", {Variant(project), Variant("BelongsTo")}).toBool()))
      callMethod(target, "AddRelation", {Variant("BelongsTo"), Variant(project)});
    CrashPoint("register-written");
    std::error_code renameError;
    if (unnamed.fd >= 0) {
      // Linked where no file of its name is (the usual case, told without a look first); else
      // given a name beside the earlier file, which the rename below replaces. A link that the
      // system refuses otherwise leaves the copy to be made again under a temporary name.
      if (SourceCopier::LinkUnnamed(unnamed.fd, copy)) {
        renamed = true;
      } else if (errno == EEXIST) {
        temporary = SourceCopier::LinkUnnamedBeside(unnamed.fd, copy);
        if (temporary.empty())
          renameError = std::error_code(errno, std::generic_category());
      } else {
        try {
          copyToTemporary();
        } catch (const std::exception& e) {
          change.reset();
          message_ = copyFailure(path, e);
          return nullptr;
        }
      }
      unnamed.close();
    }
    if (!renamed && !temporary.empty() && !renameError) {
      // Renamed where no file of its name is (the usual case, told without a look first);
      // else over the earlier file, which is then known to be replaced.
      int status =
          ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, copy.c_str(), RENAME_NOREPLACE);
      if (status != 0 && errno == EXDEV) {
        // The copies' folder lies on another file system than the temporary folder: the copy
        // is made again beside it, as it is for the rest of the command.
        besideFolders_.push_back(copy.parent_path().native());
        fs::path staged = temporary;
        try {
          temporary = SourceCopier::CopyToTemporary(staged, copy, folder);
        } catch (const std::exception& e) {
          change.reset();
          fs::remove(staged, ec);
          message_ = copyFailure(path, e);
          return nullptr;
        }
        fs::remove(staged, ec);
        status = ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, copy.c_str(), RENAME_NOREPLACE);
      }
      if (status != 0) {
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
      if (!renameError)
        renamed = true;
    }
    if (renameError) {
      change.reset();
      if (!temporary.empty())
        fs::remove(temporary, ec);
      message_ =
          "File '" + path + "' cannot be copied: " + copy.string() + ": " + renameError.message();
      return nullptr;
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

suite::repository::ObjectRepository& SourceRegistrar::objectRepository() const {
  auto repo = std::dynamic_pointer_cast<suite::repository::ObjectRepository>(repository());
  if (!repo)
    throw KsError(kRegistrarError, kSource, "The workspace's repository cannot be written here");
  return *repo;
}

platform::db::Database& SourceRegistrar::connection() const {
  return objectRepository().store()->db();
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

std::string SourceRegistrar::temporaryFolderFor(const std::string& copiesFolder) {
  for (const std::string& folder : besideFolders_)
    if (folder == copiesFolder)
      return {};
  if (!temporaryTried_) {
    temporaryTried_ = true;
    std::string workspace = workspaceDir();
    if (workspace.empty())
      return {};
    RemoveAbandonedTemporaryFolders();
    std::string name = workspace + "/" + std::string(kTemporaryFolderPrefix) + "XXXXXX";
    if (!::mkdtemp(name.data()))
      return {};
    // Locked at once; a folder that another command's clean-up took in between is not used.
    int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &info) != 0 ||
        info.st_nlink == 0) {
      if (fd >= 0)
        ::close(fd);
      return {};
    }
    temporaryFolder_ = name;
    temporaryLock_ = fd;
  }
  return temporaryFolder_;
}

void SourceRegistrar::RemoveAbandonedTemporaryFolders() {
  if (abandonedRemoved_)
    return;
  abandonedRemoved_ = true;
  std::string workspace = workspaceDir();
  std::error_code ec;
  for (fs::directory_iterator it(workspace, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    if (!path.filename().native().starts_with(kTemporaryFolderPrefix))
      continue;
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
      continue;
    std::error_code removeError;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
      fs::remove_all(path, removeError);
    ::close(fd);
  }
}

void SourceRegistrar::DropTemporaryFolder() {
  ahead_.reset();
  if (temporaryLock_ >= 0) {
    std::error_code ec;
    fs::remove_all(temporaryFolder_, ec);
    ::close(temporaryLock_);
  }
  temporaryLock_ = -1;
  temporaryFolder_.clear();
  temporaryTried_ = false;
  abandonedRemoved_ = false;
  besideFolders_.clear();
}

SourceRegistrar::SourceRegistrar() = default;
SourceRegistrar::~SourceRegistrar() { DropTemporaryFolder(); }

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
