// Return codes of outside operations: the texts the run log shows for them and the fold of a run
// of codes into the worst one. Steps read KSWorkSpace::ReturnCode after every object and report it
// through these.
#pragma once

#include <cstdint>
#include <string>

namespace strandel::workspace {

namespace rc {
constexpr int32_t Skipped = -5;
constexpr int32_t Aborted = -4;
constexpr int32_t Cancelled = -3;
constexpr int32_t Timeout = -2;
constexpr int32_t Failure = -1;
constexpr int32_t Success = 0;
constexpr int32_t Warnings = 1;
constexpr int32_t Errors = 2;
} // namespace rc

// "skipped" ... "errors" for -5 to 2; "???? (RC = <code>)" for any other code.
std::string TranslateReturnCode(int32_t code);

// Folds code into the running worst code commonRC and reports whether code was a cancel.
void ComputeWorstRetCode(int32_t code, int32_t& commonRC, bool& wasCancelled);

} // namespace strandel::workspace
