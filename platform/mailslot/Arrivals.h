#pragma once
// Arrival signals: descriptors that tell the process of each arrival with SIGIO, so that a poll
// finds out that nothing has come without a system call. One count serves every descriptor of
// the process; a reader remembers the count at its last empty look and looks again only when it
// has moved.
#include <cstdint>

namespace platform::mailslot {

// The number of arrival signals the process has had so far.
uint64_t ArrivalCount();

// Has fd signal its arrivals. False when it cannot (the reader must then look every time).
bool SignalArrivals(int fd);

} // namespace platform::mailslot
