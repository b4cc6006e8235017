// Registration of the workspace stand-ins.
#include "suite/components/workspace/WorkspaceComponents.h"

#include "platform/automation/ComponentRegistry.h"
#include "suite/components/workspace/SchemaUpgrade.h"
#include "suite/components/workspace/SourceCopier.h"
#include "suite/components/workspace/WorkspaceLog.h"

namespace suite::components {

using platform::automation::ComponentRegistry;

void RegisterWorkspaceComponents() {
  auto& registry = ComponentRegistry::instance();
  registry.registerBuiltin(SourceCopier::ProgId, [] { return std::make_shared<SourceCopier>(); });
  registry.registerBuiltin(WorkspaceLog::ProgId, [] { return std::make_shared<WorkspaceLog>(); });
  registry.registerBuiltin(SchemaUpgrade::ProgId, [] { return std::make_shared<SchemaUpgrade>(); });
}

} // namespace suite::components
