/*
 * Checks the XML helpers by running them against real pugixml documents. Failed loads must carry a
 * reason and a line, and literals from xpathLiteral are put into attribute queries to see which
 * nodes they select. The save test writes a file into the temporary folder, named with the process
 * id, and removes it at its end.
 */
#include "platform/xml/Xml.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace platform::xml;
namespace fs = std::filesystem;

TEST(Xml, LoadReportsReasonAndLine) {
  pugi::xml_document doc;
  LoadResult r = loadText(doc, "<a>\n<b>\n</a>");
  EXPECT_FALSE(r);
  EXPECT_FALSE(r.reason.empty());
  // The mismatch shows only when "</a>" arrives while <b> is still open, which is on the third
  // line.
  EXPECT_EQ(r.line, 3);
  EXPECT_TRUE(loadText(doc, "<a/>"));
}

TEST(Xml, XPathLiteralsSelectExactlyTheText) {
  pugi::xml_document doc;
  ASSERT_TRUE(loadText(doc, "<r><i n=\"it's\"/><i n='say &quot;x&quot;'/><i n='a&apos;b&quot;c'/></r>"));
  for (const char* text : {"it's", "say \"x\"", "a'b\"c"}) {
    std::string q = "/r/i[@n=" + xpathLiteral(text) + "]";
    auto nodes = doc.select_nodes(q.c_str());
    ASSERT_EQ(nodes.size(), 1u) << q;
    EXPECT_STREQ(nodes.first().node().attribute("n").value(), text);
  }
  EXPECT_EQ(xpathLiteral("a'b\"c"), "concat('a', \"'\", 'b\"c')");
  // A text that tries to break out of the literal selects nothing.
  std::string q = "/r/i[@n=" + xpathLiteral("x' or '1'='1") + "]";
  EXPECT_EQ(doc.select_nodes(q.c_str()).size(), 0u);
  // A NUL byte cannot end the query inside the literal: the text matches nothing.
  for (std::string text : {std::string("it's\0'] | //*[@n='", 19), std::string("it's\0", 5)}) {
    q = "/r/i[@n=" + xpathLiteral(text) + "]";
    EXPECT_EQ(doc.select_nodes(q.c_str()).size(), 0u);
  }
}

TEST(Xml, SaveOfALoadedPugiDocumentIsByteIdentical) {
  fs::path file = fs::temp_directory_path() / ("kestrion-xml-" + std::to_string(::getpid()) + ".xml");
  pugi::xml_document doc;
  ASSERT_TRUE(loadText(doc, "<?xml version=\"1.0\"?>\n<!-- c -->\n<a x=\"1\"><b>t</b></a>"));
  saveFile(doc, file);
  std::ifstream in(file, std::ios::binary);
  std::stringstream first;
  first << in.rdbuf();
  pugi::xml_document again;
  ASSERT_TRUE(loadFile(again, file));
  saveFile(again, file);
  std::ifstream in2(file, std::ios::binary);
  std::stringstream second;
  second << in2.rdbuf();
  // The two saves are compared with each other, not with the source text, because the first save
  // already lays the elements out in pugixml's own format.
  EXPECT_EQ(first.str(), second.str());
  fs::remove(file);
}
