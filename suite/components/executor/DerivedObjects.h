// What a verified source derives in the repository, as the suite's parsers would: literal scans of
// the source text (the engine's readers for CL and RPG), not parsers.
//
//   CL, RPG, COBOL, PLI, NATURAL  a PROGRAM named after the source's base name (upper-cased),
//                                 Produces from the source, with Language, Sid and
//                                 ParseStatus 1; Calls to the PROGRAMs of literal call targets (CL:
//                                 CALL and TFRCTL through the CL reader; RPG: CALL 'X' and the
//                                 CALLP of an EXTPGM('X') prototype through the RPG reader; COBOL
//                                 and PL/I: CALL 'X' or CALL "X"; NATURAL: none)
//   JCL                           Runs to the PROGRAM of every EXEC PGM=X
//   DDL                           a TABLE per CREATE TABLE (IsDefinedInDdl), RefersTo for every
//                                 REFERENCES name
//   BMS                           a MAP per map (the label of a DFHMDI macro), Produces from the
//                                 source, with Sid
//
// Derived objects join the source's projects. Deriving again replaces what the source derived
// last time: its Produces, Runs, DefinesTable and RefersTo relations and the Calls of the
// programs it produces.
#pragma once

#include "platform/automation/Dispatch.h"

#include <string>
#include <string_view>
#include <vector>

namespace suite::components {

// The literal call targets, run targets, table names and map names of a source's text, upper-
// cased, each once, in order of appearance.
struct DerivedNames {
  std::vector<std::string> calls;      // CALL targets (PROGRAM sources)
  std::vector<std::string> runs;       // EXEC PGM= (JCL)
  std::vector<std::string> tables;     // CREATE TABLE (DDL)
  std::vector<std::string> references; // REFERENCES (DDL)
  std::vector<std::string> maps;       // map labels (BMS)
};
DerivedNames ScanSource(std::string_view type, std::string_view fileName, std::string_view text);

// Whether sources of the entity type derive a PROGRAM.
bool IsProgramSource(std::string_view type);

// The PROGRAM name of a source path: the base name without extension, upper-cased.
std::string ProgramName(std::string_view sourcePath);

// scanned, when given, is ScanSource of the text, made before.
void DeriveObjects(const platform::automation::DispatchPtr& repository,
                   const platform::automation::DispatchPtr& source, const std::string& type,
                   const std::string& sourcePath, std::string_view text,
                   const DerivedNames* scanned = nullptr);

} // namespace suite::components
