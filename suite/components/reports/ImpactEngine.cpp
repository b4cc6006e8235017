// The impact engine's stand-in.
#include "suite/components/reports/ImpactEngine.h"
#include "suite/components/reports/RepositoryWalk.h"

#include "platform/automation/Dispatch.h"
#include "platform/xml/Xml.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <unistd.h>

namespace suite::components {

using namespace platform::automation;

namespace {

// Writes the objects reached from one object as a nested XML report. ImpactEngine::invoke checks
// the argument count and passes the values to saveReport, which walks the model's relations,
// builds the tree in memory and renames a finished temporary file into place. An empty text from
// saveReport means success and becomes code 0, any other text -1. The extension counts only after
// the last slash, so /a.b/report has none.
std::string lowerExtension(const std::string& file) {
  size_t slash = file.find_last_of('/');
  size_t dot = file.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return "";
  std::string ext = file.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

// Returns "" when written, else why not.
std::string saveReport(const DispatchPtr& workspace, const std::string& id,
                       const std::string& model, int direction, const std::string& file) {
  // Tested first, so a refused format costs no walk and touches no file.
  if (lowerExtension(file) != "xml")
    return "Impact reports as " + lowerExtension(file) + " are not available in this installation";
  DispatchPtr repository = getProperty(workspace, "Repository").toObject();
  DispatchPtr start = callMethod(repository, "ObjectFromId", {Variant(id)}).toObject();
  // Direction 1 picks side 0; every other value, not just 0, picks side 1 and is labelled
  // Backward.
  Walk walk = WalkRelations({start}, ModelSides(repository, direction == 1 ? 0 : 1));
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("ImpactReport");
  root.append_attribute("Direction") = direction == 1 ? "Forward" : "Backward";
  root.append_attribute("Model") = model.c_str();
  std::map<std::string, pugi::xml_node> nodes;
  for (const WalkObject& o : walk.objects) {
    // Relies on the walk listing an object after its parent: an unknown id would give an empty
    // node here, and the object would be missing from the report. With start object 1 and object 5
    // reached from it, 1 goes under the root and 5 inside 1.
    pugi::xml_node parent = o.parent.empty() ? root : nodes[o.parent];
    pugi::xml_node n = parent.append_child("Object");
    n.append_attribute("Type") = o.type.c_str();
    n.append_attribute("Name") = o.name.c_str();
    n.append_attribute("Id") = o.id.c_str();
    if (!o.relation.empty())
      n.append_attribute("Relation") = o.relation.c_str();
    // The map holds light handles; the elements belong to doc.
    nodes[o.id] = n;
  }
  std::string temp = file + ".part-" + std::to_string(::getpid());
  // The rename runs only after a complete save, so a failed save leaves an existing report as it
  // was.
  if (!doc.save_file(temp.c_str(), "  ", pugi::format_default, pugi::encoding_utf8) ||
      std::rename(temp.c_str(), file.c_str()) != 0) {
    // Taken before the remove, which may change errno.
    std::string why = std::strerror(errno);
    std::remove(temp.c_str());
    return "Cannot write '" + file + "': " + why;
  }
  return "";
}

class ImpactEngine : public Dispatch {
public:
  Variant invoke(std::string_view member, CallKind, std::span<Variant> args) override {
    if (equalsIgnoreCase(member, "SaveReport")) {
      if (args.size() != 6)
        raiseWrongArgCount("SaveReport");
      std::string why = saveReport(args[0].toObject(), args[1].toText(), args[2].toText(),
                                   args[3].toInt32(), args[4].toText());
      // Set on success too, which clears the caller's message.
      args[5] = Variant(why);
      return Variant(int32_t(why.empty() ? 0 : -1));
    }
    if (equalsIgnoreCase(member, "SaveReportByPos")) {
      if (args.size() != 9)
        raiseWrongArgCount("SaveReportByPos");
      args[8] = Variant("Impact reports by source position are not available in this installation");
      return Variant(int32_t(-1));
    }
    raiseNotSupported("Ulmestra.ImpactEngine", member);
  }
  std::string typeName() const override { return "ImpactEngine"; }
};

} // namespace

void registerImpactEngine(ComponentRegistry& registry) {
  registry.registerBuiltin("Ulmestra.ImpactEngine",
                           [] { return std::make_shared<ImpactEngine>(); });
}

} // namespace suite::components
