// The preparation of an ERD document for the rule import: fresh names for objects to be created
// anew, and the rules whose repository copy is newer taken out. Names are compared in code, never
// built into a selection path, so any name (an apostrophe in it included) is handled as a name.
#pragma once

#include "platform/automation/Dispatch.h"

#include <pugixml.hpp>

#include <string>

namespace strandel::commands::rules {

// The next produce stamp, "n" + date stamp + "." + counter; restart begins a new prefix and
// counter 0 (and returns the stamp with counter 0).
std::string ProduceStamp(bool restart);
// Renames RULE, RULEIO, RULELOG, RULECOND and RULESETCALL objects, in that order, with the
// references to them.
void RenameRuleObjects(pugi::xml_document& document);
void RenameErdObjects(pugi::xml_document& document, const std::string& type);
// Drops the rules whose repository copy was modified at or after the file's Validated stamp.
// produceCode is the code of the R_PRODUCE relation kind.
void DropNewerRules(const platform::automation::DispatchPtr& repository,
                    pugi::xml_document& document, int32_t produceCode);
void DropRule(const platform::automation::DispatchPtr& model, pugi::xml_document& document,
              const std::string& ruleName, int32_t produceCode);
// Removes the object of the type and name and every reference to it.
void RemoveErdObject(pugi::xml_document& document, const std::string& type,
                     const std::string& name);

} // namespace strandel::commands::rules
