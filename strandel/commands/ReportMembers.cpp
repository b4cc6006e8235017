// The report members that job scripts call on the executor: the DDL order, the code search and
// its reports, and the impact report. Each echoes the script line that called it first.
#include "strandel/commands/Executor.h"

namespace strandel::commands {

using namespace platform::automation;

// Returns false, with result untouched, for a name that is not in the table, so the caller can
// look for the member elsewhere. What a member raises passes through to the caller.
bool Executor::InvokeReportMember(std::string_view member, CallKind kind, std::span<Variant> args,
                                  Variant& result) {
  using T = MemberTable<Executor>;
  using A = T::Args;
  // Arguments are passed by reference: what a routine changes goes back to the script.
  static const T table =
      T().method("OrderedDDLs", 1, 1,
                 [](Executor& ex, A a) {
                   // The echo comes before the arguments are converted, so the script line is
                   // logged even if a later step raises.
                   ex.EchoScriptLine();
                   return Variant(ex.OrderDDLs(a[0].toText()));
                 })
          .method("MoltraneSearch", 5, 5,
                  [](Executor& ex, A a) {
                    ex.EchoScriptLine();
                    // The values are copied to named variables, passed to the search, and all five
                    // are written back below. If the search raises, the write-back is skipped and
                    // the script keeps its old values. The table's count of 5 must match the
                    // highest index used, a[4].
                    std::string criteria = a[0].toText(), model = a[1].toText(),
                                list = a[2].toText(), category = a[3].toText();
                    bool accumulate = a[4].toBool();
                    ex.RunMoltraneSearch(criteria, model, list, category, accumulate);
                    a[0] = Variant(criteria);
                    a[1] = Variant(model);
                    a[2] = Variant(list);
                    a[3] = Variant(category);
                    a[4] = Variant(accumulate);
                    return Variant();
                  })
          .method("MoltraneDetails", 5, 5,
                  [](Executor& ex, A a) {
                    ex.EchoScriptLine();
                    std::string model = a[0].toText(), list = a[1].toText(),
                                category = a[2].toText(), file = a[3].toText(),
                                attrs = a[4].toText();
                    ex.MakeMoltraneDetails(model, list, category, file, attrs);
                    // Only the file name goes back to the script; the other four arguments are
                    // inputs, so a change made to their local copies would be lost.
                    a[3] = Variant(file);
                    return Variant();
                  })
          .method("ImpactSubtree", 5, 5,
                  [](Executor& ex, A a) {
                    ex.EchoScriptLine();
                    std::string entity = a[0].toText(), name = a[1].toText(), tgid = a[2].toText(),
                                direction = a[3].toText(), file = a[4].toText();
                    ex.ImpactReport(entity, name, tgid, direction, file);
                    // The file is the last argument here, not the fourth as in MoltraneDetails;
                    // the index must follow the order in which the script passes them.
                    a[4] = Variant(file);
                    return Variant();
                  })
          .method("MoltraneMetrics", 3, 3, [](Executor& ex, A a) {
            ex.EchoScriptLine();
            std::string model = a[0].toText(), category = a[1].toText(), file = a[2].toText();
            ex.MakeMoltraneMetrics(model, category, file);
            // The same rule with three arguments: index 2 holds the file, and the model and
            // category stay as the script gave them.
            a[2] = Variant(file);
            return Variant();
          });
  // The table is static and built on the first call, then shared by every executor. That is why
  // its lambdas capture nothing and receive the executor as a parameter.
  if (!table.has(member))
    return false;
  result = table.invoke(*this, member, kind, args);
  return true;
}

} // namespace strandel::commands
