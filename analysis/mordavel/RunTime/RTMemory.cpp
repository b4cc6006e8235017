/*
 * Turns texts into the bytes they occupy and reads them back. RPGRTConst::BuildMemoryRepr uses the
 * first direction for its texts, and RPGRTConst::ReadMemory the second for character types,
 * converting the result into the declared form afterwards. Both directions walk bit strings with
 * BitCursor, which keeps their bit order the same. The cursor works on a copy of one byte, so
 * writing needs SetChanged(true) beforehand and a Flush at the end. Failure shows as an empty
 * image in one direction and as a not-a-constant value in the other.
 */
#include "analysis/mordavel/RunTime/RTMemory.h"

#include "analysis/mordavel/NodeCasts.h"
#include "analysis/mordavel/RunTime/RTReport.h"

namespace rpg {

namespace {
const char* const kSource = "RTMemory";
} // namespace

// ---- bit cursor -----------------------------------------------------------------------------

BitCursor::BitCursor(std::string& bytes, unsigned bitPosition)
    : m_bytes(bytes), m_byte(static_cast<long>(bitPosition / 8)),
      m_bit(static_cast<int>(bitPosition % 8)) {
  Load();
}

void BitCursor::Load() {
  if (m_byte >= 0 && static_cast<size_t>(m_byte) < m_bytes.size()) {
    m_current = static_cast<unsigned char>(m_bytes[static_cast<size_t>(m_byte)]);
  } else {
    // Past the end the index becomes -1, which stops Next and Flush; a loop can therefore test
    // ByteIndex() >= 0 to know when to end.
    m_byte = -1;
    m_current = 0;
  }
}

// RTReport lets the caller go on, so past the end this still answers 0, the value Load leaves in
// the current byte.
int BitCursor::GetBit() const {
  RTReport(m_byte >= 0, kSource, 20, "byte >= 0");
  return (m_current >> m_bit) & 1;
}

void BitCursor::SetBit(bool on) {
  RTReport(m_byte >= 0, kSource, 26, "byte >= 0");
  const auto mask = static_cast<unsigned char>(1u << m_bit);
  // Changes only the cursor's copy of the byte; it reaches the string through Flush, and only when
  // SetChanged(true) was called.
  m_current = on ? static_cast<unsigned char>(m_current | mask)
                 : static_cast<unsigned char>(m_current & ~mask);
}

void BitCursor::Next() {
  if (m_byte < 0)
    return;
  if (++m_bit < 8)
    return;
  m_bit = 0;
  // Has to come before the index moves on, or the byte just finished would be written over its
  // successor.
  Flush();
  ++m_byte;
  Load();
}

long BitCursor::Flush() {
  if (m_byte >= 0 && m_changed)
    m_bytes[static_cast<size_t>(m_byte)] = static_cast<char>(m_current);
  return m_byte;
}

// ---- images ---------------------------------------------------------------------------------

namespace {

const std::string kFullWidthBlank = "\x81\x40";

std::string BitImage(const std::string& bits) {
  // Rounded up to whole bytes, with unused high bits left 0: "110" gives one byte of value 3, and
  // nine bits take two bytes.
  std::string image((bits.size() + 7) / 8, '\0');
  BitCursor cursor(image, 0);
  cursor.SetChanged(true);
  for (char ch : bits) {
    RTReport(ch == '1' || ch == '0', kSource, 80, "ch == '1' || ch == '0'");
    if (cursor.ByteIndex() >= 0)
      cursor.SetBit(ch == '1');
    cursor.Next();
  }
  // Next writes back full bytes only, so a last byte with fewer than eight bits would be lost
  // without this call.
  cursor.Flush();
  return image;
}

} // namespace

MemoryRepr StringToMemoryRepr(const StringData& s) {
  // A fixed-length field holds its declared length whatever the text's length.
  const bool fill = !s.varying && s.length != 0;
  switch (s.type) {
  case StringData::dtCharacter: {
    std::string bytes = s.text.str();
    if (fill) {
      // Cuts as well as pads: with a declared length of 3, "ABCDE" becomes "ABC" and "A" gets two
      // blanks.
      bytes.resize(s.length, ' ');
    }
    return MemoryRepr(String(std::move(bytes)));
  }
  case StringData::dtBit: {
    std::string bits = s.text.str();
    if (fill)
      bits.resize(s.length, '0');
    return MemoryRepr(String(BitImage(bits)));
  }
  case StringData::dtGraphic:
  case StringData::dtUCS2: {
    const String plain = s.text.RemoveSOSI();
    const String wide = plain.GetFullWidth();
    // Each character must have become exactly two bytes; otherwise the image is left empty.
    if (wide.size() != 2 * plain.len())
      return MemoryRepr(String());
    std::string bytes = wide.str();
    if (fill) {
      // The declared length of double-byte data is in bytes.
      if (bytes.size() > s.length)
        bytes.resize(s.length & ~1u);
      while (bytes.size() + 2 <= s.length)
        bytes += kFullWidthBlank;
    }
    return MemoryRepr(String(std::move(bytes)));
  }
  }
  return MemoryRepr(String());
}

namespace {
// A bit offset or length in bytes; the whole-memory mark passes unchanged.
uint64_t ToBytes(unsigned bits) {
  // The mark is not a multiple of 8 and would be reported below, so it is let through first. Any
  // other unaligned value is reported and rounded down, 12 bits giving 1 byte.
  if (bits == 0xFFFFFFFFu)
    return bits;
  RTReport((bits & 7) == 0, kSource, 120, "(v & 7) == 0");
  return bits / 8;
}
} // namespace

RPGRTConst ReadStringMemory(const MemoryRepr& image, unsigned bitOffset, unsigned bitLength,
                            CType* type, CNode* node) {
  const uint64_t offset = ToBytes(bitOffset);
  uint64_t length = ToBytes(bitLength);
  const uint64_t size = image.Bytes().size();
  // Leaves what follows the offset; an offset exactly at the end gives length 0, which is not a
  // constant.
  if (image.IsValid() && length == 0xFFFFFFFFu && offset <= size)
    length = size - offset;
  if (length == 0)
    return RPGRTConst::CreateNaN();
  // The order matters: size - offset is unsigned and would wrap to a huge number if offset > size
  // had not been ruled out first.
  if (!image.IsValid() || offset > size || length > size - offset)
    return RPGRTConst::CreateNaN();

  const int mark = RpgMarkOf(type);
  uint64_t count = 1;
  switch (mark) {
  case mCharacterFormat:
    count = length;
    break;
  case mBitStringFormat:
    // Here count is in characters of the text: two bytes give 16 for a bit string and 1 for
    // double-byte data.
    count = 8 * length;
    break;
  case mGraphicFormat:
  case mUCS2Format:
    count = length / 2;
    break;
  default:
    break;
  }
  String bytes = image.Bytes().ByteSubstr(offset, length);
  switch (mark) {
  case mCharacterFormat:
    bytes = bytes.ByteSubstr(0, count);
    break;
  case mBitStringFormat: {
    std::string raw = bytes.str();
    std::string bits;
    // The changed flag stays off, so the cursor only reads. Bits come out in the order BitImage
    // stores them, a byte of value 3 giving "11000000".
    BitCursor cursor(raw, 0);
    for (uint64_t i = 0; i < count && cursor.ByteIndex() >= 0; ++i) {
      bits += cursor.GetBit() ? '1' : '0';
      cursor.Next();
    }
    bytes = String(std::move(bits));
    break;
  }
  case mGraphicFormat:
  case mUCS2Format:
    // Double-byte data must hold exactly two bytes for each character; bytes that do not are
    // reported and give no value.
    if (bytes.len() * 2 != bytes.size()) {
      MemoryConversionError(node);
      return RPGRTConst::CreateNaN();
    }
    bytes = bytes.Substr(0, count);
    break;
  default:
    break;
  }
  return RPGRTConst(bytes, static_cast<unsigned>(count),
                    static_cast<krnl::CrpgCharacterType*>(static_cast<CNode*>(type)), false);
}

// Only reports and then returns, so the caller must supply the not-a-constant result itself, as
// ReadStringMemory does.
void MemoryConversionError(CNode* node) {
  RTReport(false, kSource, 160, "MemoryConversionError");
  (void)node;
}

} // namespace rpg
