// The error numbers the repository classes raise. They sit in the same range as the suite's other
// component errors, so scripts and logs show them as &H8004xxxx.
#pragma once

#include "platform/automation/KsError.h"

#include <cstdint>
#include <string>

namespace suite::repository {

namespace rerr {
constexpr int32_t ObjectNotFound = static_cast<int32_t>(0x80040101);
constexpr int32_t BadCondition = static_cast<int32_t>(0x80040102);
constexpr int32_t UnknownName = static_cast<int32_t>(0x80040103); // type, attribute, relation
constexpr int32_t ModelInvalid = static_cast<int32_t>(0x80040104);
constexpr int32_t BadQuery = static_cast<int32_t>(0x80040105);
constexpr int32_t NotOpen = static_cast<int32_t>(0x80040106);
constexpr int32_t Refused = static_cast<int32_t>(0x80040107); // duplicate, wrong side type
constexpr int32_t Storage = static_cast<int32_t>(0x80040108); // database failures
} // namespace rerr

[[noreturn]] inline void raise(int32_t number, const std::string& source, const std::string& text) {
  throw platform::automation::KsError(number, source, text);
}

} // namespace suite::repository
