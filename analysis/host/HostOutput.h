// What the analysis host prints after an entry has run: one line per decision that remains, in
// source order, then one line per reported error.
#pragma once

#include <string>
#include <vector>

#include "analysis/engine/decisions/Decisions.h"
#include "analysis/engine/kernel/ErrorTable.h"

namespace analysis::host {

// The source text of an expression as the decision lines show it.
std::string ExpressionText(const krnl::CNode* expr);

// "<file>:<line>: <expression> = {<value>, <value>} complete|partial|dead", in the order of the
// statements' lines (decisions of one statement in their own order).
std::vector<std::string> DecisionLines(const std::string& file, CApplicationDecisions& decisions);

// "<file>:<line>: error <number>", with ": " and the arguments when the report has any.
std::vector<std::string> ErrorLines(const std::string& file,
                                    const std::vector<krnl::ErrorReport>& reports);

} // namespace analysis::host
