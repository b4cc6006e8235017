// Kestrion.Reports, the stand-in of the report components that the global options name.
//
// ObjectTable(workspace, entityType, fileName, message) writes a table of the repository objects
// of the entity type, one row per object, in name order. The columns are the attributes that the
// global option "GTV/ReportColumns/<entity type>" lists (blank-separated), Name when it lists
// none. The file's extension chooses the form: htm, html, xls and doc an HTML table, csv comma-
// separated values, txt tab-separated text. The file is written beside its destination and
// renamed over it. Returns 0; -1 with the reason in the message for what it cannot do (another
// format, an unknown entity type or attribute, a file it cannot write). Any other method:
// -1 and "Method '<m>' is not available".
#pragma once

#include "platform/automation/ComponentRegistry.h"
#include "platform/automation/Dispatch.h"

#include <string>

namespace suite::components {

class Reports : public platform::automation::Dispatch {
public:
  static constexpr const char* ProgId = "Kestrion.Reports";

  int32_t ObjectTable(const platform::automation::DispatchPtr& workspace,
                      const std::string& entity, const std::string& fileName,
                      std::string& message);

  platform::automation::Variant invoke(std::string_view member, platform::automation::CallKind kind,
                                       std::span<platform::automation::Variant> args) override;
  std::string typeName() const override { return "Reports"; }
};

void registerReports(platform::automation::ComponentRegistry& registry);

} // namespace suite::components
