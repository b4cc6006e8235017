// SourceRegistrar: registers source files as repository objects of the workspace it is given.
// Register takes a file, an entity type name ("" or "*": the type whose file extensions match the
// file's) and option bits; it copies the file to Sources/<type>/<file name> in the workspace (the
// object's Source), records the file's absolute path as OriginalSource, relates the object to the
// current project with BelongsTo and announces it to the type's handler component. It leaves a
// message of what it could not do in Message (a file that cannot be copied among them); an object
// returned with an empty Message is a registration. One registration is one transaction of the
// repository with the copy renamed into place last: it happens whole or not at all. Between
// BeginGroup and CommitGroup the registrations share one transaction, each in a savepoint of its
// own so that it still happens whole or not at all; the group's objects are announced to their
// handlers once it is committed. Remove unregisters an object and deletes its workspace copy.
// The copies are first written in a hidden folder of the workspace folder (".copies-" and six
// letters or digits; beside the copy where that folder lies on another file system), one for the
// registrar's command, held locked while it is used and removed at the command's end; a command
// that registers removes the unlocked ones it finds, which killed jobs left.
//
// The option bits:
//   NewObjects   a file without an object becomes a new object;
//   CopySource   the file is copied into the workspace and recorded as the object's Source;
//   Complete     an object of the type that has no source yet, named like the file or like the
//                file without its extension, takes the file; a file whose object already has a
//                source is passed over without a message (without this bit it is reported).
#pragma once

#include "platform/automation/ComponentRegistry.h"
#include "platform/automation/Dispatch.h"
#include "platform/db/Sqlite.h"

#include <memory>
#include <string>
#include <vector>

namespace suite::repository {
class ObjectRepository;
}

namespace suite::components {

class SourceRegistrar : public platform::automation::Dispatch {
public:
  // The registrar is created by its class name.
  static constexpr const char* ClassName = "SourceRegistrar";
  enum Options : int32_t { NewObjects = 1, CopySource = 2, Complete = 4 };

  // The workspace object (KSWorkSpace or its handle): Repository, WorkspaceDir and ProjectID.
  void SetWorkspace(platform::automation::DispatchPtr workspace) {
    workspace_ = std::move(workspace);
  }

  const std::string& Message() const { return message_; }
  void SetMessage(std::string text) { message_ = std::move(text); }
  // The entity type registering files named like path; "" with the reason in Message.
  std::string EntityTypeOf(const std::string& path);
  // The registered object, or null with the reason in Message. Raises for an entity type the
  // model does not have and for failures of the repository or the copy.
  platform::automation::DispatchPtr Register(const std::string& path, const std::string& entityType,
                                             int32_t options);
  void Remove(const platform::automation::DispatchPtr& object);

  // Opens a group of registrations: one transaction of the repository.
  void BeginGroup();
  bool inGroup() const { return grouped_; }
  // Commits the open group, then announces its objects to their handlers; returns them. A
  // commit that fails rolls the group back, removes the copies it put in place and raises.
  std::vector<platform::automation::DispatchPtr> CommitGroup();
  // Drops the open group with its copies.
  void RollbackGroup();
  // Copies the files of folder named (a command's sources, in the order of their
  // registrations, all of the entity type given) ahead of their registrations on a thread of
  // its own; Register takes a file's copy from there, or makes it itself where there is none.
  // CopiedUpTo(i) tells that the registrations before that of names[i] have ended, so their
  // copies are no longer wanted. The copies made ahead are unnamed files: one that is not taken
  // leaves nothing behind.
  void CopyAhead(const std::string& folder, std::shared_ptr<const std::vector<std::string>> names,
                 const std::string& entityType);
  void CopiedUpTo(size_t index);
  // Removes the hidden folder that held this registrar's temporary copies (the end of a
  // command), and ends the copies made ahead; the next copy makes a new one.
  void DropTemporaryFolder();
  // Removes the folders of temporary copies that no living command holds (those of killed
  // jobs); the first copy does it unless the command did it first.
  void RemoveAbandonedTemporaryFolders();
  SourceRegistrar();
  ~SourceRegistrar() override;

  platform::automation::Variant invoke(std::string_view member, platform::automation::CallKind kind,
                                       std::span<platform::automation::Variant> args) override;
  std::string typeName() const override { return ClassName; }

private:
  platform::automation::DispatchPtr repository() const;
  // The object that takes the file (null: a new object), or false with the reason in Message
  // (or none, for a registered file that Complete passes over).
  bool chooseTarget(const platform::automation::DispatchPtr& repo, const std::string& type,
                    const std::string& name, int32_t options,
                    platform::automation::DispatchPtr& target);
  std::string workspaceDir() const;

  // The workspace's repository and its connection.
  suite::repository::ObjectRepository& objectRepository() const;
  platform::db::Database& connection() const;
  void removeGroupCopies();
  // The folder for temporary copies going to the copies' folder given: this registrar's own
  // hidden folder of the workspace, or none (beside the copy) where that cannot be had.
  std::string temporaryFolderFor(const std::string& copiesFolder);

  platform::automation::DispatchPtr workspace_;
  std::string message_;
  bool grouped_ = false;
  struct PlacedCopy {
    std::string path;
    bool replaced; // an earlier file of that name was replaced
  };
  std::vector<PlacedCopy> groupCopies_;
  std::vector<platform::automation::DispatchPtr> groupObjects_;
  // The hidden folder of temporary copies, held locked while it is in use so that another
  // command can tell an abandoned one (of a killed job) from a living one.
  std::string temporaryFolder_;
  int temporaryLock_ = -1;
  bool temporaryTried_ = false;
  bool abandonedRemoved_ = false;
  // Copies' folders the temporary folder cannot be renamed into (another file system).
  std::vector<std::string> besideFolders_;
  class CopiesAhead;
  std::unique_ptr<CopiesAhead> ahead_;
};

// Announces a registered or refreshed object to the handler component of its entity type
// (OnObjectRegister with the workspace and the object). A type without a handler ProgID is not
// announced; every error of the handler, or of creating it, is ignored.
void AnnounceToHandler(const platform::automation::DispatchPtr& workspace,
                       const platform::automation::DispatchPtr& object);

// Where the workspace copy named by a Source attribute lies: below the workspace folder, never
// outside it. Raises a described error for an empty or absolute Source and one that holds "..".
std::string WorkspaceCopyPath(const std::string& workspaceFolder, const std::string& source);

void RegisterRegistrarComponents(platform::automation::ComponentRegistry& registry);

} // namespace suite::components
