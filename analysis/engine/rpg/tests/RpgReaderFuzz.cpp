// Feeds arbitrary text to the RPG reader: it must answer with a tree or a read error, never
// crash, hang or recurse without bound; the program model is built over every tree it makes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "analysis/engine/kernel/Assert.h"
#include "analysis/engine/rpg/RpgSourceReader.h"
#include "analysis/engine/rpgmodel/RpgProgram.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  krnl::SetAssertionEcho(false);
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    auto tree = krnl::RpgSourceReader::Read(text, "fuzz.rpgle");
    for (krnl::CrpgStatement* s : tree->GetStatements())
      (void)s->Info();
    for (CCommunicationInfoDecision* d : tree->GetCommunications()->GetDecisions())
      (void)d->GetDecisionExpressions()->GetAt(0)->Info();
    krnl::RpgProgram program(tree->GetProgram());
    program.createFlowGraphs(false);
    for (const auto& p : program.getProcedures())
      for (krnl::BreGraphNode* n : p->getCfg()->getNodes())
        (void)p->getCfg()->Successors(n->getData());
  } catch (const krnl::RpgReadError& e) {
    (void)e.Line();
  }
  return 0;
}
