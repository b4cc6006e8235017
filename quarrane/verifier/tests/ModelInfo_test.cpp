/*
 * Reads short model definitions written as literals and checks the collections built from them:
 * entity types, attribute owners, relation names and sides, and inheritance. One helper parses the
 * text and returns the filled model, another flattens a collection to its keys, so that a single
 * comparison checks both content and order. The last test calls the reader directly, because it
 * needs the exception and the state left behind by it.
 */
#include "quarrane/verifier/ModelInfo.h"

#include <gtest/gtest.h>

using namespace quarrane::verifier;

namespace {
ModelInfo read(const std::string& xml) {
  pugi::xml_document doc;
  // Comments have to stay in the tree: the first test relies on one to end the run of attribute
  // types, and without parse_comments B would directly follow A.
  EXPECT_TRUE(
      doc.load_string(xml.c_str(), pugi::parse_default | pugi::parse_comments | pugi::parse_pi));
  ModelInfo m;
  m.CollectModelInfo(doc);
  return m;
}
std::vector<std::string> keys(const KeyedCollection<std::string>& c) {
  std::vector<std::string> out;
  for (auto& [k, v] : c)
    out.push_back(k);
  return out;
}
} // namespace

// Attribute types are read only up to the first sibling of another kind, here the comment, so A
// gets an owner while B and K do not, although T lists them. A KEY replaces NAME as the lookup
// key: K is found as keyed and not as K. The blanks in ' K ' are trimmed before the lookup.
TEST(ModelInfo, AttributeTypesEndAtTheFirstOtherChild) {
  ModelInfo m = read("<TESSAGRAMMODEL><ATTRTYPE NAME='A'/><!-- c --><ATTRTYPE NAME='B'/>"
                     "<ATTRTYPE NAME='K' KEY='KEYED'/>"
                     "<ENTITY ID=' T '><ATTR NAME='A'/><ATTR NAME='B'/><ATTR NAME='K'/></ENTITY>"
                     "</TESSAGRAMMODEL>");
  EXPECT_TRUE(m.AttrOwners->contains("a"));
  EXPECT_FALSE(m.AttrOwners->contains("B"));
  EXPECT_FALSE(m.AttrOwners->contains("KEYED"));
  ModelInfo k = read("<TESSAGRAMMODEL><ATTRTYPE NAME='K' KEY='KEYED'/>"
                     "<ENTITY ID='T'><ATTR NAME=' K '/></ENTITY><ENTITY ID='U'><ATTR NAME='K'/>"
                     "</ENTITY></TESSAGRAMMODEL>");
  EXPECT_FALSE(k.AttrOwners->contains("K"));
  EXPECT_EQ(keys(*k.AttrOwners->find("keyed")), (std::vector<std::string>{"T", "U"}));
  EXPECT_TRUE(k.EntityTypes->contains("t")); // keys compare without letter case
}

// Repeating an ID extends the entity: T owns B through its second element and inherits both P and
// Q. The element without an ID is passed over, so its B adds no owner beside T.
TEST(ModelInfo, EntitiesGivenTwiceAddUpAndOnesWithoutIdAreSkipped) {
  ModelInfo m = read("<TESSAGRAMMODEL><ATTRTYPE NAME='A'/><ATTRTYPE NAME='B'/>"
                     "<ENTITY ID='T'><ATTR NAME='A'/></ENTITY><ENTITY><ATTR NAME='B'/></ENTITY>"
                     "<ENTITY ID='T' INHERITS='P'><ATTR NAME='B'/></ENTITY>"
                     "<ENTITY ID='T' INHERITS='Q'/></TESSAGRAMMODEL>");
  EXPECT_EQ(keys(*m.EntityTypes), (std::vector<std::string>{"T"}));
  EXPECT_EQ(keys(*m.AttrOwners->find("B")), (std::vector<std::string>{"T"}));
  EXPECT_TRUE(m.InheritsType("T", "P"));
  EXPECT_TRUE(m.InheritsType("T", "Q"));
}

// P names only Q, and Q names R, yet P must inherit R. A type does not inherit itself unless a
// cycle leads back to it, as P to Q to R to P does, and the closure has to end on such a cycle.
TEST(ModelInfo, InheritanceIsClosedOverParentsOfParents) {
  ModelInfo m = read("<TESSAGRAMMODEL><ENTITY ID='P' INHERITS='Q'/><ENTITY ID='Q' INHERITS='R'/>"
                     "<ENTITY ID='R'/></TESSAGRAMMODEL>");
  EXPECT_TRUE(m.InheritsType("P", "R"));
  EXPECT_TRUE(m.InheritsType("p", "r"));
  EXPECT_FALSE(m.InheritsType("R", "P"));
  EXPECT_FALSE(m.InheritsType("P", "P"));
  ModelInfo cycle =
      read("<TESSAGRAMMODEL><ENTITY ID='P' INHERITS='Q'/><ENTITY ID='Q' INHERITS='R'/>"
           "<ENTITY ID='R' INHERITS='P'/></TESSAGRAMMODEL>");
  EXPECT_TRUE(cycle.InheritsType("P", "P"));
}

// A relation gets a pair only when both sides occur, and the first entity on a side keeps it: with
// P and Q on side 0 and S on side 1 the pair is P and S. Side 1 may come first, and one entity may
// hold both sides. Relation names keep their letter case, so R and r do not pair.
TEST(ModelInfo, RelationSidePairs) {
  struct Case {
    const char* body;
    const char* relation;
    const char* side0;
    const char* side1; // nullptr: no pair
  } cases[] = {
      {"<ENTITY ID='P'><REL RELNAME='R' SIDE='0'/></ENTITY>", "R", nullptr, nullptr},
      {"<ENTITY ID='P'><REL RELNAME='R' SIDE='0'/></ENTITY><ENTITY ID='Q'><REL RELNAME='R' "
       "SIDE='0'/></ENTITY><ENTITY ID='S'><REL RELNAME='R' SIDE='1'/></ENTITY>",
       "R", "P", "S"},
      {"<ENTITY ID='A'><REL RELNAME='R' SIDE='1'/></ENTITY><ENTITY ID='B'><REL RELNAME='R' "
       "SIDE='0'/></ENTITY>",
       "R", "B", "A"},
      {"<ENTITY ID='A'><REL RELNAME='R' SIDE=' 0 '/><REL RELNAME='R' SIDE='1'/></ENTITY>", "R", "A",
       "A"},
      // Sides are numbers: "00" is side 0, so it pairs with "1" but not with "0".
      {"<ENTITY ID='A'><REL RELNAME='R' SIDE='00'/></ENTITY><ENTITY ID='B'><REL RELNAME='R' "
       "SIDE='0'/></ENTITY><ENTITY ID='C'><REL RELNAME='R' SIDE='1'/></ENTITY>",
       "R", "A", "C"},
      {"<ENTITY ID='A'><REL RELNAME='R' SIDE='0'/></ENTITY><ENTITY ID='B'><REL RELNAME='r' "
       "SIDE='1'/></ENTITY>",
       "R", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    ModelInfo m = read(std::string("<TESSAGRAMMODEL>") + c.body + "</TESSAGRAMMODEL>");
    EXPECT_TRUE(m.RelNames->contains(c.relation)) << c.body;
    const RelationSides* s = m.RelSides->find(c.relation);
    // A relation without a pair is still a known name; it just has no entry among the sides.
    if (!c.side0) {
      EXPECT_EQ(s, nullptr) << c.body;
      continue;
    }
    ASSERT_NE(s, nullptr) << c.body;
    EXPECT_EQ(s->side0, c.side0) << c.body;
    EXPECT_EQ(s->side1, c.side1) << c.body;
  }
}

TEST(ModelInfo, BrokenDocumentsRaiseAndKeepWhatWasRead) {
  // The second text fails because A and a are the same key once letter case is ignored.
  const char* broken[] = {
      "<OTHER/>",
      "<TESSAGRAMMODEL><ATTRTYPE NAME='A'/><ATTRTYPE NAME='a'/></TESSAGRAMMODEL>",
      "<TESSAGRAMMODEL><ATTRTYPE KEY='A'/></TESSAGRAMMODEL>",
      "<TESSAGRAMMODEL><ENTITY INHERITS='A'/></TESSAGRAMMODEL>",
      "<TESSAGRAMMODEL><ENTITY ID='A'><REL SIDE='0'/></ENTITY></TESSAGRAMMODEL>",
      "<TESSAGRAMMODEL><ENTITY ID='A'><REL RELNAME='R'/></ENTITY></TESSAGRAMMODEL>",
      "<TESSAGRAMMODEL><ENTITY ID='A'><REL RELNAME='R' SIDE='x'/></ENTITY></TESSAGRAMMODEL>",
  };
  for (const char* xml : broken) {
    pugi::xml_document doc;
    doc.load_string(xml);
    // The model must be new for each text, since a repeated call on one object skips the relation
    // pass.
    ModelInfo m;
    EXPECT_THROW(m.CollectModelInfo(doc), ModelDefinitionError) << xml;
  }
  pugi::xml_document doc;
  // SIDE 2 raises in the middle of the relation pass: S is already recorded as a name, while T,
  // which comes after it, is not.
  doc.load_string("<TESSAGRAMMODEL><ENTITY ID='A' INHERITS='B'><REL RELNAME='R' SIDE='0'/>"
                  "</ENTITY><ENTITY ID='B' INHERITS='C'><REL RELNAME='S' SIDE='2'/></ENTITY>"
                  "<ENTITY ID='C'><REL RELNAME='T' SIDE='0'/></ENTITY></TESSAGRAMMODEL>");
  ModelInfo m;
  EXPECT_THROW(m.CollectModelInfo(doc), ModelDefinitionError);
  EXPECT_EQ(keys(*m.RelNames), (std::vector<std::string>{"R", "S"}));
  EXPECT_FALSE(m.InheritsType("A", "C")); // the closure did not run
  m.CollectModelInfo(doc);                // a second call does not repeat the relation pass
  EXPECT_EQ(keys(*m.RelNames), (std::vector<std::string>{"R", "S"}));
}
