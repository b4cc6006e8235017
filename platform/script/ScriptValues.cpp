// List values and output streams.
#include "platform/script/ScriptValues.h"

#include "platform/automation/KsError.h"

namespace platform::script {

using namespace platform::automation;

// An empty member name means the default member, so l(2) and l.Item(2) both give elements_[1].
// Assigning to an item falls through to the not-supported error.
Variant ListValue::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  if (equalsIgnoreCase(member, "Components")) {
    if (!args.empty())
      raiseWrongArgCount(member);
    return Variant(Variant::Array(elements_));
  }
  if (equalsIgnoreCase(member, "Count")) {
    if (!args.empty())
      raiseWrongArgCount(member);
    return Variant(static_cast<int32_t>(elements_.size()));
  }
  if ((member.empty() || equalsIgnoreCase(member, "Item")) && kind != CallKind::Let &&
      kind != CallKind::Set) {
    if (args.size() != 1)
      raiseWrongArgCount("Item");
    int64_t i = args[0].toInt64();
    // The check is made on the signed 64-bit value, so 0 and negative indexes are refused before
    // the conversion to size_t could wrap them.
    if (i < 1 || i > static_cast<int64_t>(elements_.size()))
      throw KsError(err::SubscriptOutOfRange, "ZQCollection", "Subscript out of range");
    return elements_[static_cast<size_t>(i - 1)];
  }
  raiseNotSupported(typeName(), member);
}

void OutputStream::write(std::string line) {
  // The argument is a local array: whatever the target writes back into it is dropped, as is the
  // call's result.
  Variant arg[1] = {Variant(std::move(line))};
  target_->invoke(member_, CallKind::Method, arg);
}

Variant OutputStream::invoke(std::string_view member, CallKind, std::span<Variant>) {
  raiseNotSupported(typeName(), member);
}

} // namespace platform::script
