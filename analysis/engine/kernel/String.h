// The text type of the analysis libraries: bytes with a double-byte character model.
//
// A double-byte character is a lead byte (0x81-0x9F or 0xE0-0xFC) followed by one more byte; any
// other byte is one character, the shift-out and shift-in bytes (0x0E, 0x0F) included. size()
// counts bytes, len() characters. The full-width form of a printable ASCII character c (0x20-0x7E)
// is the pair 0x81, c + 0x20; the half-width conversion maps those pairs back. Other characters
// have no second form and stay as they are, which is how callers detect a failed conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace krnl {

inline constexpr unsigned char kShiftOut = 0x0E;
inline constexpr unsigned char kShiftIn = 0x0F;

bool IsLeadByte(unsigned char c);

class String {
public:
  String() = default;
  String(const char* text) : m_bytes(text ? text : "") {}
  String(std::string text) : m_bytes(std::move(text)) {}
  String(std::string_view text) : m_bytes(text) {}
  String(const char* data, size_t size) : m_bytes(data, size) {}

  const std::string& str() const { return m_bytes; }
  const char* c_str() const { return m_bytes.c_str(); }
  size_t size() const { return m_bytes.size(); }
  size_t len() const;
  bool empty() const { return m_bytes.empty(); }

  String Upper() const;
  String Strip() const;
  // Characters from character position pos (counted from 0), at most count of them.
  String Substr(size_t pos, size_t count = std::string::npos) const;
  String ByteSubstr(size_t pos, size_t count = std::string::npos) const;
  // The first at most n bytes, never splitting a double-byte character; a cut inside a
  // shift-out run keeps the run closed with a shift-in byte.
  String SmartCut(size_t n) const;
  String RemoveSOSI() const;
  String GetFullWidth() const;
  String GetHalfWidth() const;
  bool HasDBCS() const;
  // Byte index of the first occurrence at or after byte from, or -1.
  long IndexOf(const String& what, size_t from = 0) const;
  long IndexOf(char what, size_t from = 0) const;
  // Characters of from replaced by the character at the same place in to.
  String Translate(const String& from, const String& to) const;
  // count characters of source laid over this text from character pos; the text keeps its length.
  String Overlay(const String& source, size_t pos, size_t count) const;
  // The number the text spells in the radix; ok false when it is not a number.
  long long toInt(int radix = 10, bool* ok = nullptr) const;
  // Byte offset of character index ch (size() when past the end).
  size_t ByteOffset(size_t ch) const;

  String& operator+=(const String& other) {
    m_bytes += other.m_bytes;
    return *this;
  }
  String& operator+=(char c) {
    m_bytes += c;
    return *this;
  }
  friend String operator+(String a, const String& b) { return a += b; }
  friend bool operator==(const String& a, const String& b) { return a.m_bytes == b.m_bytes; }
  friend bool operator!=(const String& a, const String& b) { return a.m_bytes != b.m_bytes; }
  friend bool operator<(const String& a, const String& b) { return a.m_bytes < b.m_bytes; }
  char operator[](size_t i) const { return m_bytes[i]; }

private:
  std::string m_bytes;
};

// Walks a text character by character; a double-byte character is one step.
class ForwardStreamIterator {
public:
  explicit ForwardStreamIterator(const String& text) : m_text(&text) {}
  bool AtEnd() const { return m_pos >= m_text->size(); }
  // The current character as a text of one or two bytes.
  String Current() const;
  size_t BytePos() const { return m_pos; }
  void Next();

private:
  const String* m_text;
  size_t m_pos = 0;
};

// Whether texts may mix double-byte characters, so cuts must respect them; off by default.
bool MBCSInputExpected();
void SetMBCSInputExpected(bool on);

// printf-style formatting into a String.
String Format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

unsigned GetKeyFromString(const String& text);

// A text of n copies of c.
String pad(long n, char c = ' ');
// count bytes of source from sourcePos laid over target from targetPos; bytes that would fall
// past the end of either text are left out.
void FastOverlay(String& target, size_t targetPos, const String& source, size_t sourcePos,
                 size_t count);
// Two ranges of weights, each given by its highest weight and its count of places: the common
// weights as a count, and the offsets of the highest common weight in each range. 0 when none.
long intersect(long highA, long countA, long highB, long countB, long& offsetA, long& offsetB);

namespace MemoryUtils {
struct IOE {
  String reason;
};
// Hexadecimal digits, two a byte, to the bytes; throws IOE on an odd count or a bad digit.
String dehexify(const String& hex);
} // namespace MemoryUtils

} // namespace krnl
