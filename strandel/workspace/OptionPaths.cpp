// Slash paths into options documents.
#include "strandel/workspace/OptionPaths.h"

#include "platform/automation/KsError.h"
#include "platform/xml/Xml.h"

namespace strandel::workspace {

using platform::automation::KsError;
using platform::xml::xpathLiteral;

namespace {
// Takes the text before the first slash off rest and returns it. "GTV/Reports" returns GTV and
// leaves Reports; the last name leaves rest empty, which ends the loop in OptionXPath.
std::string cutFirst(std::string& rest) {
  size_t slash = rest.find('/');
  std::string head;
  if (slash == std::string::npos) {
    head = std::move(rest);
    // A moved-from string has no guaranteed content, and the loop in OptionXPath relies on rest
    // being empty here.
    rest.clear();
  } else {
    head = rest.substr(0, slash);
    rest.erase(0, slash + 1);
  }
  return head;
}

// A null dom gives a null node, so reading before a document is loaded yields "" and writing does
// nothing.
pugi::xml_node selectFirst(const pugi::xml_node& dom, std::string_view path) {
  if (!dom)
    return {};
  pugi::xpath_node found = dom.select_node(OptionXPath(path).c_str());
  return found.node();
}
} // namespace

std::string OptionXPath(std::string_view path) {
  std::string rest(path);
  std::string xpath = "//*[@ID=" + xpathLiteral(cutFirst(rest)) + "]";
  // A trailing slash adds no step, but a doubled one adds a step for an empty NAME.
  while (!rest.empty())
    xpath += "//*[@NAME=" + xpathLiteral(cutFirst(rest)) + "]";
  return xpath;
}

std::string GetOption(const pugi::xml_node& dom, std::string_view path) {
  pugi::xml_node node = selectFirst(dom, path);
  if (!node)
    return "";
  // Presence decides, not content: an empty VALUE is returned and CHECKED is not consulted.
  if (pugi::xml_attribute value = node.attribute("VALUE"))
    return value.value();
  if (pugi::xml_attribute checked = node.attribute("CHECKED"))
    return checked.value();
  throw KsError(platform::automation::err::InvalidCall, "GetOption",
                "Option '" + std::string(path) + "' has neither VALUE nor CHECKED");
}

void SetOption(const pugi::xml_node& dom, std::string_view path, std::string_view value) {
  pugi::xml_node node = selectFirst(dom, path);
  if (!node)
    return;
  std::string text(value);
  pugi::xml_attribute target = node.attribute("VALUE");
  if (!target) {
    target = node.attribute("CHECKED");
    // A node with neither attribute gains CHECKED, where GetOption would raise.
    if (!target)
      target = node.append_attribute("CHECKED");
  }
  target.set_value(text.c_str());
}

} // namespace strandel::workspace
