// The engine's assertion service. A report never stops the run: it is recorded (and written to
// standard error unless the recording is quiet) and the caller goes on. DoDebug answers whether
// kind tests are skipped; tests set both.
#pragma once

#include <string>
#include <vector>

namespace krnl {

struct AssertionReport {
  std::string source;
  int line;
  std::string text;
};

bool DoDebug();
void SetDoDebug(bool on);

// The reports recorded since the last clear, oldest first.
const std::vector<AssertionReport>& AssertionReports();
void ClearAssertionReports();
// Whether reports also go to standard error (on by default).
void SetAssertionEcho(bool on);

} // namespace krnl

void _KS_ASSERT(const char* source, int line, const char* text);
