// DDL ordering: the order of pair lists, with their cycle warnings; a property check over random
// acyclic sets; and the order of DDLs related through their tables in a real repository.
#include "strandel/commands/DdlOrder.h"

#include "CommandFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

using namespace strandel::commands;
using namespace strandel::commands::testing;
using ::testing::ElementsAreArray;

namespace {

// Checks the DDL ordering at two levels. OrderDdlPairs gets plain pairs, where {a, b} means that a
// needs b and so b is placed first, and a callback that it calls for a cycle it has to break. The
// fixed table pins exact orders and warning counts, and the random test compares the result with
// scanOrder, a slow second way to the same order. The repository tests build DDL and TABLE
// objects, join them by relations, and read OrderDDLs through its returned collection and the log.
struct Case {
  const char* name;
  std::vector<DdlPair> pairs;
  std::vector<std::string> order;
  int warnings;
};

TEST(DdlOrder, PairListsGiveTheirOrderAndWarnings) {
  // Ties show the rule best: {a,x}, {b,x}, {c,y} meets the IDs as a, x, b, c, y. Only x is free
  // before a, so x goes first, then a and b; c still waits for y, which gives x, a, b, y, c. In a
  // cycle nothing is free, so the first ID met is placed with one warning: for 1-2-3-1 that is 1,
  // which frees 3, which frees 2.
  const Case cases[] = {
      {"no pair", {}, {}, 0},
      {"a chain", {{"5", "3"}, {"3", "7"}}, {"7", "3", "5"}, 0},
      {"a DDL that refers to itself only", {{"4", "4"}}, {}, 0},
      {"two that need each other", {{"1", "2"}, {"2", "1"}}, {"1", "2"}, 1},
      {"a cycle of three", {{"1", "2"}, {"2", "3"}, {"3", "1"}}, {"1", "3", "2"}, 1},
      {"a pair read twice", {{"5", "3"}, {"5", "3"}, {"3", "7"}}, {"7", "3", "5"}, 0},
      {"ties go to the first met",
       {{"a", "x"}, {"b", "x"}, {"c", "y"}},
       {"x", "a", "b", "y", "c"},
       0},
      {"two separate cycles",
       {{"1", "2"}, {"2", "1"}, {"3", "4"}, {"4", "3"}},
       {"1", "2", "3", "4"},
       2},
      {"a cycle with a free tail", {{"1", "2"}, {"2", "1"}, {"9", "1"}}, {"1", "2", "9"}, 1},
  };
  for (const Case& c : cases) {
    int warnings = 0;
    EXPECT_THAT(OrderDdlPairs(c.pairs, [&] { ++warnings; }), ElementsAreArray(c.order)) << c.name;
    EXPECT_EQ(warnings, c.warnings) << c.name;
  }
}

// The order the description gives, by its repeated scan for the first placeable ID.
std::vector<std::string> scanOrder(const std::vector<DdlPair>& pairs) {
  // Unplaced IDs in the order they were first met. That order decides ties, so it must survive the
  // removals below.
  std::vector<std::string> pending;
  // For each ID, the prerequisites that have not been placed yet; an empty set means the ID can go
  // next.
  std::map<std::string, std::set<std::string>> before;
  auto add = [&](const std::string& id) {
    if (!before.count(id)) {
      pending.push_back(id);
      // Creates the empty set at once, so the count() test above finds the ID the next time and
      // does not queue it twice.
      before[id];
    }
  };
  for (auto& [a, b] : pairs)
    if (a != b) {
      // The dependent is met before its prerequisite, as in the pair; swapping these two calls
      // would change how ties fall.
      add(a);
      add(b);
      before[a].insert(b);
    }
  std::vector<std::string> result;
  while (!pending.empty()) {
    // Needs an acyclic set: then some pending ID has no open prerequisite and the search finds
    // one. With a cycle it could return end(), so only the random acyclic test calls this.
    auto it = std::find_if(pending.begin(), pending.end(),
                           [&](const std::string& id) { return before[id].empty(); });
    // A copy, because the string in pending dies with the erase below.
    std::string x = *it;
    result.push_back(x);
    for (auto& [id, set] : before)
      set.erase(x);
    pending.erase(it);
  }
  return result;
}

TEST(DdlOrder, RandomAcyclicSetsPlaceEveryDdlAfterItsPrerequisites) {
  // The fixed seed repeats the same rounds on each run, so a round number in a failure message can
  // be reached again.
  std::mt19937 random(20261219);
  for (int round = 0; round < 200; ++round) {
    int n = 1 + static_cast<int>(random() % 30);
    // A hidden rank makes the set acyclic: a DDL only needs DDLs of a lower rank.
    std::vector<int> rank(n);
    for (int i = 0; i < n; ++i)
      rank[i] = i;
    std::shuffle(rank.begin(), rank.end(), random);
    std::vector<DdlPair> pairs;
    // From 0 to 3n pairs, so empty sets, sparse sets and repeated pairs turn up.
    int count = static_cast<int>(random() % (3 * n + 1));
    for (int k = 0; k < count; ++k) {
      // Both may be the same ID. Such a pair stays in the input, because the order has to ignore
      // it.
      int a = static_cast<int>(random() % n), b = static_cast<int>(random() % n);
      // Makes a the higher rank, so each edge runs from higher to lower rank and no cycle can
      // close. With ranks 2 for a and 5 for b the two are swapped, and the pair says that the rank
      // 5 DDL needs the rank 2 one.
      if (rank[a] < rank[b])
        std::swap(a, b);
      pairs.emplace_back(std::to_string(a), std::to_string(b));
    }
    int warnings = 0;
    std::vector<std::string> order = OrderDdlPairs(pairs, [&] { ++warnings; });
    EXPECT_EQ(warnings, 0);
    std::map<std::string, size_t> place;
    // emplace reports false for an ID that already has a place, which catches an ID listed twice.
    for (size_t i = 0; i < order.size(); ++i)
      EXPECT_TRUE(place.emplace(order[i], i).second) << "placed twice: " << order[i];
    for (auto& [a, b] : pairs)
      if (a != b) {
        // Stops the test here, since place[b] below would insert a missing ID with index 0 and
        // hide the loss.
        ASSERT_TRUE(place.count(a) && place.count(b));
        EXPECT_LT(place[b], place[a]) << a << " needs " << b;
      }
    // Stronger than the checks above: among the many valid orders only the one with the first-met
    // tie rule passes.
    EXPECT_EQ(order, scanOrder(pairs)) << "round " << round;
  }
}

class DdlRepositoryOrder : public CommandTest {
protected:
  // The status is written for DDL objects only; a TABLE ignores the argument.
  DispatchPtr make(const std::string& type, const std::string& name, int status = 0) {
    DispatchPtr o =
        callMethod(repository(), "CreateObject", {Variant(name), Variant(type)}).toObject();
    if (type == "DDL")
      setValue(o, "ParseStatus", Variant(int32_t(status)));
    return o;
  }
  static std::string id(const DispatchPtr& o) { return getProperty(o, "Id").toText(); }
  // Returns the digits at the end of the ID, for example "12" from "X#12". If the ID were digits
  // only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text comes back.
  static std::string number(const DispatchPtr& o) {
    std::string text = id(o);
    return text.substr(text.find_last_not_of("0123456789") + 1);
  }
  static void relate(const DispatchPtr& from, const char* relation, const DispatchPtr& to) {
    callMethod(from, "AddRelation", {Variant(relation), Variant(id(to))});
  }
};

TEST_F(DdlRepositoryOrder, DdlsComeAfterTheDdlsThatDefineTheirTables) {
  ASSERT_TRUE(ws_->NewWorkspace(folder_)) << ws_->Feedback;
  // orders refers to customers; customers refers to regions; broken (status 1) takes no part.
  DispatchPtr orders = make("DDL", "orders.ddl"), customers = make("DDL", "customers.ddl"),
              regions = make("DDL", "regions.ddl"), broken = make("DDL", "broken.ddl", 1),
              self = make("DDL", "self.ddl");
  DispatchPtr tCustomer = make("TABLE", "CUSTOMER"), tRegion = make("TABLE", "REGION"),
              tBroken = make("TABLE", "BROKEN"), tSelf = make("TABLE", "SELF");
  // Tables point to the DDL that defines them, and DDLs point to the tables they refer to. Two
  // DDLs are therefore related only through a table: orders to CUSTOMER to customers makes orders
  // need customers.
  relate(tCustomer, "IsDefinedInDdl", customers);
  relate(tRegion, "IsDefinedInDdl", regions);
  relate(tBroken, "IsDefinedInDdl", broken);
  relate(tSelf, "IsDefinedInDdl", self);
  relate(orders, "RefersTo", tCustomer);
  relate(customers, "RefersTo", tRegion);
  relate(orders, "RefersTo", tBroken);
  // A DDL that refers to its own table gives a pair of equal IDs, which puts nothing into the
  // order.
  relate(self, "RefersTo", tSelf);
  // Drops what the setup has logged, so the check at the end sees the text of OrderDDLs alone.
  newLog();
  auto result = executor_->OrderDDLs("");
  std::vector<std::string> keys;
  // The collection counts from 1, and each key also finds its own item.
  for (size_t i = 1; i <= result->count(); ++i) {
    keys.push_back(result->item(i).toText());
    EXPECT_EQ(result->item(keys.back()).toText(), keys.back());
  }
  EXPECT_THAT(keys, ElementsAreArray({"DDL#" + number(regions), "DDL#" + number(customers),
                                      "DDL#" + number(orders)}));
  // Five DDLs exist, but broken and self are not counted.
  EXPECT_EQ(newLog(), L("3 DDL(s) has been ordered."));
}

TEST_F(DdlRepositoryOrder, ACycleIsWarnedOfAndAnEmptyRepositoryOrdersNothing) {
  ASSERT_TRUE(ws_->NewWorkspace(folder_)) << ws_->Feedback;
  newLog();
  EXPECT_EQ(executor_->OrderDDLs("")->count(), 0u);
  EXPECT_EQ(newLog(), L("0 DDL(s) has been ordered."));
  DispatchPtr a = make("DDL", "a.ddl"), b = make("DDL", "b.ddl");
  DispatchPtr ta = make("TABLE", "TA"), tb = make("TABLE", "TB");
  relate(ta, "IsDefinedInDdl", a);
  relate(tb, "IsDefinedInDdl", b);
  // a needs b through TB and b needs a through TA, which closes the cycle. Both DDLs are still
  // returned, and the single warning comes before the count.
  relate(a, "RefersTo", tb);
  relate(b, "RefersTo", ta);
  EXPECT_EQ(executor_->OrderDDLs("")->count(), 2u);
  EXPECT_EQ(newLog(), L("There is a cyclic dependency in DDL files. DDL order can be incorrect.") +
                          L("2 DDL(s) has been ordered."));
}

} // namespace
