/*
 * Sorts return codes into three totals and reports them. Count adds to one total at a time;
 * IsZero, Total and Notify read them without changing them, and Reset starts again from zero.
 */
#include "strandel/host/Counter.h"

#include "platform/automation/KsError.h"

#include <limits>

namespace strandel::host {

namespace {

[[noreturn]] void overflow() {
  throw platform::automation::KsError(platform::automation::err::Overflow, "Counter", "Overflow");
}

void increment(int32_t& field) {
  // Checked before the addition, because signed overflow is undefined in C++; the field keeps its
  // value when the error is raised.
  if (field == std::numeric_limits<int32_t>::max())
    overflow();
  ++field;
}

} // namespace

void Counter::Count(int32_t returnCode) {
  if (returnCode == -5)
    return;
  if (returnCode == 0 || returnCode == 1)
    increment(CntOK);
  else if (returnCode == 2)
    increment(CntErr);
  else
    increment(CntFail);
}

void Counter::Notify(NotifyTarget& executor, std::string_view title) const {
  if (!title.empty())
    executor.Notify(std::string(title));
  executor.Notify("  successful  - " + std::to_string(CntOK));
  executor.Notify("  with errors - " + std::to_string(CntErr));
  executor.Notify("  failed      - " + std::to_string(CntFail));
}

bool Counter::IsZero() const {
  return static_cast<int64_t>(CntOK) + CntErr + CntFail <= 0;
}

int32_t Counter::Total() const {
  // Added in 64 bits: 2147483647 + 1 gives 2147483648 here and raises the error instead of
  // overflowing.
  int64_t sum = static_cast<int64_t>(CntOK) + CntErr + CntFail;
  if (sum > std::numeric_limits<int32_t>::max() || sum < std::numeric_limits<int32_t>::min())
    overflow();
  return static_cast<int32_t>(sum);
}

void Counter::Reset() {
  CntOK = CntErr = CntFail = 0;
}

} // namespace strandel::host
