// Registration of the workspace stand-ins.
#include "strandel/workspace/components/Components.h"

#include "platform/automation/ComponentRegistry.h"
#ifdef KESTRION_WORKSPACE_UPGRADE
#include "strandel/workspace/components/SchemaUpgrade.h"
#endif
#include "strandel/workspace/components/SourceCopier.h"
#include "strandel/workspace/components/WorkspaceLog.h"

namespace strandel::workspace {

using platform::automation::ComponentRegistry;

// Ties each ProgId to a factory and creates no component itself. Code that creates one of these
// components by ProgId has to run after this call.
void RegisterWorkspaceComponents() {
  auto& registry = ComponentRegistry::instance();
  registry.registerBuiltin(SourceCopier::ProgId, [] { return std::make_shared<SourceCopier>(); });
  registry.registerBuiltin(WorkspaceLog::ProgId, [] { return std::make_shared<WorkspaceLog>(); });
#ifdef KESTRION_WORKSPACE_UPGRADE
  // Registered only in builds that define KESTRION_WORKSPACE_UPGRADE, the same condition that
  // brings in the header declaring the class.
  registry.registerBuiltin(SchemaUpgrade::ProgId, [] { return std::make_shared<SchemaUpgrade>(); });
#endif
}

} // namespace strandel::workspace
