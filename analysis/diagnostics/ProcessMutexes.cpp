/*
 * Keeps names in one locked set, where presence means held: creating is an insertion and closing
 * an erasure.
 */
#include "analysis/diagnostics/ProcessMutexes.h"

namespace analysis::diagnostics {

ProcessMutexes& ProcessMutexes::instance() {
  static ProcessMutexes registry;
  return registry;
}

bool ProcessMutexes::create(std::string_view name) {
  std::lock_guard guard(lock_);
  // A duplicate makes emplace report false, so test and claim are one step under the lock.
  return names_.emplace(name).second;
}

void ProcessMutexes::close(std::string_view name) {
  std::lock_guard guard(lock_);
  if (auto it = names_.find(name); it != names_.end())
    names_.erase(it);
}

bool ProcessMutexes::exists(std::string_view name) const {
  std::lock_guard guard(lock_);
  return names_.find(name) != names_.end();
}

} // namespace analysis::diagnostics
