// Glemvar.Caller, the stand-in of the suite's business-rule caller.
//
// BatchRuleValidation(workspace, projectId, message): a RULE of the project (every RULE for an
// empty project id) is valid when it is the rule of a PROGRAM (IsRuleOf) that a source produces
// (IsProducedBy); a valid rule gets Validated set to the present time. The message names how many
// rules were validated and the rules that were not, with the reason.
//
// BatchRuleExport(workspace, fileName, message): writes every RULE with its rule parts
// (ProducesRulePart) and documents (IsDocumentedBy) as an ERD document to the file (written beside
// it and renamed over it). Returns 0, or -1 with the reason in the message.
#pragma once

#include "platform/automation/ComponentRegistry.h"
#include "platform/automation/Dispatch.h"

#include <string>

namespace suite::components {

class RuleCaller : public platform::automation::Dispatch {
public:
  static constexpr const char* ProgId = "Glemvar.Caller";

  void BatchRuleValidation(const platform::automation::DispatchPtr& workspace,
                           const std::string& projectId, std::string& message);
  int32_t BatchRuleExport(const platform::automation::DispatchPtr& workspace,
                          const std::string& fileName, std::string& message);

  platform::automation::Variant invoke(std::string_view member, platform::automation::CallKind kind,
                                       std::span<platform::automation::Variant> args) override;
  std::string typeName() const override { return "Caller"; }
};

void registerRuleCaller(platform::automation::ComponentRegistry& registry);

} // namespace suite::components
