// Metering: the tick in front of every time-stamped log line, and, when a file is named, one CSV
// row per measuring point with the chosen columns (T elapsed ms, M working set, P peak working set,
// F swap use) and the quoted label.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace strandel::host {

struct ProcessMemory {
  int64_t workingSet = 0;     // bytes resident now (VmRSS)
  int64_t peakWorkingSet = 0; // the most resident so far (VmHWM)
  int64_t pagefile = 0;       // bytes of the process in swap (VmSwap)
};

// Reads /proc/self/status; figures it cannot read stay 0.
ProcessMemory ReadProcessMemory();
ProcessMemory ParseProcessStatus(std::string_view statusText);

// "letters|file" or "file" (letters "T"). Errors of opening the file reach the caller, and
// metering is off after them.
void OpenMetering(const std::string& argument);
void CloseMetering();
void MeteringRow(int32_t milliseconds, std::string_view label);

} // namespace strandel::host
