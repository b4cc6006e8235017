// A stand-in plug-in: one static diagnostics object, as every analysis library declares, and an
// entry that lets the test look at it.
#include "analysis/diagnostics/dbg_util.h"

namespace {
analysis::diagnostics::dbg_util diagnostics;
}

extern "C" __attribute__((visibility("default"))) const analysis::diagnostics::dbg_util*
diagnosticsProbe() {
  return &diagnostics;
}
