// DDL ordering: the pair table, the ready queue and the repository query that feeds them.
#include "strandel/commands/DdlOrder.h"
#include "strandel/commands/Executor.h"

#include "strandel/host/RunLog.h"

#include <cstdint>
#include <functional>
#include <queue>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace strandel::commands {

using namespace platform::automation;
namespace host = strandel::host;

// This is a topological sort with a smallest-number-first queue. For the pairs (A,B) and (B,C) the
// numbers are A=0, B=1, C=2 and the waiting counts 1, 1, 0, so C is placed first, which frees B
// and then A.
std::vector<std::string> OrderDdlPairs(const std::vector<DdlPair>& pairs,
                                       const std::function<void()>& onCycle) {
  // Each ID gets the number of its first appearance (the dependent of a pair before its
  // prerequisite); that number is its place in the waiting order.
  std::unordered_map<std::string_view, uint32_t> index;
  std::vector<std::string_view> ids;
  // A known ID keeps its number; a new one gets the current size of ids. The views point into the
  // strings of pairs, which must stay unchanged during the call; the result holds copies.
  auto indexOf = [&](std::string_view id) {
    auto [it, added] = index.try_emplace(id, static_cast<uint32_t>(ids.size()));
    if (added)
      ids.push_back(id);
    return it->second;
  };
  std::vector<uint32_t> waitingFor; // prerequisites not yet placed
  std::vector<std::vector<uint32_t>> dependents;
  std::unordered_set<uint64_t> seen;
  index.reserve(pairs.size());
  ids.reserve(pairs.size());
  seen.reserve(pairs.size());
  for (const DdlPair& pair : pairs) {
    // This comes before the numbering, so an ID seen only in such pairs gets no number.
    if (pair.first == pair.second)
      continue;
    uint32_t dependent = indexOf(pair.first);
    uint32_t prerequisite = indexOf(pair.second);
    // One pair can add two IDs. Both tables grow together to one slot per ID, which the indexing
    // below relies on.
    if (ids.size() > waitingFor.size()) {
      waitingFor.resize(ids.size(), 0);
      dependents.resize(ids.size());
    }
    // The two numbers share one key, the dependent in the high half. A repeated pair must be left
    // out of the count and the list alike, because each list entry later takes one from the count.
    if (!seen.insert(uint64_t(dependent) << 32 | prerequisite).second)
      continue;
    ++waitingFor[dependent];
    dependents[prerequisite].push_back(dependent);
  }

  // std::greater puts the smallest number on top, which is the ID met first in the pairs.
  std::priority_queue<uint32_t, std::vector<uint32_t>, std::greater<>> ready;
  for (uint32_t i = 0; i < ids.size(); ++i)
    if (waitingFor[i] == 0)
      ready.push(i);
  std::vector<bool> placed(ids.size(), false);
  // It only moves forward, since a placed ID is never taken back, so all cycle searches together
  // scan the IDs once.
  uint32_t firstWaiting = 0;
  std::vector<std::string> result;
  result.reserve(ids.size());
  while (result.size() < ids.size()) {
    uint32_t x;
    if (!ready.empty()) {
      x = ready.top();
      ready.pop();
    } else {
      // Only cycles remain: the first waiting DDL goes next, its prerequisites notwithstanding.
      onCycle();
      // The outer loop guarantees an unplaced ID, so this stops within the range. For (A,B) and
      // (B,A) both wait for one; A is placed here, B becomes ready, and the order is A, B.
      while (placed[firstWaiting])
        ++firstWaiting;
      x = firstWaiting;
    }
    placed[x] = true;
    result.emplace_back(ids[x]);
    // An ID placed out of a cycle still has a count above zero. Without the placed test, its last
    // prerequisite would queue it a second time.
    for (uint32_t y : dependents[x])
      if (!placed[y] && --waitingFor[y] == 0)
        ready.push(y);
  }
  return result;
}

// The query is built from the inside out: the defining DDL (ID2), the table defined in it, then
// the DDL that refers to the table (ID1). A non-empty scope restricts the ID1 side only, so
// prerequisites may come from outside it.
std::shared_ptr<Collection> Executor::OrderDDLs(const std::string& scope) {
  DispatchPtr q = callMethod(Repository(), "NewQuery").toObject();
  callMethod(q, "Clear");
  Variant o1 = callMethod(
      q, "Object", {Variant(false), Variant("DDL"), Variant("ID:ID2"), Variant("ParseStatus<>1")});
  Variant r1 = callMethod(q, "Related", {Variant("IsDefinedInDdl"), Variant(""), o1});
  Variant o2 =
      callMethod(q, "Object", {Variant(false), Variant("TABLE"), Variant(""), Variant(), r1});
  Variant r2 = callMethod(q, "Related", {Variant("RefersTo"), Variant(""), o2});
  Variant o3 = callMethod(
      q, "Object",
      {Variant(!scope.empty()), Variant("DDL"), Variant("ID:ID1"), Variant("ParseStatus<>1"), r2});
  callMethod(q, "AddObject", {o3});
  callMethod(q, "Execute", {Variant(scope)});
  std::vector<DdlPair> pairs;
  auto fieldText = [&](const char* name) {
    return getProperty(callMethod(q, "Fields", {Variant(name)}).toObject(), "Value").toText();
  };
  while (!getProperty(q, "EOF").toBool()) {
    pairs.emplace_back(fieldText("ID1"), fieldText("ID2"));
    callMethod(q, "MoveNext");
  }
  q.reset();

  auto result = Collection::make();
  // Each entry has its object ID as both value and key. With no pairs the collection is empty and
  // the log reports 0.
  for (const std::string& id : OrderDdlPairs(pairs, [] {
         host::LogLine("There is a cyclic dependency in DDL files. DDL order can be incorrect.");
       }))
    result->add(Variant("DDL#" + id), "DDL#" + id);
  host::LogLine(std::to_string(result->count()) + " DDL(s) has been ordered.");
  return result;
}

} // namespace strandel::commands
