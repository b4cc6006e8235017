// Registration of the workspace stand-ins.
#include "strandel/workspace/components/Components.h"

#include "platform/automation/ComponentRegistry.h"
#include "strandel/workspace/components/SourceCopier.h"
#include "strandel/workspace/components/WorkspaceLog.h"

namespace strandel::workspace {

using platform::automation::ComponentRegistry;

void RegisterWorkspaceComponents() {
  auto& registry = ComponentRegistry::instance();
  registry.registerBuiltin(SourceCopier::ProgId, [] { return std::make_shared<SourceCopier>(); });
  registry.registerBuiltin(WorkspaceLog::ProgId, [] { return std::make_shared<WorkspaceLog>(); });
}

} // namespace strandel::workspace
