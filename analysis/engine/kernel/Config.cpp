/*
 * Defines the global configuration object and splits program ids at slashes.
 */
#include "analysis/engine/kernel/Config.h"

namespace krnl {

KernelConfiguration cfg;

// "LIB/FILE/MEMBER" gives the qualifiers LIB and FILE and the name MEMBER. An id without a slash
// is all name.
CSplitedSpec::CSplitedSpec(const String& id) {
  const std::string& s = id.str();
  size_t start = 0;
  for (;;) {
    size_t slash = s.find('/', start);
    if (slash == std::string::npos) {
      m_name = String(s.substr(start));
      return;
    }
    m_qualifiers.emplace_back(s.substr(start, slash - start));
    start = slash + 1;
  }
}

} // namespace krnl
