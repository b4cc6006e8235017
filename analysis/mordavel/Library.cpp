// What Mordavel sets up when a process loads it: its diagnostics object.
#include "analysis/diagnostics/dbg_util.h"

namespace {
analysis::diagnostics::dbg_util diagnostics;
} // namespace
