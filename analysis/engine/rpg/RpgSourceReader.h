// The RPG source reader: RPG IV program text (fixed form, /FREE blocks, **FREE and free-form
// lines mixed in one member) to the engine's RPG trees.
//
// The tree is what the RPG analyses walk: the root is a CrpgProgram whose declarations hold the
// global declarations (files, standalone fields, named constants, data structures with their
// subfields, prototypes with their parameters, fields that I lines, calculations or *ENTRY PARMs
// define, indicators) and whose procedures are the mainline (always first: the calculations and
// subroutines outside any procedure) followed by the DCL-PROC / P-line procedures. Every variable
// reference is linked to its declaration (a reference to a named constant becomes a literal that
// keeps a link to the constant), every literal has its type, every GOTO its TAG, every EXSR its
// subroutine, every MVR its DIV, every CALLP its prototype and, for a procedure of the program,
// the procedure. Statements know their file coordinate (file, line, column).
//
// The reader makes the program's decisions: one for each CALL whose factor 2 is not a literal
// and one for each CALLP of a prototype whose EXTPGM names a variable.
//
// /COPY and /INCLUDE members are looked for beside the source and in the folders that the
// environment variable KESTRION_RPG_INCLUDE lists (separated by ":"); a member that is found
// nowhere is a warning. docs/rpg-source-reader.md lists what the reader supports.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/engine/decisions/Communications.h"
#include "analysis/engine/kernel/Storage.h"
#include "analysis/engine/rpg/RpgNodes.h"

namespace krnl {

class RpgReadError : public std::runtime_error {
public:
  RpgReadError(const String& file, int line, const String& message);
  const String& File() const { return m_file; }
  int Line() const { return m_line; }
  const String& Message() const { return m_message; }

private:
  String m_file;
  int m_line;
  String m_message;
};

struct RpgReadWarning {
  String file;
  int line;
  String message;
};

// A read program: its nodes live in its own pool and go with it. While it lives it is the model
// that tessagram::GetNodeByTGID answers for and its decisions are ApplicationCommunications (the
// latest one read).
class RpgTree {
public:
  RpgTree();
  ~RpgTree();
  RpgTree(const RpgTree&) = delete;
  RpgTree& operator=(const RpgTree&) = delete;

  CrpgProgram* GetProgram() const { return m_program; }
  CApplicationCommunications* GetCommunications() const { return m_comms.get(); }
  const std::vector<RpgReadWarning>& GetWarnings() const { return m_warnings; }
  const String& GetFileName() const { return m_file; }
  // Every statement in source order (nested ones included, artificial ones left out).
  const std::vector<CrpgStatement*>& GetStatements() const { return m_statements; }
  // Model ids of declarations and variable references as written: file × 10^10 + line × 10^4 +
  // column (file 0 the member, 1.. its /COPY members in the order met; the column from 1).
  long GetModelId(const CNode* node) const;
  CNode* GetNodeByModelId(long id) const;
  Pool& GetPool() { return *m_pool; }

private:
  friend class RpgReaderImpl;
  friend class RpgSourceReader;
  std::unique_ptr<Pool> m_pool;
  CrpgProgram* m_program = nullptr;
  std::unique_ptr<CApplicationCommunications> m_comms;
  std::vector<RpgReadWarning> m_warnings;
  String m_file;
  std::vector<CrpgStatement*> m_statements;
  std::unordered_map<long, CNode*> m_byId;
  std::unordered_map<const CNode*, long> m_ids;
};

class RpgSourceReader {
public:
  // Reads program text; fileName names it in errors and places its /COPY members. Throws
  // RpgReadError for text it does not understand.
  static std::unique_ptr<RpgTree> Read(std::string_view text, const String& fileName);
  // Reads a file; a file that cannot be read is an RpgReadError at line 0.
  static std::unique_ptr<RpgTree> ReadFile(const std::string& path);
};

} // namespace krnl
