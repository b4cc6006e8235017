// The runtime's reports of broken conditions: through the engine's assertion service, only while
// DoDebug is off; the caller goes on.
#pragma once

#include "analysis/engine/kernel/Assert.h"

namespace rpg {
inline void RTReport(bool holds, const char* source, int line, const char* text) {
  if (!holds && !krnl::DoDebug())
    _KS_ASSERT(source, line, text);
}
} // namespace rpg
