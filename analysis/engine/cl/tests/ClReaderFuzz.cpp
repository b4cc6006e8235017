// Feeds arbitrary text to the CL reader: it must answer with a tree or a read error, never crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "analysis/engine/cl/ClSourceReader.h"
#include "analysis/engine/kernel/Assert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  krnl::SetAssertionEcho(false);
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    auto program = krnl::ClSourceReader::Read(text, "fuzz.clp");
    // Walk what the tree offers, so broken links show up under the sanitizers.
    for (krnl::CclCommand* c : program->GetCommands()) {
      (void)c->Info();
      if (auto* ovr = krnl::KindAs<krnl::CclOVRDBF>(c))
        if (krnl::CSequence* calls = ovr->GetCalls())
          for (krnl::NodeRef* r = calls->GetFirst(); r; r = r->next)
            (void)static_cast<krnl::CclCallRef*>(r->node)->GetCallNode()->GetNumber();
    }
    for (auto& d : *program->GetDecisions())
      (void)d.GetExpr().node->Info();
  } catch (const krnl::ClReadError& e) {
    (void)e.Line();
  }
  return 0;
}
