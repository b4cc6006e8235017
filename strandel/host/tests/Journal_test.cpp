/*
 * Compares the XML journal of a run byte for byte with the text it should hold. Commands, elements
 * and notes are written through the log and journal calls, then the journal is closed and its file
 * read back. The nesting depends on the order of calls: a command opens a Cmd, steps go inside it,
 * and the next command or the closing ends what is still open. The fixed clock supplies the date
 * in the Log element.
 */
#include "HostFixture.h"

#include "strandel/host/Journal.h"
#include "strandel/host/RunLog.h"

#include "platform/automation/KsError.h"

#include <filesystem>
#include <fstream>

using namespace strandel::host;
using namespace strandel::host::testing;
using platform::automation::KsError;
using platform::automation::Variant;

namespace {

using JournalTest = HostTest;

TEST_F(JournalTest, StepsNestInTheirCommandAndNotesAreEscaped) {
  auto path = root_ / "journal.xml";
  LogCommand(">Journal journal.xml"); // echoed before the journal opens: no Cmd
  OpenJournal(path.string());
  LogCommand(">Open ws");
  LogCommand(">Verify PROGRAM *");
  // The list alternates names and values. A last name without a value, like "marker" below or the
  // empty Variant, writes no attribute.
  JournalElement("Verify", {Variant("entity"), Variant("PROGRAM"), Variant("cond"), Variant("*")});
  JournalElement("Object", {Variant("name"), Variant("A"), Variant("entity"), Variant("PROGRAM"),
                            Variant("marker")});
  JournalElement(
      "Object", {Variant("name"), Variant("Q\"&<"), Variant("rc"), Variant(int32_t(2)), Variant()});
  // A failing step leaves its element open; the next job line closes it with its Cmd.
  JournalElement("Verify", {});
  // Quotes stay as they are in text, while attribute values need them as &quot;. The control
  // character \x01 is not allowed in XML 1.0 and comes out as a question mark.
  LogNote("Status of the \"Verification\" step: A&B <C>\x01");
  // This command ends three open elements, both Verify steps and their Cmd, before it starts its
  // own Cmd.
  LogCommand(">Close");
  CloseLog();
  EXPECT_EQ(readFile(path), "<Log date=\"2026-12-18\">\r\n"
                            "  <Cmd cmd=\"&gt;Open ws\">\r\n"
                            "  </Cmd>\r\n"
                            "  <Cmd cmd=\"&gt;Verify PROGRAM *\">\r\n"
                            "    <Verify entity=\"PROGRAM\" cond=\"*\">\r\n"
                            "      <Object name=\"A\" entity=\"PROGRAM\"/>\r\n"
                            "      <Object name=\"Q&quot;&amp;&lt;\" rc=\"2\"/>\r\n"
                            "      <Verify>\r\n"
                            "Status of the \"Verification\" step: A&amp;B &lt;C&gt;?\r\n"
                            "      </Verify>\r\n"
                            "    </Verify>\r\n"
                            "  </Cmd>\r\n"
                            "  <Cmd cmd=\"&gt;Close\">\r\n"
                            "  </Cmd>\r\n"
                            "</Log>\r\n");
}

TEST_F(JournalTest, ClosedJournalDoesNothingAndEndWithoutElementRaises) {
  // With no journal open these calls have to pass silently, since steps make them whether or not a
  // journal was asked for.
  EXPECT_NO_THROW(JournalElement("Verify", {}));
  EXPECT_NO_THROW(JournalEndElement());
  EXPECT_NO_THROW(JournalText("x"));
  auto path = root_ / "j.xml";
  OpenJournal(path.string());
  // Log itself counts as an open element, so the first end is valid and the second finds nothing
  // left to end.
  JournalEndElement(); // ends Log
  try {
    JournalEndElement();
    FAIL() << "ended an element that is not open";
  } catch (const KsError& e) {
    EXPECT_EQ(e.number(), platform::automation::err::InvalidCall);
  }
  OpenJournal(""); // closes only
  EXPECT_EQ(Globals().JournalFile, nullptr);
  // Log was ended by hand above, and the closing must not write a second end tag.
  EXPECT_EQ(readFile(path), "<Log date=\"2026-12-18\">\r\n</Log>\r\n");
}

TEST_F(JournalTest, SecondJournalClosesTheFirstAndABadNameLeavesNone) {
  OpenJournal((root_ / "a.xml").string());
  // The Cmd stays open here; opening the next journal has to end both it and Log, or a.xml would
  // not be well formed.
  JournalCommand(">x");
  OpenJournal((root_ / "b.xml").string());
  EXPECT_EQ(readFile(root_ / "a.xml"),
            "<Log date=\"2026-12-18\">\r\n  <Cmd cmd=\"&gt;x\">\r\n  </Cmd>\r\n</Log>\r\n");
  // A missing folder is made, as the run log's is; a folder that cannot be made fails.
  OpenJournal((root_ / "missing" / "c.xml").string());
  EXPECT_TRUE(std::filesystem::exists(root_ / "missing" / "c.xml"));
  // A plain file in the place of a folder makes the folder impossible to create, whatever rights
  // the user has.
  std::ofstream(root_ / "plain") << "";
  EXPECT_ANY_THROW(OpenJournal((root_ / "plain" / "c.xml").string()));
  // The failed call has already closed b.xml and leaves no journal behind, so the command that
  // follows is dropped and b.xml holds only its Log element.
  EXPECT_EQ(Globals().JournalFile, nullptr);
  EXPECT_NO_THROW(JournalCommand(">y"));
  EXPECT_EQ(readFile(root_ / "b.xml"), "<Log date=\"2026-12-18\">\r\n</Log>\r\n");
}

} // namespace
