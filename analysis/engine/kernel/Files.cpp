/*
 * Collects output bytes in memory and writes them out on Flush or destruction. Append feeds two
 * buffers: a pending one that a flush empties, and a full copy that stays. The binary and
 * indenting writers both reach them through Write.
 */
#include "analysis/engine/kernel/Files.h"

#include <cstring>
#include <fstream>

namespace krnl {

BaseFile::~BaseFile() {
  Flush();
}

bool BaseFile::Flush() {
  // With nothing pending, the first flush still goes on, so an existing file is emptied or a new
  // one created.
  if (m_path.empty() || (m_pending.empty() && m_started))
    return true;
  std::ofstream out(m_path, std::ios::binary | (m_started ? std::ios::app : std::ios::trunc));
  if (!out)
    return false;
  out.write(m_pending.data(), static_cast<std::streamsize>(m_pending.size()));
  m_started = true;
  m_pending.clear();
  return static_cast<bool>(out);
}

void BaseFile::Append(const void* data, size_t size) {
  m_pending.append(static_cast<const char*>(data), size);
  m_all.append(static_cast<const char*>(data), size);
}

BinFile& BinFile::Put(uint32_t v) {
  unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                        static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  Write(b, 4);
  return *this;
}

BinFile& BinFile::operator<<(short v) {
  auto u = static_cast<uint16_t>(v);
  unsigned char b[2] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8)};
  Write(b, 2);
  return *this;
}

BinFile& BinFile::operator<<(double v) {
  uint64_t bits;
  // Copies the bit pattern; a cast would convert the value. 1.0 ends in bytes F0 3F.
  std::memcpy(&bits, &v, sizeof bits);
  unsigned char b[8];
  for (int i = 0; i < 8; ++i)
    b[i] = static_cast<unsigned char>(bits >> (8 * i));
  Write(b, 8);
  return *this;
}

void IndentFile::PrintString(const String& text) {
  for (char c : text.str()) {
    // Blanks wait for a line's first character, so empty lines get none; the flag outlasts the
    // call, so a line printed in pieces is indented once.
    if (m_lineStart && c != '\n') {
      std::string blanks(static_cast<size_t>(m_depth) * 2, ' ');
      Write(blanks.data(), blanks.size());
      m_lineStart = false;
    }
    Write(&c, 1);
    if (c == '\n')
      m_lineStart = true;
  }
}

} // namespace krnl
