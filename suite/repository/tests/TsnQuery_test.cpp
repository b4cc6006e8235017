// Query descriptions: the shapes the commands build, the vocabulary's errors, late-bound use.
#include "RepositoryFixture.h"

#include "platform/automation/Collection.h"
#include "suite/repository/RepositoryErrors.h"
#include "suite/repository/TsnQuery.h"

namespace suite::repository::testing {
namespace {

namespace pa = platform::automation;
using pa::Variant;

// Starts each test with three sources that each produce one program: A.cbl/PA and B.pli/PB belong
// to Main, C.cbl/PC to Other. The expected texts below depend on these names and relations and
// list the records in creation order, so a change here moves many of them.
class RepositoryQueries : public RepositoryTest {
protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    main = make("FOLDER", "Main");
    other = make("FOLDER", "Other");
    struct Src {
      const char *type, *name, *program, *folder;
    } sources[] = {{"COBOL", "A.cbl", "PA", "Main"},
                   {"PLI", "B.pli", "PB", "Main"},
                   {"COBOL", "C.cbl", "PC", "Other"}};
    for (const auto& s : sources) {
      auto folder = std::string(s.folder) == "Main" ? main : other;
      auto src = make(s.type, s.name);
      auto prog = make("PROGRAM", s.program);
      src->addRelation("BelongsTo", folder->idText());
      prog->addRelation("BelongsTo", folder->idText());
      src->addRelation("Produces", prog->idText());
    }
  }

  // All records as "name=text;..." lines.
  static std::string records(tsnQuery& q) {
    // Reads from the current record to the end, so the query stands at EOF afterwards. A second
    // call gives "" until execute runs again.
    std::string out;
    for (; !q.eof(); q.moveNext()) {
      for (size_t i = 0; i < q.fieldCount(); ++i)
        out += (i ? ";" : "") + q.fieldName(i) + "=" + q.fieldValue(i).toText();
      out += "\n";
    }
    return out;
  }

  Variant node(const std::shared_ptr<QueryNode>& n) { return Variant(n); }
  std::string id(const char* type, const char* name) {
    return std::to_string(repo().findObject(type, name)->numericId());
  }

  std::shared_ptr<RepositoryObject> main, other;
};

TEST_F(RepositoryQueries, EveryRelationOfAnObjectWithItsPartner) {
  auto q = repo().newQuery();
  auto src = repo().findObject("COBOL", "A.cbl");
  // An empty type leaves the partner open, so one description returns both a FOLDER and a PROGRAM.
  auto partner = q->object(false, "", "ID,Type,Name", Variant(""), {});
  // "*>" without a relation name follows every relation in which the object stands on the starting
  // side; "Type:Rel" delivers the relation's type under the field name Rel.
  auto rel = q->related("", "*>", "Type:Rel", node(partner));
  Variant rels[] = {node(rel)};
  q->addObject(
      q->object(false, "COBOL", "", Variant("ID=" + std::to_string(src->numericId())), rels)
          ->element());
  EXPECT_EQ(q->execute(""), 2);
  // The fields of nested nodes come before those of the node around them: ID, Type and Name of the
  // partner, then Rel. The source itself asks for no fields and adds none.
  EXPECT_EQ(records(*q), "ID=" + id("FOLDER", "Main") + ";Type=FOLDER;Name=Main;Rel=BelongsTo\n" +
                             "ID=" + id("PROGRAM", "PA") + ";Type=PROGRAM;Name=PA;Rel=Produces\n");
  EXPECT_EQ(q->fieldCount(), 0u);
  // The direct read gives the same records.
  std::string direct;
  for (const auto& r : src->relations(0))
    direct += "ID=" + std::to_string(r.partnerId) +
              ";Type=" + repo().model()->entityTypeById(r.partnerType)->name() +
              ";Name=" + r.partnerName +
              ";Rel=" + repo().model()->relationDefinitionById(r.definition)->name() + "\n";
  q->execute("");
  EXPECT_EQ(records(*q), direct);
  // A program stands on side 1 of Produces: *> does not see it, *< does.
  q->clear();
  auto pa = repo().findObject("PROGRAM", "PA");
  // rels was built before clear() and still serves here: clear() drops the added descriptions, not
  // the nodes a caller holds.
  q->addObject(
      q->object(false, "PROGRAM", "", Variant("ID=" + std::to_string(pa->numericId())), rels)
          ->element());
  EXPECT_EQ(records(*q), "");
  q->execute("");
  EXPECT_EQ(records(*q), "ID=" + id("FOLDER", "Main") + ";Type=FOLDER;Name=Main;Rel=BelongsTo\n");
}

TEST_F(RepositoryQueries, SourceProgramsOfAProjectByTypePattern) {
  // Walks from programs back to the sources that produce them. The outer object has its switch on,
  // so scope limits the programs to one folder; an empty scope takes them from both.
  auto run = [&](const char* pattern, const std::string& scope) {
    auto q = repo().newQuery();
    auto sources = q->object(false, pattern, "Type,ID", Variant(), {});
    Variant rel[] = {node(q->related("", "*<PRODUCE", "", node(sources)))};
    q->addObject(q->object(true, "PROGRAM", "Name", Variant(), rel)->element());
    q->execute(scope);
    return records(*q);
  };
  std::string a = "Type=COBOL;ID=" + id("COBOL", "A.cbl") + ";Name=PA\n";
  std::string b = "Type=PLI;ID=" + id("PLI", "B.pli") + ";Name=PB\n";
  std::string c = "Type=COBOL;ID=" + id("COBOL", "C.cbl") + ";Name=PC\n";
  EXPECT_EQ(run("(COBOL|PLI|NATURAL)", main->idText()), a + b);
  // Type patterns ignore letter case.
  EXPECT_EQ(run("(cobol)", main->idText()), a);
  EXPECT_EQ(run("COB", main->idText()), ""); // the pattern matches whole names only
  EXPECT_EQ(run("(COBOL|PLI)", other->idText()), c);
  EXPECT_EQ(run("(COBOL|PLI)", ""), a + b + c);
}

TEST_F(RepositoryQueries, DdlDependencyPairs) {
  // d1 refers to T1, defined in d2; d2 refers to T2, defined in d3 (verified, so left out);
  // d4 refers only to its own table.
  std::map<std::string, std::shared_ptr<RepositoryObject>> o;
  for (const char* n : {"d1", "d2", "d3", "d4"})
    o[n] = make("DDL", n);
  for (const char* n : {"T1", "T2", "T4"})
    o[n] = make("TABLE", n);
  o["d3"]->beginUpdate();
  o["d3"]->setValue("ParseStatus", Variant(int32_t(1)));
  o["d3"]->update();
  o["T1"]->addRelation("IsDefinedInDdl", o["d2"]->idText());
  o["T2"]->addRelation("IsDefinedInDdl", o["d3"]->idText());
  o["T4"]->addRelation("IsDefinedInDdl", o["d4"]->idText());
  o["d1"]->addRelation("RefersTo", o["T1"]->idText());
  o["d2"]->addRelation("RefersTo", o["T2"]->idText());
  o["d4"]->addRelation("RefersTo", o["T4"]->idText());
  auto q = repo().newQuery();
  // The description is built from the inside out: o1 is the defining DDL, o2 the table defined in
  // it, and the last object the DDL that refers to that table. d1 refers to T1, defined in d2,
  // which gives the pair ID1=d1, ID2=d2.
  auto o1 = q->object(false, "DDL", "ID:ID2", Variant("ParseStatus<>1"), {});
  Variant r1[] = {node(q->related("", "IsDefinedInDdl", "", node(o1)))};
  auto o2 = q->object(false, "TABLE", "", Variant(), r1);
  Variant r2[] = {node(q->related("", "RefersTo", "", node(o2)))};
  // "<>1" also accepts objects without a ParseStatus: d1, d2 and d4 are given none here and still
  // appear. Only d3, set to 1, drops out, and with it the pair of d2 and d3.
  q->addObject(q->object(false, "DDL", "ID:ID1", Variant("ParseStatus<>1"), r2)->element());
  q->execute("");
  auto n = [&](const char* k) { return std::to_string(o[k]->numericId()); };
  EXPECT_EQ(records(*q),
            "ID2=" + n("d2") + ";ID1=" + n("d1") + "\nID2=" + n("d4") + ";ID1=" + n("d4") + "\n");
}

TEST_F(RepositoryQueries, HasCountAndCombinedFilters) {
  auto q = repo().newQuery();
  auto has = [&](const char* type) {
    return node(
        q->related("has", "IsProducedBy", "", node(q->object(false, type, "", Variant(), {}))));
  };
  // The filter is passed as the condition argument here, while the combined one further down goes
  // in the list of related nodes; both places work.
  q->addObject(q->object(false, "PROGRAM", "Name", has("COBOL"), {})->element());
  q->execute("");
  EXPECT_EQ(records(*q), "Name=PA\nName=PC\n");

  q->clear();
  // There is no NATURAL source, so PB can only come through the PLI part; an "and" would find
  // nothing.
  Variant parts[] = {has("PLI"), has("NATURAL")};
  Variant either[] = {node(q->combine("or", parts))};
  q->addObject(q->object(false, "PROGRAM", "Name", Variant(), either)->element());
  q->execute("");
  EXPECT_EQ(records(*q), "Name=PB\n");

  q->clear();
  // Each COBOL source counts 2: its BelongsTo and its Produces. The empty Variant leaves the
  // partner open.
  Variant count[] = {node(q->related("count", "*>", "Count:Relations", Variant()))};
  q->addObject(q->object(false, "COBOL", "Name", Variant(), count)->element());
  q->execute("");
  EXPECT_EQ(records(*q), "Relations=2;Name=A.cbl\nRelations=2;Name=C.cbl\n");
}

TEST_F(RepositoryQueries, SeveralDescriptionsRunOneAfterTheOther) {
  auto q = repo().newQuery();
  q->addObject(q->object(false, "FOLDER", "Name", Variant(), {})->element());
  q->addObject(q->object(false, "PLI", "Name,Type,ID", Variant(), {})->element());
  q->addObject(q->object(false, "MAP", "Name", Variant(), {})->element());
  // Two folders, one PLI source and no MAP make 3. The field set changes with the description:
  // folder records have just Name, the PLI record three fields. The empty last description must
  // not add a record or hold back EOF.
  EXPECT_EQ(q->execute(""), 3);
  EXPECT_EQ(records(*q),
            "Name=Main\nName=Other\nName=B.pli;Type=PLI;ID=" + id("PLI", "B.pli") + "\n");
  q->clear();
  q->addObject(q->object(false, "MAP", "Name", Variant(), {})->element());
  EXPECT_EQ(q->execute(""), 0);
  EXPECT_TRUE(q->eof());
}

TEST_F(RepositoryQueries, ResultsBeyondTheReadAheadAreCountedAndStreamed) {
  {
    platform::db::Transaction tx(db.repository()->store()->db());
    for (int i = 0; i < 1300; ++i)
      make("TABLE", numbered("T", i).c_str());
    tx.commit();
  }
  auto q = repo().newQuery();
  q->addObject(q->object(false, "TABLE", "Name", Variant(), {})->element());
  q->addObject(q->object(false, "TABLE", "ID", Variant("Name like 'T1%'"), {})->element());
  // T0 to T1299 give 1300 records. 'T1%' adds T1, T10-T19, T100-T199 and T1000-T1299: 1 + 10 + 100
  // + 300 = 411. The return value is the full count before a record is read, and the loop checks
  // that as many arrive.
  EXPECT_EQ(q->execute(""), 1300 + 411);
  int rows = 0;
  for (; !q->eof(); q->moveNext())
    ++rows;
  EXPECT_EQ(rows, 1300 + 411);
}

TEST_F(RepositoryQueries, EachRunOfADescriptionShapeBindsItsOwnValues) {
  // Descriptions that differ only in their values share compiled SQL; every run must still
  // deliver the records of its own values, scope and text conditions included.
  auto run = [&](bool switchOn, const std::string& cond, const std::string& scope) {
    auto q = repo().newQuery();
    q->addObject(q->object(switchOn, "PROGRAM", "Name", Variant(cond), {})->element());
    q->execute(scope);
    return records(*q);
  };
  auto pb = repo().findObject("PROGRAM", "PB");
  // Only PB gets a Source and a ParseStatus. PA and PC stay without them, which the rows for
  // Source = '' and ParseStatus = null use.
  pb->beginUpdate();
  pb->setValue("Source", Variant("b.src"));
  pb->setValue("ParseStatus", Variant(int32_t(2)));
  pb->update();
  // Text compares without regard to case ('pb' finds PB, 'B.SRC' finds b.src), an unset Source
  // equals '', 2.5 is not rounded to the stored 2, and an ID that no object has gives no records
  // rather than an error.
  struct Row {
    bool switchOn;
    std::string cond, scope, expected;
  } rows[] = {
      {false, "ID=" + id("PROGRAM", "PA"), "", "Name=PA\n"},
      {false, "ID=" + id("PROGRAM", "PC"), "", "Name=PC\n"},
      {false, "ID=-1", "", ""},
      {false, "Name = 'pb' or Name = 'PC'", "", "Name=PB\nName=PC\n"},
      {false, "Name = 'PA' or Name = 'none'", "", "Name=PA\n"},
      {false, "Source = ''", "", "Name=PA\nName=PC\n"},
      {false, "Source = 'B.SRC'", "", "Name=PB\n"},
      {false, "ParseStatus = 2", "", "Name=PB\n"},
      {false, "ParseStatus = 2.5", "", ""},
      {false, "ParseStatus = null", "", "Name=PA\nName=PC\n"},
      {true, "", main->idText(), "Name=PA\nName=PB\n"},
      {true, "", other->idText(), "Name=PC\n"},
      {true, "", "", "Name=PA\nName=PB\nName=PC\n"},
      {true, "Name <> 'PA'", main->idText(), "Name=PB\n"},
      {true, "Name <> 'PB'", main->idText(), "Name=PA\n"},
  };
  // In the second pass each shape has already run, so a value kept from an earlier run would show
  // up as a wrong record.
  for (int pass = 0; pass < 2; ++pass)
    for (const auto& row : rows)
      EXPECT_EQ(run(row.switchOn, row.cond, row.scope), row.expected) << row.cond;
  // A value its attribute cannot hold is refused however often the shape ran before.
  EXPECT_THROW(run(false, "ParseStatus = 'two'", ""), pa::KsError);
  EXPECT_THROW(run(false, "ID='x'", ""), pa::KsError);
}

TEST_F(RepositoryQueries, FaultyDescriptionsRaiseDescribedErrors) {
  // text must occur in the error's description, so a message has to point to the faulty part;
  // number tells an unknown name from a malformed query or condition.
  struct Row {
    const char* xml;
    int32_t number;
    const char* text;
  } rows[] = {
      {R"(<object type="PROGRAM"><related selector="NoSuch"/></object>)", rerr::UnknownName,
       "NoSuch"},
      {R"(<object type="PROGRAM"><related selector="*&gt;NOKIND"/></object>)", rerr::UnknownName,
       "NOKIND"},
      {R"(<object type="(COBOL"/>)", rerr::BadQuery, "regular expression"},
      {R"(<object type="RU************LE"/>)", rerr::BadQuery, "regular expression"},
      {R"(<object type="PROGRAM" fields="Nope"/>)", rerr::BadQuery, "Nope"},
      {R"(<object type="PROGRAM"><related selector="*&gt;" fields="Name"/></object>)",
       rerr::BadQuery, "Type"},
      {R"(<object type="PROGRAM" cond="Name = 'x' or 1=1 --"/>)", rerr::BadCondition, "condition"},
      {R"(<object type="PROGRAM" cond="Validated = 1"/>)", rerr::UnknownName, "Validated"},
      {R"(<object switch="maybe"/>)", rerr::BadQuery, "switch"},
      {R"(<object><other/></object>)", rerr::BadQuery, "other"},
      {R"(<object><related selector="*&gt;"><object/><object/></related></object>)", rerr::BadQuery,
       "one object"},
      {R"(<object><related mode="and"><related selector="*&gt;"/></related></object>)",
       rerr::BadQuery, "combines"},
  };
  for (const auto& row : rows) {
    auto q = repo().newQuery();
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(row.xml)) << row.xml;
    // addObject stands outside the try: these faults are accepted here and raised only when
    // execute runs.
    q->addObject(doc.document_element());
    try {
      q->execute("");
      ADD_FAILURE() << "accepted: " << row.xml;
    } catch (const pa::KsError& e) {
      EXPECT_EQ(e.number(), row.number) << row.xml << ": " << e.description();
      EXPECT_NE(e.description().find(row.text), std::string::npos) << e.description();
    }
  }
  auto q = repo().newQuery();
  q->addObject(q->object(true, "PROGRAM", "Name", Variant(), {})->element());
  // A scope that is a program's ID, or that names a folder which does not exist, raises instead of
  // giving an empty result.
  EXPECT_THROW(q->execute(repo().findObject("PROGRAM", "PA")->idText()), pa::KsError);
  EXPECT_THROW(q->execute("FOLDER#999"), pa::KsError);
  pugi::xml_document doc;
  doc.load_string("<related/>");
  // A top element other than object is refused by addObject itself, without waiting for execute.
  EXPECT_THROW(q->addObject(doc.document_element()), pa::KsError);
}

TEST_F(RepositoryQueries, ScriptsBuildAndReadQueriesByName) {
  auto repository = db.repository();
  auto q = pa::callMethod(repository, "NewQuery").toObject();
  pa::callMethod(q, "Clear");
  Variant inner = pa::callMethod(q, "Object", {Variant(false), Variant("RULE")});
  EXPECT_EQ(pa::getProperty(inner.toObject(), "baseName").toText(), "object");
  // Variant::missing() holds the place of an optional argument so that a later one can be given by
  // position.
  Variant rel = pa::callMethod(q, "Related", {Variant("R_PRODUCE"), Variant::missing(), inner});
  EXPECT_EQ(pa::getProperty(rel.toObject(), "baseName").toText(), "related");
  Variant outer = pa::callMethod(
      q, "Object", {Variant(false), Variant("RULE"), Variant::missing(), Variant::missing(), rel});
  pa::callMethod(q, "AddObject", {outer});
  // Execute writes the count into its second argument. The vector is passed as a span so that the
  // callee writes to these very elements, and the start value -1 shows that the 0 was really
  // written.
  std::vector<Variant> exec{Variant(""), Variant(int32_t(-1))};
  pa::callMethod(q, "Execute", std::span<Variant>(exec));
  EXPECT_EQ(exec[1].toInt32(), 0);
  EXPECT_TRUE(pa::getProperty(q, "EOF").toBool());

  // The vocabulary of QDL files, given as text.
  pa::callMethod(q, "Clear");
  pa::callMethod(q, "AddObject",
                 {Variant(R"(<object switch="false" type="PROGRAM" fields="ID,Name:Program"
      cond="Name &lt;&gt; 'PB'"><related selector="IsProducedBy" fields="Type:Rel"><object type="" fields="Type"/></related></object>)")});
  // switch="false" makes the query ignore the scope: PC belongs to Other and is still found with
  // Main as scope. The condition removes PB, which leaves 2.
  exec = {Variant(main->idText()), Variant()};
  pa::callMethod(q, "Execute", std::span<Variant>(exec));
  EXPECT_EQ(exec[1].toInt32(), 2);
  auto fields = std::dynamic_pointer_cast<pa::Collection>(pa::getProperty(q, "Fields").toObject());
  ASSERT_EQ(fields->count(), 4u);
  // Item numbers start at 1 and nested fields come first, so the order is Type, Rel, ID, Program.
  auto first = fields->item(1).toObject();
  EXPECT_EQ(pa::getProperty(first, "Name").toText(), "Type");
  EXPECT_EQ(pa::getProperty(first, "Text").toText(), "COBOL");
  // The field is called "Program"; keys ignore letter case.
  auto program = fields->item("program").toObject();
  EXPECT_EQ(pa::getProperty(program, "Value").toText(), "PA");
  EXPECT_EQ(pa::getProperty(fields->item("ID").toObject(), "Value").type(), pa::VarType::Int32);
  auto current = pa::getProperty(q, "Current").toObject();
  EXPECT_EQ(pa::getProperty(current, "Id").toText(), repo().findObject("PROGRAM", "PA")->idText());
  pa::callMethod(q, "MoveNext");
  EXPECT_EQ(pa::getProperty(pa::callMethod(q, "Fields", {Variant("Program")}).toObject(), "Value")
                .toText(),
            "PC");
  pa::callMethod(q, "MoveNext");
  EXPECT_TRUE(pa::getProperty(q, "EOF").toBool());
}

TEST_F(RepositoryQueries, EmptyReferencesAreRefusedSoNoUnconstrainedQueryRuns) {
  auto q = pa::callMethod(db.repository(), "NewQuery").toObject();
  // An object Variant holding a null pointer is not the same as a missing or empty argument: those
  // mean "no restriction", while this has to raise. Taken as missing, it would let the first call
  // ask for every RULE.
  Variant nothing{pa::DispatchPtr()};
  struct Call {
    const char* method;
    std::vector<Variant> args;
  } calls[] = {
      {"Object", {Variant(false), Variant("RULE"), Variant(""), Variant(""), nothing}},
      {"Object", {Variant(false), Variant("RULE"), nothing}},
      {"Related", {Variant("R_PRODUCE"), Variant::missing(), nothing}},
      {"HasRelated", {Variant("R_PRODUCE"), Variant::missing(), nothing}},
      {"CondAnd", {nothing}},
      {"AddObject", {nothing}},
  };
  for (auto& call : calls) {
    try {
      pa::callMethod(q, call.method, std::span<Variant>(call.args));
      ADD_FAILURE() << call.method << " accepted an empty reference";
    } catch (const pa::KsError& e) {
      EXPECT_NE(e.description().find(std::string(call.method) + " received an empty reference"),
                std::string::npos)
          << e.description();
    }
  }
}

} // namespace
} // namespace suite::repository::testing
