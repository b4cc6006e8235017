/*
 * Turns generic tree nodes into their concrete classes, with a kind check that reports a mismatch.
 * One macro list, CLARUNE_KIND_CASTS, generates the table of checks, the generic wrappers and the
 * typed As functions, so they cannot drift apart. Each As function finds its table row by marker
 * and passes it through Cast to AssertKind.
 */
#include "analysis/clarune/NodeCasts.h"

#include <cstring>

#include "analysis/engine/kernel/Assert.h"

namespace cl {

namespace {
#define CLARUNE_INFO(Class, Marker, Kernel, Mark, File, Line)                                      \
  CNode* Generic##Class(CNode* node) {                                                             \
    return As##Class(node);                                                                        \
  }
CLARUNE_KIND_CASTS(CLARUNE_INFO)
#undef CLARUNE_INFO

#define CLARUNE_PATH(Kernel, File)                                                                 \
  ((Kernel) ? "backend\\fexwold\\" File ".h" : "backend\\bervanox\\nodes\\" File ".h")

const std::vector<KindCastInfo>& Table() {
  static const std::vector<KindCastInfo> table = {
#define CLARUNE_ROW(Class, Marker, Kernel, Mark, File, Line)                                       \
  {#Marker,        Kernel,                                                                         \
   Mark,           CLARUNE_PATH(Kernel, File),                                                     \
   Line,           "node->IsKindOf( " #Marker "() )",                                              \
   &Generic##Class},
      CLARUNE_KIND_CASTS(CLARUNE_ROW)
#undef CLARUNE_ROW
  };
  return table;
}

// Null skips the check and comes back as null, so callers can cast first and test afterwards.
template <class T> T* Cast(CNode* node, const KindCastInfo& info) {
  if (node)
    AssertKind(node, info);
  return static_cast<T*>(node);
}
} // namespace

const std::vector<KindCastInfo>& KindCasts() {
  return Table();
}

// Compares the marker text, not the pointer, and gives null for an unknown marker.
const KindCastInfo* FindKindCast(const char* marker) {
  for (const auto& info : Table())
    if (std::strcmp(info.marker, marker) == 0)
      return &info;
  return nullptr;
}

void AssertKind(const CNode* node, const KindCastInfo& info) {
  if (!node || krnl::DoDebug())
    return;
  // Marks count from the base of their family: a row with kernel false and mark 25 tests for
  // CclNode::iFamily + 25.
  int code = (info.kernel ? krnl::CNode::iFamily : krnl::CclNode::iFamily) + info.mark;
  if (!node->IsKindOf(code))
    _KS_ASSERT(info.source, info.line, info.text);
}

// The row is looked up once per function and kept. The lookup succeeds because the table is
// generated from the same list.
#define CLARUNE_DEFINE_CAST(Class, Marker, Kernel, Mark, File, Line)                               \
  krnl::Class* As##Class(CNode* node) {                                                            \
    static const KindCastInfo& info = *FindKindCast(#Marker);                                      \
    return Cast<krnl::Class>(node, info);                                                          \
  }
CLARUNE_KIND_CASTS(CLARUNE_DEFINE_CAST)
#undef CLARUNE_DEFINE_CAST

} // namespace cl
