// Value-on-demand options and communication decisions: reading entries, adding children,
// saving, unreadable files; resolutions turned into program names.
#include <gtest/gtest.h>

#include <fstream>

#include "analysis/engine/decisions/Communications.h"
#include "analysis/engine/kernel/PrintCode.h"
#include "analysis/engine/ondemand/OnDemandOptions.h"

using namespace krnl;

TEST(OnDemandOptions, EntriesInDocumentOrderAndValuesSaved) {
  const std::string path = ::testing::TempDir() + "/vod.xml";
  // The blanks around V1Z and the entry nested in Group are deliberate: the text must come back
  // trimmed, and the search must reach below the root's direct children.
  std::ofstream(path) << "<?xml version=\"1.0\"?>\n<ValueOnDemand>\n  <Entry> V1Z </Entry>\n"
                         "  <Group><Entry>VA:VB</Entry></Group>\n</ValueOnDemand>\n";
  COnDemandOptions options(String(path), false);
  ASSERT_TRUE(options.IsUsable());
  ASSERT_EQ(options.GetEntries().size(), 2u);
  EXPECT_EQ(options.GetEntries()[0], String("V1Z"));
  EXPECT_EQ(options.GetEntries()[1], String("VA:VB"));
  KSXML::CXMLNode values = AddChild(options.GetXMLDocument(), options.GetEntryNodes()[0], "values");
  values.SetAttribute("completed", "true");
  AddChild(options.GetXMLDocument(), values, "item").SetAttribute("value", "'A&B'");
  ASSERT_TRUE(options.GetXMLDocument()->Save(options.GetFileName()));
  // A second instance reads the saved file, so the checks below see what reached the disk; the
  // ampersand and quotes in the value must survive escaping.
  COnDemandOptions again(String(path), false);
  pugi::xml_node v = again.GetEntryNodes()[0].Raw().child("values");
  EXPECT_STREQ(v.attribute("completed").value(), "true");
  EXPECT_STREQ(v.child("item").attribute("value").value(), "'A&B'");
}

TEST(OnDemandOptions, UnreadableOrForeignDocuments) {
  EXPECT_THROW(COnDemandOptions(String(::testing::TempDir() + "/none.xml"), false),
               KSXML::CXMLError);
  const std::string bad = ::testing::TempDir() + "/bad.xml";
  // Both elements stay unclosed, so the parse fails although the file exists.
  std::ofstream(bad) << "<ValueOnDemand><Entry>";
  EXPECT_THROW(COnDemandOptions(String(bad), false), KSXML::CXMLError);
  const std::string other = ::testing::TempDir() + "/other.xml";
  // Well-formed XML under another root loads without throwing and is only marked unusable.
  std::ofstream(other) << "<Other><Entry>V1</Entry></Other>";
  EXPECT_FALSE(COnDemandOptions(String(other), false).IsUsable());
}

TEST(Communications, ResolutionsBecomeLibraryAndProgram) {
  CApplicationCommunications comms;
  CCommunicationInfoDecision* d = comms.Add(nullptr, nullptr);
  // One resolution with two names: the slash splits library from program, trailing blanks are
  // dropped, and a name without a slash leaves the library empty.
  d->AddResolution({{String("MYLIB/PGMA   "), String("PGMB  ")}});
  comms.GenerateErdAndTessagramForResolutions();
  ASSERT_EQ(comms.GetResults().size(), 2u);
  EXPECT_EQ(comms.GetResults()[0].library, String("MYLIB"));
  EXPECT_EQ(comms.GetResults()[0].program, String("PGMA"));
  EXPECT_EQ(comms.GetResults()[1].library, String());
  EXPECT_EQ(comms.GetResults()[1].program, String("PGMB"));
}

TEST(PrintCode, QuotesOrHexadecimal) {
  EXPECT_EQ(krnl::PrintCode("IT'S"), krnl::String("'IT''S'"));
  // The byte 0x01 turns the whole text to hexadecimal, 'A' included: 0x41 and 0x01 give 4101. The
  // explicit length 2 fixes how many bytes are taken.
  EXPECT_EQ(krnl::PrintCode(krnl::String("A\x01", 2)), krnl::String("X'4101'"));
  EXPECT_EQ(krnl::PrintCode(""), krnl::String("''"));
}
