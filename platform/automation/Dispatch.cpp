// Shared helpers of late-bound calls.
#include "platform/automation/Dispatch.h"

#include "platform/automation/KsError.h"

#include <cstdio>
#include <vector>

namespace platform::automation {

// Supplies the case folding used for names and keys, the shared error raisers, and the calls C++
// code makes on late-bound objects. The call helpers refuse a null object with ObjectRequired,
// giving the member as the source, then forward to the object's invoke with the matching call
// kind. Folding changes A to Z alone, so other bytes, UTF-8 sequences included, pass through
// whatever the locale.
std::string foldCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Folds as foldCase does but without allocating. The two must agree, or a name could match here
// and miss in a map of folded keys.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

void raiseNotSupported(std::string_view typeName, std::string_view member) {
  throw KsError(err::NotSupported, std::string(typeName),
                "Object doesn't support this property or method: " + std::string(member));
}

void raiseWrongArgCount(std::string_view member) {
  throw KsError(err::WrongArgCount, std::string(member),
                "Wrong number of arguments or invalid property assignment");
}

std::string errorNumberText(int32_t number) {
  // 457 gives "457"; a negative number or one from 65536 up shows its 32-bit pattern, so -1 gives
  // "&HFFFFFFFF".
  if (number >= 0 && number < 0x10000) return std::to_string(number);
  char buf[16];
  std::snprintf(buf, sizeof buf, "&H%08X", static_cast<uint32_t>(number));
  return buf;
}

Variant callMethod(const DispatchPtr& obj, std::string_view member, std::span<Variant> args) {
  if (!obj) throw KsError(err::ObjectRequired, std::string(member), "Object required");
  return obj->invoke(member, CallKind::Method, args);
}

Variant callMethod(const DispatchPtr& obj, std::string_view member,
                   std::initializer_list<Variant> args) {
  // Initializer list elements are const, so invoke gets a writable copy; by-reference results land
  // in it and are dropped on return.
  std::vector<Variant> a(args);
  return callMethod(obj, member, std::span<Variant>(a));
}

Variant getProperty(const DispatchPtr& obj, std::string_view member,
                    std::initializer_list<Variant> args) {
  if (!obj) throw KsError(err::ObjectRequired, std::string(member), "Object required");
  std::vector<Variant> a(args);
  return obj->invoke(member, CallKind::Get, a);
}

void letProperty(const DispatchPtr& obj, std::string_view member, Variant value) {
  if (!obj) throw KsError(err::ObjectRequired, std::string(member), "Object required");
  Variant v[1] = {std::move(value)};
  obj->invoke(member, CallKind::Let, v);
}

} // namespace platform::automation
