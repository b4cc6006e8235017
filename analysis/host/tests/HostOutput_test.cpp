/*
 * Checks the exact text that the host's formatters give. The decision tests parse a short CL
 * program from a string and put values and flags on its decisions by hand, so the lines expected
 * depend on the reader and the formatter but not on a resolving step. The expression test formats
 * parsed parameters, and the others pass reports or raw strings straight in.
 */
#include "analysis/host/HostOutput.h"

#include <gtest/gtest.h>

#include "analysis/engine/cl/ClSourceReader.h"
#include "analysis/engine/kernel/Config.h"
#include "analysis/engine/kernel/Storage.h"

using namespace krnl;
using analysis::host::DecisionLines;
using analysis::host::ErrorLines;
using analysis::host::ExpressionText;

namespace {

const char* kProgram = "PGM\n"                       // 1
                       "DCL &P *CHAR 10\n"           // 2
                       "DCL &F *CHAR 10\n"           // 3
                       "OVRDBF INPUT &F\n"           // 4
                       "CALL PGM(&P)\n"              // 5
                       "CALLPRC PRC(%SST(&P 1 3))\n" // 6
                       "CALL PGM(LIB/FIXED)\n"       // 7
                       "ENDPGM\n";

CDecision* Find(CApplicationDecisions& all, int type, int line) {
  for (CDecision& d : all)
    if (d.GetDecisionType() == type && d.GetStatement().node->GetLine() == line)
      return &d;
  return nullptr;
}

} // namespace

TEST(HostOutput, DecisionsInSourceOrderWithTheirValuesAndState) {
  cfg.SetProgramId("OUT");
  auto program = ClSourceReader::Read(kProgram, "OUT.clp");
  CApplicationDecisions& all = *program->GetDecisions();
  ASSERT_EQ(all.size(), 5u); // the override's at the three calls, the call's, the procedure call's
  PoolScope scope(program->GetPool());
  bool on = true, off = false;
  CDecision* call = Find(all, dtCallProgram, 5);
  call->GetValues().push_back(new CclConst("PGMA"));
  call->GetValues().push_back(new CclConst("PGMB"));
  call->SetCompletelyResolved(on);
  CDecision* file = Find(all, dtOverrideFile, 5);
  file->GetValues().push_back(new CclConst("MYFILE"));
  file->SetCompletelyResolved(off);
  Find(all, dtOverrideFile, 6)->SetDead(on);
  // On one line the override precedes the call. Dead is printed in place of partial or complete,
  // and an untouched decision prints partial with empty braces.
  EXPECT_EQ(DecisionLines("d/OUT.clp", all),
            (std::vector<std::string>{
                "d/OUT.clp:5: &F = {MYFILE} partial", "d/OUT.clp:5: &P = {PGMA, PGMB} complete",
                "d/OUT.clp:6: &F = {} dead", "d/OUT.clp:6: %SST(&P 1 3) = {} partial",
                "d/OUT.clp:7: &F = {} partial"}));
  cfg.SetProgramId("");
}

TEST(HostOutput, ExpressionsAsWritten) {
  auto program = ClSourceReader::Read("PGM\nDCL &A *CHAR 4\nDCL &N *DEC 5\n"
                                      "CHGVAR &A (%SST(&A 1 2) *CAT 'X''Y')\n"
                                      "CHGVAR &N (-&N * 2)\nCHGVAR &A (*NOT &A)\n"
                                      "CHGVAR &A (&A *CAT 'B' *TCAT &A)\nCHGVAR &A &A/&A\n"
                                      "CHGVAR &A (*LIBL/&A *CAT X)\nENDPGM\n",
                                      "E.clp");
  struct Case {
    // PGM counts as 1 and the two DCL as 2 and 3, so the first CHGVAR is 4.
    long command;
    // Not always a copy of the source: *NOT loses its outer parentheses, while the *CAT and *TCAT
    // chain gains a pair that shows grouping from the left.
    const char* text;
  } cases[] = {{4, "(%SST(&A 1 2) *CAT 'X''Y')"}, {5, "(-&N * 2)"}, {6, "*NOT &A"},
               {7, "((&A *CAT 'B') *TCAT &A)"},   {8, "&A/&A"},     {9, "(*LIBL/&A *CAT X)"}};
  for (const Case& c : cases)
    EXPECT_EQ(ExpressionText(program->GetCommand(c.command)->GetExprParam("VALUE")), c.text);
}

TEST(HostOutput, ErrorLinesCarryNumberAndArguments) {
  std::vector<ErrorReport> reports{{nullptr, 19500, 12, {}},
                                   {nullptr, 19502, 1, {String("no"), String("memory")}}};
  EXPECT_EQ(ErrorLines("P.clp", reports),
            (std::vector<std::string>{"P.clp:12: error 19500", "P.clp:1: error 19502: no memory"}));
}

TEST(HostOutput, PrintedTextIsReadableUtf8) {
  using analysis::host::Printable;
  using analysis::host::ValueText;
  struct Case {
    // A std::string with a given length keeps the zero byte inside a case.
    std::string text;
    const char* printed;
  } cases[] = {
      {"PGMA", "PGMA"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},    // well-formed UTF-8 stands
      {"A\tB\r\n", "A\\x09B\\x0D\\x0A"}, // control characters
      {"\xC1\xC2", "\\xC1\\xC2"},        // bytes that are no UTF-8
      {"\xE2\x82", "\\xE2\\x82"},        // a sequence cut short
      {std::string("A\0B", 3), "A\\x00B"},
      {"\x7F", "\\x7F"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Printable(c.text), c.printed) << c.printed;
  // The quotes tell a list with one empty value from an empty list.
  EXPECT_EQ(ValueText(""), "''");
  EXPECT_EQ(ValueText("X"), "X");
}

TEST(HostOutput, AnEmptyValueFirstIsPrinted) {
  auto program = ClSourceReader::Read("PGM\nDCL &P *CHAR 10\nCALL PGM(&P)\nENDPGM\n", "V.clp");
  CApplicationDecisions& all = *program->GetDecisions();
  PoolScope scope(program->GetPool());
  all.begin()->GetValues().push_back(new CclConst(""));
  all.begin()->GetValues().push_back(new CclConst("PGMA"));
  EXPECT_EQ(DecisionLines("V.clp", all),
            (std::vector<std::string>{"V.clp:3: &P = {'', PGMA} partial"}));
  EXPECT_EQ(analysis::host::WarningLines("V.clp", {{4, "text\x01"}}),
            (std::vector<std::string>{"V.clp:4: warning: text\\x01"}));
}
