// The "DCLN" trace record of an RPG declaration: its name, level, offset, size and the identity
// of the declaration that encloses it.
#pragma once

#include "analysis/engine/kernel/Trace.h"

namespace plinthar {

class CWriter_DCLN_RPGDECL_1 : public Trace::TraceObjectWriter {
public:
  explicit CWriter_DCLN_RPGDECL_1(const Trace::TraceOption& option);
  // Writes the record of an RPG declaration; false, and nothing written, for any other object.
  bool Write(krnl::BinFile& out, const void* object) override;
};

// The writer that the library registers when it is loaded.
CWriter_DCLN_RPGDECL_1& DeclTraceWriter();

} // namespace plinthar
