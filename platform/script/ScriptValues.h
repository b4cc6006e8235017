// The values that only scripts make: the list value (type "ZQCollection") that a parenthesised
// list of expressions gives, and the output stream that `obj service "Member"` gives.
#pragma once

#include "platform/automation/Dispatch.h"

#include <string>
#include <vector>

namespace platform::script {

using automation::CallKind;
using automation::DispatchPtr;
using automation::Variant;

// An immutable list. Members: Components (the elements as an array), Count, Item(i) from 1
// (also the default member).
class ListValue : public automation::Dispatch {
public:
  explicit ListValue(std::vector<Variant> elements) : elements_(std::move(elements)) {}
  const std::vector<Variant>& elements() const { return elements_; }

  Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) override;
  std::string typeName() const override { return "ZQCollection"; }

private:
  std::vector<Variant> elements_;
};

// Every line written to the stream is one call of target.member(line). It has no script members.
class OutputStream : public automation::Dispatch {
public:
  OutputStream(DispatchPtr target, std::string member)
      : target_(std::move(target)), member_(std::move(member)) {}
  const DispatchPtr& target() const { return target_; }
  const std::string& member() const { return member_; }
  void write(std::string line);

  Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) override;
  std::string typeName() const override { return "OutputStream"; }

private:
  DispatchPtr target_;
  std::string member_;
};

} // namespace platform::script
