// Dispatch: the late-bound object. Scripts, components and the suite's classes call one another
// by member name, with by-reference arguments written back into the argument span.
//
// Our own classes implement Dispatch through a static MemberTable of their class, so that a
// member call is one case-insensitive lookup and the typed C++ methods stay the real interface.
#pragma once

#include "platform/automation/KsError.h"
#include "platform/automation/Variant.h"

#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::automation {

enum class CallKind { Method, Get, Let, Set };

class Dispatch : public std::enable_shared_from_this<Dispatch> {
public:
  virtual ~Dispatch() = default;
  // Calls a member. For Let and Set the new value is the last argument. A by-reference argument
  // is written back into args. Unknown members raise 438, wrong argument counts 450.
  virtual Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) = 0;
  virtual std::string typeName() const = 0;
};

// ASCII lower case, for member names and keys compared without regard to case.
std::string foldCase(std::string_view text);
bool equalsIgnoreCase(std::string_view a, std::string_view b);

[[noreturn]] void raiseNotSupported(std::string_view typeName, std::string_view member);
[[noreturn]] void raiseWrongArgCount(std::string_view member);

// Convenience calls for C++ callers of late-bound objects.
Variant callMethod(const DispatchPtr& obj, std::string_view member, std::span<Variant> args);
Variant callMethod(const DispatchPtr& obj, std::string_view member,
                   std::initializer_list<Variant> args = {});
Variant getProperty(const DispatchPtr& obj, std::string_view member,
                    std::initializer_list<Variant> args = {});
void letProperty(const DispatchPtr& obj, std::string_view member, Variant value);

// A class's table of scriptable members. Build it once (a function-local static) and forward
// Dispatch::invoke to it:
//
//   static const MemberTable<Foo> table = MemberTable<Foo>()
//       .method("Run", 1, 2, [](Foo& f, Args a) { return f.run(a[0].toText()); })
//       .property("Name", [](Foo& f) { return Variant(f.name()); },
//                 [](Foo& f, const Variant& v) { f.setName(v.toText()); });
template <class T> class MemberTable {
public:
  using Args = std::span<Variant>;
  using MethodFn = std::function<Variant(T&, Args)>;
  using GetFn = std::function<Variant(T&)>;
  using LetFn = std::function<void(T&, const Variant&)>;
  // A member that sees the call kind itself (indexed properties, members both called and set).
  using RawFn = std::function<Variant(T&, CallKind, Args)>;

  // A method; also callable as a property get (expressions call methods that way). maxArgs -1
  // means any number.
  MemberTable&& method(std::string_view name, int minArgs, int maxArgs, MethodFn fn) && {
    add(name, Entry{minArgs, maxArgs, std::move(fn), {}, {}, {}});
    return std::move(*this);
  }
  MemberTable&& property(std::string_view name, GetFn get, LetFn let = {}) && {
    add(name, Entry{0, 0, {}, std::move(get), std::move(let), {}});
    return std::move(*this);
  }
  MemberTable&& raw(std::string_view name, RawFn fn) && {
    add(name, Entry{0, -1, {}, {}, {}, std::move(fn)});
    return std::move(*this);
  }

  bool has(std::string_view name) const { return entries_.count(foldCase(name)) != 0; }

  Variant invoke(T& self, std::string_view member, CallKind kind, Args args) const {
    auto it = entries_.find(foldCase(member));
    if (it == entries_.end()) raiseNotSupported(self.typeName(), member);
    const Entry& e = it->second;
    if (e.raw) return e.raw(self, kind, args);
    if (kind == CallKind::Let || kind == CallKind::Set) {
      if (!e.let) raiseNotSupported(self.typeName(), member);
      if (args.size() != 1) raiseWrongArgCount(member);
      e.let(self, args[0]);
      return {};
    }
    if (e.get) {
      if (!args.empty()) raiseWrongArgCount(member);
      return e.get(self);
    }
    if (static_cast<int>(args.size()) < e.minArgs ||
        (e.maxArgs >= 0 && static_cast<int>(args.size()) > e.maxArgs))
      raiseWrongArgCount(member);
    return e.method(self, args);
  }

private:
  struct Entry {
    int minArgs;
    int maxArgs;
    MethodFn method;
    GetFn get;
    LetFn let;
    RawFn raw;
  };
  void add(std::string_view name, Entry e) { entries_[foldCase(name)] = std::move(e); }
  std::unordered_map<std::string, Entry> entries_;
};

// An optional argument: the value when given, else the fallback.
inline Variant argOr(std::span<Variant> args, size_t i, Variant fallback = {}) {
  if (i < args.size() && !args[i].isMissing()) return args[i];
  return fallback;
}

} // namespace platform::automation
