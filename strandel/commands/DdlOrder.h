// The order in which a repository's DDL files can run: every DDL after each DDL that defines a
// table it refers to. The pairs are (dependent, prerequisite); among the DDLs that could be placed
// next, the one met first in the pairs wins. When only cycles remain, the first waiting DDL is
// placed anyway and the cycle callback is called once for that pass.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace strandel::commands {

using DdlPair = std::pair<std::string, std::string>;

// The IDs of the pairs in dependency order. A pair of one ID twice is no dependency and a pair
// read twice counts once; an ID in no other pair is not in the result.
std::vector<std::string> OrderDdlPairs(const std::vector<DdlPair>& pairs,
                                       const std::function<void()>& onCycle);

} // namespace strandel::commands
