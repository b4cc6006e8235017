// The memory image of string values: the bytes a text occupies in memory (character data byte
// for byte, bit strings eight bits a byte from the least significant bit, graphic and UCS-2 data
// two bytes a character), reading a character value of a declared type back out of an image,
// and the cursor that walks the bits of a byte string.
#pragma once

#include <string>

#include "analysis/mordavel/RunTime/RTConst.h"

namespace rpg {

// A cursor over the bits of a byte string, used in place: bit 0 is the least significant bit of
// a byte, so the bit at position p is bit p mod 8 of byte p div 8.
class BitCursor {
public:
  BitCursor(std::string& bytes, unsigned bitPosition);
  // 0 or 1.
  int GetBit() const;
  void SetBit(bool on);
  // The next bit; the byte left behind is written back when the changed flag is set.
  void Next();
  // Writes the current byte back when the changed flag is set; answers the byte index.
  long Flush();
  void SetChanged(bool changed) { m_changed = changed; }
  long ByteIndex() const { return m_byte; }

private:
  void Load();
  std::string& m_bytes;
  long m_byte;  // -1 once past the end
  int m_bit;    // 0 to 7
  unsigned char m_current = 0;
  bool m_changed = false;
};

// The byte image of a string value; a non-varying value fills its declared length (blanks for
// character and double-byte data, '0' bits for bit strings).
MemoryRepr StringToMemoryRepr(const StringData& text);

// A character value of a type read from bitLength bits at bitOffset of an image (0xFFFFFFFF as
// the length: to the end); not a constant when the range is not in the image.
RPGRTConst ReadStringMemory(const MemoryRepr& image, unsigned bitOffset, unsigned bitLength,
                            CType* characterType, CNode* node);

// Reports that the bytes of a node's value cannot be read as its type.
void MemoryConversionError(CNode* node);

} // namespace rpg
