/*
 * Counts SIGIO signals in one process-wide counter, which the handler raises and readers compare
 * with an earlier value.
 */
#include "platform/mailslot/Arrivals.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform::mailslot {

namespace {

std::atomic<uint64_t> g_arrivals{0};
// A signal handler may interrupt any code, so its counter must not depend on a lock.
static_assert(std::atomic<uint64_t>::is_always_lock_free);

void onArrival(int) {
  g_arrivals.fetch_add(1, std::memory_order_relaxed);
}

bool installArrivalHandler() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_handler = onArrival;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGIO, &action, nullptr) == 0;
  }();
  return installed;
}

} // namespace

uint64_t ArrivalCount() {
  return g_arrivals.load(std::memory_order_acquire);
}

bool SignalArrivals(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  // The handler goes in before O_ASYNC is set, since an unhandled SIGIO can end the process.
  return installArrivalHandler() && flags >= 0 && ::fcntl(fd, F_SETOWN, ::getpid()) == 0 &&
         ::fcntl(fd, F_SETFL, flags | O_ASYNC) == 0;
}

} // namespace platform::mailslot
