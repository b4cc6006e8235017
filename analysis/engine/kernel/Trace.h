// Tracing: named options switched on by name, and writers that dump objects as tagged binary
// records while their option is on.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "analysis/engine/kernel/Files.h"
#include "analysis/engine/kernel/String.h"

namespace Trace {

// Switches one trace name ("CLRuntime") on or off for the process.
void Enable(const krnl::String& name, bool on = true);

class TraceOption {
public:
  // names: option names joined by "|". The further arguments are kept for callers that pass them.
  TraceOption(const char* names, const char* = nullptr, const char* = nullptr, int = 0,
              const char* = nullptr);
  // On when any of its names is switched on.
  bool IsOn() const;
  const std::vector<krnl::String>& Names() const { return m_names; }

private:
  std::vector<krnl::String> m_names;
};

// The tag of a record type: its four characters in memory order read as a little-endian word.
constexpr uint32_t Tag(const char (&t)[5]) {
  return static_cast<uint32_t>(static_cast<unsigned char>(t[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(t[1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(t[2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(t[3])) << 24;
}

class TraceObjectWriter {
public:
  // Registers the writer for its tag; the newest writer of a tag is the one used.
  TraceObjectWriter(uint32_t tag, const TraceOption& option, int version);
  virtual ~TraceObjectWriter();
  TraceObjectWriter(const TraceObjectWriter&) = delete;
  TraceObjectWriter& operator=(const TraceObjectWriter&) = delete;
  // Writes one object; false when it is not an object this writer dumps.
  virtual bool Write(krnl::BinFile& out, const void* object) = 0;
  uint32_t GetTag() const { return m_tag; }
  const TraceOption& Option() const { return m_option; }
  int Version() const { return m_version; }

private:
  uint32_t m_tag;
  const TraceOption& m_option;
  int m_version;
};

// Hands objects to their writers, into the current trace file.
class Tracer {
public:
  void SetFile(krnl::BinFile* file) { m_file = file; }
  krnl::BinFile* GetFile() const { return m_file; }
  // Writes the object with the tag's writer when its option is on and a file is set.
  bool Trace(uint32_t tag, const void* object);
  TraceObjectWriter* Writer(uint32_t tag) const;
  // The identity by which the trace's records refer to an object: 1, 2, ... in the order objects
  // are first asked for; 0 for none.
  int Identity(const void* object);

private:
  friend class TraceObjectWriter;
  krnl::BinFile* m_file = nullptr;
  std::vector<TraceObjectWriter*> m_writers;
  std::unordered_map<const void*, int> m_identities;
};

extern Tracer tracer;

} // namespace Trace

namespace TraceLog {
bool ReferenceObject(uint32_t tag, const void* object);
} // namespace TraceLog
