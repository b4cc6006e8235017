// Return-code texts and folding.
#include "strandel/workspace/ReturnCodes.h"

#include "suite/services/ReturnCodeRules.h"

namespace strandel::workspace {

std::string TranslateReturnCode(int32_t code) {
  switch (code) {
  case rc::Skipped:
    return "skipped";
  case rc::Aborted:
    return "aborted";
  case rc::Cancelled:
    return "cancelled";
  case rc::Timeout:
    return "timeout";
  case rc::Failure:
    return "failure";
  case rc::Success:
    return "success";
  case rc::Warnings:
    return "warnings";
  case rc::Errors:
    return "errors";
  default:
    return "???? (RC = " + std::to_string(code) + ")";
  }
}

void ComputeWorstRetCode(int32_t code, int32_t& commonRC, bool& wasCancelled) {
  using suite::services::ReturnCodeRules;
  // One negative code on either side is enough to leave the plain ranking: 0 and 2 go to WorstOf,
  // while 2 and -1 go to WorstOfFailure.
  if (commonRC >= 0 && code >= 0)
    commonRC = ReturnCodeRules::WorstOf(commonRC, code);
  else
    commonRC = ReturnCodeRules::WorstOfFailure(commonRC, code);
  // Overwritten on every call, not accumulated: folding -3 and then 0 leaves it false, so a caller
  // must look after each fold.
  wasCancelled = code == rc::Cancelled;
}

} // namespace strandel::workspace
