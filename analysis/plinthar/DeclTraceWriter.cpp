/*
 * Writes one RPG declaration to the trace as an unlabelled run of fields, so a reader must take
 * them in exactly the order Write emits them.
 */
#include "analysis/plinthar/DeclTraceWriter.h"

#include "analysis/engine/rpg/RpgNodes.h"
#include "analysis/plinthar/DFA/TreeInfo.h"

namespace plinthar {

CWriter_DCLN_RPGDECL_1::CWriter_DCLN_RPGDECL_1(const Trace::TraceOption& option)
    : TraceObjectWriter(Trace::Tag("DCLN"), option, 1) {}

bool CWriter_DCLN_RPGDECL_1::Write(krnl::BinFile& out, const void* object) {
  auto* node = static_cast<krnl::CNode*>(const_cast<void*>(object));
  if (!node || !node->IsKindOf(krnl::CrpgNode::iFamily + 40))
    return false;
  auto* decl = static_cast<krnl::CrpgDeclare*>(node);
  krnl::String name = decl->GetName();
  // The length goes first because the name is written without a terminator.
  out << static_cast<unsigned>(name.size());
  out.Write(name.c_str(), name.size());
  out << static_cast<int>(decl->GetLevel()) << static_cast<int>(decl->GetOffset())
      << static_cast<int>(decl->GetSize());
  krnl::NodeRef* parentRef = decl->GetParent();
  // A declaration with no enclosing one passes null to Identity, so the parent field is still
  // written and the layout stays the same.
  krnl::CNode* parent = parentRef && parentRef->node
                            ? RpgCast<krnl::CrpgDeclare>(parentRef->node,
                                                         "node->IsKindOf( MrpgDeclare() )")
                            : nullptr;
  out << Trace::tracer.Identity(parent) << 0 << 0 << 0;
  return true;
}

} // namespace plinthar
