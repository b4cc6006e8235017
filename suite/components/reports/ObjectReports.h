// Stand-in for the report components that the global options name (GTV/Reports/<name>/ActiveX):
// "Kestrion.Reports". Its method ObjectList(workspace, entity type, file, message) writes the
// objects of an entity type in the current project (the whole repository without one) with their
// Name, Source and ParseStatus: an HTML table for .htm, .html, .xls and .doc, CSV for .csv, a
// tab-separated text table for .txt. Other formats and other methods are refused with -1.
#pragma once

#include "platform/automation/ComponentRegistry.h"

namespace suite::components {

void registerObjectReports(platform::automation::ComponentRegistry& registry);

} // namespace suite::components
