// The condition language: what it selects, what it refuses, and that refused text runs nothing.
#include "RepositoryFixture.h"

#include "suite/repository/RepositoryErrors.h"

namespace suite::repository::testing {
namespace {

namespace pa = platform::automation;
using pa::Variant;

// Runs condition texts through objectsWhere against four COBOL objects and compares the selected
// names as one comma-separated string. SetUp fills the objects so that a set value, zero or the
// empty string, a missing value and a quote in a name can be told apart. One table lists
// conditions with the names they select. The other lists refused texts with their error numbers,
// and the test then queries the same data again to show it is still there.
class RepositoryConditions : public RepositoryTest {
protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    struct Row {
      const char* name;
      Variant status, source, lines;
    } rows[] = {
        {"A.cbl", Variant(int32_t(1)), Variant("Sources/COBOL/A.cbl"), Variant(int32_t(10))},
        {"B.cbl", Variant(int32_t(0)), Variant(""), Variant(int32_t(200))},
        {"C.cbl", Variant::null(), Variant::null(), Variant::null()},
        {"O'Brien.cbl", Variant(int32_t(2)), Variant("x"), Variant(int32_t(10))},
    };
    // The rows stand in creation order and in name order at once, so the expected lists below fit
    // either. Keep that in mind when adding a row.
    for (const auto& r : rows) {
      auto obj = make("COBOL", r.name);
      obj->beginUpdate();
      obj->setValue("ParseStatus", r.status);
      obj->setValue("Source", r.source);
      obj->setValue("Lines", r.lines);
      obj->update();
    }
  }

  std::string select(const std::string& cond) {
    std::string names;
    // When nothing matches, the loop never runs and the result is "", which is what the "Name =
    // null" row expects.
    for (auto c = repo().objectsWhere("COBOL", cond, ""); !c->eof(); c->moveNext())
      names += (names.empty() ? "" : ",") + c->currentName();
    return names;
  }
};

TEST_F(RepositoryConditions, SelectWhatTheySay) {
  // Missing values take part in comparisons, unlike in plain SQL: "ParseStatus<>1" also selects
  // C.cbl, whose status is null, and "Source = ''" selects both the empty B.cbl and the null
  // C.cbl. An ordering test leaves nulls out, so "2 > ParseStatus" gives A.cbl (1) and B.cbl (0).
  std::pair<const char*, const char*> rows[] = {
      {"", "A.cbl,B.cbl,C.cbl,O'Brien.cbl"},
      {"ParseStatus = 1", "A.cbl"},
      {"parsestatus=1", "A.cbl"},
      {"ParseStatus = '1'", "A.cbl"},
      {"1 = ParseStatus", "A.cbl"},
      {"(ParseStatus = 0 or ParseStatus = null)", "B.cbl,C.cbl"},
      {"ParseStatus = 0", "B.cbl"},
      {"ParseStatus<>1", "B.cbl,C.cbl,O'Brien.cbl"},
      {"not ParseStatus = 1", "B.cbl,C.cbl,O'Brien.cbl"},
      {"ParseStatus <> null", "A.cbl,B.cbl,O'Brien.cbl"},
      {"ParseStatus >= 1 and Lines < 100", "A.cbl,O'Brien.cbl"},
      {"ParseStatus > 0", "A.cbl,O'Brien.cbl"},
      {"2 > ParseStatus", "A.cbl,B.cbl"},
      {"Source = ''", "B.cbl,C.cbl"},
      {"Source <> ''", "A.cbl,O'Brien.cbl"},
      {"Name = 'o''brien.CBL'", "O'Brien.cbl"},
      {"Name like 'a*'", "A.cbl"},
      {"Name like '_.cbl'", "A.cbl,B.cbl,C.cbl"},
      {"Source like 'Sources/%'", "A.cbl"},
      {"Type = 'cobol' and ID > 0", "A.cbl,B.cbl,C.cbl,O'Brien.cbl"},
      {"not (Lines = 10 or Lines = null)", "B.cbl"},
      {"Lines = 1e1", "A.cbl,O'Brien.cbl"},
      {"Name = null", ""},
  };
  for (auto [cond, names] : rows)
    EXPECT_EQ(select(cond), names) << cond;
}

TEST_F(RepositoryConditions, RefusedTextRunsNothingAndLeavesTheDataIntact) {
  std::pair<const char*, int32_t> rows[] = {
      {"1=1; DROP TABLE object", rerr::BadCondition},
      {"Name = 'a' or 1=1 --", rerr::BadCondition},
      {"Name = 'a'; DELETE FROM value", rerr::BadCondition},
      {"Name = 'unbalanced", rerr::BadCondition},
      {"(ParseStatus = 1", rerr::BadCondition},
      {"ParseStatus = 1)", rerr::BadCondition},
      {"((ParseStatus = 1) or (Lines = 2)", rerr::BadCondition},
      {"ParseStatus =", rerr::BadCondition},
      {"ParseStatus 1", rerr::BadCondition},
      {"= 1", rerr::BadCondition},
      {"1 = 1", rerr::BadCondition},
      {"Name = Source", rerr::BadCondition},
      {"ParseStatus = 'high'", rerr::BadCondition},
      {"ParseStatus < null", rerr::BadCondition},
      {"Name = \"a\"", rerr::BadCondition},
      {"Name in ('a')", rerr::BadCondition},
      {"ParseStatus = 1 and", rerr::BadCondition},
      {"object.name = 'a'", rerr::BadCondition},
      {"NoSuchAttribute = 1", rerr::UnknownName},
      {"Validated = 1", rerr::UnknownName}, // a RULE attribute, not a COBOL one
      {"sqlite_master = 1", rerr::UnknownName},
  };
  for (auto [cond, number] : rows) {
    try {
      // The cursor is never stepped, so the refusal has to come from the objectsWhere call itself.
      repo().objectsWhere("COBOL", cond, "");
      ADD_FAILURE() << "accepted: " << cond;
    } catch (const pa::KsError& e) {
      EXPECT_EQ(e.number(), number) << cond << ": " << e.description();
      EXPECT_NE(e.description().find("condition"), std::string::npos) << e.description();
    }
  }
  // The refused DROP and DELETE texts would show here as missing objects or a lost Source value.
  EXPECT_EQ(select(""), "A.cbl,B.cbl,C.cbl,O'Brien.cbl");
  EXPECT_EQ(select("Source = 'Sources/COBOL/A.cbl'"), "A.cbl");
}

} // namespace
} // namespace suite::repository::testing
