// What the object steps of the command set share: the millisecond tick of their metering rows
// and a journal element that is closed on every way out of the step.
#pragma once

#include "platform/automation/Dispatch.h"
#include "strandel/host/Journal.h"
#include "strandel/host/KSWSGlobals.h"

#include <initializer_list>
#include <string_view>

namespace strandel::commands::detail {

// The object a call gave back, or null for Nothing (or no object at all).
inline platform::automation::DispatchPtr objectOrNull(const platform::automation::Variant& v) {
  return v.isObject() ? v.object() : nullptr;
}

inline int32_t tick() {
  auto& clock = strandel::host::Hooks().clock;
  return clock ? clock->Tick() : 0;
}

// A step's journal element: opened at the start and closed on every way out, so that a failing
// step leaves no element open for the lines after it.
class JournalStep {
public:
  JournalStep(std::string_view name,
              std::initializer_list<platform::automation::Variant> attributes)
      : depth_(strandel::host::Globals().JournalStack.size()) {
    strandel::host::JournalElement(name, attributes);
  }
  ~JournalStep() {
    try {
      auto& g = strandel::host::Globals();
      while (g.JournalFile && g.JournalStack.size() > depth_)
        strandel::host::JournalEndElement();
    } catch (...) {
      // the journal closes what is left open when it is closed
    }
  }
  JournalStep(const JournalStep&) = delete;
  JournalStep& operator=(const JournalStep&) = delete;
  void close() {
    auto& g = strandel::host::Globals();
    if (g.JournalFile && g.JournalStack.size() > depth_)
      strandel::host::JournalEndElement();
  }

private:
  size_t depth_;
};

} // namespace strandel::commands::detail
