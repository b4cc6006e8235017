// Clarune loaded with dlopen beside another plug-in that builds its own diagnostics object.
#include <gtest/gtest.h>

#include <dlfcn.h>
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

} // namespace

// The plug-in may stay loaded (the runtime it leaves belongs to it); these tests keep it open
// until the process ends, each in its own process.
TEST(PluginLoad, ClaruneAfterAnotherPlugin) {
  Library probe(DIAGNOSTICS_PROBE);
  ASSERT_TRUE(probe.Loaded()) << ::dlerror();
  static Library* clarune = new Library(CLARUNE_LIBRARY);
  ASSERT_TRUE(clarune->Loaded()) << ::dlerror();
  ASSERT_NE(Probe(probe), nullptr);
  EXPECT_TRUE(Probe(probe)->holdsProcessMutex());
  EXPECT_TRUE(Resolves(*clarune));
}

TEST(PluginLoad, AnotherPluginAfterClarune) {
  static Library* clarune = new Library(CLARUNE_LIBRARY);
  ASSERT_TRUE(clarune->Loaded()) << ::dlerror();
  Library probe(DIAGNOSTICS_PROBE);
  ASSERT_TRUE(probe.Loaded()) << ::dlerror();
  ASSERT_NE(Probe(probe), nullptr);
  // Clarune's own diagnostics object took the process role.
  EXPECT_FALSE(Probe(probe)->holdsProcessMutex());
  EXPECT_TRUE(Probe(probe)->ownModule());
  EXPECT_TRUE(Resolves(*clarune));
}
