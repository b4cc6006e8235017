// ObjectStateUtility: what becomes of repository objects whose sources changed, vanished or are
// given up. Invalidate, AfterSourceCopy and AfterSync set ParseStatus back to 0 so the next Verify
// looks at the object again; the update stamps the object's Modified date. Unregister removes the
// objects with their attribute values, relations and workspace copies.
#pragma once

#include "platform/automation/Dispatch.h"
#include "suite/services/ObjectStateUtility.h"

#include <memory>

namespace suite::components {

class ObjectStates : public suite::services::ObjectStateUtility {
public:
  // The repository is reached through the workspace object (its Repository member).
  explicit ObjectStates(platform::automation::DispatchPtr workspace)
      : workspace_(std::move(workspace)) {}

  void AfterSourceCopy(const platform::automation::Variant& object,
                       std::string& workspaceFolder) override;
  void AfterSync(const platform::automation::Variant& object,
                 std::string& workspaceFolder) override;
  void Invalidate(const platform::automation::Collection& objects,
                  std::string& workspaceFolder) override;
  void Unregister(const platform::automation::Collection& objects,
                  std::string& workspaceFolder) override;

private:
  platform::automation::DispatchPtr objectOf(const platform::automation::Variant& item);

  platform::automation::DispatchPtr workspace_;
};

inline std::shared_ptr<suite::services::ObjectStateUtility>
MakeObjectStateUtility(platform::automation::DispatchPtr workspace) {
  return std::make_shared<ObjectStates>(std::move(workspace));
}

} // namespace suite::components
