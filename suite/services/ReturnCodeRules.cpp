// Return-code folding.
#include "suite/services/ReturnCodeRules.h"

#include <algorithm>

namespace suite::services {

int32_t ReturnCodeRules::BoundedNumber(int64_t n) {
  // The clamp works on 64 bits, before the cast, so a huge number becomes 32767 instead of losing
  // its upper bits.
  return static_cast<int32_t>(std::clamp<int64_t>(n, 0, 32767));
}

int32_t ReturnCodeRules::WorstOfFailure(int32_t worst, int32_t code) {
  constexpr int32_t skipped = -5;
  // The two tests for skipped must come before the sign tests, or -5 would count as a failure:
  // worst -5 with code 2 gives 2.
  if (code == skipped) return worst;
  if (worst == skipped) return code;
  // A failure already recorded stays: worst -1 with code -3 gives -1.
  if (worst < 0) return worst;
  return code < 0 ? code : std::max(worst, code);
}

int32_t ReturnCodeRules::WorstOf(int32_t worst, int32_t code) { return std::max(worst, code); }

bool ReturnCodeRules::HasKey(const platform::automation::Collection& collection,
                             std::string_view key) {
  return collection.hasKey(key);
}

void ReturnCodeRules::AddToCollection(platform::automation::Collection& collection,
                                      std::string_view key, const std::string& text) {
  collection.addUnique(platform::automation::Variant(text), key);
}

} // namespace suite::services
