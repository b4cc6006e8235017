// What Plinthar sets up when a process loads it (its trace options and diagnostics object), and
// its plain entries.
#include <memory>

#include "analysis/diagnostics/dbg_util.h"
#include "analysis/engine/kernel/DFAPool.h"
#include "analysis/engine/kernel/Trace.h"
#include "analysis/plinthar/AutoResolve.h"
#include "analysis/plinthar/DeclTraceWriter.h"
#include "analysis/plinthar/ProgDFAInfo.h"

namespace {

const Trace::TraceOption g_flowOption("RPGCPFlow", nullptr, nullptr, 0, nullptr);
const Trace::TraceOption g_declOption("RPGAlias|RPGCPFlow|Mordavel|CFSA", nullptr, nullptr, 0,
                                      nullptr);

// Destroyed before its option at unload: it unregisters itself, so no trace reaches code that is
// gone.
plinthar::CWriter_DCLN_RPGDECL_1 g_declWriter(g_declOption);

analysis::diagnostics::dbg_util diagnostics;

// The factory of the last plain run, and what it made, stay alive until the next one.
std::unique_ptr<plinthar::ProgDFAInfo>& LastRun() {
  static std::unique_ptr<plinthar::ProgDFAInfo> last;
  return last;
}

} // namespace

namespace plinthar {
CWriter_DCLN_RPGDECL_1& DeclTraceWriter() {
  return g_declWriter;
}
} // namespace plinthar

// The engine's whole constant propagation over an RPG program; the results stay available until
// the next call.
PLINTHAR_ENTRY krnl::CNode* Plinthar(krnl::CNode* program) {
  plinthar::RunReported(program, [program] {
    if (!program || !program->IsKindOf(krnl::CrpgNode::iFamily + 3))
      return;
    krnl::DFAPoolCreate();
    LastRun() = std::make_unique<plinthar::ProgDFAInfo>();
    LastRun()->ExecCP(program);
  });
  return program;
}

PLINTHAR_ENTRY krnl::CNode* CheckProgVarUsages(krnl::CNode* program) {
  return program;
}

PLINTHAR_ENTRY int GetDllVersion() {
  return 20050427;
}
