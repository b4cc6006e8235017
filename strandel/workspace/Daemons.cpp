// Daemons of the workspace object.
#include "strandel/workspace/Daemons.h"

#include "platform/automation/ComponentRegistry.h"
#include "platform/xml/Xml.h"

#include <vector>

namespace strandel::workspace {

using namespace platform::automation;

void Daemons::CallDaemons(const pugi::xml_node& globalOptions, const DispatchPtr& workspace) {
  // A flag of its own: a daemon asked for by name before the first open must not stop the
  // others from starting.
  if (called_)
    return;
  called_ = true;
  if (!globalOptions)
    return;
  pugi::xpath_node_set cases = globalOptions.select_nodes(
      "//LIST[@ID='Daemons']/CASE[not(BOOL[@NAME='OnDemand' and @VALUE='true'])]");
  for (const pugi::xpath_node& entry : cases) {
    pugi::xml_attribute name = entry.node().attribute("NAME");
    if (!name)
      throw KsError(err::InvalidCall, "CallDaemons", "A daemon entry of the options has no NAME");
    Daemon(name.value(), globalOptions, workspace);
  }
}

DispatchPtr Daemons::Daemon(std::string_view name, const pugi::xml_node& globalOptions,
                            const DispatchPtr& workspace) {
  if (list_.hasKey(name))
    return list_.item(name).object();
  if (!globalOptions)
    return nullptr;
  std::string xpath = "//LIST[@ID='Daemons']/CASE[@NAME=" + platform::xml::xpathLiteral(name) +
                      "]/TEXT[@NAME='ActiveX']";
  pugi::xml_node entry = globalOptions.select_node(xpath.c_str()).node();
  if (!entry)
    return nullptr;
  DispatchPtr daemon;
  try {
    daemon = ComponentRegistry::instance().create(entry.attribute("VALUE").value());
  } catch (const std::exception&) {
    return nullptr; // a daemon that cannot be created is skipped
  }
  if (!daemon)
    return nullptr;
  list_.add(Variant(daemon), name);
  try {
    std::vector<Variant> args{Variant(workspace)};
    daemon->invoke("Start", CallKind::Method, args);
  } catch (const std::exception&) {
    // A daemon that fails to start stays listed, so it is still ended with the others.
  }
  return daemon;
}

void Daemons::KillDaemons() {
  while (!list_.empty()) {
    size_t last = list_.count();
    DispatchPtr daemon = list_.item(last).object();
    try {
      std::vector<Variant> none;
      daemon->invoke("DeInit", CallKind::Method, none);
    } catch (const std::exception&) {
      // errors of DeInit are ignored
    }
    list_.remove(last);
  }
  // The list is dropped: the next open starts the daemons again.
  called_ = false;
}

} // namespace strandel::workspace
