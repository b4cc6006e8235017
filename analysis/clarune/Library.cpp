// What Clarune sets up when the analysis host loads it: the data-flow pool, the diagnostics object,
// and the trace option and writer of the "DCLN" declaration records.
#include "analysis/clarune/DeclTraceWriter.h"
#include "analysis/diagnostics/dbg_util.h"
#include "analysis/engine/kernel/DFAPool.h"

namespace {

// Runs once when the library is attached to the process, before any entry can be called.
__attribute__((constructor)) void AttachProcess() {
  krnl::DFAPoolCreate();
}

analysis::diagnostics::dbg_util diagnostics;

// Both are destroyed at unload, the writer first: it unregisters itself, so no trace can reach
// code that is gone.
const Trace::TraceOption g_declOption("CLAlias|CLCPFlow|CLRuntime", nullptr, nullptr, 0, nullptr);
cl::CWriter_DCLN_CLDECL_1 g_declWriter(g_declOption);

} // namespace

namespace cl {

const Trace::TraceOption& DeclTraceOption() {
  return g_declOption;
}
CWriter_DCLN_CLDECL_1& DeclTraceWriter() {
  return g_declWriter;
}

} // namespace cl
