// The keyed collection of the suite: ordered, keys compared without regard to case, and adding a
// present key fails (callers that mean "once" use addUnique). It is the automation Collection, so
// the same object passes to scripts and components.
#pragma once

#include "platform/automation/Collection.h"

namespace suite::services {
using KeyedCollection = platform::automation::Collection;
} // namespace suite::services
