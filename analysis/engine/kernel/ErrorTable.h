// The numbered errors that the analysis libraries report at nodes, and the return code of the
// current entry point. The texts live in the table; the analysis host prints the reports.
#pragma once

#include <string>
#include <vector>

#include "analysis/engine/kernel/String.h"

namespace krnl {

class CNode;

struct ErrorReport {
  CNode* node;
  int number;
  int line;
  std::vector<String> arguments;
};

class CErrorTable {
public:
  void Error(CNode* node, int number, std::vector<String> arguments = {});
  const std::vector<ErrorReport>& Reports() const { return m_reports; }
  void Clear() { m_reports.clear(); }
  // The text of an error number ("" when the table has none).
  static String Text(int number);

private:
  std::vector<ErrorReport> m_reports;
};

extern CErrorTable ErrorTable;

class ERD {
public:
  void SetReturnCode(int code) { m_code = code; }
  int GetReturnCode() const { return m_code; }

private:
  int m_code = 0;
};

extern ERD Erd;

// A built-in function that an evaluator does not support, reported by name at its node.
struct UnsupportedBuiltinReport {
  CNode* node;
  String name;
};
void UnsupportedBuiltin(CNode* node, const String& name);
const std::vector<UnsupportedBuiltinReport>& UnsupportedBuiltinReports();
void ClearUnsupportedBuiltinReports();

} // namespace krnl
