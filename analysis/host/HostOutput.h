// What the analysis host prints after an entry has run: one line per decision that remains, in
// source order, then one line per reported error.
#pragma once

#include <string>
#include <vector>

#include "analysis/engine/decisions/Communications.h"
#include "analysis/engine/decisions/Decisions.h"
#include "analysis/engine/kernel/ErrorTable.h"

namespace analysis::host {

// Text as the host prints it: control characters and bytes that are not part of well-formed
// UTF-8 become "\xNN" (two upper-case hexadecimal digits); everything else stands.
std::string Printable(const std::string& text);

// A value as a decision line lists it: an empty one is "''".
std::string ValueText(const std::string& value);

// The source text of an expression as the decision lines show it.
std::string ExpressionText(const krnl::CNode* expr);

// "<file>:<line>: <expression> = {<value>, <value>} complete|partial|dead", in the order of the
// statements' lines (decisions of one statement in their own order).
std::vector<std::string> DecisionLines(const std::string& file, CApplicationDecisions& decisions);

// The same lines for the communication decisions of an RPG program: the decision's expressions
// (", " between several) and the values of its latest resolution ("{...}" per expression).
std::vector<std::string> RpgDecisionLines(const std::string& file,
                                          const CApplicationCommunications& communications);

// "<file>:<line>: warning: <message>", one per warning of the reader, in order.
std::vector<std::string> WarningLines(const std::string& file,
                                      const std::vector<std::pair<int, std::string>>& warnings);

// "<file>:<line>: error <number>", with ": " and the arguments when the report has any.
std::vector<std::string> ErrorLines(const std::string& file,
                                    const std::vector<krnl::ErrorReport>& reports);

} // namespace analysis::host
