// ObjectStateUtility: what happens to repository objects whose sources changed or vanished. The
// job host calls it with the objects first and the workspace folder second; nothing it returns is
// read. The workspace layer provides the implementation, since it needs the repository.
#pragma once

#include "platform/automation/Collection.h"
#include "platform/automation/Variant.h"

#include <string>

namespace suite::services {

class ObjectStateUtility {
public:
  virtual ~ObjectStateUtility() = default;
  // One object whose source was copied in again.
  virtual void AfterSourceCopy(const platform::automation::Variant& object,
                               std::string& workspaceFolder) = 0;
  // One object whose original source file no longer exists.
  virtual void AfterSync(const platform::automation::Variant& object, std::string& workspaceFolder) = 0;
  virtual void Invalidate(const platform::automation::Collection& objects,
                          std::string& workspaceFolder) = 0;
  virtual void Unregister(const platform::automation::Collection& objects,
                          std::string& workspaceFolder) = 0;
};

} // namespace suite::services
