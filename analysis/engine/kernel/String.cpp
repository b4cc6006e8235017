// Byte texts with the double-byte character model of the analysis libraries.
#include "analysis/engine/kernel/String.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace krnl {

bool IsLeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

namespace {
// Bytes of the character that starts at i.
size_t CharWidth(const std::string& s, size_t i) {
  // A lead byte in last place counts as one byte, so a walk that adds widths lands exactly on
  // size() and a width of 2 guarantees that s[i + 1] exists.
  if (IsLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size())
    return 2;
  return 1;
}
bool g_mbcsInput = false;
} // namespace

size_t String::len() const {
  size_t n = 0;
  for (size_t i = 0; i < m_bytes.size(); i += CharWidth(m_bytes, i))
    ++n;
  return n;
}

// Offsets need a walk from the front, as widths vary: in the bytes 41 81 40 42, character 2 starts
// at byte 1 + 2 = 3.
size_t String::ByteOffset(size_t ch) const {
  size_t i = 0;
  while (ch > 0 && i < m_bytes.size()) {
    i += CharWidth(m_bytes, i);
    --ch;
  }
  return i;
}

String String::Upper() const {
  std::string out = m_bytes;
  for (size_t i = 0; i < out.size();) {
    size_t w = CharWidth(out, i);
    // Pairs are skipped because their second byte may look like a small letter: changing the 0x61
    // in 81 61 would make another character.
    if (w == 1)
      out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[i])));
    i += w;
  }
  return String(std::move(out));
}

// Only blanks are removed, not tabs or other white space; a text of blanks alone becomes empty.
String String::Strip() const {
  size_t b = m_bytes.find_first_not_of(' ');
  if (b == std::string::npos)
    return String();
  size_t e = m_bytes.find_last_not_of(' ');
  return String(m_bytes.substr(b, e - b + 1));
}

String String::Substr(size_t pos, size_t count) const {
  // ByteOffset stops at size(), so a position past the end gives an empty text and substr does not
  // throw.
  size_t b = ByteOffset(pos);
  if (count == std::string::npos)
    return String(m_bytes.substr(b));
  size_t e = b;
  while (count > 0 && e < m_bytes.size()) {
    e += CharWidth(m_bytes, e);
    --count;
  }
  return String(m_bytes.substr(b, e - b));
}

String String::ByteSubstr(size_t pos, size_t count) const {
  // std::string::substr throws when its position is past the end; this test returns an empty text
  // instead.
  if (pos >= m_bytes.size())
    return String();
  return String(m_bytes.substr(pos, count));
}

// A text that fits is returned untouched, even with an open run. Otherwise take 0E 81 40 81 41 0F:
// n = 4 keeps 0E 81 40 and appends 0F, filling the four bytes; n = 3 has no room for 0F, so the
// pair is dropped, and then the lone 0E as well.
String String::SmartCut(size_t n) const {
  if (n >= m_bytes.size())
    return *this;
  size_t i = 0;
  bool shifted = false;
  while (i < m_bytes.size()) {
    size_t w = CharWidth(m_bytes, i);
    if (i + w > n)
      break;
    unsigned char c = static_cast<unsigned char>(m_bytes[i]);
    if (c == kShiftOut)
      shifted = true;
    if (c == kShiftIn)
      shifted = false;
    i += w;
  }
  std::string out = m_bytes.substr(0, i);
  if (shifted) {
    // Close the run; give up the last character when there is no room for the shift-in.
    while (out.size() + 1 > n && !out.empty()) {
      // The start of the last character is found from the front, since a byte seen from the back
      // does not tell whether it ends a pair.
      size_t last = 0;
      for (size_t j = 0; j < out.size(); j += CharWidth(out, j))
        last = j;
      out.erase(last);
    }
    // A shift-out with nothing after it is dropped rather than closed, so no empty run is left.
    if (!out.empty() && static_cast<unsigned char>(out.back()) == kShiftOut)
      out.pop_back();
    else if (out.size() < n)
      out += static_cast<char>(kShiftIn);
  }
  return String(std::move(out));
}

String String::RemoveSOSI() const {
  std::string out;
  out.reserve(m_bytes.size());
  for (size_t i = 0; i < m_bytes.size();) {
    size_t w = CharWidth(m_bytes, i);
    unsigned char c = static_cast<unsigned char>(m_bytes[i]);
    // The width test keeps a 0x0E or 0x0F that is the second byte of a pair.
    if (!(w == 1 && (c == kShiftOut || c == kShiftIn)))
      out.append(m_bytes, i, w);
    i += w;
  }
  return String(std::move(out));
}

String String::GetFullWidth() const {
  std::string out;
  for (size_t i = 0; i < m_bytes.size();) {
    size_t w = CharWidth(m_bytes, i);
    unsigned char c = static_cast<unsigned char>(m_bytes[i]);
    // A, 0x41, becomes 81 61. Control bytes, shifts and existing pairs are copied unchanged.
    if (w == 1 && c >= 0x20 && c <= 0x7E) {
      out += static_cast<char>(0x81);
      out += static_cast<char>(c + 0x20);
    } else {
      out.append(m_bytes, i, w);
    }
    i += w;
  }
  return String(std::move(out));
}

String String::GetHalfWidth() const {
  std::string out;
  for (size_t i = 0; i < m_bytes.size();) {
    size_t w = CharWidth(m_bytes, i);
    unsigned char c = static_cast<unsigned char>(m_bytes[i]);
    unsigned char t = w == 2 ? static_cast<unsigned char>(m_bytes[i + 1]) : 0;
    // The exact inverse of GetFullWidth's range: 0x40 to 0x9E less 0x20 is 0x20 to 0x7E, so 81 61
    // gives 0x41 again.
    if (w == 2 && c == 0x81 && t >= 0x40 && t <= 0x9E)
      out += static_cast<char>(t - 0x20);
    else
      out.append(m_bytes, i, w);
    i += w;
  }
  return String(std::move(out));
}

bool String::HasDBCS() const {
  for (size_t i = 0; i < m_bytes.size(); i += CharWidth(m_bytes, i))
    if (CharWidth(m_bytes, i) == 2)
      return true;
  return false;
}

// The search and its result are in bytes, so the index suits ByteSubstr; Substr would take it as a
// character position.
long String::IndexOf(const String& what, size_t from) const {
  size_t p = m_bytes.find(what.m_bytes, from);
  return p == std::string::npos ? -1 : static_cast<long>(p);
}

long String::IndexOf(char what, size_t from) const {
  size_t p = m_bytes.find(what, from);
  return p == std::string::npos ? -1 : static_cast<long>(p);
}

// Works byte by byte. The first match in from decides, and bytes whose place lies beyond the end
// of to stay: with from abc and to xy, c is unchanged.
String String::Translate(const String& from, const String& to) const {
  std::string out = m_bytes;
  for (char& c : out) {
    size_t p = from.m_bytes.find(c);
    if (p != std::string::npos && p < to.m_bytes.size())
      c = to.m_bytes[p];
  }
  return String(std::move(out));
}

String String::Overlay(const String& source, size_t pos, size_t count) const {
  // Character-wise: split both into characters and replace in place.
  std::vector<std::string> mine, theirs;
  for (ForwardStreamIterator it(*this); !it.AtEnd(); it.Next())
    mine.push_back(it.Current().str());
  for (ForwardStreamIterator it(source); !it.AtEnd(); it.Next())
    theirs.push_back(it.Current().str());
  // Stops at the end of either text, so XY laid over ABC from 2 gives ABX. The character count is
  // kept, but the byte size changes when a pair replaces a single byte.
  for (size_t k = 0; k < count && k < theirs.size() && pos + k < mine.size(); ++k)
    mine[pos + k] = theirs[k];
  std::string out;
  for (auto& c : mine)
    out += c;
  return String(std::move(out));
}

long long String::toInt(int radix, bool* ok) const {
  String t = Strip();
  // Cleared first and set only after the last check, so each early return of 0 reports failure and
  // a real zero can be told apart.
  if (ok)
    *ok = false;
  if (t.empty() || radix < 2 || radix > 36)
    return 0;
  size_t i = 0;
  bool negative = false;
  if (t.m_bytes[0] == '+' || t.m_bytes[0] == '-') {
    negative = t.m_bytes[0] == '-';
    i = 1;
  }
  if (i >= t.size())
    return 0;
  unsigned long long v = 0;
  for (; i < t.size(); ++i) {
    int c = std::toupper(static_cast<unsigned char>(t.m_bytes[i]));
    // 99 exceeds the largest radix, 36, so other characters fail the digit test below.
    int d = std::isdigit(c) ? c - '0' : (c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 99);
    if (d >= radix)
      return 0;
    // Tested before multiplying, because unsigned arithmetic would wrap silently: v * radix + d
    // fits exactly when v is at most (max - d) / radix.
    if (v > (~0ULL - static_cast<unsigned>(d)) / static_cast<unsigned>(radix))
      return 0;
    v = v * static_cast<unsigned>(radix) + static_cast<unsigned>(d);
  }
  // The negative range reaches one further: 9223372036854775808 is accepted only with a minus
  // sign.
  if (v > static_cast<unsigned long long>(INT64_MAX) + (negative ? 1 : 0))
    return 0;
  if (ok)
    *ok = true;
  // That one magnitude has no positive long long to negate, so INT64_MIN is returned directly.
  if (negative)
    return v == static_cast<unsigned long long>(INT64_MAX) + 1 ? INT64_MIN
                                                               : -static_cast<long long>(v);
  return static_cast<long long>(v);
}

// The iterator holds only a pointer, so the text must outlive it.
String ForwardStreamIterator::Current() const {
  if (AtEnd())
    return String();
  return m_text->ByteSubstr(m_pos, CharWidth(m_text->str(), m_pos));
}

void ForwardStreamIterator::Next() {
  if (!AtEnd())
    m_pos += CharWidth(m_text->str(), m_pos);
}

bool MBCSInputExpected() {
  return g_mbcsInput;
}
void SetMBCSInputExpected(bool on) {
  g_mbcsInput = on;
}

String Format(const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  // A va_list can be read only once, so the measuring pass uses a copy and args stays fresh for
  // the writing pass.
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, pattern, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    // One extra byte takes the terminating null, which the second resize cuts off. A formatting
    // error, n below 0, leaves the text empty.
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), pattern, args);
    out.resize(static_cast<size_t>(n));
  }
  va_end(args);
  return String(std::move(out));
}

// Equal texts give equal keys, but different texts may collide. The multiplication relies on
// unsigned wraparound.
unsigned GetKeyFromString(const String& text) {
  unsigned h = 2166136261u;
  for (unsigned char c : text.str())
    h = (h ^ c) * 16777619u;
  return h;
}

String pad(long n, char c) {
  // The sign is tested before the cast, which would turn a negative n into a huge size.
  return n > 0 ? String(std::string(static_cast<size_t>(n), c)) : String();
}

void FastOverlay(String& target, size_t targetPos, const String& source, size_t sourcePos,
                 size_t count) {
  // Unlike Overlay this counts bytes. Writing to a copy lets source be target itself: ABCD laid
  // over itself from 1 gives AABC.
  std::string out = target.str();
  for (size_t k = 0; k < count; ++k) {
    if (targetPos + k >= out.size() || sourcePos + k >= source.size())
      break;
    out[targetPos + k] = source[sourcePos + k];
  }
  target = String(std::move(out));
}

// Weights fall from the highest: high 5 with count 4 covers 5 to 2, high 3 with count 5 covers 3
// to -1. The common part is 3 to 2, so the result is 2 with offsets 2 and 0.
long intersect(long highA, long countA, long highB, long countB, long& offsetA, long& offsetB) {
  offsetA = offsetB = 0;
  if (countA <= 0 || countB <= 0)
    return 0;
  long top = highA < highB ? highA : highB;
  long lowA = highA - countA + 1, lowB = highB - countB + 1;
  long bottom = lowA > lowB ? lowA : lowB;
  if (top < bottom)
    return 0;
  offsetA = highA - top;
  offsetB = highB - top;
  return top - bottom + 1;
}

namespace MemoryUtils {
String dehexify(const String& hex) {
  const std::string& s = hex.str();
  // An even size guarantees that s[i + 1] exists in the loop below.
  if (s.size() % 2 != 0)
    throw IOE{"odd number of hexadecimal digits"};
  std::string out;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'A' && c <= 'F')
      return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
      return c - 'a' + 10;
    return -1;
  };
  for (size_t i = 0; i < s.size(); i += 2) {
    int hi = digit(s[i]), lo = digit(s[i + 1]);
    if (hi < 0 || lo < 0)
      throw IOE{"not a hexadecimal digit"};
    // 4a gives 4 * 16 + 10 = 74, or 0x4A.
    out += static_cast<char>(hi * 16 + lo);
  }
  return String(std::move(out));
}
} // namespace MemoryUtils

} // namespace krnl
