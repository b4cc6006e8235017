/*
 * Checks how slash-separated option paths are turned into XPath and how options are read and
 * written through them. The first name of a path is matched against ID and each later one against
 * NAME, at any depth below the one before. The table test needs no document; the others load a
 * small one afresh for each test, so what one test writes is not seen by the next. The last test
 * holds names made of XPath syntax against a section they must not reach.
 */
#include "strandel/workspace/OptionPaths.h"

#include "platform/automation/KsError.h"
#include "platform/xml/Xml.h"

#include <gtest/gtest.h>

using namespace strandel::workspace;

namespace {
// Holds one node for each case: VALUE alone, CHECKED alone, both, and neither. The Secret section
// is there only to be kept out of reach.
const char* kOptions = R"(<?xml version="1.0"?>
<KSOPTIONS>
	<CASE ID="GTV">
		<TEXT NAME="Slice" VALUE="Domain" />
		<LIST NAME="Reports">
			<CASE NAME="Weekly">
				<TEXT NAME="ActiveX" VALUE="Reports.Weekly" />
			</CASE>
		</LIST>
		<BOOL NAME="Trace" CHECKED="true" />
		<BOOL NAME="Both" VALUE="v" CHECKED="c" />
		<TEXT NAME="Bare" />
	</CASE>
	<CASE ID="Secret">
		<TEXT NAME="Key" VALUE="hidden" />
	</CASE>
</KSOPTIONS>
)";

struct OptionPaths : ::testing::Test {
  pugi::xml_document doc;
  void SetUp() override { ASSERT_TRUE(platform::xml::loadText(doc, kOptions)); }
};
} // namespace

// Quotes decide the form of a name: double quotes enclose one with an apostrophe, and concat()
// joins pieces when both kinds occur. A trailing slash adds no step.
TEST(OptionXPath, NamesBecomeQuotedSteps) {
  const struct {
    const char* path;
    const char* xpath;
  } cases[] = {
      {"GTV", "//*[@ID='GTV']"},
      {"", "//*[@ID='']"},
      {"GTV/Slice", "//*[@ID='GTV']//*[@NAME='Slice']"},
      {"GTV/Reports/Weekly/ActiveX",
       "//*[@ID='GTV']//*[@NAME='Reports']//*[@NAME='Weekly']//*[@NAME='ActiveX']"},
      {"GTV/", "//*[@ID='GTV']"},
      {"it's", "//*[@ID=\"it's\"]"},
      {"a'b\"c/x", "//*[@ID=concat('a', \"'\", 'b\"c')]//*[@NAME='x']"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OptionXPath(c.path), c.xpath) << c.path;
}

TEST_F(OptionPaths, GetReadsValueThenChecked) {
  EXPECT_EQ(GetOption(doc, "GTV/Slice"), "Domain");
  EXPECT_EQ(GetOption(doc, "GTV/Reports/Weekly/ActiveX"), "Reports.Weekly");
  EXPECT_EQ(GetOption(doc, "GTV/Trace"), "true");
  EXPECT_EQ(GetOption(doc, "GTV/Both"), "v");
  EXPECT_EQ(GetOption(doc, "GTV/Missing"), "");
  // A missing node reads as "", but a node with neither VALUE nor CHECKED is an error.
  EXPECT_THROW(GetOption(doc, "GTV/Bare"), platform::automation::KsError);
}

TEST_F(OptionPaths, SetWritesValueOrCheckedAndNeverCreatesNodes) {
  SetOption(doc, "GTV/Slice", "Other");
  SetOption(doc, "GTV/Trace", "false");
  SetOption(doc, "GTV/Both", "w");
  // Taken after the real changes, so the comparison isolates the write to a path that does not
  // exist.
  std::string before = platform::xml::toText(doc);
  SetOption(doc, "GTV/Nothing/Here", "x");
  EXPECT_EQ(platform::xml::toText(doc), before);
  EXPECT_EQ(GetOption(doc, "GTV/Slice"), "Other");
  EXPECT_EQ(GetOption(doc, "GTV/Trace"), "false");
  // With both attributes present only VALUE is written, which matches the order used for reading.
  EXPECT_STREQ(doc.select_node("//*[@NAME='Both']").node().attribute("CHECKED").value(), "c");
}

TEST_F(OptionPaths, PathTextCannotChangeTheQuery) {
  // Each of these would reach the Secret section if the names were pasted into the XPath.
  for (const char* path : {"x']|//*[@NAME='Key", "GTV/x' or @NAME='Key", "x\"]|//*[@NAME=\"Key",
                           "GTV/*", "GTV/Reports/..//..//*[@NAME='Key']"}) {
    EXPECT_EQ(GetOption(doc, path), "") << path;
    SetOption(doc, path, "changed");
  }
  // A NUL byte would end the XPath text inside a quoted name (found by the options fuzz target).
  using namespace std::string_view_literals;
  for (std::string_view path : {"x']|//*[@ID=\0'"sv, "Secret/Key\0"sv}) {
    EXPECT_EQ(GetOption(doc, path), "");
    SetOption(doc, path, "changed");
  }
  // Read last, after all the writes above, so it also proves that none of them changed the value.
  EXPECT_EQ(GetOption(doc, "Secret/Key"), "hidden");
}
