#include "analysis/engine/dfa/CPConfig.h"

namespace krnl {

CPConfiguration CPCfg;

} // namespace krnl
