// Registers the report commands' stand-ins by their ProgIDs.
#include "suite/components/reports/ReportComponents.h"
#include "suite/components/reports/CodeSearch.h"
#include "suite/components/reports/Diagrams.h"
#include "suite/components/reports/ImpactEngine.h"
#include "suite/components/reports/ObjectReports.h"
#include "suite/components/reports/ScreenViewer.h"

namespace suite::components {

// Puts the registration of every report component named here behind one call; the five functions
// share only the registry passed to each, and none of them hands back a result to test.
void registerReportComponents(platform::automation::ComponentRegistry& registry) {
  registerCodeSearch(registry);
  registerDiagramEngines(registry);
  registerImpactEngine(registry);
  registerScreenViewer(registry);
  registerObjectReports(registry);
}

} // namespace suite::components
