// Repository walks of the report stand-ins.
#include "suite/components/reports/RepositoryWalk.h"

#include "suite/services/FileServices.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <unistd.h>

namespace suite::components {

using namespace platform::automation;
using suite::services::FileServices;

// EOF is tested before the first Current, so an object with nothing on that side gives an empty
// vector. The cursor is drained here, so callers can follow the partners without holding it open.
std::vector<DispatchPtr> RelatedOf(const DispatchPtr& object, const std::string& side) {
  std::vector<DispatchPtr> out;
  DispatchPtr cursor = callMethod(object, "RelatedObjects", {Variant(side)}).toObject();
  for (; !getProperty(cursor, "EOF").toBool(); callMethod(cursor, "MoveNext"))
    out.push_back(getProperty(cursor, "Current").toObject());
  return out;
}

// Walks breadth first. The queue and walk.objects grow together, so index i means the same object
// in both, and an object's first visit is also its shallowest. If A leads to B and B back to A,
// the objects are A at depth 0 and B at depth 1, and the edges are A to B and B to A.
Walk WalkRelations(const std::vector<DispatchPtr>& starts, const SidesOf& sides) {
  Walk walk;
  std::set<std::string> seen;
  std::set<std::tuple<std::string, std::string, std::string>> edges;
  std::vector<DispatchPtr> queue;
  auto reach = [&](const DispatchPtr& o, int depth, const std::string& parent,
                   const std::string& relation) {
    std::string id = getProperty(o, "Id").toText();
    // An object seen before keeps its first depth, parent and relation and is not queued again.
    // Its id is still returned, because the edge leading to it has to be recorded.
    if (!seen.insert(id).second)
      return id;
    // An id text is "<entity type>#<number>".
    walk.objects.push_back(
        {id, id.substr(0, id.find('#')), getProperty(o, "Name").toText(), depth, parent, relation});
    queue.push_back(o);
    return id;
  };
  for (const DispatchPtr& s : starts)
    reach(s, 0, "", "");
  for (size_t i = 0; i < queue.size(); ++i) {
    DispatchPtr o = queue[i];
    // This must be a copy: reach appends to walk.objects and may reallocate it while the partners
    // of this object are being read.
    WalkObject from = walk.objects[i];
    for (const std::string& side : sides(from.type))
      for (const DispatchPtr& partner : RelatedOf(o, side)) {
        std::string to = reach(partner, from.depth + 1, from.id, side);
        if (edges.emplace(from.id, to, side).second)
          walk.edges.push_back({from.id, to, side});
      }
  }
  return walk;
}

Walk WalkRelations(const std::vector<DispatchPtr>& starts, const std::vector<std::string>& sides) {
  return WalkRelations(starts, [sides](const std::string&) { return sides; });
}

SidesOf ModelSides(const DispatchPtr& repository, int index) {
  DispatchPtr model = getProperty(repository, "Model").toObject();
  // Copies of the returned function share this map through the pointer. A type's list is read from
  // the model once and then kept, also when it is empty because the model has no such type.
  auto cache = std::make_shared<std::map<std::string, std::vector<std::string>>>();
  return [model, index, cache](const std::string& type) {
    auto it = cache->find(type);
    if (it != cache->end())
      return it->second;
    std::vector<std::string> names;
    DispatchPtr entity = callMethod(model, "EntityTypeByName", {Variant(type)}).toObject();
    if (entity) {
      DispatchPtr sides = getProperty(entity, "RelationSides").toObject();
      int32_t count = getProperty(sides, "Count").toInt32();
      // Item counts from 1, so the last side is at count itself.
      for (int32_t i = 1; i <= count; ++i) {
        DispatchPtr side = callMethod(sides, "Item", {Variant(i)}).toObject();
        std::string name = getProperty(side, "Name").toText();
        if (equalsIgnoreCase(name, "BelongsTo") || equalsIgnoreCase(name, "Contains"))
          continue;
        if (index < 0 || getProperty(side, "Index").toInt32() == index)
          names.push_back(name);
      }
    }
    (*cache)[type] = names;
    return names;
  };
}

std::vector<std::string> OutgoingSides(const DispatchPtr& repository, const std::string& type) {
  return ModelSides(repository, -1)(type);
}

std::vector<DispatchPtr> ProjectObjects(const DispatchPtr& workspace, const std::string& type) {
  DispatchPtr repository = getProperty(workspace, "Repository").toObject();
  std::string project = getProperty(workspace, "ProjectID").toText();
  DispatchPtr q = callMethod(repository, "NewQuery").toObject();
  callMethod(q, "Clear");
  Variant o =
      callMethod(q, "Object", {Variant(!project.empty()), Variant(type), Variant("ID"), Variant()});
  callMethod(q, "AddObject", {o});
  callMethod(q, "Execute", {Variant(project)});
  std::vector<DispatchPtr> out;
  for (; !getProperty(q, "EOF").toBool(); callMethod(q, "MoveNext"))
    out.push_back(getProperty(q, "Current").toObject());
  return out;
}

bool PatternFile(const std::string& pattern, const std::string& name, std::string& file) {
  if (!FileServices::IsValidFileName(name) || name.find("..") != std::string::npos)
    return false;
  size_t slash = pattern.find_last_of('/');
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  file = pattern.substr(0, start);
  for (size_t i = start; i < pattern.size(); ++i) {
    if (pattern[i] == '*')
      file += name;
    else
      file += pattern[i];
  }
  return true;
}

std::string WriteFileWhole(const std::string& path, const std::string& bytes) {
  // Keeping the temporary file in the destination's directory keeps the rename within one file
  // system, and the process id keeps two processes from sharing it.
  std::string temp = path + ".part-" + std::to_string(::getpid());
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Saved at once, since fclose may overwrite errno. A failed close counts as a failed write,
  // because buffered bytes may reach the disk only then, but an earlier error keeps its own code.
  int code = errno;
  if (f && std::fclose(f) != 0 && ok) {
    ok = false;
    code = errno;
  }
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    // Here ok still being true means that the rename failed. Its errno is taken before remove can
    // change it.
    if (ok)
      code = errno;
    std::remove(temp.c_str());
    return "Cannot write '" + path + "': " + std::strerror(code);
  }
  return "";
}

} // namespace suite::components
