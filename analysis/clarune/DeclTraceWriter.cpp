/*
 * Writes a CL declaration to the trace as a name with its length in front, followed by six
 * integers of which the second is the offset.
 */
#include "analysis/clarune/DeclTraceWriter.h"

#include "analysis/engine/cl/ClNodes.h"

namespace cl {

CWriter_DCLN_CLDECL_1::CWriter_DCLN_CLDECL_1(const Trace::TraceOption& option)
    : TraceObjectWriter(Trace::Tag("DCLN"), option, 1) {}

bool CWriter_DCLN_CLDECL_1::Write(krnl::BinFile& out, const void* object) {
  auto* node = static_cast<krnl::CNode*>(const_cast<void*>(object));
  if (!node || !node->IsKindOf(krnl::CclNode::iFamily + 25))
    return false;
  auto* dcl = static_cast<krnl::CclDCL*>(node);
  // A declaration without VAR is still written, with length 0 and no characters.
  krnl::String name = dcl->GetVAR() ? dcl->GetVAR()->GetValue() : krnl::String();
  out << static_cast<unsigned>(name.size());
  out.Write(name.c_str(), name.size());
  out << 0 << static_cast<int>(dcl->GetOffset()) << 0 << 0 << 0 << 0;
  return true;
}

} // namespace cl
