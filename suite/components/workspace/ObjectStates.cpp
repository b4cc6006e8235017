// Object states after source changes.
#include "suite/components/workspace/ObjectStates.h"

#include <filesystem>

namespace suite::components {

using namespace platform::automation;
namespace fs = std::filesystem;

namespace {
void setParseStatus(const DispatchPtr& object) {
  callMethod(object, "BeginUpdate");
  callMethod(object, "SetValue", {Variant("ParseStatus"), Variant(int32_t(0))});
  callMethod(object, "Update"); // also stamps Modified and ModifiedBy
}

// The workspace copy of a source: its relative Source below the workspace folder, never a path
// that leaves it.
std::optional<fs::path> workspaceCopy(const DispatchPtr& object, const std::string& folder) {
  if (folder.empty())
    return std::nullopt;
  std::string source;
  try {
    source = callMethod(object, "Value", {Variant("Source")}).toText();
  } catch (const KsError&) {
    return std::nullopt; // a type without a Source attribute has no workspace copy
  }
  if (source.empty())
    return std::nullopt;
  fs::path relative = fs::path(source).lexically_normal();
  if (relative.is_absolute() || relative.empty() || *relative.begin() == "..")
    return std::nullopt;
  return fs::path(folder) / relative;
}
} // namespace

DispatchPtr ObjectStates::objectOf(const Variant& item) {
  if (item.isObject())
    return item.object();
  DispatchPtr repository = getProperty(workspace_, "Repository").toObject();
  return callMethod(repository, "ObjectFromId", {Variant(item.toText())}).toObject();
}

void ObjectStates::AfterSourceCopy(const Variant& object, std::string&) {
  setParseStatus(objectOf(object));
}

void ObjectStates::AfterSync(const Variant& object, std::string&) {
  setParseStatus(objectOf(object));
}

void ObjectStates::Invalidate(const Collection& objects, std::string&) {
  for (const Variant& item : objects.items())
    setParseStatus(objectOf(item));
}

void ObjectStates::Unregister(const Collection& objects, std::string& workspaceFolder) {
  DispatchPtr repository = getProperty(workspace_, "Repository").toObject();
  for (const Variant& item : objects.items()) {
    DispatchPtr object = objectOf(item);
    std::optional<fs::path> copy = workspaceCopy(object, workspaceFolder);
    std::string id = getProperty(object, "Id").toText();
    callMethod(repository, "DeleteObject", {Variant(id)});
    std::error_code ec;
    if (copy)
      fs::remove(*copy, ec); // a copy that is already gone is fine
  }
}

} // namespace suite::components
