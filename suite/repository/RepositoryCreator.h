// RepositoryCreator (ProgID TsnApi.RepositoryCreator): makes a new workspace repository,
// <folder>/Tamsel.mdb, from the installation's model <home>/Model/Repository/Model.xml, copying the
// model into the new file. The file is built under a temporary name and renamed when complete, so
// a failure leaves no half-made repository behind.
#pragma once

#include "platform/automation/ComponentRegistry.h"
#include "platform/automation/Dispatch.h"

#include <filesystem>

namespace suite::repository {

namespace pa = platform::automation;

// Raises KsError when the repository exists already, the folder is missing or the model is
// invalid. Returns the path of the new file.
std::filesystem::path createRepository(const std::filesystem::path& folder,
                                       const std::filesystem::path& modelFile);
std::filesystem::path defaultModelFile();

class RepositoryCreator : public pa::Dispatch {
public:
  pa::Variant invoke(std::string_view member, pa::CallKind kind,
                     std::span<pa::Variant> args) override;
  std::string typeName() const override { return "RepositoryCreator"; }
};

// Registers TsnApi.RepositoryCreator and TsnApi.RepositoryDatabase as built-in components.
void registerRepositoryComponents(pa::ComponentRegistry& registry);

} // namespace suite::repository
