#include "analysis/engine/decisions/KSXML.h"

namespace KSXML {

krnl::String CXMLNode::GetText() const {
  std::string t = m_node.text().get();
  size_t b = t.find_first_not_of(" \t\r\n"), e = t.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? krnl::String() : krnl::String(t.substr(b, e - b + 1));
}
krnl::String CXMLNode::GetAttribute(const krnl::String& name) const {
  return krnl::String(m_node.attribute(name.c_str()).value());
}
void CXMLNode::SetAttribute(const krnl::String& name, const krnl::String& value) {
  if (!m_node)
    return;
  pugi::xml_attribute a = m_node.attribute(name.c_str());
  if (!a)
    a = m_node.append_attribute(name.c_str());
  a.set_value(value.c_str());
}

void CXMLDocument::Load(const std::string& path) {
  // Comments, processing instructions and the doctype are kept, so that a document saved again
  // loses nothing of what its author wrote.
  pugi::xml_parse_result r = m_doc.load_file(
      path.c_str(), pugi::parse_default | pugi::parse_comments | pugi::parse_pi |
                        pugi::parse_doctype | pugi::parse_declaration);
  if (!r)
    throw CXMLError(path + ": " + r.description());
}
bool CXMLDocument::Save(const krnl::String& path) const {
  return m_doc.save_file(path.c_str(), "  ");
}

} // namespace KSXML
