// The CL source reader: CL program text to the engine's CL trees.
//
// The tree is the one the CL analyses walk: the root is a CSequence whose first element is the PGM
// command; the PGM's "DECLS" hold the DCL and DCLF commands and its command list the other commands
// up to and including ENDPGM; block commands (DO, DOFOR, DOWHILE, DOUNTIL, SELECT, SUBR) hold their
// commands up to and including their end command; an ELSE's command is attached to its IF; every
// literal has its type, every variable its DCL, every GOTO its label. Commands are numbered in
// source order from 1. The reader makes the program's decisions as they are made for the suite:
// one for each CALL, CALLPRC and SBMJOB target that is not a literal, and for an OVRDBF whose
// TOFILE is not a literal, one for each call that follows it in its procedure.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/engine/cl/ClNodes.h"
#include "analysis/engine/decisions/Decisions.h"
#include "analysis/engine/kernel/Storage.h"

namespace krnl {

class ClReaderImpl;

class ClReadError : public std::runtime_error {
public:
  ClReadError(const String& file, int line, const String& message);
  const String& File() const { return m_file; }
  int Line() const { return m_line; }
  const String& Message() const { return m_message; }

private:
  String m_file;
  int m_line;
  String m_message;
};

// A read program: its nodes live in the program's own pool and go with it.
// Something the reader accepted but that its author may want to know (a variable declared twice
// alike, text after ENDPGM).
struct ClReadWarning {
  int line;
  String message;
};

class ClProgram {
public:
  ClProgram();
  ~ClProgram();
  ClProgram(const ClProgram&) = delete;
  ClProgram& operator=(const ClProgram&) = delete;

  CSequence* GetRoot() const { return m_root; }
  CclPGM* GetPGM() const { return m_pgm; }
  CApplicationDecisions* GetDecisions() const { return m_pgm ? m_pgm->GetDecisions() : nullptr; }
  const String& GetFileName() const { return m_file; }
  // The program name that the decision keys carry.
  const String& GetProgramName() const { return m_name; }
  // Every command in source order (nested commands included), by number - 1.
  const std::vector<CclCommand*>& GetCommands() const { return m_commands; }
  CclCommand* GetCommand(long number) const;
  // The warnings of the read, in source order.
  const std::vector<ClReadWarning>& GetWarnings() const { return m_warnings; }
  // The pool that owns the program's nodes; make it current (PoolScope) while adding nodes that
  // should go with the program.
  Pool& GetPool() { return *m_pool; }

private:
  friend class ClSourceReader;
  friend class ClReaderImpl;
  std::unique_ptr<Pool> m_pool;
  CSequence* m_root = nullptr;
  CclPGM* m_pgm = nullptr;
  String m_file;
  String m_name;
  std::vector<CclCommand*> m_commands;
  std::vector<ClReadWarning> m_warnings;
};

class ClSourceReader {
public:
  // Reads program text; fileName names it in errors. The decision keys carry the name part of the
  // configuration's program id, upper-cased; when that is empty, the file's base name
  // without extension. Throws ClReadError for text it does not understand.
  static std::unique_ptr<ClProgram> Read(std::string_view text, const String& fileName);
  // Text that is not UTF-8 is read as single-byte text (each byte the character of its code).
  // Reads a file; a file that cannot be read is a ClReadError at line 0 that names the reason.
  static std::unique_ptr<ClProgram> ReadFile(const std::string& path);
};

} // namespace krnl
