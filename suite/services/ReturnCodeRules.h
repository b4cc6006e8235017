// ReturnCodeRules: folding of return codes and the small collection helpers around them.
//
// Codes 0 (success), 1 (warnings) and 2 (errors) and higher grow worse with the number. A negative
// code (failure, timeout, cancelled, aborted) is worse than any of them, except -5 (skipped), which
// never makes the worst code worse; of two negative codes the first one seen is kept.
#pragma once

#include "platform/automation/Collection.h"

#include <cstdint>
#include <string>

namespace suite::services {

class ReturnCodeRules {
public:
  // Clamps a number to what a window's size accepts (0 to 32767).
  static int32_t BoundedNumber(int64_t n);
  // One of the two codes is negative.
  static int32_t WorstOfFailure(int32_t worst, int32_t code);
  // Both codes are 0 or more.
  static int32_t WorstOf(int32_t worst, int32_t code);
  static bool HasKey(const platform::automation::Collection& collection, std::string_view key);
  // Adds text under key unless the key is there already: a second add neither fails nor adds.
  static void AddToCollection(platform::automation::Collection& collection, std::string_view key,
                              const std::string& text);
};

} // namespace suite::services
