// The kernel configuration: the specification text of the program under analysis (the host sets
// it to the source's base name) and the project path.
#pragma once

#include <vector>

#include "analysis/engine/kernel/String.h"

namespace krnl {

class KernelConfiguration {
public:
  const String& GetSpecification() const { return m_spec; }
  void SetSpecification(const String& spec) { m_spec = spec; }
  const String& GetProjectPath() const { return m_project; }
  void SetProjectPath(const String& path) { m_project = path; }

private:
  String m_spec;
  String m_project;
};

extern KernelConfiguration cfg;

// A specification text split at "/": the last part is the name, the parts before it qualify it.
class CSplitedSpec {
public:
  explicit CSplitedSpec(const String& spec);
  const String& Name() const { return m_name; }
  const std::vector<String>& Qualifiers() const { return m_qualifiers; }

private:
  String m_name;
  std::vector<String> m_qualifiers;
};

} // namespace krnl
