// The model information read from a model definition document: the entity types, the owners of
// each attribute, the inheritance closed over parents of parents, one pair of entity types per
// relation name and the relation names in document order. The table checks look things up here.
#pragma once

#include <pugixml.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarrane::verifier {

// Entries in insertion order under keys compared without regard to letter case; adding a key
// that is present is refused, so the first entry stays.
template <class T> class KeyedCollection {
public:
  bool add(std::string_view key, T value);
  const T* find(std::string_view key) const;
  T* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  size_t size() const { return entries_.size(); }
  const std::pair<std::string, T>& at(size_t i) const { return entries_[i]; }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

private:
  std::vector<std::pair<std::string, T>> entries_;
  std::unordered_map<std::string, size_t> index_;
};

class ModelDefinitionError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct RelationSides {
  std::string side0, side1; // an entity type declaring the relation on side 0, one on side 1
};

class ModelInfo {
public:
  // Builds what is absent from the document; raises ModelDefinitionError where the document
  // breaks the reading, keeping what was built.
  void CollectModelInfo(const pugi::xml_document& doc);
  void reset() { *this = ModelInfo(); }

  // True when other is an ancestor of type through one or more parent links.
  bool InheritsType(std::string_view type, std::string_view other) const;

  std::optional<KeyedCollection<std::string>> EntityTypes;
  std::optional<KeyedCollection<KeyedCollection<std::string>>> AttrOwners;
  std::optional<KeyedCollection<std::string>> InheritPairs;
  std::optional<KeyedCollection<RelationSides>> RelSides;
  std::optional<KeyedCollection<std::string>> RelNames;

private:
  void AddEntityAttribute(const std::string& typeId, const std::string& attrKey);
  void BuildInheritance();
};

// Leading and trailing blanks (the space character only) removed.
std::string trimBlanks(std::string_view s);

} // namespace quarrane::verifier
