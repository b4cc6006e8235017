// Registration of the workspace stand-ins.
#include "suite/components/workspace/WorkspaceComponents.h"

#include "platform/automation/ComponentRegistry.h"
#include "suite/components/workspace/SchemaUpgrade.h"
#include "suite/components/workspace/SourceCopier.h"
#include "suite/components/workspace/WorkspaceLog.h"
#include "suite/repository/Schema.h"

namespace suite::components {

using platform::automation::ComponentRegistry;

// Fills the shared component registry with one factory per ProgID, so components can be created by
// name. Every creation runs its factory and yields a new object.
void RegisterWorkspaceComponents() {
  auto& registry = ComponentRegistry::instance();
  registry.registerBuiltin(SourceCopier::ProgId, [] { return std::make_shared<SourceCopier>(); });
  registry.registerBuiltin(WorkspaceLog::ProgId, [] { return std::make_shared<WorkspaceLog>(); });
  registry.registerBuiltin(SchemaUpgrade::ProgId, [] {
    // Every migration this installation knows, from version 1 on.
    std::vector<SchemaUpgrade::Migration> migrations;
    // The last step starts at kSchemaVersion - 1, because a migration is keyed by the version it
    // starts from: with kSchemaVersion 2 the list holds just v = 1.
    for (int v = 1; v < suite::repository::kSchemaVersion; ++v)
      migrations.push_back({v, suite::repository::schemaMigration(v)});
    return std::make_shared<SchemaUpgrade>(std::move(migrations));
  });
}

} // namespace suite::components
