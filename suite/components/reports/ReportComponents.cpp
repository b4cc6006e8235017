// Registers the report commands' stand-ins by their ProgIDs.
#include "suite/components/reports/ReportComponents.h"
#include "suite/components/reports/CodeSearch.h"

namespace suite::components {

void registerReportComponents(platform::automation::ComponentRegistry& registry) {
  registerCodeSearch(registry);
}

} // namespace suite::components
