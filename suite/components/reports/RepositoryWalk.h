// What the report stand-ins read of a repository, through its script interface: the objects
// related to one, the closure of a walk over relation sides (each object once, so cycles end),
// the objects of a type in the current project, file names made from a pattern and a name, and
// files written whole.
#pragma once

#include "platform/automation/Dispatch.h"

#include <functional>
#include <string>
#include <vector>

namespace suite::components {

struct WalkObject {
  std::string id, type, name;
  int depth = 0;        // relation steps from the nearest start
  std::string parent;   // id of the object it was reached from, "" for a start
  std::string relation; // the side it was reached through
};
struct WalkEdge {
  std::string from, to, relation;
};
struct Walk {
  std::vector<WalkObject> objects; // in the order reached, starts first
  std::vector<WalkEdge> edges;     // each related pair once per side
};

using SidesOf = std::function<std::vector<std::string>(const std::string& type)>;

std::vector<platform::automation::DispatchPtr>
RelatedOf(const platform::automation::DispatchPtr& object, const std::string& side);
Walk WalkRelations(const std::vector<platform::automation::DispatchPtr>& starts,
                   const SidesOf& sides);
Walk WalkRelations(const std::vector<platform::automation::DispatchPtr>& starts,
                   const std::vector<std::string>& sides);
// The relation sides an entity type starts from, project membership left out: index 0 the
// relations read forward, 1 backward, -1 both.
SidesOf ModelSides(const platform::automation::DispatchPtr& repository, int index);
std::vector<std::string> OutgoingSides(const platform::automation::DispatchPtr& repository,
                                       const std::string& type);
std::vector<platform::automation::DispatchPtr>
ProjectObjects(const platform::automation::DispatchPtr& workspace, const std::string& type);
// The pattern with every "*" of its file part replaced by the name; false when the name cannot
// be part of a file name (a separator, "..", a character no file name has).
bool PatternFile(const std::string& pattern, const std::string& name, std::string& file);
// Writes the file under a temporary name and renames it into place, so that it appears whole or
// not at all; "" when written, else why not.
std::string WriteFileWhole(const std::string& path, const std::string& bytes);

} // namespace suite::components
