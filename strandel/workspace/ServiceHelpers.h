// Shared procedures of the job host around the workspace: calls of the source reader and copier,
// collection helpers, object invalidation, and the Inventory lookups of the Global options (which
// entity types can be verified, which method an entity type runs). The version texts, the computer
// name and folder creation are the host's (strandel/host/ServiceHelpers.h).
#pragma once

#include "platform/automation/Collection.h"
#include "suite/services/ObjectStateUtility.h"

#include <pugixml.hpp>

#include <filesystem>
#include <string>
#include <string_view>

namespace strandel::workspace {

using platform::automation::Collection;
using platform::automation::DispatchPtr;

// Whether the workspace copy holds exactly the text the source reader reads from the original.
bool CallReadSource(const DispatchPtr& workspace, std::string_view entityType,
                    const std::string& original, const std::string& copy);
// Has the source reader write the workspace copy of the original.
void CallCopySource(const DispatchPtr& workspace, std::string_view entityType,
                    const std::string& original, const std::string& copy);
// The whole file, "" on any error.
std::string ReadFileBytes(const std::filesystem::path& path);
// ObjectFromId on the repository; nullptr on any error.
DispatchPtr RepositoryObjectFromID(const DispatchPtr& repository, std::string_view id);

// Adds every item of source to target with its own text as key; duplicates and items that have
// no text are skipped.
void AppendCollection(Collection& target, const Collection& source);
// Adds the id text of every object of a cursor (EOF, Current, MoveNext) to target, keyed by
// itself; an id already there is skipped. Stops quietly at the first error.
void AppendRecords(Collection& target, const DispatchPtr& cursor);
void InvalidateObjects(suite::services::ObjectStateUtility& states, const Collection& objects,
                       std::string& workspaceFolder);

// Whether the entity type (any letter case) has a Verify entry in the Inventory section. The
// list is built from the first document asked and kept for the process.
bool IsVerifiable(const pugi::xml_node& globalOptions, std::string_view entityType);
// The entity types of the verifiable list in their order (built as IsVerifiable builds it).
std::vector<std::string> VerifiableTypes(const pugi::xml_node& globalOptions);
// Forgets the verifiable list, so the next call builds it again (tests, a new installation).
void ForgetVerifiableList();
// "=Name" stands for Name itself; any other method is the VALUE of the TEXT of that name in the
// entity type's Inventory CASE (both names match exactly). False leaves result as it was.
bool InventoryMethod(const pugi::xml_node& globalOptions, std::string_view method,
                     std::string_view entityType, std::string& result);

} // namespace strandel::workspace
