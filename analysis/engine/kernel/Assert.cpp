/*
 * Keeps the debug switch, the echo switch and the list of assertion reports as process-wide state,
 * with no locking around them.
 */
#include "analysis/engine/kernel/Assert.h"

#include <cstdio>

namespace krnl {
namespace {
bool g_doDebug = false;
bool g_echo = true;
std::vector<AssertionReport>& Reports() {
  // Allocated once and never freed, so reports can still be recorded while other static objects
  // are destroyed at exit.
  static auto* reports = new std::vector<AssertionReport>();
  return *reports;
}
} // namespace

bool DoDebug() {
  return g_doDebug;
}
void SetDoDebug(bool on) {
  g_doDebug = on;
}
const std::vector<AssertionReport>& AssertionReports() {
  return Reports();
}
void ClearAssertionReports() {
  Reports().clear();
}
void SetAssertionEcho(bool on) {
  g_echo = on;
}

} // namespace krnl

void _KS_ASSERT(const char* source, int line, const char* text) {
  krnl::Reports().push_back({source ? source : "", line, text ? text : ""});
  if (krnl::g_echo)
    std::fprintf(stderr, "assertion failed: %s, %s(%d)\n", text, source, line);
}
