// Return-code texts and folding.
#include "strandel/workspace/ReturnCodes.h"

namespace strandel::workspace {

std::string TranslateReturnCode(int32_t code) {
  switch (code) {
  case rc::Skipped: return "skipped";
  case rc::Aborted: return "aborted";
  case rc::Cancelled: return "cancelled";
  case rc::Timeout: return "timeout";
  case rc::Failure: return "failure";
  case rc::Success: return "success";
  case rc::Warnings: return "warnings";
  case rc::Errors: return "errors";
  default: return "???? (RC = " + std::to_string(code) + ")";
  }
}

} // namespace strandel::workspace
