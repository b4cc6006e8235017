// The options of value on demand: an XML file that lists the variables whose values are asked
// for, and receives the values found.
//
// The file's root element is <ValueOnDemand>; each <Entry> element under it (at any depth, in
// document order) holds one entry text, "<id>" or "<varid>:<declid>", where an id is a letter
// followed by a model id in base 36 (see RpgTree::GetModelId). A file whose root is another
// element is read but not usable.
#pragma once

#include <list>
#include <utility>
#include <vector>

#include "analysis/engine/decisions/KSXML.h"
#include "analysis/engine/kernel/Node.h"

class CXMLOptions {
public:
  // Reads the file; throws KSXML::CXMLError when it cannot be read.
  explicit CXMLOptions(const krnl::String& path);
  virtual ~CXMLOptions() = default;
  CXMLOptions(const CXMLOptions&) = delete;
  CXMLOptions& operator=(const CXMLOptions&) = delete;

  KSXML::CXMLDocument* GetXMLDocument() { return &m_doc; }
  const krnl::String& GetFileName() const { return m_path; }

protected:
  KSXML::CXMLDocument m_doc;
  krnl::String m_path;
};

class COnDemandOptions : public CXMLOptions {
public:
  // flag: reserved for the suite's options service; not read.
  COnDemandOptions(const krnl::String& path, bool flag);
  // Turns the entry texts into requested pairs; a language's options override it.
  virtual bool ParseEntries() { return true; }

  bool IsUsable() const { return m_usable; }
  const std::vector<krnl::String>& GetEntries() const { return m_entries; }
  std::vector<KSXML::CXMLNode>& GetEntryNodes() { return m_entryNodes; }
  // (variable reference, declaration or null), in entry order.
  std::list<std::pair<krnl::CNode*, krnl::CNode*>>& GetRequests() { return m_requests; }

protected:
  bool m_usable = false;
  std::vector<krnl::String> m_entries;
  std::vector<KSXML::CXMLNode> m_entryNodes;
  std::list<std::pair<krnl::CNode*, krnl::CNode*>> m_requests;
};

// A new child element of parent named name.
KSXML::CXMLNode AddChild(KSXML::CXMLDocument* doc, KSXML::CXMLNode parent,
                         const krnl::String& name);
