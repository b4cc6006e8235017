/*
 * Stores numbered errors and unsupported built-ins in two separate process-wide lists, each kept
 * until its own clear call. Error texts are looked up by number on request and are not stored with
 * a report.
 */
#include "analysis/engine/kernel/ErrorTable.h"

#include "analysis/engine/kernel/Node.h"

namespace krnl {

CErrorTable ErrorTable;
ERD Erd;

void CErrorTable::Error(CNode* node, int number, std::vector<String> arguments) {
  m_reports.push_back({node, number, node ? node->GetLine() : 0, std::move(arguments)});
}

String CErrorTable::Text(int number) {
  switch (number) {
  case 19500:
    return "The decision is in code that is never reached";
  case 19501:
    return "The decision is only partly resolved";
  case 16205:
    return "The variable asked for has no value";
  case 16231:
    return "The options name a variable that the program does not declare";
  case 16234:
    return "The options name a statement that the program does not hold";
  default:
    return "";
  }
}

namespace {
std::vector<UnsupportedBuiltinReport>& Unsupported() {
  // Never freed, so the list outlives other static objects at exit.
  static auto* reports = new std::vector<UnsupportedBuiltinReport>();
  return *reports;
}
} // namespace

void UnsupportedBuiltin(CNode* node, const String& name) {
  Unsupported().push_back({node, name});
}
const std::vector<UnsupportedBuiltinReport>& UnsupportedBuiltinReports() {
  return Unsupported();
}
void ClearUnsupportedBuiltinReports() {
  Unsupported().clear();
}

} // namespace krnl
