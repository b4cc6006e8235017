// Output files of the engine: binary trace records (BinFile) and indented text dumps (IndentFile).
// Both collect their bytes and write them on Flush; one made without a path only collects, which is
// how tests read what was written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "analysis/engine/kernel/String.h"

namespace krnl {

class BaseFile {
public:
  BaseFile() = default;
  // Opens path for writing (truncated at the first flush).
  explicit BaseFile(std::string path) : m_path(std::move(path)) {}
  virtual ~BaseFile();
  BaseFile(const BaseFile&) = delete;
  BaseFile& operator=(const BaseFile&) = delete;

  // Writes what was collected to the file; false when the file cannot be written.
  bool Flush();
  // Everything written so far, flushed or not.
  const std::string& Contents() const { return m_all; }

protected:
  void Append(const void* data, size_t size);

private:
  std::string m_path;
  std::string m_pending;
  std::string m_all;
  bool m_started = false;
};

class File : public BaseFile {
public:
  using BaseFile::BaseFile;
  void Write(const void* data, size_t size) { Append(data, size); }
};

// Integers and doubles are written little-endian in their own widths.
class BinFile : public File {
public:
  using File::File;
  BinFile& operator<<(unsigned v) { return Put(static_cast<uint32_t>(v)); }
  BinFile& operator<<(int v) { return Put(static_cast<uint32_t>(v)); }
  BinFile& operator<<(short v);
  BinFile& operator<<(double v);

private:
  BinFile& Put(uint32_t v);
};

class IndentFile : public File {
public:
  using File::File;
  void Indent() { ++m_depth; }
  void Unindent() {
    if (m_depth > 0)
      --m_depth;
  }
  // Writes the text; each line that it starts begins with two blanks per indentation step.
  void PrintString(const String& text);

private:
  int m_depth = 0;
  bool m_lineStart = true;
};

} // namespace krnl
