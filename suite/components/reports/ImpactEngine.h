// Stand-in for the impact engine "Ulmestra.ImpactEngine". SaveReport writes, as XML, the objects
// that one object reaches over its relations in one direction (1 forward: the relations it
// reads from, 0 backward: the relations that lead to it), as a tree in which each object stands
// once, under the object it was first reached from, so a cycle ends. An .mdb report and reports
// by source position are refused with -1.
#pragma once

#include "platform/automation/ComponentRegistry.h"

namespace suite::components {

void registerImpactEngine(platform::automation::ComponentRegistry& registry);

} // namespace suite::components
