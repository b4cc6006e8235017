// Counter: the three totals of a step's return codes (0 and 1 successful, 2 with errors, every
// other code failed, -5 skipped and not counted), reported through the executor's notification.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace strandel::host {

// Where the totals go: the executor's notification list and the run log.
class NotifyTarget {
public:
  virtual ~NotifyTarget() = default;
  virtual void Notify(const std::string& text) = 0;
};

class Counter {
public:
  Counter() { Reset(); }

  int32_t CntOK = 0;
  int32_t CntErr = 0;
  int32_t CntFail = 0;

  // Raises error 6 (overflow) when a total would pass the largest 32-bit value.
  void Count(int32_t returnCode);
  void Notify(NotifyTarget& executor, std::string_view title) const;
  bool IsZero() const;
  // Raises error 6 when the sum does not fit 32 bits.
  int32_t Total() const;
  void Reset();
};

} // namespace strandel::host
