// Clarune loaded with dlopen beside another plug-in that builds its own diagnostics object.
#include <gtest/gtest.h>

#include <cstdio>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "analysis/diagnostics/dbg_util.h"
#include "analysis/engine/cl/ClSourceReader.h"
#include "analysis/engine/kernel/ErrorTable.h"

using namespace krnl;
using analysis::diagnostics::dbg_util;

namespace {

class Library {
public:
  explicit Library(const char* path) : m_handle(::dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (m_handle)
      ::dlclose(m_handle);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  void* Symbol(const char* name) const { return m_handle ? ::dlsym(m_handle, name) : nullptr; }
  bool Loaded() const { return m_handle != nullptr; }

private:
  void* m_handle;
};

const dbg_util* Probe(const Library& probe) {
  auto fn = reinterpret_cast<const dbg_util* (*)()>(probe.Symbol("diagnosticsProbe"));
  return fn ? fn() : nullptr;
}

// Runs Clarune's entry on a small program; true when it resolved the one decision.
bool Resolves(const Library& clarune) {
  auto entry = reinterpret_cast<CNode* (*)(CNode*)>(clarune.Symbol("AutoResolveDecisions"));
  if (!entry)
    return false;
  auto program = ClSourceReader::Read("PGM\nDCL &P *CHAR 10 VALUE('PGMA')\nCALL PGM(&P)\nENDPGM\n",
                                      "LOAD.clp");
  PoolScope scope(program->GetPool());
  ErrorTable.Clear();
  if (entry(program->GetRoot()) != program->GetRoot())
    return false;
  CDecision& d = *program->GetDecisions()->begin();
  return d.GetCompletelyResolved() && d.GetValues().size() == 1 && ErrorTable.Reports().empty();
}

// Runs a load order in a child process: a plug-in may stay loaded (the runtime it leaves belongs
// to it), so each order starts from a process that has loaded nothing. The child's exit code is
// the number of the first check that failed (0: all held).
int InChild(int (*scenario)()) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0)
    ::_exit(scenario());
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
    return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int ClaruneAfterAnotherPlugin() {
  Library probe(DIAGNOSTICS_PROBE);
  if (!probe.Loaded())
    return 1;
  static Library* clarune = new Library(CLARUNE_LIBRARY);
  if (!clarune->Loaded())
    return 2;
  if (!Probe(probe))
    return 3;
  if (!Probe(probe)->holdsProcessMutex())
    return 4;
  return Resolves(*clarune) ? 0 : 5;
}

int AnotherPluginAfterClarune() {
  static Library* clarune = new Library(CLARUNE_LIBRARY);
  if (!clarune->Loaded())
    return 1;
  Library probe(DIAGNOSTICS_PROBE);
  if (!probe.Loaded())
    return 2;
  if (!Probe(probe))
    return 3;
  // Clarune's own diagnostics object took the process role.
  if (Probe(probe)->holdsProcessMutex())
    return 4;
  if (!Probe(probe)->ownModule())
    return 5;
  return Resolves(*clarune) ? 0 : 6;
}

} // namespace

TEST(PluginLoad, ClaruneAfterAnotherPlugin) {
  EXPECT_EQ(InChild(ClaruneAfterAnotherPlugin), 0);
}

TEST(PluginLoad, AnotherPluginAfterClarune) {
  EXPECT_EQ(InChild(AnotherPluginAfterClarune), 0);
}
