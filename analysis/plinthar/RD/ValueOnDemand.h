// Value on demand: the constant values that chosen RPG variables can hold at the statements that
// use them, written into the options file that asks for them.
#pragma once

#include <memory>

#include "analysis/engine/ondemand/OnDemandOptions.h"
#include "analysis/engine/rpg/RpgNodes.h"
#include "analysis/engine/rpgmodel/RpgProgram.h"
#include "analysis/plinthar/AutoResolve.h"

namespace plinthar {

// The entry of an unknown node, and of a declaration that does not enclose the variable's own.
inline constexpr int kNotAVariable = 16205;
inline constexpr int kNotEnclosing = 16231;
// The options file cannot be read (the argument is its path).
inline constexpr int kOptionsUnreadable = 16234;

class CRpgOnDemandOptions : public COnDemandOptions {
public:
  // Reads the options file (throws KSXML::CXMLError when it cannot be read) and builds the
  // program model over the program, without its flow graphs.
  CRpgOnDemandOptions(const krnl::String& path, krnl::CNode* program);
  ~CRpgOnDemandOptions() override;

  // Turns every entry text into a requested pair, in order; false at the first entry that names
  // no variable, or a declaration that does not enclose the variable's (the pairs before it stay).
  bool ParseEntries() override;

  krnl::RpgProgram* GetProgram() const { return m_program.get(); }

private:
  std::unique_ptr<krnl::RpgProgram> m_program;
};

// The model id of an id text: the text after its first character in base 36; 0 when none.
long IdFromText(const krnl::String& text);

// outer is inner or one of the declarations that contain it.
bool IsEnclosingDeclaration(krnl::CrpgDeclare* inner, krnl::CrpgDeclare* outer);

// The options file's path: the project folder and the file name, joined.
krnl::String OptionsPath(const krnl::String& project, const krnl::String& fileName);

// Computes the values of the parsed requests and saves the document.
void ComputeValues(CRpgOnDemandOptions& options);

} // namespace plinthar

// The analysis host's entry: value on demand for an RPG program with the options file
// file_name of the project folder. Returns its first argument.
PLINTHAR_ENTRY krnl::CNode* CalcValues(krnl::CNode* program, char* file_name);
