// Shared procedures of the job host.
#include "strandel/workspace/ServiceHelpers.h"

#include "platform/automation/ComponentRegistry.h"
#include "platform/xml/Xml.h"
#include "suite/components/workspace/SourceCopier.h"

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

namespace strandel::workspace {

using namespace platform::automation;

namespace {
// Builds the argument list with the workspace first and the texts after it in order. Callers keep
// the vector in a local because invoke takes a span over it, which must stay valid during the
// call.
std::vector<Variant> refs(const DispatchPtr& workspace, std::initializer_list<std::string> texts) {
  std::vector<Variant> args{Variant(workspace)};
  for (const auto& t : texts)
    args.emplace_back(t);
  return args;
}
} // namespace

// The comparison is byte for byte, as ReadFileBytes opens the copy in binary mode; a difference in
// line ends alone makes it false. Errors from creating or calling the reader reach the caller.
bool CallReadSource(const DispatchPtr& workspace, std::string_view entityType,
                    const std::string& original, const std::string& copy) {
  DispatchPtr reader =
      ComponentRegistry::instance().create(suite::components::SourceCopier::ProgId);
  std::vector<Variant> args = refs(workspace, {std::string(entityType), original});
  std::string text = reader->invoke("ReadSource", CallKind::Method, args).toText();
  return text == ReadFileBytes(copy);
}

void CallCopySource(const DispatchPtr& workspace, std::string_view entityType,
                    const std::string& original, const std::string& copy) {
  DispatchPtr copier =
      ComponentRegistry::instance().create(suite::components::SourceCopier::ProgId);
  std::vector<Variant> args = refs(workspace, {std::string(entityType), original, copy});
  copier->invoke("CopySource", CallKind::Method, args);
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code overload keeps a failing lookup from throwing; folders and missing paths end
  // here too.
  if (!std::filesystem::is_regular_file(path, ec))
    return "";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return in ? ss.str() : "";
}

DispatchPtr RepositoryObjectFromID(const DispatchPtr& repository, std::string_view id) {
  try {
    Variant v = callMethod(repository, "ObjectFromId", {Variant(id)});
    // An answer that is not an object counts as not found, the same as an error.
    return v.isObject() ? v.object() : nullptr;
  } catch (const std::exception&) {
    return nullptr; // a missing object is nothing to the callers
  }
}

void AppendCollection(Collection& target, const Collection& source) {
  for (const Variant& item : source.items()) {
    // The try sits inside the loop, so a failing item costs only itself and the walk goes on.
    try {
      target.addUnique(item, item.toText());
    } catch (const std::exception&) {
      // an item without a text form cannot be keyed; it is skipped
    }
  }
}

void AppendRecords(Collection& target, const DispatchPtr& cursor) {
  // Here the try surrounds the whole loop: after a failed MoveNext the cursor may still stand on
  // the same object, and carrying on could repeat it without end.
  try {
    while (!getProperty(cursor, "EOF").toBool()) {
      std::string id = getProperty(getProperty(cursor, "Current").toObject(), "Id").toText();
      target.addUnique(Variant(id), id);
      callMethod(cursor, "MoveNext");
    }
  } catch (const std::exception&) {
    // a failing cursor ends the walk; what was added stays
  }
}

void InvalidateObjects(suite::services::ObjectStateUtility& states, const Collection& objects,
                       std::string& workspaceFolder) {
  states.Invalidate(objects, workspaceFolder);
}

namespace {
// An empty optional means not built yet. A built list without entries still counts as built, so
// the options are not searched again.
std::optional<Collection>& verifiableList() {
  static std::optional<Collection> list;
  return list;
}

// The returned reference is valid only until ForgetVerifiableList resets the optional; callers use
// it at once or copy from it.
const Collection& buildVerifiableList(const pugi::xml_node& globalOptions) {
  auto& list = verifiableList();
  if (list)
    return *list;
  list.emplace();
  if (globalOptions) {
    for (const pugi::xpath_node& entry :
         globalOptions.select_nodes("//CASE[@ID='Inventory']/LIST/CASE/TEXT[@NAME='Verify']")) {
      // The query selects the TEXT, while the type's name is on the CASE around it: a CASE named
      // Report holding a Verify TEXT adds Report.
      std::string name = entry.node().parent().attribute("NAME").value();
      list->addUnique(Variant(name), name); // a second Verify entry of a type is skipped
    }
  }
  return *list;
}
} // namespace

bool IsVerifiable(const pugi::xml_node& globalOptions, std::string_view entityType) {
  return buildVerifiableList(globalOptions).hasKey(entityType);
}

std::vector<std::string> VerifiableTypes(const pugi::xml_node& globalOptions) {
  std::vector<std::string> names;
  for (const Variant& v : buildVerifiableList(globalOptions).items())
    names.push_back(v.toText());
  return names;
}

void ForgetVerifiableList() {
  verifiableList().reset();
}

bool InventoryMethod(const pugi::xml_node& globalOptions, std::string_view method,
                     std::string_view entityType, std::string& result) {
  // Handled before the options are looked at, so "=Check" gives Check even with a null document,
  // and "=" alone gives an empty result and true.
  if (!method.empty() && method.front() == '=') {
    result = std::string(method.substr(1));
    return true;
  }
  if (!globalOptions)
    return false;
  // Both names go in as quoted literals, so a quote in either cannot change what the query
  // selects.
  std::string xpath =
      "//CASE[@ID='Inventory']/LIST/CASE[@NAME=" + platform::xml::xpathLiteral(entityType) +
      "]/TEXT[@NAME=" + platform::xml::xpathLiteral(method) + "]";
  pugi::xml_node node = globalOptions.select_node(xpath.c_str()).node();
  if (!node)
    return false;
  // An entry without a VALUE attribute gives an empty result and still returns true; false means
  // that no entry was found.
  result = node.attribute("VALUE").value();
  return true;
}

} // namespace strandel::workspace
