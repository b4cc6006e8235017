/*
 * Checks the XML dumps from single strings up to whole files. The first test covers escaping and
 * the change to Latin-1; the others write a table file, open it in a Browser and dump it to the
 * table's name plus ".xml". The browser must have the file open first, since the dump works from
 * its state.
 */
#include "quarrane/browser/Dumps.h"

#include "quarrane/browser/Browser.h"
#include "suite/modeltable/ZjfFormat.h"

#include "suite/modeltable/tests/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace quarrane::browser;

namespace {
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}
} // namespace

TEST(Dumps, EscapingAndEncoding) {
  struct Case {
    const char* in;
    const char* escaped;
  } cases[] = {{"a&b", "a&amp;b"},
               {"<x>", "&lt;x&gt;"},
               {"say \"hi\"", "say &quot;hi&quot;"},
               {"a\r\nb\tc", "a&#13;&#10;b&#9;c"},
               {"it's", "it's"},
               {"plain", "plain"}};
  for (const Case& c : cases)
    EXPECT_EQ(EscapeXmlAttribute(c.in), c.escaped) << c.in;
  // A character that fits Latin-1 becomes one byte, and a higher one a decimal reference: E6 BC A2
  // is U+6F22, hence 28450.
  struct Enc {
    std::string in, out;
  } enc[] = {{"abc", "abc"},
             {"caf\xC3\xA9", "caf\xE9"},
             {"\xE6\xBC\xA2", "&#28450;"},
             {"\xF0\x9F\x98\x80", "&#128512;"},
             {"raw \xE9 byte", "raw \xE9 byte"}, // not UTF-8: kept
             {"\xC0\xAF", "\xC0\xAF"},           // overlong form: kept as bytes
             {"cut \xE6\xBC", "cut \xE6\xBC"}};
  for (const Enc& e : enc)
    EXPECT_EQ(toLatin1(e.in), e.out) << e.in;
}

TEST(Dumps, EntityDumpSeesEveryEntityBeyondTheWindowRows) {
  TempDir dir;
  const std::string name = (dir / "big.zjf").string();
  {
    // The inner scope destroys the writer before the browser opens the file.
    suite::modeltable::ZjfWriter w(name);
    for (int i = 1; i <= 21900; ++i) {
      suite::modeltable::EntityRow e;
      e.entityId = "S" + ToBase36(i);
      e.entityType = "T";
      w.entity(e);
    }
  }
  QuarraneGlobals g;
  Ui ui;
  Browser b(g, ui);
  b.Open_File(name, true);
  ASSERT_EQ(b.fgTGS.rows(), kWindowGridRows);
  DumpEntities(b, name);
  std::string text = readFile(name + ".xml");
  size_t count = 0;
  for (size_t p = text.find("<Entity "); p != std::string::npos; p = text.find("<Entity ", p + 1))
    ++count;
  EXPECT_EQ(count, 21900u);
  // An entity without attributes would still be counted above, so it is ruled out here.
  EXPECT_EQ(text.find("<Entity >"), std::string::npos);
  EXPECT_EQ(b.fgTGS.rowSel, kWindowGridRows - 1);
}

TEST(Dumps, FailuresAreRaisedNotSwallowed) {
  TempDir dir;
  QuarraneGlobals g;
  Ui ui;
  Browser b(g, ui);
  EXPECT_THROW(DumpEntities(b, (dir / "none.zjf").string()), std::exception);
  EXPECT_FALSE(std::filesystem::exists(dir / "none.zjf.xml"));
  EXPECT_THROW(DumpMdb("a.z"), std::exception);
  DumpMdb((dir / "nothing.zjf").string()); // no side database: nothing written
  // This must come before t.zjf is created; it also shows that the failed dump left nothing
  // behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));
  { suite::modeltable::ZjfWriter w(dir / "t.zjf"); }
  b.Open_File((dir / "t.zjf").string(), true);
  // The inner folder keeps the target from being empty, so a plain remove cannot clear the way
  // either.
  std::filesystem::create_directories(dir / "t.zjf.xml" / "keep"); // a folder where the file goes
  EXPECT_THROW(DumpEntities(b, (dir / "t.zjf").string()), std::runtime_error);
}
