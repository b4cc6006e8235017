// The stand-ins of the report commands: code search, diagrams, impact reports and screen maps.
#pragma once

#include "platform/automation/ComponentRegistry.h"

namespace suite::components {

void registerReportComponents(platform::automation::ComponentRegistry& registry);

} // namespace suite::components
