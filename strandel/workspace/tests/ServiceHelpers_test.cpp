/*
 * Tests the folding of return codes, the lookup of inventory options, the merging of collections
 * and the copying of source files. Small Dispatch classes answer the few members the helpers ask
 * for by name and raise on others, so an unexpected call shows up. The list of verifiable types
 * outlives a call and even its document, so the test of it clears that state before and after. The
 * file tests run in a fresh folder per test.
 */
#include "strandel/workspace/ServiceHelpers.h"

#include "platform/xml/Xml.h"
#include "strandel/workspace/ReturnCodes.h"
#include "strandel/workspace/tests/TestFolder.h"
#include "suite/components/workspace/WorkspaceComponents.h"

#include <gtest/gtest.h>

using namespace strandel::workspace;
using namespace strandel::workspace::testing;
using namespace platform::automation;

namespace {
// CL has Verify twice, COPYBOOK has none and RPG sits in a second LIST; the expected list of
// verifiable types depends on all three.
const char* kGlobal = R"(<KSOPTIONS><CASE ID="Inventory">
  <LIST NAME="Sources">
    <CASE NAME="COBOL"><TEXT NAME="Verify" VALUE="VerifyAll"/><TEXT NAME="GenCopy" VALUE="CopyGen"/></CASE>
    <CASE NAME="CL"><TEXT NAME="Verify" VALUE="VerifyAll"/><TEXT NAME="Verify" VALUE="Again"/></CASE>
    <CASE NAME="COPYBOOK"><TEXT NAME="GenCopy" VALUE="BookGen"/></CASE>
  </LIST>
  <LIST NAME="More"><CASE NAME="RPG"><TEXT NAME="Verify" VALUE="VerifyAll"/></CASE></LIST>
</CASE></KSOPTIONS>)";

struct Options {
  pugi::xml_document doc;
  // EXPECT rather than ASSERT, because ASSERT returns from the function in a way a constructor
  // does not allow.
  explicit Options(const char* text) { EXPECT_TRUE(platform::xml::loadText(doc, text)); }
};

// Answers GetTamselName(4) with its folder, as the source copier asks.
class FolderWorkspace : public Dispatch {
public:
  explicit FolderWorkspace(std::string folder) : folder_(std::move(folder)) {}
  Variant invoke(std::string_view member, CallKind, std::span<Variant> args) override {
    if (equalsIgnoreCase(member, "GetTamselName") && args.size() == 1 && args[0].toInt32() == 4)
      return Variant(folder_);
    raiseNotSupported("FolderWorkspace", member);
  }
  std::string typeName() const override { return "KSWorkSpace"; }

private:
  std::string folder_;
};

// A cursor over fixed ids; each object answers Id.
class IdCursor : public Dispatch {
public:
  explicit IdCursor(std::vector<std::string> ids) : ids_(std::move(ids)) {}
  Variant invoke(std::string_view member, CallKind, std::span<Variant>) override {
    // The cursor starts on its first id, so an empty list is at its end at once and Current is
    // valid only while this is false.
    if (equalsIgnoreCase(member, "EOF"))
      return Variant(pos_ >= ids_.size());
    if (equalsIgnoreCase(member, "MoveNext"))
      return ++pos_, Variant();
    // Hands out a new cursor holding just the current id, so the object keeps its Id when this
    // cursor moves on.
    if (equalsIgnoreCase(member, "Current"))
      return Variant(std::make_shared<IdCursor>(std::vector<std::string>{ids_.at(pos_)}));
    if (equalsIgnoreCase(member, "Id"))
      return Variant(ids_.at(0));
    raiseNotSupported("IdCursor", member);
  }
  std::string typeName() const override { return "ObjectCursor"; }

private:
  std::vector<std::string> ids_;
  size_t pos_ = 0;
};
} // namespace

TEST(ReturnCodes, WorstCodeFoldAndCancelFlag) {
  // A negative code in common stays: -1 with -3 remains -1, yet the flag is set, since it follows
  // the new code and not the fold. -5 carries no weight: 0 with -5 stays 0, and -5 with 2 becomes
  // 2.
  const struct {
    int32_t common, code, worst;
    bool cancelled;
  } cases[] = {
      {0, 0, 0, false},   {0, 1, 1, false},  {2, 1, 2, false},   {1, 2, 2, false},
      {0, -1, -1, false}, {2, -3, -3, true}, {-1, -3, -1, true}, {-3, 0, -3, false},
      {0, -5, 0, false},  {-5, 2, 2, false}, {5, 3, 5, false},
  };
  for (const auto& c : cases) {
    int32_t common = c.common;
    // Starts as the opposite of the expected flag, so a call that fails to write it is caught in
    // both directions.
    bool cancelled = !c.cancelled;
    ComputeWorstRetCode(c.code, common, cancelled);
    EXPECT_EQ(common, c.worst) << c.common << " " << c.code;
    EXPECT_EQ(cancelled, c.cancelled) << c.common << " " << c.code;
  }
}

TEST(ServiceHelpers, InventoryMethodLooksUpExactNamesAsLiterals) {
  Options o(kGlobal);
  // A leading = returns the rest of the method without needing a matching CASE, even when the rest
  // is empty. The rows with quotes must match nothing, as the names are compared as plain text.
  const struct {
    const char* method;
    const char* type;
    bool found;
    const char* result;
  } cases[] = {
      {"=Analyze", "ANY", true, "Analyze"},
      {"=", "ANY", true, ""},
      {"GenCopy", "COBOL", true, "CopyGen"},
      {"GenCopy", "COPYBOOK", true, "BookGen"},
      {"GenCopy", "cobol", false, "unchanged"},
      {"gencopy", "COBOL", false, "unchanged"},
      {"GenScreen", "COBOL", false, "unchanged"},
      {"GenCopy", "X' or @NAME='COBOL", false, "unchanged"},
      {"x' or 1=1 or @NAME='y", "COBOL", false, "unchanged"},
  };
  for (const auto& c : cases) {
    // A failed lookup must leave the caller's result as it was.
    std::string result = "unchanged";
    EXPECT_EQ(InventoryMethod(o.doc, c.method, c.type, result), c.found) << c.method << c.type;
    EXPECT_EQ(result, c.result) << c.method << " " << c.type;
  }
}

TEST(ServiceHelpers, VerifiableListIsBuiltOnceAndSkipsDuplicates) {
  ForgetVerifiableList();
  Options o(kGlobal);
  EXPECT_FALSE(IsVerifiable(o.doc, ""));
  EXPECT_TRUE(IsVerifiable(o.doc, "cobol"));
  EXPECT_TRUE(IsVerifiable(o.doc, "Rpg"));
  EXPECT_FALSE(IsVerifiable(o.doc, "COPYBOOK"));
  // Document order across both lists, with CL once despite its two Verify entries.
  EXPECT_EQ(VerifiableTypes(o.doc), (std::vector<std::string>{"COBOL", "CL", "RPG"}));
  Options changed(R"(<KSOPTIONS><CASE ID="Inventory"><LIST><CASE NAME="BMS">)"
                  R"(<TEXT NAME="Verify" VALUE="V"/></CASE></LIST></CASE></KSOPTIONS>)");
  EXPECT_FALSE(IsVerifiable(changed.doc, "BMS")); // kept from the first call
  ForgetVerifiableList();
  EXPECT_TRUE(IsVerifiable(changed.doc, "BMS"));
  ForgetVerifiableList();
}

TEST(ServiceHelpers, CollectionsAppendOncePerKey) {
  Collection target;
  target.add(Variant("CL#1"), "CL#1");
  Collection source;
  // Differs from the key CL#1 only in case, so it counts as present. Of the rest only one CL#2 is
  // added, as the nested collection is passed over: 1 + 1 = 2.
  source.add(Variant("cl#1"));
  source.add(Variant("CL#2"));
  source.add(Variant("CL#2"));
  source.add(Variant(std::make_shared<Collection>()));
  AppendCollection(target, source);
  EXPECT_EQ(target.count(), 2u);
  EXPECT_EQ(target.item(2).toText(), "CL#2");

  // CL#2 is already there and RPG#7 comes twice, so four records add two: 2 + 2 = 4.
  AppendRecords(target, std::make_shared<IdCursor>(
                            std::vector<std::string>{"RPG#7", "CL#2", "RPG#7", "RPG#8"}));
  EXPECT_EQ(target.count(), 4u);
  EXPECT_TRUE(target.hasKey("RPG#8"));
  AppendRecords(target, nullptr); // a missing cursor adds nothing and does not raise
  EXPECT_EQ(target.count(), 4u);
}

struct ServiceFiles : TempFolderTest {
  void SetUp() override {
    // The base class must run first, as it creates dir.
    TempFolderTest::SetUp();
    suite::components::RegisterWorkspaceComponents();
  }
};

TEST_F(ServiceFiles, SourcesAreCopiedAndComparedByteForByte) {
  auto ws = std::make_shared<FolderWorkspace>((dir / "ws").string());
  std::filesystem::create_directories(dir / "ws");
  std::string original = (dir / "src/PAY.cbl").string();
  // The explicit length keeps the text from ending at the zero byte: 8 + 1 + 1 + 4 = 14 bytes, and
  // the 15th is the literal's own terminator.
  writeFile(original, std::string("LINE 1\r\n\xff\x00 end", 15));
  std::string copy = (dir / "ws/Sources/COBOL/PAY.cbl").string();

  EXPECT_FALSE(CallReadSource(ws, "COBOL", original, copy)); // no copy yet
  // Only ws exists so far, so the copy also has to create Sources/COBOL.
  CallCopySource(ws, "COBOL", original, copy);
  EXPECT_EQ(ReadFileBytes(copy), ReadFileBytes(original));
  EXPECT_TRUE(CallReadSource(ws, "COBOL", original, copy));
  writeFile(original, "LINE 1\r\nchanged");
  EXPECT_FALSE(CallReadSource(ws, "COBOL", original, copy));

  // A relative copy path lies below the workspace; nothing is written outside it.
  CallCopySource(ws, "COBOL", original, "Sources/COBOL/REL.cbl");
  EXPECT_EQ(readFile(dir / "ws/Sources/COBOL/REL.cbl"), "LINE 1\r\nchanged");
  // The last path goes down one folder and up two, so it leaves the workspace although it begins
  // inside it; both relative paths would end at dir/escape.cbl.
  for (std::string outside : {(dir / "elsewhere.cbl").string(), std::string("../escape.cbl"),
                              std::string("Sources/../../escape.cbl")})
    EXPECT_THROW(CallCopySource(ws, "COBOL", original, outside), KsError) << outside;
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere.cbl"));
  EXPECT_FALSE(std::filesystem::exists(dir / "escape.cbl"));

  // A missing original raises, whereas a missing copy above only compared as different.
  // ReadFileBytes gives empty text for a missing file or a folder, so its result alone cannot tell
  // these from an empty file.
  EXPECT_THROW(CallReadSource(ws, "COBOL", (dir / "none.cbl").string(), copy), KsError);
  EXPECT_EQ(ReadFileBytes(dir / "none.cbl"), "");
  EXPECT_EQ(ReadFileBytes(dir), "");
}
