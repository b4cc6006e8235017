// A component library for the registry test: "Test.Doubler" doubles a by-reference argument.
#include "platform/automation/Dispatch.h"

using namespace platform::automation;

namespace {
class Doubler : public Dispatch {
public:
  Variant invoke(std::string_view member, CallKind, std::span<Variant> args) override {
    if (equalsIgnoreCase(member, "Double")) {
      if (args.size() != 1) raiseWrongArgCount(member);
      args[0] = Variant(args[0].toInt64() * 2);
      return Variant(true);
    }
    raiseNotSupported(typeName(), member);
  }
  std::string typeName() const override { return "Doubler"; }
};
} // namespace

extern "C" Dispatch* CreateDoubler() { return new Doubler(); }
