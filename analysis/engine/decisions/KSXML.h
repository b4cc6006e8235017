// XML documents of the decision and options services, over pugixml.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include <pugixml.hpp>

#include "analysis/engine/kernel/String.h"

namespace KSXML {

// A document that cannot be read.
class CXMLError : public std::runtime_error {
public:
  explicit CXMLError(const std::string& what) : std::runtime_error(what) {}
};

class CXMLNode {
public:
  CXMLNode() = default;
  explicit CXMLNode(pugi::xml_node node) : m_node(node) {}
  bool IsValid() const { return static_cast<bool>(m_node); }
  krnl::String GetName() const { return krnl::String(m_node.name()); }
  // The text the element holds (its first text child), trimmed.
  krnl::String GetText() const;
  krnl::String GetAttribute(const krnl::String& name) const;
  void SetAttribute(const krnl::String& name, const krnl::String& value);
  pugi::xml_node Raw() const { return m_node; }

private:
  pugi::xml_node m_node;
};

class CXMLDocument {
public:
  CXMLDocument() = default;
  // Reads a file; throws CXMLError when it cannot be read or is not well-formed XML.
  void Load(const std::string& path);
  // Writes the document; false when the file cannot be written.
  bool Save(const krnl::String& path) const;
  CXMLNode GetRoot() const { return CXMLNode(m_doc.document_element()); }
  pugi::xml_document& Raw() { return m_doc; }

private:
  pugi::xml_document m_doc;
};

} // namespace KSXML
