// The kernel configuration: the id of the program under analysis ("LIB/FILE/MEMBER", or the
// source's base name, as the host sets it) and the project path.
#pragma once

#include <vector>

#include "analysis/engine/kernel/String.h"

namespace krnl {

class KernelConfiguration {
public:
  const String& GetProgramId() const { return m_id; }
  void SetProgramId(const String& id) { m_id = id; }
  const String& GetProjectPath() const { return m_project; }
  void SetProjectPath(const String& path) { m_project = path; }

private:
  String m_id;
  String m_project;
};

extern KernelConfiguration cfg;

// A program id split at "/": the last part is the name, the parts before it qualify it.
class CSplitedSpec {
public:
  explicit CSplitedSpec(const String& id);
  const String& Name() const { return m_name; }
  const std::vector<String>& Qualifiers() const { return m_qualifiers; }

private:
  String m_name;
  std::vector<String> m_qualifiers;
};

} // namespace krnl
