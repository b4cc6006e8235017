// RepositoryDatabase: opens a workspace's repository file and gives its ObjectRepository. Open
// never creates a file: a missing path, a folder, a file that is not SQLite or not a repository
// gives the result 1 and leaves the file system as it was. The connection runs in WAL mode with a
// busy timeout, so a long read (an export) never blocks the job host's writes.
#pragma once

#include "platform/automation/Dispatch.h"
#include "suite/repository/ObjectRepository.h"

#include <filesystem>
#include <memory>
#include <string>

namespace suite::repository {

class RepositoryDatabase : public pa::Dispatch {
public:
  RepositoryDatabase() = default;
  ~RepositoryDatabase() override;

  // 0 on success, 1 on failure (the reason, naming the file, is then in lastError() and the
  // property LastError).
  int open(const std::filesystem::path& path, std::string_view applicationLabel);
  void close();
  bool isOpen() const { return repository_ != nullptr; }
  // The open repository; null when none is open.
  const std::shared_ptr<ObjectRepository>& repository() const { return repository_; }
  const std::string& lastError() const { return lastError_; }
  const std::string& applicationLabel() const { return label_; }

  pa::Variant invoke(std::string_view member, pa::CallKind kind,
                     std::span<pa::Variant> args) override;
  std::string typeName() const override { return "RepositoryDatabase"; }

private:
  std::shared_ptr<Store> store_;
  std::shared_ptr<ObjectRepository> repository_;
  // The workspace object is held weakly: the workspace owns this object, so a strong reference
  // back would keep both alive.
  std::weak_ptr<pa::Dispatch> workspace_;
  pa::Variant workspaceValue_;
  std::string lastError_;
  std::string label_;
};

} // namespace suite::repository
