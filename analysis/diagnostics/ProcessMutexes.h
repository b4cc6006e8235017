// Process-wide named mutexes for the analysis libraries.
//
// Every analysis plug-in carries its own diagnostics object, and the first one loaded into a
// process does the once-per-process work. The libraries agree on who was first through a named
// mutex that lives as long as its creator holds it. This registry is that namespace of names: it
// sits in a shared library of its own so that it exists once per process however many plug-ins link
// it.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace analysis::diagnostics {

class ProcessMutexes {
public:
  // The one registry of the process (in the shared library, so common to all plug-ins).
  static ProcessMutexes& instance();

  // Creates the mutex `name`. True when this call created it (the caller now holds it); false
  // when it already existed, in which case the caller holds nothing.
  bool create(std::string_view name);
  // Releases a mutex that create() reported as created; afterwards the name is free again.
  void close(std::string_view name);
  bool exists(std::string_view name) const;

private:
  mutable std::mutex lock_;
  std::set<std::string, std::less<>> names_;
};

} // namespace analysis::diagnostics
