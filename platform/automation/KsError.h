// The one exception type for errors that carry a number, a source and a description, as the
// suite's components raise them. Numbers stay 32-bit (&H80040007 is negative as an int32_t).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform::automation {

class KsError : public std::runtime_error {
public:
  KsError(int32_t number, std::string source, std::string description)
      : std::runtime_error(description), number_(number), source_(std::move(source)),
        description_(std::move(description)) {}

  int32_t number() const { return number_; }
  const std::string& source() const { return source_; }
  const std::string& description() const { return description_; }

private:
  int32_t number_;
  std::string source_;
  std::string description_;
};

// Numbers that more than one layer raises or tests for.
namespace err {
constexpr int32_t InvalidCall = 5;          // "Invalid procedure call or argument"
constexpr int32_t Overflow = 6;             // "Overflow"
constexpr int32_t SubscriptOutOfRange = 9;  // "Subscript out of range"
constexpr int32_t TypeMismatch = 13;        // "Type mismatch"
constexpr int32_t ObjectRequired = 424;     // "Object required"
constexpr int32_t CannotCreate = 429;       // "Cannot create object <ProgID>"
constexpr int32_t NotSupported = 438;       // "Object doesn't support this property or method"
constexpr int32_t WrongArgCount = 450;      // "Wrong number of arguments or invalid property assignment"
constexpr int32_t DuplicateKey = 457;       // "This key is already associated with an element of this collection"
constexpr int32_t SyntaxError = 1002;       // "Syntax error"
constexpr int32_t RepositoryInit = static_cast<int32_t>(0x80040001);
constexpr int32_t MailSlot = static_cast<int32_t>(0x80040002);
constexpr int32_t StopRequest = static_cast<int32_t>(0x80040007);
} // namespace err

// Formats a number the way the suite writes it in messages: decimal for small numbers,
// "&H8004xxxx" for the negative HRESULT-style ones.
std::string errorNumberText(int32_t number);

} // namespace platform::automation
