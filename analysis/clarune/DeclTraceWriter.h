// The "DCLN" trace record of a CL declaration: the declared name and the declaration's offset.
#pragma once

#include "analysis/engine/kernel/Trace.h"

namespace cl {

class CWriter_DCLN_CLDECL_1 : public Trace::TraceObjectWriter {
public:
  explicit CWriter_DCLN_CLDECL_1(const Trace::TraceOption& option);
  // Writes the record of a CL DCL command; false, and nothing written, for any other object.
  bool Write(krnl::BinFile& out, const void* object) override;
};

// The option and writer that the library registers when it is loaded.
const Trace::TraceOption& DeclTraceOption();
CWriter_DCLN_CLDECL_1& DeclTraceWriter();

} // namespace cl
