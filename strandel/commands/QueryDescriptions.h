// Query descriptions of job scripts: nested list values (type "ZQCollection") whose first element
// may be a keyword naming the query method, turned into query description nodes by calling the
// query's methods by name. Executor::BuildQDL is the entry; the steps are here for tests.
//
// Keywords (letter case ignored): obj/Object, rel/Related, has/HasRelated, and/CondAnd,
// or/CondOr, cnt/count/CountRelated.
#pragma once

#include "platform/automation/Dispatch.h"

#include <string>
#include <string_view>
#include <vector>

namespace strandel::commands {

// Sets the method name and returns true when the element is a keyword; else sets the default.
bool QueryMethodName(std::string& methodName, const platform::automation::Variant& element,
                     std::string_view defaultName);
// A truth value, or the text "True" or "False" in any case.
bool IsBooleanArgument(const platform::automation::Variant& value);
// When the last argument is an element of that base name, inserts missing markers before it until
// the list holds count arguments.
void PadQueryArguments(std::vector<platform::automation::Variant>& arguments, size_t count,
                       std::string_view baseName);
// Object gets its switch (false) unless it has one, and its trailing related node in fifth
// place; the relation methods get their trailing object node in third place.
void NormalizeQueryArguments(std::string_view methodName,
                             std::vector<platform::automation::Variant>& arguments);
// The node the method gives; an empty reference when the list holds more than nine arguments.
platform::automation::Variant
CallQueryMethod(const platform::automation::DispatchPtr& query, const std::string& methodName,
                std::vector<platform::automation::Variant>& arguments);
platform::automation::Variant BuildQueryNode(const platform::automation::DispatchPtr& query,
                                             const platform::automation::Variant& components,
                                             std::string_view defaultName);

} // namespace strandel::commands
