// Options documents.
#include "suite/services/OptionsManager.h"

#include "platform/automation/Dispatch.h"
#include "platform/xml/Xml.h"

#include <stdexcept>

namespace suite::services {

using platform::automation::foldCase;

void OptionsDocument::Save() const { platform::xml::saveFile(dom_, file_); }

OptionsManager& OptionsManager::instance() {
  static OptionsManager manager;
  return manager;
}

// The name is folded to one case first, so lookups ignore case. With a file, the document is
// loaded completely before it enters docs_: if loading throws, the document that had the name
// before stays in place. Replacing an entry only swaps the shared pointer, so callers that still
// hold the former document keep a valid object.
std::shared_ptr<OptionsDocument> OptionsManager::Document(std::string_view name,
                                                          const std::filesystem::path& file) {
  std::string key = foldCase(name);
  if (!file.empty()) {
    auto doc = std::make_shared<OptionsDocument>(file);
    platform::xml::loadFileOrThrow(doc->Dom(), file);
    docs_[key] = doc;
    return doc;
  }
  auto it = docs_.find(key);
  if (it == docs_.end())
    throw std::runtime_error("No options document " + std::string(name) + " is loaded");
  return it->second;
}

bool OptionsManager::HasDocument(std::string_view name) const {
  return docs_.count(foldCase(name)) != 0;
}

void OptionsManager::DropDocument(std::string_view name) { docs_.erase(foldCase(name)); }

namespace {

// Two elements are the same entry when their names agree and ID and NAME are each either absent
// from both or equal in both. Elements with neither attribute therefore match by element name
// alone.
bool sameEntry(const pugi::xml_node& a, const pugi::xml_node& b) {
  if (std::string_view(a.name()) != b.name()) return false;
  for (const char* attr : {"ID", "NAME"}) {
    pugi::xml_attribute x = a.attribute(attr), y = b.attribute(attr);
    if (static_cast<bool>(x) != static_cast<bool>(y)) return false;
    if (x && std::string_view(x.value()) != y.value()) return false;
  }
  return true;
}

// Walks the template's child elements and looks for the first matching child in the target.
// Attributes and text of a matched element are left alone; only its missing child elements are
// added, by recursion.
bool merge(pugi::xml_node target, const pugi::xml_node& templ) {
  bool changed = false;
  for (pugi::xml_node t = templ.first_child(); t; t = t.next_sibling()) {
    if (t.type() != pugi::node_element) continue;
    pugi::xml_node match;
    for (pugi::xml_node c = target.first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_element && sameEntry(c, t)) {
        match = c;
        break;
      }
    if (match) {
      changed |= merge(match, t);
    } else {
      // The copy brings its whole subtree, so no recursion is needed here. It also takes part in
      // the search for the template siblings that follow.
      target.append_copy(t);
      changed = true;
    }
  }
  return changed;
}

} // namespace

bool OptionsManager::UpdateFromTemplate(const std::filesystem::path& existing,
                                        const std::filesystem::path& templ) {
  pugi::xml_document doc, tpl;
  platform::xml::loadFileOrThrow(doc, existing);
  platform::xml::loadFileOrThrow(tpl, templ);
  pugi::xml_node root = doc.document_element(), troot = tpl.document_element();
  // Files with different root elements are not merged, and the existing file stays as it is.
  if (!root || !troot || std::string_view(root.name()) != troot.name()) return false;
  if (!merge(root, troot)) return false;
  platform::xml::saveFile(doc, existing);
  return true;
}

} // namespace suite::services
