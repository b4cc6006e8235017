/*
 * Loads the options XML and collects its entries at construction: each entry adds one node and one
 * text, so both lists share their indexes.
 */
#include "analysis/engine/ondemand/OnDemandOptions.h"

CXMLOptions::CXMLOptions(const krnl::String& path) : m_path(path) {
  m_doc.Load(path.str());
}

COnDemandOptions::COnDemandOptions(const krnl::String& path, bool) : CXMLOptions(path) {
  KSXML::CXMLNode root = m_doc.GetRoot();
  if (!root.IsValid() || root.GetName() != krnl::String("ValueOnDemand"))
    return;
  m_usable = true;
  for (pugi::xpath_node n : root.Raw().select_nodes(".//Entry")) {
    KSXML::CXMLNode entry(n.node());
    m_entryNodes.push_back(entry);
    m_entries.push_back(entry.GetText());
  }
}

KSXML::CXMLNode AddChild(KSXML::CXMLDocument*, KSXML::CXMLNode parent, const krnl::String& name) {
  // An invalid parent gives back an empty node, and nothing is appended.
  if (!parent.IsValid())
    return KSXML::CXMLNode();
  return KSXML::CXMLNode(parent.Raw().append_child(name.c_str()));
}
