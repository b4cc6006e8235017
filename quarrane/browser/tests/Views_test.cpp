/*
 * Checks what the browser's secondary windows show, as plain lines of text, and the grid helpers
 * behind them. The line tests read a small table file through the same model classes that open
 * real ones. The grid tests fill a Grid by hand, with row 0 as the header.
 */
#include "quarrane/browser/Views.h"

#include "suite/modeltable/ZjfFormat.h"
#include "suite/modeltable/tests/TempDir.h"

#include <gtest/gtest.h>

using namespace quarrane::browser;
using suite::modeltable::EntityRow;
using suite::modeltable::ModelTableFile;

namespace {

// PGM S1 holds PARA S2 and S3; S3 holds STMT S4.
struct Tree {
  // Declared before the file so that it is destroyed after it: the table closes before its folder
  // goes.
  TempDir dir;
  ModelTableFile file;
  Tree() {
    suite::modeltable::ZjfWriter w(dir / "t.zjf");
    w.setting("ModelName", "M");
    w.file("1", "A.cbl");
    auto add = [&](const char* id, const char* type, int seq, std::optional<std::string> parent) {
      EntityRow e;
      e.entityId = id;
      e.entityType = type;
      e.seqNo = seq;
      e.parentId = parent;
      w.entity(e);
    };
    add("S1", "PGM", 10, std::nullopt);
    add("S2", "PARA", 11, "S1");
    add("S3", "PARA", 12, "S1");
    add("S4", "STMT", 13, "S3");
    // The writer lives until the constructor ends, so the rows must be committed before the file
    // is opened for reading.
    w.commit();
    file.open(dir / "t.zjf");
  }
};

} // namespace

TEST(Views, LinesOfEachWindow) {
  Tree t;
  auto s1 = t.file.entityById("S1");
  // The subtree reaches every depth and leaves out S1 itself, so S4, a child of S3, is listed here
  // but not among the children below.
  auto sub = s1.subTree("PARA|STMT");
  EXPECT_EQ(SubTreeLines({"PARA", "STMT"}, "S1", sub.get()),
            (std::vector<std::string>{"Selected types:", " PARA", " STMT", "SubTree for entity: S1",
                                      "  0:1:S2:PARA", "  1:1:S3:PARA", "  2:1:S4:STMT"}));
  // No chosen types means all types, and a null list gives the headings without rows.
  EXPECT_EQ(SubTreeLines({}, "S3", nullptr),
            (std::vector<std::string>{"Selected types:", "  All types has been selected.",
                                      "SubTree for entity: S3"}));
  auto children = s1.children(1);
  EXPECT_EQ(ChildrenLines("S1", children.get()),
            (std::vector<std::string>{"Children for entity: S1",
                                      "0: SeqNo=11: EntityId=1:S2: Type=PARA",
                                      "1: SeqNo=12: EntityId=1:S3: Type=PARA"}));
  EXPECT_EQ(RelationLines("CALLS", false, "S2", 3),
            (std::vector<std::string>{"Selected types:", " CALLS", "Right relations for entity: S2",
                                      " - encountered: 3"}));
  auto at = t.file.entitiesAt("1", 0);
  std::vector<std::string> ambient = AmbientLines("1", "0", at.get());
  // The entities were added without positions, so the test fixes only the headings and the
  // numbering from 0, not how many are found.
  ASSERT_GE(ambient.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(ambient.begin(), ambient.begin() + 3),
            (std::vector<std::string>{"Ambient Objects for", "  File = 1", "  FromSel = 0"}));
  for (size_t i = 3; i < ambient.size(); ++i)
    EXPECT_EQ(ambient[i].rfind(std::to_string(i - 3) + ":", 0), 0u) << ambient[i];
}

TEST(Views, TypeListKeyRowsAndNumbers) {
  Grid g("fgTGS", {"FileId", "EntityId", "EntityType"}, {});
  g.setRows(6);
  g.addRow({"1", "S1", "X"}, 1);
  g.addRow({"1", "S2", "Y"}, 2);
  g.addRow({"1", "S3", "X"}, 3); // rows 4 and 5 are not loaded
  std::vector<std::string> types = {"Y"};
  AddGridTypes(g, types);
  // Y was there already and keeps its place, X is added once for two rows, and the unloaded rows
  // add no empty type.
  EXPECT_EQ(types, (std::vector<std::string>{"Y", "X"}));
  EXPECT_EQ(ChosenTypesText({"A", "B"}), "|A|B");
  EXPECT_EQ(RowOfKey(g, "1:S3"), 3);
  // Keys are compared with case, and 0, the header's row, means not found.
  EXPECT_EQ(RowOfKey(g, "1:s3"), 0);

  EXPECT_FALSE(ReadsAsNumber("abc"));
  EXPECT_FALSE(ReadsAsNumber(""));
  EXPECT_FALSE(ReadsAsNumber("0x10"));
  EXPECT_TRUE(ReadsAsNumber(" 12 "));
  // Halves go to the even neighbour: 12.5 gives 12 and 13.5 gives 14. A value beyond 32 bits gives
  // no position.
  EXPECT_EQ(SelectionPosition("12.5"), 12);
  EXPECT_EQ(SelectionPosition("13.5"), 14);
  EXPECT_EQ(SelectionPosition("-2"), -2);
  EXPECT_EQ(SelectionPosition("3000000000"), std::nullopt);
}

TEST(GridSort, NumbersAndTextKeepTheHeader) {
  Grid g("fgTGS", {"A", "B"}, {});
  g.writeHeader();
  g.setRows(5);
  g.addRow({"10", "b"}, 1);
  g.addRow({"9", "B"}, 2);
  g.addRow({"x", "a"}, 3);
  g.addRow({"9", "c"}, 4);
  // True compares as numbers: x counts as 0 and comes first, and 9 stands before 10, which a text
  // sort would reverse.
  g.sortRows(0, 0, true);
  EXPECT_EQ(g.text(0, 0), "A");
  std::vector<std::string> order;
  for (int64_t i = 1; i < 5; ++i)
    order.push_back(g.text(i, 0) + g.text(i, 1));
  EXPECT_EQ(order, (std::vector<std::string>{"xa", "9B", "9c", "10b"}));
  g.sortRows(1, 1, false);
  order.clear();
  for (int64_t i = 1; i < 5; ++i)
    order.push_back(g.text(i, 1));
  // As text, capitals come before small letters, so B precedes a.
  EXPECT_EQ(order, (std::vector<std::string>{"B", "a", "b", "c"}));
}
