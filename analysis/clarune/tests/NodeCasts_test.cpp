// Asserting casts: null passes silently, a wrong kind is reported once with the table's path,
// line and text and still handed on, DoDebug skips the test, derived kinds pass.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "analysis/clarune/NodeCasts.h"
#include "analysis/engine/cl/ClSourceReader.h"
#include "analysis/engine/kernel/Assert.h"

using namespace krnl;

namespace {
// Echo, DoDebug and the report list are global. The destructor puts them back even when a failed
// ASSERT leaves the test early.
struct QuietAsserts {
  QuietAsserts() {
    SetAssertionEcho(false);
    SetDoDebug(false);
    ClearAssertionReports();
  }
  ~QuietAsserts() {
    SetDoDebug(false);
    ClearAssertionReports();
    SetAssertionEcho(true);
  }
};
} // namespace

TEST(NodeCasts, TableHoldsEveryCastOrderedByBaseAndMark) {
  const auto& casts = cl::KindCasts();
  EXPECT_EQ(casts.size(), 82u);
  std::set<std::string> markers;
  for (size_t i = 0; i < casts.size(); ++i) {
    markers.insert(casts[i].marker);
    // Marks are compared just between neighbours of the same base, since each base has its own
    // sequence. Strictly greater also rules out a repeated mark.
    if (i > 0 && casts[i].kernel == casts[i - 1].kernel) {
      EXPECT_GT(casts[i].mark, casts[i - 1].mark) << casts[i].marker;
    }
  }
  // A set drops duplicates, so 82 entries from 82 rows mean that no marker occurs twice.
  EXPECT_EQ(markers.size(), 82u);
  const cl::KindCastInfo* pgm = cl::FindKindCast("MclPGM");
  ASSERT_NE(pgm, nullptr);
  EXPECT_STREQ(pgm->source, "backend\\bervanox\\nodes\\commands\\Pgm.h");
  EXPECT_EQ(pgm->line, 11);
  EXPECT_STREQ(pgm->text, "node->IsKindOf( MclPGM() )");
  EXPECT_STREQ(cl::FindKindCast("MSequence")->source,
               "backend\\fexwold\\config\\..\\Nodes\\Sequence.h");
  EXPECT_STREQ(cl::FindKindCast("MclLabel")->source, "backend\\bervanox\\nodes\\Label.h");
}

TEST(NodeCasts, WrongKindIsReportedAndHandedOn) {
  QuietAsserts quiet;
  auto prog = ClSourceReader::Read("PGM\nDCL &X *CHAR 3\nCHGVAR &X 'A'\n", "c.clp");
  CNode* chgvar = prog->GetCommand(3);
  CclPGM* asPgm = cl::AsCclPGM(chgvar);
  // Compared as CNode pointers, because the cast must hand on the very node it was given although
  // a CHGVAR is no PGM.
  EXPECT_EQ(static_cast<CNode*>(asPgm), chgvar);
  ASSERT_EQ(AssertionReports().size(), 1u);
  EXPECT_EQ(AssertionReports()[0].source, "backend\\bervanox\\nodes\\commands\\Pgm.h");
  EXPECT_EQ(AssertionReports()[0].line, 11);
  EXPECT_EQ(AssertionReports()[0].text, "node->IsKindOf( MclPGM() )");
  // The caller goes on with it; its accessors answer null.
  EXPECT_EQ(asPgm->GetCmds(), nullptr);
}

TEST(NodeCasts, NullDerivedKindsAndDoDebugReportNothing) {
  QuietAsserts quiet;
  auto prog = ClSourceReader::Read("PGM\nDCL &X *CHAR 3\nCHGVAR &X 'A'\n", "c.clp");
  CNode* dcl = prog->GetPGM()->GetDecls()->GetAt(0);
  EXPECT_EQ(cl::AsCclPGM(nullptr), nullptr);
  EXPECT_EQ(cl::AsCclCommand(dcl), dcl);
  EXPECT_EQ(cl::AsCclDCL(dcl), dcl);
  EXPECT_EQ(cl::AsCSequence(prog->GetRoot()), prog->GetRoot());
  EXPECT_NE(cl::AsCExpr(KindAs<CclCHGVAR>(prog->GetCommand(3))->GetVAR()), nullptr);
  EXPECT_NE(cl::AsCType(KindAs<CclDCL>(dcl)->GetVarType()), nullptr);
  EXPECT_NE(cl::AsCclCHAR(KindAs<CclDCL>(dcl)->GetVarType()), nullptr);
  // One check covers the casts above: a null, the node's own kind, and base kinds such as a DCL
  // taken as a command or the root as a sequence.
  EXPECT_TRUE(AssertionReports().empty());
  SetDoDebug(true);
  // A DCL is no SUBR, so this cast would be reported if DoDebug were off. The guard's destructor
  // switches it off again.
  EXPECT_EQ(cl::AsCclSUBR(dcl), dcl);
  EXPECT_TRUE(AssertionReports().empty());
}

TEST(NodeCasts, EveryCastTestsItsOwnCode) {
  QuietAsserts quiet;
  // A node of no CL kind fails every cast exactly once, each with its own row.
  CSequence* plain = new CSequence();
  for (const auto& info : cl::KindCasts()) {
    // Emptied for each row, so that entry 0 below belongs to the cast under test.
    ClearAssertionReports();
    EXPECT_EQ(info.cast(plain), plain);
    // The kernel row with mark 1 is the exception, as a bare CSequence satisfies it. The mark
    // alone would not do, because marks are ordered per base.
    bool passes = info.kernel && info.mark == 1;
    ASSERT_EQ(AssertionReports().size(), passes ? 0u : 1u) << info.marker;
    if (!passes) {
      EXPECT_EQ(AssertionReports()[0].line, info.line);
      EXPECT_EQ(AssertionReports()[0].text, info.text);
    }
  }
}
