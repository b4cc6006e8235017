/*
 * Holds the run's current tree info as a borrowed pointer, which the destructor clears if it still
 * points there.
 */
#include "analysis/engine/dfa/TreeInfo.h"

namespace krnl {

namespace {
CmnTreeInfo* g_current = nullptr;
}

CmnTreeInfo::~CmnTreeInfo() {
  if (g_current == this)
    g_current = nullptr;
}

CmnTreeInfo* CmnTreeInfo::GetInstance() {
  return g_current;
}
void CmnTreeInfo::SetInstance(CmnTreeInfo* info) {
  g_current = info;
}

} // namespace krnl
