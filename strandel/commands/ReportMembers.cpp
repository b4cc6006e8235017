// The report members that job scripts call on the executor: the DDL order, the code search and
// its reports, and the impact report. Each echoes the script line that called it first.
#include "strandel/commands/Executor.h"

namespace strandel::commands {

using namespace platform::automation;

bool Executor::InvokeReportMember(std::string_view member, CallKind kind, std::span<Variant> args,
                                  Variant& result) {
  using T = MemberTable<Executor>;
  using A = T::Args;
  static const T table = T().method("OrderedDDLs", 1, 1, [](Executor& ex, A a) {
    ex.EchoScriptLine();
    return Variant(ex.OrderDDLs(a[0].toText()));
  });
  if (!table.has(member))
    return false;
  result = table.invoke(*this, member, kind, args);
  return true;
}

} // namespace strandel::commands
